#include "platform/AtomicFile.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

// A file written whole in place of another keeps the other's mode whatever the umask; a new one
// gets 0644 less the umask.
TEST(AtomicFile, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask)
{
    TestDir t;
    const mode_t oldMask = ::umask(077);
    struct {
        const char* name;
        int mode; // -1: no file there yet
        mode_t expected;
    } cases[] = {{"shared.ini", 0644, 0644}, {"private.ini", 0600, 0600}, {"group.ini", 0660, 0660}, {"new.ini", -1, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = t.filePath(QString::fromUtf8(c.name));
        if (c.mode >= 0) {
            t.createFileWithContent(QString::fromUtf8(c.name), "old");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.mode)), 0);
        }
        ASSERT_EQ(platform::WriteFileAtomically(path, QByteArray("new content")), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(t.readFile(QString::fromUtf8(c.name)), "new content");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    ::umask(oldMask);
}
