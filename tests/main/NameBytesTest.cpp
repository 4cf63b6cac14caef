// A folder whose name is not valid UTF-8 is the very folder on every road the window has to it:
// the pane's change monitor, the tabs, the destination history and dialog, the user folders and
// the archive pane's watch of its folder.
#include "archive/Archive.h"
#include "panels/ArchiveSource.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRTabSet.h"
#include "main/formMain.h"
#include "operations/formSelectDest.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "settings/TabHistory.h"
#include "shell/KRShellChangeNotify.h"
#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

// Returns true only if a new empty file was both created and closed. EncodeName turns the path
// back into the bytes on disk, so a folder name that is not UTF-8 reaches open() unchanged.
bool makeFile(const QString& path)
{
    // O_EXCL makes an existing file an error, so success always means a new directory entry, the
    // kind of change a folder watch can notice.
    const int fd = ::open(platform::EncodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

// One window and one pane serve all roads and both names, so state carries over: the roads run in
// table order, and each starts where the previous one left the pane.
TEST(NameBytes, EveryRoadTakesAFolderWhoseNameIsNotUtf8)
{
    // Declared before the window, so it is destroyed after it.
    TWindowTestEnv env;
    std::unique_ptr<TfMain> w = env.openWindow();
    TKorvandelView* v = w->GetView(0);
    ASSERT_NE(v, nullptr);
    const QString left = env.t.filePath("left");
    v->ShowTabBar(true);
    ASSERT_NE(v->FTabSet, nullptr);

    const struct {
        const char* road;
        std::function<AssertionResult(const QString& folder)> run;
    } roads[] = {
        {"a pane refreshes by itself after a file is made in it",
         [&](const QString& folder) -> AssertionResult {
             // The first listing must end before the file is made. Otherwise that listing could
             // pick up made.txt itself and the road would pass without the change monitor.
             if (!v->GoToFolder(folder) || !WaitUntil([&] { return !v->IsReading(); }))
                 return AssertionFailure() << "the pane did not go there";
             v->FChangeNotify->Delay = 50;
             if (!makeFile(folder + "/made.txt"))
                 return AssertionFailure() << "no file made";
             // Nothing here asks for a refresh, so the name has to arrive through the monitor.
             if (!WaitUntil([&] { return v->FListView->FileList()->IndexOfName(u"made.txt") >= 0; }))
                 return AssertionFailure() << "the new file is not shown";
             return AssertionSuccess();
         }},
        {"a tab reopens it",
         [&](const QString& folder) -> AssertionResult {
             // The previous road left the pane in the folder under test. Without moving away
             // first, the path check below would pass even if the new tab went nowhere.
             if (!v->GoToFolder(left) || !WaitUntil([&] { return !v->IsReading(); }))
                 return AssertionFailure() << "the pane did not go to the left folder";
             v->NewTab(folder);
             if (!WaitUntil([&] { return !v->IsReading(); }))
                 return AssertionFailure() << "the tab's folder is still read";
             if (v->FAdapter->GetCurrentPath() != folder)
                 return AssertionFailure() << "the tab opened " << platform::VisibleName(v->FAdapter->GetCurrentPath()).toStdString();
             return AssertionSuccess();
         }},
        {"the destination history keeps it",
         [&](const QString& folder) -> AssertionResult {
             TKRDestPathHistory history;
             history.AddPath(folder);
             const QString file = env.t.filePath("user/history_dest.save");
             if (history.SaveToFile(file) != ERROR_SUCCESS)
                 return AssertionFailure() << "not saved";
             // A second object is filled from the file alone, so the path has to survive both
             // writing and reading. The second name saves to the same file, so a count of 1 also
             // requires that saving replaces the earlier record.
             TKRDestPathHistory back;
             back.LoadFromFile(file);
             if (back.Count() != 1 || back.GetItem(0)->Path != folder)
                 return AssertionFailure() << back.Count() << " records read back";
             return AssertionSuccess();
         }},
        {"the destination dialog takes it",
         [&](const QString& folder) -> AssertionResult {
             TfSelectDest dlg;
             dlg.Drives = nullptr;
             int asked = 0;
             // Every question is answered No and counted. The count only explains a failure; a
             // question alone does not fail the road.
             dlg.AskYesNo = [&](const QString&) {
                 ++asked;
                 return int(IDNO);
             };
             env.boxes.clear();
             dlg.show();
             dlg.cbPath->setEditText(folder);
             // keyClick delivers the key before it returns, so the dialog's result can be read on
             // the next line without a wait.
             QTest::keyClick(dlg.cbPath->lineEdit(), Qt::Key_Return);
             if (dlg.result() != QDialog::Accepted || dlg.ResultPath != folder)
                 return AssertionFailure() << "refused (" << asked << " questions, boxes: "
                                           << env.boxes.join(" | ").toStdString() << ")";
             return AssertionSuccess();
         }},
        {"a user folder set to it is enabled and goes there",
         [&](const QString& folder) -> AssertionResult {
             GlobalSetting->PathMusics = folder;
             w->FActiveView = v;
             w->UpdateCommandStates();
             QAction* music = w->MenuItem("miToMusic");
             if (!music || !music->isEnabled())
                 return AssertionFailure() << "Folder > Music is disabled";
             music->trigger();
             if (!WaitUntil([&] { return !v->IsReading(); }) || v->FAdapter->GetCurrentPath() != folder)
                 return AssertionFailure() << "the pane is at " << platform::VisibleName(v->FAdapter->GetCurrentPath()).toStdString();
             return AssertionSuccess();
         }},
        {"an archive inside it stays open after a change in its folder",
         [&](const QString& folder) -> AssertionResult {
             if (!v->EnterArchive(folder + "/a.zip") || !WaitForPane(v) || v->LocationKind() != lkArchive)
                 return AssertionFailure() << "the archive did not open";
             v->FChangeNotify->Delay = 50;
             int changes = 0;
             auto folderChanged = v->FChangeNotify->OnChange;
             // The wrapper counts and then calls the saved handler, so the pane still reacts as
             // usual. It refers to locals of this road, so it must be taken off before the road
             // returns.
             v->FChangeNotify->OnChange = [&](Krshellchangenotify::TKRShellChangeNotify* sender) {
                 ++changes;
                 folderChanged(sender);
             };
             // Both outcomes are kept rather than returned at once, so the handler is put back on
             // every path.
             const bool made = makeFile(folder + "/beside.txt");
             const bool seen = WaitUntil([&] { return changes > 0; });
             v->FChangeNotify->OnChange = folderChanged;
             if (!made || !seen)
                 return AssertionFailure() << "the change in the archive's folder was not seen";
             // This means something only because a change was seen above: an archive that stays
             // open with no notification would prove nothing.
             if (v->LocationKind() != lkArchive || v->ArchiveSource()->GetArchiveName() != folder + "/a.zip")
                 return AssertionFailure() << "the archive was left";
             return AssertionSuccess();
         }},
    };

    // In the first name 0xE9 opens a multi-byte sequence that never continues; in the second, 0xFF
    // and 0xFE occur nowhere in UTF-8.
    for (const QByteArray name : {QByteArray("caf\xE9"), QByteArray("bad\xFF\xFEname")}) {
        // Parent and name are joined as bytes and decoded once, giving the QString form that the
        // roads compare with.
        const QString folder = platform::DecodeName(platform::EncodeName(left) + '/' + name);
        SCOPED_TRACE(platform::VisibleName(folder).toStdString());
        // Without escaped bytes this would be an ordinary name and the roads would prove nothing.
        ASSERT_TRUE(platform::HasEscapedBytes(folder));
        ASSERT_EQ(::mkdir(platform::EncodeName(folder).constData(), 0755), 0);
        // The archive writer takes a name in UTF-8: made beside, then moved in by its bytes.
        const QString made = env.t.filePath("a.zip");
        ASSERT_TRUE(WriteFixtureArchive(made, "zip", "", {{"inner.txt", "x"}}));
        // The move also clears the way for the next name, which builds its archive at the same
        // path.
        ASSERT_EQ(std::rename(platform::EncodeName(made).constData(), platform::EncodeName(folder + "/a.zip").constData()), 0);
        for (const auto& r : roads) {
            SCOPED_TRACE(r.road);
            // EXPECT rather than ASSERT, so one failed road does not hide the results of the
            // others.
            EXPECT_TRUE(r.run(folder));
        }
        ASSERT_TRUE(v->GoToFolder(left));
        ASSERT_TRUE(WaitUntil([&] { return !v->IsReading(); }));
    }
}
