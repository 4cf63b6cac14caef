#include "FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzz {

QString Utf16(const uint8_t* data, size_t size)
{
    QString s(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        s[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return s;
}

QString ScratchDir()
{
    // In memory where there is a tmpfs: the readers write their files atomically (fsync).
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/korv-fuzz-XXXXXX"));
    return dir.path();
}

QString WriteInput(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = ScratchDir() + u'/' + name;
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort(); // a scratch folder that cannot be written would make every run meaningless
    return path;
}

} // namespace fuzz

// The readers build widgets and look up palette colours, so a whole application runs, offscreen.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    static QApplication app(qtArgc, qtArgv);
    (void)argc;
    fuzz::ScratchDir();
    return 0;
}
