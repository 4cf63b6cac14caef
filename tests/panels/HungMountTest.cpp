// A pane whose next folder lies on a mount that stops answering: every way into a folder reads
// it in the background, the old list answers keys meanwhile, and Escape gives the wait up.
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/View.h"
#include "HangFs.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct QuietHost : TKRViewHost {
    QStringList errors;
    void ShowFolderError(TKorvandelView*, const QString& path, DWORD) override { errors << path; }
    void ShowNotice(TKorvandelView*, const QString& text) override { errors << text; }
};

} // namespace

TEST(HungMount, EveryWayIntoAFolderLeavesTheWindowAnsweringAndEscapeGivesUp)
{
    HangFs fs;
    if (!fs.isMounted())
        GTEST_SKIP() << fs.skipReason().toStdString();
    TestDir t;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        t.createFile(QString::fromLatin1(name), 1);
    QuietHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(400, 300);
    v.show();
    // The slow folder once while it answers, so that Back has it to go to.
    ASSERT_TRUE(v.GoToFolder(fs.slow()));
    ASSERT_TRUE(WaitForPane(&v));
    ASSERT_EQ(v.FAdapter->GetCurrentPath(), fs.slow());

    const struct Way {
        const char* name;
        std::function<void()> go;
    } ways[] = {
        {"GoToFolder", [&] { v.GoToFolder(fs.slow()); }},
        {"typed path", [&] { v.OpenTypedAddress(fs.slow()); }},
        {"history", [&] { v.GoBack(); }},
        {"drive", [&] { v.GoToDrive(fs.slow()); }},
        {"adapter", [&] { v.FAdapter->ChangePath(fs.slow() + QStringLiteral("/sub"), true); }},
        {"enter", [&] {
             fs.release(); // the mount's top lists "slow" and looks at it
             ASSERT_TRUE(v.GoToFolder(fs.path()));
             ASSERT_TRUE(WaitForPane(&v));
             fs.hold();
             v.FListView->SetItemIndex(v.FListView->FileList()->IndexOfName(QStringLiteral("slow")));
             QTest::keyClick(v.FListView, Qt::Key_Return);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        fs.release();
        ASSERT_TRUE(v.GoToFolder(t.path()));
        ASSERT_TRUE(WaitForPane(&v));
        ASSERT_EQ(v.FAdapter->GetCurrentPath(), t.path());
        fs.hold();
        {
            HangFsWatchdog dog(fs);
            way.go();
            const QString from = v.FAdapter->GetCurrentPath();
            EXPECT_FALSE(dog.fired()) << "the move waited for the mount";
            // The old list answers keys while the folder hangs.
            v.FListView->SetItemIndex(0);
            QTest::keyClick(v.FListView, Qt::Key_Down);
            EXPECT_EQ(v.FListView->ItemIndex(), 1);
            // The wait shows, with a Cancel button ...
            EXPECT_TRUE(WaitUntil([&] { return v.RemoteCancelButton() && v.RemoteCancelButton()->isVisible(); }));
            EXPECT_FALSE(dog.fired());
            // ... and Escape gives it up: the pane stays where it was.
            QTest::keyClick(v.FListView, Qt::Key_Escape);
            EXPECT_TRUE(WaitForPane(&v, 1000)) << "Escape left the read waited for";
            EXPECT_FALSE(v.RemoteCancelButton()->isVisible());
            EXPECT_EQ(v.FAdapter->GetCurrentPath(), from);
            EXPECT_FALSE(dog.fired());
        }
        fs.release();
    }
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(u'\n').toStdString();
}

TEST(HungMount, AListingThatDoesNotAnswerLeavesTheListAfterItsBound)
{
    HangFs fs;
    if (!fs.isMounted())
        GTEST_SKIP() << fs.skipReason().toStdString();
    TKRFileSystemEnumerator source;
    ASSERT_TRUE(source.SetPath(fs.slow()));
    TKRFileList list;
    ASSERT_GT(source.GetList(&list), 2); // "..", a.txt, b.txt, sub
    source.FCheckTimeoutMs = 300;
    fs.hold();
    HangFsWatchdog dog(fs);
    source.GetList(&list);
    EXPECT_FALSE(dog.fired()) << "the listing waited for the mount";
    EXPECT_EQ(source.LastError(), DWORD(ERROR_NOT_READY));
    EXPECT_GE(list.IndexOfName(QStringLiteral("a.txt")), 0); // what the list showed stays
}
