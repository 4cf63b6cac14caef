#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "operations/formSaveList.h"
#include "settings/Setting.h"
#include "shell/KRShellUtils.h"
#include "WindowWait.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

QStringList marked(const TKRCustomFileListView* l)
{
    QStringList out = MarkedNames(l);
    out.sort();
    return out;
}

void mark(TKRCustomFileListView* l, const char* name) { l->Select(l->FileList()->IndexOfName(QString::fromUtf8(name)), true); }

} // namespace

// Save File List lists everything but ".." when nothing is marked and leaves nothing marked; a
// saved selection of the user's becomes the last selection and is unmarked; Cancel keeps it.
TEST(SaveListCommand, TheSelectionBeforeAndAfter)
{
    TWindowTestEnv env;
    env.t.createFile("left/a.txt", 1);
    env.t.createFile("left/b.txt", 2);
    env.t.createDir("left/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRCustomFileListView* l = v->FListView;
    const QString out = env.t.filePath("list.txt");
    QStringList listed;
    bool save = true;
    w.PrepareSaveList = [&](TfSaveList& d) {
        d.cbSize->setChecked(false);
        d.cbDate->setChecked(false);
        d.cbTime->setChecked(false);
        d.AskFileName = [&] { return out; };
        d.RunModal = [&](TfSaveList& dlg) {
            listed = dlg.mPreview->toPlainText().split(u'\n');
            listed.sort();
            (save ? dlg.btnSave : dlg.btnCancel)->click();
            return dlg.result();
        };
    };
    w.MenuItem("miSaveList")->trigger();
    EXPECT_EQ(listed, (QStringList{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(marked(l), QStringList());
    EXPECT_EQ(w.FLastSelection->Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(out));

    mark(l, "b.txt");
    save = false;
    w.MenuItem("miSaveList")->trigger();
    EXPECT_EQ(listed, QStringList{"b.txt"});
    EXPECT_EQ(marked(l), QStringList{"b.txt"}); // cancelled: the user's marks stay

    save = true;
    w.MenuItem("miSaveList")->trigger();
    EXPECT_EQ(marked(l), QStringList());
    EXPECT_EQ(w.FLastSelection->NameList(), QStringList{"b.txt"});
    QCoreApplication::processEvents(); // the items follow the change of the marks
    ASSERT_TRUE(w.MenuItem("miRestoreLastSel")->isEnabled());
    w.MenuItem("miRestoreLastSel")->trigger();
    EXPECT_EQ(marked(l), QStringList{"b.txt"});
    w.close();
}

// Open with Parameters hands the typed arguments to the program one by one: quotes group,
// nothing else in them means anything.  On a folder both panes go into it.
TEST(SmallCommands, OpenWithParametersAndTheOtherSmallCommands)
{
    TWindowTestEnv env;
    // The output takes its name only once it is whole.
    env.t.createFileWithContent("left/args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                                                "mv \"$0.part\" \"$0.out\"\n");
    QFile::setPermissions(env.t.filePath("left/args.sh"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.t.createFileWithContent("left/notes.txt", "plain text\n");
    env.t.createDir("left/sub");
    env.t.createDir("right/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRCustomFileListView* l = v->FListView;
    QString asked;
    w.AskText = [&](const QString&, const QString& message, QString& text) {
        asked = message;
        text = QStringLiteral("\"two words\" $(touch${IFS}pwned);x 'it''s'");
        return true;
    };
    l->SetItemIndex(l->FileList()->IndexOfName(u"args.sh"));
    w.UpdateCommandStates();
    ASSERT_TRUE(w.MenuItem("miParameterOpen")->isEnabled());
    w.MenuItem("miParameterOpen")->trigger();
    EXPECT_TRUE(asked.contains("args.sh"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(env.t.filePath("left/args.sh.out")); }));
    const QByteArray got = env.t.readFile("left/args.sh.out");
    EXPECT_TRUE(got.startsWith("two words\n$(touch${IFS}pwned);x\n")) << got.toStdString();
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("left/pwned")));

    // What is this file? names the type from the desktop's MIME database.
    const QString info = TfMain::FileTypeInfo(env.t.filePath("left/notes.txt"));
    EXPECT_TRUE(info.contains("text/plain")) << info.toStdString();
    EXPECT_TRUE(info.contains("notes.txt"));

    // Email puts the address on the clipboard; Homepage opens the site in the browser.
    GlobalSetting->Email = QStringLiteral("someone@example.org");
    GlobalSetting->WebSite = QStringLiteral("https://example.org");
    w.MenuItem("miEmail")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("someone@example.org"));
    QList<QUrl> opened;
    const auto oldUrl = quaneShell::SetOpenUrlHook([&](const QUrl& u) { opened << u; return true; });
    w.MenuItem("miHomepage")->trigger();
    quaneShell::SetOpenUrlHook(oldUrl);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), GlobalSetting->WebSite + "/");

    l->SetItemIndex(l->FileList()->IndexOfName(u"sub"));
    w.MenuItem("miParameterOpen")->trigger();
    waitListed(w);
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), env.t.filePath("left/sub"));
    EXPECT_EQ(w.GetView(1)->FAdapter->GetCurrentPath(), env.t.filePath("right/sub"));
    w.close();
}

// The pane popup's Desktop Menu opens the program's own shell menu for the chosen entries.
TEST(SmallCommands, ExplorerMenuOpensTheShellMenu)
{
    TWindowTestEnv env;
    env.t.createFile("left/a.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(u"a.txt"));
    QStringList shown;
    w.PopupShellMenu = [&](QMenu* m) {
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                shown << a->text();
    };
    QAction* item = w.MenuItem("mipExplorerMenu");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return item->isEnabled(); })); // the states follow the cursor after a turn of the loop
    item->trigger();
    EXPECT_FALSE(shown.isEmpty());
    w.close();
}
