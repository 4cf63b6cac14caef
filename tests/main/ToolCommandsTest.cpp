#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "operations/formFileJoin.h"
#include "operations/formFileSplit.h"
#include "shell/Common.h"
#include "shell/formMsgBox.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct ToolEnv {
    TestDir t;
    QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    TMessageBoxHook oldHook;
    ToolEnv()
    {
        t.createDir("home/.config");
        t.createDir("user");
        t.createDir("right");
        qputenv("HOME", QFile::encodeName(t.filePath("home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.filePath("home/.config")));
        oldHook = SetMessageBoxHook([](const QString&, const QString&, UINT) { return IDOK; });
    }
    ~ToolEnv()
    {
        SetMessageBoxHook(oldHook);
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    QStringList args() const
    {
        return {"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")};
    }
};

void focusName(TKorvandelView* v, const QString& name)
{
    TKRFileList* list = v->FListView->FileList();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->GetFileName() == name)
            v->FListView->SetItemFocused(list->Items(i));
}

} // namespace

TEST(ToolCommands, EveryToolItemIsEnabled)
{
    ToolEnv env;
    env.t.createDir("left");
    TfMain w(env.args(), KORV_DATA_DIR);
    for (const char* name : {"miSplitFile", "miJoinFile", "miCompareFolder", "miCRC", "miMD5", "miSHA1", "miCheckUpdate",
                             "miHelp", "miMoreLanguages", "miCleanupDisk"}) {
        QAction* a = w.MenuItem(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
    }
    for (const char* command : {"SplitFile", "JoinFiles"})
        EXPECT_TRUE(w.CommandAvailable(QString::fromLatin1(command), true)) << command;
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
    w.miSplitFileClick();
    for (const char* piece : {"right/data.001", "right/data.002", "right/data.003", "right/data.crc"})
        EXPECT_TRUE(QFileInfo::exists(env.t.filePath(piece))) << piece;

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
