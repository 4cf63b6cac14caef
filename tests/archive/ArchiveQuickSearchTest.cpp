// The quick-search letters belong to the place they were typed in: leaving an archive (which
// changes the pane's kind of place, not only its folder) or a folder clears them and tells the
// window to redraw its menu bar, where they are shown.
#include "ArchiveFixtures.h"
#include "TestSupport.h"

#include "archive/ArchiveEnumerator.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

struct MenuBarHost : TKRViewHost {
    int repaints = 0;
    void RepaintMenuBar() override { ++repaints; }
};

} // namespace

TEST(ArchiveQuickSearch, LeavingAnArchiveOrAFolderClearsTheTypedLetters)
{
    TestDir dir;
    const QString zip = dir.filePath("t.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"top.txt", "t"}, {"sub/x.txt", "x"}}));
    dir.createDir("other");
    TestDir settingsDir;
    TKorvandelSetting setting{(RegisterFolderFavorites(), settingsDir.path())};
    TKRArchiveEnumerator::Register();
    GlobalSetting = &setting;
    struct Reset { ~Reset() { GlobalSetting = nullptr; } } reset;
    MenuBarHost host;
    TKorvandelView view(nullptr, &host);
    view.resize(500, 400);
    TKRCustomFileListView* list = view.FListView;
    auto enter = [&](const QString& name) {
        list->SetItemIndex(list->FileList()->IndexOfName(name));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(WaitForPane(&view));
    };

    enum { escape, parentEntry, otherFolder };
    for (int way : {escape, parentEntry, otherFolder}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(view.GoToFolder(dir.path()));
        EXPECT_TRUE(WaitForPane(&(view)));
        if (way != otherFolder) {
            enter("t.zip");
            ASSERT_EQ(view.LocationKind(), lkArchive);
        }
        const char* typed = way == otherFolder ? "ot" : "to"; // "other" in the folder, "top.txt" in the archive
        QTest::keyClicks(list, typed);
        ASSERT_EQ(list->SearchText(), QString::fromLatin1(typed));
        const int before = host.repaints;
        if (way == escape)
            QTest::keyClick(list, Qt::Key_Escape);
        else if (way == parentEntry)
            enter("..");
        else
            ASSERT_TRUE(view.GoToFolder(dir.filePath("other")));
        EXPECT_TRUE(WaitForPane(&(view)));
        EXPECT_EQ(view.LocationKind(), lkLocal);
        EXPECT_TRUE(list->SearchText().isEmpty()) << list->SearchText().toStdString();
        EXPECT_GT(host.repaints, before);
    }
}
