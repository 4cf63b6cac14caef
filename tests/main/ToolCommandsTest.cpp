#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFileOps.h"
#include "network/UpdateChecker.h"
#include "settings/Setting.h"
#include "operations/BaseOperation.h"
#include "operations/formCleanup.h"
#include "operations/formFileJoin.h"
#include "operations/formFileSplit.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/formMsgBox.h"
#include "shell/formProgress.h"
#include "TestSupport.h"
#include "WindowWait.h"
#include "TmpfsMount.h"
#include "SftpTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct ToolEnv : TWindowTestEnv {
};

void focusName(TKorvandelView* v, const QString& name)
{
    TKRFileList* list = v->FListView->FileList();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->GetFileName() == name)
            v->FListView->SetItemFocused(list->Items(i));
}

// The clean-up dialog shown, with only its found files chosen.
TfCleanup* userDefinedOnly(QDialog* d)
{
    auto* c = qobject_cast<TfCleanup*>(d);
    if (!c)
        return nullptr;
    c->show();
    for (QCheckBox* box : {c->chkTemp, c->chkThumbnails, c->chkRecycleBin})
        box->setChecked(false);
    c->chkUserDefined->setChecked(true);
    return c;
}

// Records every box's text and answers Yes to a question; the hook that was in place.
TMessageBoxHook answerYes(QStringList& boxes)
{
    return SetMessageBoxHook([&boxes](const QString&, const QString& text, UINT flags) {
        boxes << text;
        return (flags & 0x0F) == MB_YESNO ? IDYES : IDOK;
    });
}

} // namespace

// The tool items follow what they would work on: the file ones a focused local file (or marked
// files), Compare Folders two local panes; the rest always work.
TEST(ToolCommands, ToolItemsAreEnabledWhenTheyWork)
{
    ToolEnv env;
    env.t.createFileWithContent("left/a.bin", "a");
    env.t.createDir("left/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    for (const char* name : {"miCheckUpdate", "miHelp", "miMoreLanguages", "miCleanupDisk", "miCompareFolder"}) {
        QAction* a = w.MenuItem(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }
    const struct {
        const char* focused;
        bool file, chosen;
    } cases[] = {{"a.bin", true, true}, {"sub", false, true}, {"..", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        focusName(v, QString::fromLatin1(c.focused));
        QCoreApplication::processEvents(); // the controls follow the cursor
        for (const char* name : {"miSplitFile", "miCRC", "miMD5", "miSHA1"})
            EXPECT_EQ(w.MenuItem(QString::fromLatin1(name))->isEnabled(), c.file) << name;
        EXPECT_EQ(w.MenuItem("miJoinFile")->isEnabled(), c.chosen);
        EXPECT_EQ(w.CommandAvailable("SplitFile", true), c.file);
        EXPECT_EQ(w.CommandAvailable("JoinFiles", true), c.chosen);
    }
    w.SetDualPane(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.MenuItem("miCompareFolder")->isEnabled());
}

// No web site and no update address are built in: Help, More Languages and Check Update each
// say so in one line and ask nothing; an address that gives no answer is said too, and the
// silent check makes no request without an address.
TEST(ToolCommands, HelpAndUpdateCheckSayWhenThereIsNoAddress)
{
    ToolEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    ASSERT_TRUE(GlobalSetting->WebSite.isEmpty());
    ASSERT_TRUE(GlobalSetting->UpdateUrl.isEmpty());
    QStringList messages;
    w.ToolMessageHook = [&](const QString&, const QString& text) { messages << text; };
    QList<QUrl> opened;
    const quaneShell::OpenUrlHook oldHook = quaneShell::SetOpenUrlHook([&](const QUrl& u) {
        opened << u;
        return true;
    });
    const struct {
        const char* item;
        const char* said;
    } cases[] = {
        {"miHelp", "No web site is set"},
        {"miMoreLanguages", "No web site is set"},
        {"miCheckUpdate", "No update address is set"},
    };
    for (const auto& c : cases) {
        messages.clear();
        w.MenuItem(QString::fromLatin1(c.item))->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(messages.size(), 1) << c.item;
        EXPECT_TRUE(messages[0].startsWith(QLatin1String(c.said))) << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains(u'\n'));
    }
    EXPECT_TRUE(opened.isEmpty());
    w.CheckForUpdate(true);
    EXPECT_TRUE(w.findChildren<TKRUpdateChecker*>().isEmpty());

    // An address nobody answers at.
    GlobalSetting->UpdateUrl = QStringLiteral("http://127.0.0.1:%1/korvandel.update").arg(FreePort());
    messages.clear();
    w.MenuItem("miCheckUpdate")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !messages.isEmpty(); }, 30000));
    EXPECT_TRUE(messages[0].contains(GlobalSetting->UpdateUrl)) << messages[0].toStdString();
    // A web site of the user's opens.
    GlobalSetting->WebSite = QStringLiteral("https://site.test/");
    w.MenuItem("miHelp")->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://site.test/help/korvandel/"))});
    quaneShell::SetOpenUrlHook(oldHook);
}

// Split File on the focused file and Join Files on its info file: the pieces go to the chosen
// folder, and the join (its name proposed from the info file) is verified and said so.
TEST(ToolCommands, SplitAndJoinThroughTheWindow)
{
    ToolEnv env;
    QByteArray data(5000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    env.t.createFileWithContent("left/data.bin", data);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* left = w.GetView(0);
    w.FActiveView = left;
    focusName(left, "data.bin");
    w.AskSplit = [&](TfFileSplit& dlg) {
        dlg.ePath->setText(env.t.filePath("right"));
        dlg.cbSplitSize->setEditText("2 KB");
        return true;
    };
    left->FListView->setFocus();
    w.miSplitFileClick();
    for (const char* piece : {"right/data.001", "right/data.002", "right/data.003", "right/data.crc"})
        EXPECT_TRUE(QFileInfo::exists(env.t.filePath(piece))) << piece;
    // The keys reach the pane again once the progress window is gone.
    EXPECT_EQ(w.focusWidget(), left->FListView);

    TKorvandelView* right = w.GetView(1);
    w.FActiveView = right;
    right->RefreshList(true, true);
    waitListed(w);
    focusName(right, "data.crc");
    QString proposed;
    QStringList listed, messages;
    w.AskJoin = [&](TfFileJoin& dlg) {
        proposed = dlg.eFileName->text();
        listed = dlg.Files();
        return true;
    };
    w.ToolMessageHook = [&](const QString&, const QString& text) { messages << text; };
    w.miJoinFileClick();
    EXPECT_EQ(proposed, QStringLiteral("data.bin"));
    EXPECT_EQ(listed.size(), 3);
    EXPECT_EQ(env.t.readFile("right/data.bin"), data);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("matches")) << messages.first().toStdString();

    // A damaged piece: the join says so and keeps nothing.
    QFile::remove(env.t.filePath("right/data.bin"));
    env.t.createFileWithContent("right/data.002", QByteArray(2048, 'x'));
    messages.clear();
    w.miJoinFileClick();
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("right/data.bin")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("damaged")) << messages.first().toStdString();
}

namespace {

// A file of holes: splitting or joining it takes long, keeping the disk free.
void makeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

// Presses Cancel in the progress window once it shows progress, after running underWay.
void cancelWhenUnderWay(QObject* context, const std::function<void()>& underWay)
{
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, underWay] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfProgress*>(top); p && p->isVisible() && p->ProgressBar1->value() > 0) {
                underWay();
                p->btnCancel->click();
                timer->stop();
            }
    });
    timer->start(10);
}

bool progressShown()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<TfProgress*>(top) && top->isVisible())
            return true;
    return false;
}

} // namespace

// Cancel in the progress window stops a split and a join: nothing is said, the split writes no
// info file, the join keeps no file, and the window is usable again.  While they run the window
// takes no keys and its bars are drawn as before.
TEST(ToolCommands, CancelInTheProgressWindowStopsSplitAndJoin)
{
    ToolEnv env;
    env.t.createDir("left");
    makeSparse(env.t.filePath("left/big.bin"), qint64(8) << 30);
    makeSparse(env.t.filePath("right/part.001"), qint64(4) << 30);
    makeSparse(env.t.filePath("right/part.002"), qint64(4) << 30);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    QStringList messages;
    w.ToolMessageHook = [&](const QString&, const QString& text) { messages << text; };
    int underWay = 0;
    auto keptFromInputAsDrawn = [&](TKorvandelView* v, const TPaneBarLook& look) {
        return [&w, &underWay, v, &look] {
            ++underWay;
            EXPECT_EQ(QStringList(), look.Changed()); // the bars drawn otherwise
            const int focused = v->FListView->ItemIndex();
            QTest::keyClick(w.windowHandle(), Qt::Key_Down);
            EXPECT_EQ(v->FListView->ItemIndex(), focused);
        };
    };

    w.FActiveView = w.GetView(0);
    focusName(w.GetView(0), "big.bin");
    const TPaneBarLook leftLook(w.GetView(0));
    ASSERT_GE(leftLook.Bars.size(), 3);
    w.AskSplit = [&](TfFileSplit& dlg) {
        dlg.ePath->setText(env.t.filePath("right"));
        dlg.cbSplitSize->setEditText("1 GB");
        cancelWhenUnderWay(&w, keptFromInputAsDrawn(w.GetView(0), leftLook));
        return true;
    };
    w.miSplitFileClick();
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("right/big.crc")));
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("right/big.008")));

    TKorvandelView* right = w.GetView(1);
    w.FActiveView = right;
    right->RefreshList(true, true);
    waitListed(w);
    focusName(right, "part.001");
    const TPaneBarLook rightLook(right);
    w.AskJoin = [&](TfFileJoin& dlg) {
        dlg.eFileName->setText("joined.bin");
        cancelWhenUnderWay(&w, keptFromInputAsDrawn(right, rightLook));
        return true;
    };
    w.miJoinFileClick();
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("right/joined.bin")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(underWay, 2);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_FALSE(progressShown());
}

// Disk Clean-Up: the found files that are checked go, their rows leave the list as they go, the
// unchecked one stays with its row, and the dialog, usable again, says the clean-up completed.
TEST(ToolCommands, DiskCleanUpDropsTheRowsOfDeletedFilesAndSaysWhenDone)
{
    ToolEnv env;
    env.t.createDir("left");
    for (const char* f : {"home/a.tmp", "home/b.tmp", "home/sub/c.tmp"})
        env.t.createFileWithContent(f, "x");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    QStringList boxes;
    const TMessageBoxHook old = answerYes(boxes);
    int asked = 0;
    w.FFileOps->AskDelete = [&](int count, const QString&, int&) { asked = count; return true; };
    std::vector<int> rowsLeft;
    bool stayedOpen = false, usableAfter = false;
    w.ShowToolDialog = [&](QDialog* d) {
        TfCleanup* c = userDefinedOnly(d);
        ASSERT_NE(c, nullptr);
        c->btnSearchClick();
        ASSERT_EQ(c->lvResult->topLevelItemCount(), 3);
        for (int i = 0; i < 3; ++i)
            if (c->lvResult->topLevelItem(i)->text(0) == u"b.tmp")
                c->lvResult->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        c->btnOkClick();
        EXPECT_TRUE(c->Deleting());
        EXPECT_FALSE(c->isEnabled());
        c->btnClose->click(); // waits for the delete
        stayedOpen = c->isVisible();
        WaitUntil([&] { return !c->Deleting(); });
        rowsLeft.push_back(c->lvResult->topLevelItemCount());
        usableAfter = c->isEnabled() && c->isVisible();
        EXPECT_EQ(c->lvResult->topLevelItem(0)->text(0), "b.tmp");
        c->close();
    };
    w.miCleanupDiskClick();
    SetMessageBoxHook(old);
    EXPECT_EQ(asked, 0); // the dialog's own question is the only one
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(rowsLeft, std::vector<int>{1});
    EXPECT_TRUE(usableAfter);
    EXPECT_EQ(boxes, (QStringList{"Are you sure you want to delete all selected files?", "Cleanup completed."}));
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("home/a.tmp")));
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("home/sub/c.tmp")));
    EXPECT_TRUE(QFileInfo::exists(env.t.filePath("home/b.tmp")));
    EXPECT_EQ(w.FOperations->GetCount(), 0);
}

// A file that cannot be deleted (on a read-only file system, which stops root too) brings no
// error box and no question to go on: the rest goes, and the dialog lists what stayed. Delete
// and Insert in the location list remove and add a folder.
TEST(ToolCommands, DiskCleanUpListsWhatItCouldNotDeleteWithoutABoxPerFile)
{
    TmpfsMount ro;
    if (!ro.isMounted())
        GTEST_SKIP() << ro.skipReason().toStdString();
    ToolEnv env;
    env.t.createDir("left");
    env.t.createFileWithContent("home/a.tmp", "x");
    const QString stuck = ro.path() + "/stuck.tmp";
    {
        QFile f(stuck);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(ro.remountReadOnly());
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    QStringList boxes;
    const TMessageBoxHook old = answerYes(boxes);
    QStringList failures;
    QStringList locations;
    w.ShowToolDialog = [&](QDialog* d) {
        TfCleanup* c = userDefinedOnly(d);
        ASSERT_NE(c, nullptr);
        // Delete removes the chosen folder; Insert asks for one to add.
        c->lbLocation->addItem(QStringLiteral("/nowhere"));
        c->lbLocation->setCurrentRow(c->lbLocation->count() - 1);
        QTest::keyClick(c->lbLocation, Qt::Key_Delete);
        for (int i = 0; i < c->lbLocation->count(); ++i)
            locations << c->lbLocation->item(i)->text();
        c->lbLocation->addItem(ro.path());
        c->btnSearchClick();
        ASSERT_EQ(c->lvResult->topLevelItemCount(), 2);
        c->btnOkClick();
        WaitUntil([&] { return !c->Deleting(); });
        EXPECT_FALSE(c->lFailures->isHidden());
        for (int i = 0; i < c->lbFailures->count(); ++i)
            failures << c->lbFailures->item(i)->text();
        c->close();
    };
    // The Tools menu holds it, beside Compare Folders.
    QAction* item = w.MenuItem("miCleanupDisk");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text().startsWith("&X. Disk Clean-up...")) << item->text().toStdString();
    EXPECT_EQ(item->associatedObjects(), w.MenuItem("miCompareFolder")->associatedObjects());
    item->trigger();
    SetMessageBoxHook(old);
    EXPECT_EQ(locations, QStringList{env.t.filePath("home")});
    EXPECT_EQ(failures, QStringList{stuck});
    EXPECT_EQ(boxes, (QStringList{"Are you sure you want to delete all selected files?", "Cleanup completed."}));
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("home/a.tmp")));
    EXPECT_TRUE(QFileInfo::exists(stuck));
}
