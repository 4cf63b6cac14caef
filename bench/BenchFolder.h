// The folder the listing benchmarks read: `count` files named "File <n % 997> v<n>.<ext>"
// over eight extensions, a third of them 3 bytes long, and count / 100 folders.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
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
