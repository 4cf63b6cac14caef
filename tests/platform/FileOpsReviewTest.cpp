#include "platform/FileOps.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace KRFileSys;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Data written to the source while it is copied is never lost to a copy that stopped before it:
// the copy fails (a move across file systems then keeps its source) and leaves the target as it
// was.
TEST(FileOpsReview, ASourceThatGrowsWhileCopiedFailsTheCopy)
{
    const struct { const char* name; TKRCopyMode mode; bool existingTarget; } cases[] = {
        {"new target", cmFailIfExists, false},
        {"replaced target", cmReplace, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        const QString src = t.createFile("src", 3000);
        const QString dst = c.existingTarget ? t.createFileWithContent("dst", "old") : t.filePath("dst");
        bool appended = false;
        const DWORD r = CopyFile(src, dst, c.mode, [&](quint64, quint64) {
            if (!appended) {
                QFile f(src);
                EXPECT_TRUE(f.open(QIODevice::Append));
                f.write(QByteArray(2000, 'g'));
                appended = true;
            }
            return true;
        });
        ASSERT_EQ(r, DWORD(ERROR_SOURCE_CHANGED));
        ASSERT_TRUE(appended);
        EXPECT_EQ(readAll(src).size(), 5000);
        EXPECT_EQ(readAll(dst), c.existingTarget ? QByteArray("old") : QByteArray("<missing>"));
    }
}

// Files whose size the kernel reports as 0 are read until their end, not copied empty.
TEST(FileOpsReview, AFileWithoutAReportedSizeIsCopiedWhole)
{
    const QString pseudo = QStringLiteral("/proc/self/mountinfo");
    TKRStat st;
    if (GetStat(pseudo, st, true) != ERROR_SUCCESS || st.Size != 0)
        GTEST_SKIP() << "no size-less pseudo file here";
    TestDir t;
    const QString dst = t.filePath("copy");
    ASSERT_EQ(CopyFile(pseudo, dst, cmFailIfExists, {}), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(readAll(dst).isEmpty());
    EXPECT_TRUE(readAll(dst).startsWith(readAll(pseudo).left(20)));
}
