// The folder the listing benchmarks read: `count` files named "File <n % 997> v<n>.<ext>"
// over eight extensions, a third of them 3 bytes long, and count / 100 folders.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

inline void MakeBenchFolder(const QString& dir, int count)
{
    QDir().mkpath(dir);
    const char* exts[] = {"txt", "jpg", "cpp", "h", "pdf", "tar.gz", "md", "png"};
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QFile::encodeName(QString("%1/File %2 v%3.%4").arg(dir).arg(i % 997).arg(i).arg(exts[i % 8]));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            if (i % 3 == 0 && ::write(fd, "abc", 3) < 0)
                std::perror("write");
            ::close(fd);
        }
    }
    for (int i = 0; i < count / 100; ++i)
        QDir().mkdir(QString("%1/Folder %2").arg(dir).arg(i));
}

// A file of `mebibytes` MiB of non-repeating blocks (xorshift noise, so no file system or
// compressor can shortcut it).
inline void MakeNoiseFile(const QString& path, int mebibytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    quint64 x = 88172645463325252ULL;
    for (int i = 0; i < mebibytes; ++i) {
        for (int j = 0; j < block.size(); j += 8) {
            x ^= x << 13; x ^= x >> 7; x ^= x << 17;
            std::memcpy(block.data() + j, &x, 8);
        }
        f.write(block);
    }
}

// The two files hold the same bytes.
inline bool SameFileContent(const QString& a, const QString& b)
{
    QFile f(a), g(b);
    if (!f.open(QIODevice::ReadOnly) || !g.open(QIODevice::ReadOnly) || f.size() != g.size())
        return false;
    while (!f.atEnd())
        if (f.read(1 << 20) != g.read(1 << 20))
            return false;
    return true;
}
