// The user-data folder as the window starts and ends on it: what it could not read is kept,
// what it could not write is said, and a folder given on the command line starts as the usual
// one does.
#include "main/formMain.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRFolderTreeView.h"
#include "panels/formFolderTree.h"
#include "platform/SmallFile.h"
#include "settings/Setting.h"
#include "TestSupport.h"
#include "TmpfsMount.h"
#include "WindowWait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

QByteArray Utf16File(const QString& text)
{
    return QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringConverter::Utf16LE).encode(text);
}

// A program folder of its own: the shipped data, with a default folder whose colour file and
// tree exclusions can be told from any other.
struct ProgramEnv : TWindowTestEnv {
    ProgramEnv()
    {
        const QDir data(QStringLiteral(KORV_DATA_DIR));
        t.createDir("prog/default");
        for (const QString& entry : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != u"default")
                QFile::link(data.filePath(entry), t.filePath("prog/" + entry));
        for (const QString& f : QDir(data.filePath("default")).entryList(QDir::Files))
            QFile::copy(data.filePath("default/" + f), t.filePath("prog/default/" + f));
        QFile::remove(t.filePath("prog/default/korvandel.col"));
        QFile::remove(t.filePath("prog/default/treeexcludes.ini"));
        t.createFileWithContent("prog/default/korvandel.col", Utf16File("[KORVANDELCOLOR5]\r\nKRTBACK=123456\r\nKRTLINE=654321\r\n"));
        t.createFileWithContent("prog/default/treeexcludes.ini", Utf16File("/proc\r\n/run\r\n"));
    }
    QString prog() const { return t.filePath("prog"); }
};

// The start folders of the fixture with a user-data folder of the test's choice.
QStringList argsWithUserDir(const TWindowTestEnv& env, const QString& user)
{
    return {"/userdir:" + user, "/dir1:" + env.t.filePath("left"), "/dir2:" + env.t.filePath("right")};
}

} // namespace

// A settings file beyond what the start reads (two function keys of a MiB and a long value) is
// kept byte for byte before the exit could write over it, and the start's box names both.
TEST(SettingsFolder, ASettingsFileThatCannotBeReadIsKeptAsItWas)
{
    TWindowTestEnv env;
    QString text = QStringLiteral("[FuncKey]\r\nF2=") + QString(1 << 20, u'a') + QStringLiteral("\r\nF3=")
        + QString(1 << 20, u'b') + QStringLiteral("\r\n[Paths]\r\npath_documents=") + QString(2 << 20, u'd') + QStringLiteral("\r\n");
    const QByteArray user = Utf16File(text);
    ASSERT_GT(user.size(), platform::kMaxTextFileSize);
    env.t.createFileWithContent("user/korvandel.ini", user);
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        const QString said = w.StartUpProblems().join('\n');
        EXPECT_TRUE(said.contains(env.t.filePath("user/korvandel.ini"))) << said.toStdString();
        EXPECT_TRUE(said.contains(env.t.filePath("user/korvandel.ini.bak"))) << said.toStdString();
        w.close();
    }
    EXPECT_TRUE(env.t.readFile("user/korvandel.ini.bak") == user);
    TKorvandelSetting after(env.t.filePath("user"));
    EXPECT_TRUE(after.LoadSettings(sfIni).isEmpty()); // the exit wrote a file of its own beside it
}

// With the user-data folder read-only, File > Exit names each file it could not write, as
// Options does; a start in the same state says nothing more than the folder itself.
TEST(SettingsFolder, AnExitThatCannotSaveNamesTheFiles)
{
    TmpfsMount mount(QStringLiteral("size=4m"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.skipReason().toStdString();
    TWindowTestEnv env;
    const QString user = mount.path() + "/user";
    ASSERT_TRUE(QDir().mkdir(user));
    TfMain w(argsWithUserDir(env, user), KORV_DATA_DIR);
    ASSERT_FALSE(w.QuitAtStart());
    w.show();
    waitListed(w);
    ASSERT_TRUE(mount.remountReadOnly());
    GlobalSetting->Left = 42;
    env.boxes.clear();
    w.MenuItem(QStringLiteral("miExit"))->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !w.isVisible(); }));
    const QString said = env.boxes.join('\n');
    for (const char* f : {"korvandel.ini", "history_drive.save", "history_cmd.save", "tabs.save"})
        EXPECT_TRUE(said.contains(user + '/' + f)) << f << ": " << said.toStdString();
}

// A folder given by /userdir gets the shipped toolbar, colours, function keys and tree
// exclusions it lacks; one where nothing can be copied to has the folder-tree window take the
// shipped exclusions and colours, as the panes do.
TEST(SettingsFolder, AUserDirStartsAsTheUsualOne)
{
    ProgramEnv env;
    {
        TfMain w(env.args(), env.prog());
        ASSERT_FALSE(w.QuitAtStart());
        for (const char* f : {"korvandel.col", "korvandel.ini", "toolbar.xml", "treeexcludes.ini"})
            EXPECT_TRUE(env.t.readFile(QStringLiteral("user/") + f) == env.t.readFile(QStringLiteral("prog/default/") + f)) << f;
    }

    TmpfsMount mount(QStringLiteral("size=1m"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.skipReason().toStdString();
    ASSERT_TRUE(mount.remountReadOnly());
    TfMain w(argsWithUserDir(env, mount.path()), env.prog());
    ASSERT_FALSE(w.QuitAtStart());
    TfFolderTree tree(&w);
    EXPECT_EQ(tree.TreeView->ExcludeFile, env.t.filePath("prog/default/treeexcludes.ini"));
    EXPECT_EQ(tree.TreeView->ColorMap.Back, Krfilelistview::RGBStrToColor(u"123456", clBlack));
    EXPECT_EQ(tree.TreeView->ColorMap.Line, Krfilelistview::RGBStrToColor(u"654321", clBlack));
}

// Files of the user's that look like what older saves left beside the settings files are never
// removed by a start (nor by its exit).
TEST(SettingsFolder, AStartLeavesTheUsersLookAlikes)
{
    TWindowTestEnv env;
    const QStringList mine = {"korvandel.ini.backup", "shortcut.ini.before", "toolbar.xml.v2copy",
                              "korvandel.ini.201612", "korvandel.col.AbC123", "tabs.save.old123"};
    for (const QString& f : mine)
        env.t.createFileWithContent("user/" + f, "mine");
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        w.close();
    }
    for (const QString& f : mine)
        EXPECT_EQ(env.t.readFile("user/" + f), "mine") << f.toStdString();
}

// Where the file that cannot be read cannot be put aside either (a read-only folder), it stays
// as it was: the start names it once, and the exit writes nothing over it and says so.
TEST(SettingsFolder, AFileThatCannotBePutAsideStaysAsItWas)
{
    TmpfsMount mount(QStringLiteral("size=16m"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.skipReason().toStdString();
    TWindowTestEnv env;
    const QString ini = mount.path() + "/korvandel.ini";
    const QByteArray user(platform::kMaxTextFileSize + 1, 'u');
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(user) == user.size());
    }
    ASSERT_TRUE(mount.remountReadOnly());
    {
        TfMain w(argsWithUserDir(env, mount.path()), KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        EXPECT_EQ(w.StartUpProblems().join('\n').count(ini), 1) << w.StartUpProblems().join('\n').toStdString();
        env.boxes.clear();
        w.close();
        EXPECT_TRUE(env.boxes.join('\n').contains(ini)) << env.boxes.join('\n').toStdString();
    }
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == user);
    EXPECT_FALSE(QFileInfo::exists(ini + ".bak"));
}
