#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TestDir::TestDir() : m_dir(QDir::tempPath() + "/korv-test-XXXXXX") {}

QString TestDir::filePath(const QString& rel) const { return m_dir.filePath(rel); }

static void setMTime(const QString& path, const QDateTime& mtime)
{
    if (!mtime.isValid())
        return;
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(mtime, QFileDevice::FileModificationTime);
}

QString TestDir::createFile(const QString& rel, qint64 size, const QDateTime& mtime)
{
    QByteArray content;
    content.resize(size);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char('a' + i % 26);
    return createFileWithContent(rel, content, mtime);
}

QString TestDir::createFileWithContent(const QString& rel, const QByteArray& content, const QDateTime& mtime)
{
    const QString p = filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(content);
        f.close();
    }
    setMTime(p, mtime);
    return p;
}

QString TestDir::createDir(const QString& rel)
{
    const QString p = filePath(rel);
    QDir().mkpath(p);
    return p;
}

QString TestDir::createSymlink(const QString& rel, const QString& target)
{
    const QString p = filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile::link(target, p);
    return p;
}

QByteArray TestDir::readFile(const QString& rel) const
{
    QFile f(filePath(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fixturePath(const QString& rel) { return QStringLiteral(KORV_FIXTURES_DIR "/") + rel; }
