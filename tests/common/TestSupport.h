// Helpers shared by the test suites: printing Qt strings in assertion messages and a temporary
// folder that creates files with given sizes and times.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os);
void PrintTo(const QByteArray& s, std::ostream* os);

class TestDir {
public:
    TestDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Absolute path of a name inside the folder.
    QString filePath(const QString& rel) const;
    // Creates a file (and its parent folders) of `size` bytes of a repeating pattern, or with
    // the given content; sets its modification time when `mtime` is valid.
    QString createFile(const QString& rel, qint64 size = 0, const QDateTime& mtime = {});
    QString createFileWithContent(const QString& rel, const QByteArray& content, const QDateTime& mtime = {});
    QString createDir(const QString& rel);
    QString createSymlink(const QString& rel, const QString& target);
    QByteArray readFile(const QString& rel) const;

private:
    QTemporaryDir m_dir;
};

// The folder of the test fixture files.
QString fixturePath(const QString& rel);
