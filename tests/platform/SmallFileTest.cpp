/*
 * Reads files, a folder, a FIFO and a device through ReadWholeFile and checks the error code and
 * the size of the result.
 */
#include "platform/SmallFile.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(SmallFile, ReadsUpToItsLimitAndRefusesWhatCouldNeverEnd)
{
    TestDir t;
    const QString fifo = t.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The limit is inclusive: 100 bytes pass, while 101 fail and return nothing, not a cut-off
    // file.
    struct {
        QString path;
        qint64 limit;
        DWORD code;
        qint64 size;
    } cases[] = {
        {t.createFile("small", 100), 100, ERROR_SUCCESS, 100},
        {t.createFile("big", 101), 100, ERROR_FILE_TOO_LARGE, 0},
        {t.createFile("empty"), 100, ERROR_SUCCESS, 0},
        {t.createDir("dir"), 100, ERROR_ACCESS_DENIED, 0},
        {fifo, 100, ERROR_OPEN_FAILED, 0}, // opening it waits for nobody
        {"/dev/zero", 100, ERROR_OPEN_FAILED, 0},
        {t.filePath("missing"), 100, ERROR_FILE_NOT_FOUND, 0},
        {t.filePath("small/below"), 100, ERROR_FILE_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        // The old content shows that the buffer is replaced or emptied even when reading fails.
        QByteArray bytes("old");
        EXPECT_EQ(platform::ReadWholeFile(c.path, c.limit, bytes), c.code) << c.path.toStdString();
        EXPECT_EQ(bytes.size(), c.size) << c.path.toStdString();
    }
}
