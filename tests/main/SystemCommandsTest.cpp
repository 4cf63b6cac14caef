#include "controls/KRButtonBar.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/ListAdapter.h"
#include "controls/KRShellTreeView.h"
#include "shell/KRDropSource.h"
#include "main/CommandLineBox.h"
#include "main/formAbout.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "main/formMainRename.h"
#include "main/formProperties.h"
#include "operations/formFileExists.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "panels/ShellContextMenu.h"
#include "settings/Setting.h"
#include "platform/Trash.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"
#include "shell/formGetText.h"
#include "FtpTestSupport.h"
#include "TestSupport.h"
#include "TmpfsMount.h"
#include "WindowWait.h"
#include "../shell/DlgTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SysEnv : TWindowTestEnv {
    EnvGuard path{"PATH", qgetenv("PATH")}; // tests change it
    QString program(const QString& rel)
    {
        const QString p = t.createFileWithContent(rel, "#!/bin/sh\nexit 0\n");
        ::chmod(QFile::encodeName(p).constData(), 0755);
        return p;
    }
};

void focusName(TKorvandelView* v, const QString& name)
{
    TKRFileList* list = v->FListView->FileList();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->GetFileName() == name)
            v->FListView->SetItemFocused(list->Items(i));
}

// Restores the entry of that name in the pane (a trash folder) through the pane's menu.
void restoreByMenu(TfMain& w, TKorvandelView* v, const QString& name)
{
    focusName(v, name);
    w.ShowMainPopup(v, QPoint(0, 0));
    QAction* restore = w.MenuItem("mipRestore");
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isVisible());
    w.pmMain->hide();
    restore->trigger();
}

struct Started {
    QString Program;
    QStringList Arguments;
    QString Folder;
};

} // namespace

// What a typed line means, hostile lines included: nothing of it ever reaches a shell, so
// quotes group, and ";", "$(...)" and a leading "-" are plain characters of an argument.
TEST(CommandLine, LinesAreClassifiedWithoutAShell)
{
    struct Case {
        const char* line;
        TKRCommandLinePane pane;
        TKRCommandLineKind kind;
        const char* program;
        QStringList arguments;
    };
    const Case cases[] = {
        {"", clpLocal, clkNothing, "", {}},
        {"   ", clpLocal, clkNothing, "", {}},
        {"ftp://user@host/dir", clpLocal, clkFtpAddress, "", {}},
        {"HTTPS://example.invalid/x", clpLocal, clkWebAddress, "", {}},
        {"http://example.invalid/", clpFtp, clkWebAddress, "", {}},
        {"cd ..", clpLocal, clkChangeDir, "cd", {}},
        {"CD sub dir", clpLocal, clkChangeDir, "CD", {}},
        {"ls -la \"my dir\"", clpLocal, clkProgram, "ls", {"-la", "my dir"}},
        {"echo a;rm -rf x", clpLocal, clkProgram, "echo", {"a;rm", "-rf", "x"}},
        {"echo $(rm -rf ~) `id`", clpLocal, clkProgram, "echo", {"$(rm", "-rf", "~)", "`id`"}},
        {"\"my tool\" --x=\"a b\"", clpLocal, clkProgram, "my tool", {"--x=a b"}},
        {"-rf /", clpLocal, clkProgram, "-rf", {"/"}},
        {"echo \"open", clpLocal, clkError, "", {}},
        {"\"open", clpLocal, clkError, "", {}},
        {"SITE CHMOD 644 a; rm", clpFtp, clkRawFtp, "", {}},
        {"cd /etc", clpArchive, clkIgnored, "", {}},
        {"cd ../up", clpSftp, clkChangeDir, "cd", {}},
        {"CD \"a b\"", clpSftp, clkChangeDir, "CD", {}},
        {"cd", clpSftp, clkNothing, "", {}},
        {"ls -la", clpSftp, clkRawFtp, "", {}},
        {"ftp://host", clpSftp, clkFtpAddress, "", {}},
    };
    for (const Case& c : cases) {
        const TKRCommandLine r = ClassifyCommandLine(QString::fromUtf8(c.line), c.pane);
        EXPECT_EQ(r.Kind, c.kind) << c.line;
        if (c.kind == clkProgram) {
            EXPECT_EQ(r.Program, QString::fromUtf8(c.program)) << c.line;
            EXPECT_EQ(r.Arguments, c.arguments) << c.line;
        }
        if (c.kind == clkError) {
            EXPECT_FALSE(r.Error.isEmpty()) << c.line;
        }
    }
    EXPECT_EQ(ClassifyCommandLine("cd sub dir", clpLocal).ArgumentText, "sub dir");
    EXPECT_EQ(ClassifyCommandLine("cd \"a b\"", clpLocal).ArgumentText, "a b");
    EXPECT_EQ(ClassifyCommandLine("  SITE CHMOD 644 a  ", clpFtp).ArgumentText, "SITE CHMOD 644 a");
    // On an SFTP site the folder is the server's: no home of this machine stands in for "~".
    EXPECT_EQ(ClassifyCommandLine("cd \"a b\"", clpSftp).ArgumentText, "a b");
    EXPECT_EQ(ClassifyCommandLine("cd ~/x", clpSftp).ArgumentText, "~/x");
}

// A bare name is looked up on PATH only: a program of that name in the pane's folder (or in a
// relative PATH entry) is never run in its place. A name with a "/" is a path from the folder.
TEST(CommandLine, ABareNameIsLookedUpOnPathOnly)
{
    SysEnv env;
    env.program("pane/tool");
    const QString onPath = env.program("bin/tool");
    env.program("pane/only-here");
    qputenv("PATH", QFile::encodeName(".:pane:" + env.t.filePath("bin")));
    EXPECT_EQ(ResolveCommandProgram("tool", env.t.filePath("pane")), onPath);
    EXPECT_EQ(ResolveCommandProgram("only-here", env.t.filePath("pane")), QString());
    EXPECT_EQ(ResolveCommandProgram("./only-here", env.t.filePath("pane")), env.t.filePath("pane/only-here"));
    EXPECT_EQ(ResolveCommandProgram(env.t.filePath("bin/tool"), QString()), onPath);
    EXPECT_EQ(ResolveCommandProgram("no-such-program-xyz", env.t.filePath("pane")), QString());

    const QStringList history{"tool=/a/tool", "Tool=/b/Tool", "other=/c/other", "broken", "=x"};
    EXPECT_EQ(RememberedProgramsNamed(history, "TOOL"), (QStringList{"/a/tool", "/b/Tool"}));
    EXPECT_EQ(RememberedProgramsNamed(history, "a/tool"), QStringList());
}

// Through the window: a program starts in the pane's folder with its arguments as a list; "cd"
// moves the pane; a remembered program starts without the arguments typed; two of one name
// offer a menu; a line that cannot be read or a program not found says so.
TEST(CommandLine, TheWindowRunsWhatTheLineMeans)
{
    SysEnv env;
    env.t.createDir("left/sub");
    const QString printf = env.program("bin/printf-like");
    qputenv("PATH", QFile::encodeName(env.t.filePath("bin")));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    std::vector<Started> started;
    w.StartProgramHook = [&](const QString& p, const QStringList& a, const QString& f) {
        started.push_back({p, a, f});
        return true;
    };

    w.RunCommandLine("printf-like 'a;b' \"$(rm -rf x)\" -n");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Program, printf);
    EXPECT_EQ(started[0].Arguments, (QStringList{"'a;b'", "$(rm -rf x)", "-n"}));
    EXPECT_EQ(started[0].Folder, env.t.filePath("left"));

    w.RunCommandLine("CD sub");
    EXPECT_TRUE(WaitUntil([&] { return v->FAdapter->GetCurrentPath() == env.t.filePath("left/sub"); }));
    w.RunCommandLine("cd ..");
    EXPECT_TRUE(WaitUntil([&] { return v->FAdapter->GetCurrentPath() == env.t.filePath("left"); }));

    const QString remembered = env.program("opt/editor");
    GlobalSetting->ExeHistory = {"editor=" + remembered};
    started.clear();
    w.RunCommandLine("editor --ignored");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Program, remembered);
    EXPECT_TRUE(started[0].Arguments.isEmpty());

    const QString second = env.program("opt2/Editor");
    GlobalSetting->ExeHistory << "Editor=" + second;
    QMenu* shown = nullptr;
    w.PopupTempMenu = [&](QMenu* m) { shown = m; };
    started.clear();
    w.RunCommandLine("editor");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->actions().size(), 2);
    EXPECT_EQ(shown->activeAction(), shown->actions().first());
    shown->actions()[1]->trigger();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Program, second);

    env.boxes.clear();
    started.clear();
    w.RunCommandLine("printf-like \"unclosed");
    w.RunCommandLine("no-such-program-xyz");
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(env.boxes.size(), 2);
    EXPECT_TRUE(env.boxes[0].contains("not closed")) << env.boxes[0].toStdString();
    EXPECT_TRUE(env.boxes[1].contains("no-such-program-xyz")) << env.boxes[1].toStdString();
    // An address nothing opens is named as it was typed, not read as markup.
    env.boxes.clear();
    const quaneShell::OpenUrlHook oldUrlHook = quaneShell::SetOpenUrlHook([](const QUrl&) { return false; });
    w.RunCommandLine("http://example.invalid/<b>x");
    quaneShell::SetOpenUrlHook(oldUrlHook);
    ASSERT_EQ(env.boxes.size(), 1);
    EXPECT_EQ(MarkupTextOnly(env.boxes[0]), QStringLiteral("\"http://example.invalid/<b>x\" could not be opened."));

    // The box's history keeps its last 20 lines.
    GlobalSetting->CommandHistory.clear();
    for (int i = 0; i < 25; ++i)
        GlobalSetting->CommandHistory << QString::number(i);
    w.RunCommandLine("cd .");
    EXPECT_EQ(GlobalSetting->CommandHistory.size(), 20);
}

// A "cd" that cannot be done names the folder with the system's own words and leaves the pane;
// only lines that ran are kept in the box's history, so a failed one is never offered again.
TEST(CommandLine, AFolderThatCannotBeEnteredIsNamedAndNotKept)
{
    SysEnv env;
    env.t.createDir("left/sub");
    env.t.createFileWithContent("left/plain.txt", "x");
    auto w = env.openWindow();
    TKorvandelView* v = w->GetView(0);
    GlobalSetting->CommandHistory.clear();
    auto type = [&](const QString& line) {
        WhenModal<TfGetText>([line](TfGetText* box) {
            box->SetInputText(line);
            box->btnOK->click();
        });
        w->miCommandLineClick();
    };
    const struct {
        QString line, path;
        int err;
    } failing[] = {
        {"cd nope", env.t.filePath("left/nope"), ENOENT},
        {"cd plain.txt", env.t.filePath("left/plain.txt"), ENOTDIR},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.line.toStdString());
        env.boxes.clear();
        type(c.line);
        ASSERT_EQ(env.boxes.size(), 1);
        EXPECT_EQ(MarkupTextOnly(env.boxes[0]), "\"" + c.path + "\"\n" + QString::fromLocal8Bit(std::strerror(c.err)));
        EXPECT_EQ(v->FAdapter->GetCurrentPath(), env.t.filePath("left"));
        EXPECT_TRUE(GlobalSetting->CommandHistory.isEmpty()) << GlobalSetting->CommandHistory.join('|').toStdString();
    }
    type("cd sub");
    EXPECT_TRUE(WaitUntil([&] { return v->FAdapter->GetCurrentPath() == env.t.filePath("left/sub"); }));
    EXPECT_EQ(GlobalSetting->CommandHistory, QStringList{"cd sub"});
}

namespace {

// A private set of desktop entries and associations: nothing of the machine's own is seen.
struct DesktopEntries {
    TestDir t;
    QByteArray old[3] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CONFIG_HOME")};
    DesktopEntries()
    {
        auto entry = [&](const char* id, const char* name, const char* extra) {
            t.createFileWithContent(QStringLiteral("data/applications/%1").arg(id),
                                    QByteArray("[Desktop Entry]\nType=Application\nName=") + name
                                        + "\nExec=/bin/true %F\nMimeType=text/plain;\n" + extra);
        };
        entry("alpha.desktop", "Alpha Viewer", "");
        entry("beta.desktop", "Beta Editor", "");
        entry("hidden.desktop", "Hidden Tool", "NoDisplay=true\n");
        t.createFileWithContent("data/applications/other.desktop",
                                "[Desktop Entry]\nType=Application\nName=Image Thing\nExec=/bin/true %F\nMimeType=image/png;\n");
        // The index the desktop's tools write from the entries' MimeType lines.
        t.createFileWithContent("data/applications/mimeinfo.cache",
                                "[MIME Cache]\ntext/plain=alpha.desktop;beta.desktop;hidden.desktop;\nimage/png=other.desktop;\n");
        t.createFileWithContent("config/mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n");
        qputenv("XDG_DATA_HOME", QFile::encodeName(t.filePath("data")));
        // The system's MIME database without the system's applications.
        t.createDir("sys");
        t.createSymlink("sys/mime", "/usr/share/mime");
        qputenv("XDG_DATA_DIRS", QFile::encodeName(t.filePath("sys")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.filePath("config")));
    }
    ~DesktopEntries()
    {
        qputenv("XDG_DATA_HOME", old[0]);
        qputenv("XDG_DATA_DIRS", old[1]);
        qputenv("XDG_CONFIG_HOME", old[2]);
    }
};

} // namespace

// Open With lists the applications the desktop offers for the type, its default first, none it
// hides; choosing one starts it with the items; the program's verbs follow.
TEST(ShellMenu, OpenWithListsTheDesktopsApplicationsDefaultFirst)
{
    // GIO reads the desktop's folders once per process.
    if (LibraryLoaded("libgio-2.0"))
        GTEST_SKIP() << "GIO was loaded by an earlier test of this process; this test runs in a process of its own under ctest";
    DesktopEntries apps;
    const QString file = apps.t.createFileWithContent("docs/a b.txt", "text\n");
    QMenu menu;
    QStringList launched;
    TKRShellMenuVerbs verbs;
    int cut = 0;
    verbs.Open = [] {};
    verbs.Cut = [&] { ++cut; };
    verbs.Properties = [] {};
    verbs.Launch = [&](const QString& id, const QStringList& paths) {
        launched << id << paths;
        return true;
    };
    EXPECT_EQ(FillShellContextMenu(&menu, {file}, verbs), 2);
    QMenu* with = menu.findChild<QMenu*>("SHELLMENU_OPENWITH");
    ASSERT_NE(with, nullptr);
    QStringList names;
    for (QAction* a : with->actions())
        if (!a->isSeparator())
            names << a->text();
    EXPECT_EQ(names, (QStringList{"Beta Editor", "Alpha Viewer"}));
    with->actions()[1]->trigger();
    EXPECT_EQ(launched, (QStringList{"alpha.desktop", file}));
    QStringList verbsShown;
    for (QAction* a : menu.actions())
        if (!a->isSeparator() && !a->menu())
            verbsShown << a->objectName();
    EXPECT_EQ(verbsShown, (QStringList{"SHELLMENU_OPEN", "SHELLMENU_CUT", "SHELLMENU_PROPERTIES"}));
    menu.findChild<QAction*>("SHELLMENU_CUT")->trigger();
    EXPECT_EQ(cut, 1);

    // All applications (for Open With Other): sorted, the hidden one left out.
    QStringList all;
    for (const auto& a : quaneShell::AllDesktopApplications())
        all << a.Name;
    EXPECT_EQ(all, (QStringList{"Alpha Viewer", "Beta Editor", "Image Thing"}));
}

// Right click on an item with the explorer-menu setting on gives the desktop's menu; a lone
// drive entry gets its own (Open, Properties).
TEST(ShellMenu, ThePaneShowsTheDesktopsMenu)
{
    SysEnv env;
    env.t.createFileWithContent("left/a.txt", "a");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    focusName(v, "a.txt");
    QStringList seen;
    w.PopupShellMenu = [&](QMenu* m) {
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                seen << a->objectName();
    };
    GlobalSetting->ExplorerMenu = true;
    bool handled = false;
    v->ListContextPopup(v->FListView, QPoint(-1, -1), handled); // the menu key
    EXPECT_TRUE(handled);
    EXPECT_TRUE(seen.contains("SHELLMENU_OPENWITH"));
    EXPECT_TRUE(seen.contains("SHELLMENU_DELETE"));
    EXPECT_TRUE(seen.contains("SHELLMENU_PROPERTIES"));
}

// Properties reads the entry's facts as stat(1) reports them; a folder's totals are counted in
// the background, every hard link once, links to folders not followed.
TEST(Properties, FactsMatchStatAndFolderTotalsCountEachFileOnce)
{
    TestDir t;
    const QString file = t.createFile("dir/f.bin", 12345);
    ::chmod(QFile::encodeName(file).constData(), 02640);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(t.filePath("dir/hard.bin")).constData()), 0);
    t.createFile("dir/sub/g.bin", 100);
    t.createDir("elsewhere");
    t.createFile("elsewhere/big.bin", 50000);
    t.createSymlink("dir/link", t.filePath("elsewhere"));

    QProcess stat;
    stat.start("stat", {"-c", "%s %b %B %a %U %G %Y", file});
    ASSERT_TRUE(stat.waitForFinished(10000));
    const QStringList s = QString::fromUtf8(stat.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(s.size(), 7);
    const TKRPathFacts f = ReadPathFacts(file);
    ASSERT_TRUE(f.Exists);
    EXPECT_EQ(f.Size, s[0].toULongLong());
    EXPECT_EQ(f.SizeOnDisk, s[1].toULongLong() * s[2].toULongLong());
    EXPECT_EQ(QString::number(f.Mode, 8), s[3]);
    EXPECT_EQ(f.ModeText, "-rw-r-S---");
    EXPECT_EQ(f.Owner, s[4]);
    EXPECT_EQ(f.Group, s[5]);
    EXPECT_EQ(f.Modified.toSecsSinceEpoch(), s[6].toLongLong());
    EXPECT_FALSE(f.MountPoint.isEmpty());
    EXPECT_FALSE(f.FsType.isEmpty());

    const TKRPathFacts l = ReadPathFacts(t.filePath("dir/link"));
    EXPECT_TRUE(l.IsLink);
    EXPECT_EQ(l.LinkTarget, t.filePath("elsewhere"));
    EXPECT_FALSE(l.IsFolder);
    EXPECT_FALSE(ReadPathFacts(t.filePath("missing")).Exists);

    TfProperties dlg(t.path(), {"dir"});
    ASSERT_NE(dlg.lTotals, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Counting(); }));
    const TKRTreeTotals tot = dlg.Totals();
    EXPECT_EQ(tot.Files, 3u); // f.bin (= hard.bin), g.bin, the link
    EXPECT_EQ(tot.Folders, 1u); // sub: what "dir" holds
    // The size the panes show for the folder: its apparent size as `du -sb` counts it (the
    // folders' own entries included), the blocks as `du -s -B1` does.
    auto du = [&](const QStringList& args) {
        QProcess p;
        p.start("du", args + QStringList{t.filePath("dir")});
        EXPECT_TRUE(p.waitForFinished(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).section(u'\t', 0, 0).toULongLong();
    };
    EXPECT_EQ(tot.Bytes, du({"-sb"}));
    EXPECT_EQ(tot.BytesOnDisk, du({"-s", "-B1"}));
    EXPECT_GT(tot.Bytes, 12345u + 100u); // the folders' own entries are in it
    EXPECT_EQ(tot.Unreadable, 0u);
}

// A name or folder with a byte that is not UTF-8 reads in the window as the panes show it.
TEST(Properties, NamesThatAreNotUtf8ReadAsThePanesShowThem)
{
    TestDir t;
    const QString folder = t.filePath(platform::DecodeName(QByteArray("d\xE9p")));
    const QString name = platform::DecodeName(QByteArray("caf\xE9.txt"));
    ASSERT_EQ(::mkdir(platform::EncodeName(folder).constData(), 0755), 0);
    const int fd = ::open(platform::EncodeName(platform::JoinPath(folder, name)).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    TfProperties dlg(folder, {name});
    auto* shownName = dlg.findChild<QLabel*>(QStringLiteral("Name"));
    auto* shownFolder = dlg.findChild<QLabel*>(QStringLiteral("Location"));
    ASSERT_NE(shownName, nullptr);
    ASSERT_NE(shownFolder, nullptr);
    EXPECT_EQ(shownName->text(), "caf\\xE9.txt");
    EXPECT_TRUE(shownFolder->text().endsWith("/d\\xE9p")) << shownFolder->text().toStdString();
    EXPECT_TRUE(dlg.windowTitle().startsWith("caf\\xE9.txt")) << dlg.windowTitle().toStdString();
}

// An empty file is made only under a new name: an existing file (or a link) of that name is
// left exactly as it was, and the user is told.
TEST(SystemCommands, AnEmptyFileNeverReplacesAnExistingOne)
{
    SysEnv env;
    env.t.createFileWithContent("left/keep.txt", "precious");
    env.t.createFileWithContent("right/target.txt", "other");
    env.t.createSymlink("left/link.txt", env.t.filePath("right/target.txt"));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    QString answer;
    w.AskText = [&](const QString&, const QString&, QString& text) {
        text = answer;
        return true;
    };
    for (const char* name : {"keep.txt", "link.txt"}) {
        answer = name;
        env.boxes.clear();
        w.miCreateEmptyFileClick();
        EXPECT_EQ(env.boxes.size(), 1) << name;
    }
    EXPECT_EQ(env.t.readFile("left/keep.txt"), QByteArray("precious"));
    EXPECT_EQ(env.t.readFile("right/target.txt"), QByteArray("other"));
    answer = "new.txt";
    env.boxes.clear();
    w.miCreateEmptyFileClick();
    EXPECT_TRUE(env.boxes.isEmpty());
    EXPECT_TRUE(QFileInfo(env.t.filePath("left/new.txt")).isFile());
    EXPECT_EQ(QFileInfo(env.t.filePath("left/new.txt")).size(), 0);
}

// About shows the version line and the libraries' licences, and Esc closes it.
TEST(SystemCommands, AboutShowsVersionAndLicences)
{
    EXPECT_TRUE(AboutVersionLine().startsWith("ver "));
    for (const char* lib : {"Qt", "libarchive", "libssh", "OpenSSL", "zlib", "GLib", "QtKeychain"})
        EXPECT_TRUE(AboutLibraryText().contains(QLatin1String(lib))) << lib;
    TfAbout about(nullptr);
    EXPECT_EQ(about.Picture().size(), QSize(464, 280));
    about.show();
    QTest::keyClick(&about, Qt::Key_A);
    EXPECT_TRUE(about.isVisible());
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

// The item popup offers Open With, View and Edit only on a file: not on a folder, nor on the
// entry that leads up.
TEST(SystemCommands, TheItemPopupOffersFileCommandsOnlyOnAFile)
{
    SysEnv env;
    env.t.createFile("left/a.txt", 3);
    ASSERT_TRUE(QDir().mkpath(env.t.filePath("left/sub")));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    ASSERT_TRUE(v->GoToFolder(env.t.filePath("left")));
    ASSERT_TRUE(WaitUntil([&] { return !v->IsReading() && v->FListView->FileList()->IndexOfName(u"sub") >= 0; }));
    const struct {
        const char* focused;
        bool shown;
    } cases[] = {{"a.txt", true}, {"sub", false}, {"..", false}, {"a.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        focusName(v, QString::fromLatin1(c.focused));
        ASSERT_EQ(v->FListView->ItemFocused()->GetFileName(), QString::fromLatin1(c.focused));
        w.ShowMainPopup(v, QPoint(0, 0));
        for (const char* item : {"mipOpenWith", "mipView", "mipEdit"}) {
            QAction* a = w.MenuItem(QLatin1String(item));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->isVisible(), c.shown) << item;
        }
        EXPECT_TRUE(w.MenuItem("mipOpen")->isVisible());
        w.pmMain->hide();
    }
}

// Recycle Bin shows the user's trash in the pane; its entries can be put back where they were,
// from the pane's menu, and "/" opens the command line.
TEST(SystemCommands, TheTrashIsShownInAPaneAndItsEntriesComeBack)
{
    SysEnv env;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.t.filePath("home/.local/share")));
    const QString doomed = env.t.createFileWithContent("left/doomed.txt", "keep me");
    QString trashed;
    ASSERT_EQ(KRTrash::MoveToTrash(doomed, &trashed), ERROR_SUCCESS);
    TfMain w(env.args(), KORV_DATA_DIR);
    // The home trash alone: the drives' own trashes are the machine's (and other tests').
    w.TrashFoldersHook = [] { return QStringList{KRTrash::HomeTrashDir() + "/files", KRTrash::HomeTrashDir() + "/info"}; };
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    w.miRecycleBinClick();
    const QString files = KRTrash::HomeTrashDir() + "/files";
    ASSERT_TRUE(WaitUntil([&] { return v->FAdapter->GetCurrentPath() == files && !v->IsReading(); }));
    restoreByMenu(w, v, "doomed.txt");
    QAction* restore = w.MenuItem("mipRestore");
    EXPECT_EQ(env.t.readFile("left/doomed.txt"), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(trashed));

    // Onto a name taken meanwhile, the conflict dialog asks; Skip leaves both where they are.
    ASSERT_EQ(KRTrash::MoveToTrash(doomed, &trashed), ERROR_SUCCESS);
    env.t.createFileWithContent("left/doomed.txt", "newer");
    v->RefreshList(true, false);
    ASSERT_TRUE(WaitUntil([&] { return !v->IsReading() && v->FListView->FileList()->IndexOfName(u"doomed.txt") >= 0; }));
    focusName(v, "doomed.txt");
    int conflicts = 0, others = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<TfFileExists*>(modal)) {
            ++conflicts;
            dlg->btnSkip->click();
        } else if (modal) {
            ++others; // an error box instead of the question
            modal->close();
        }
    });
    answer.start(20);
    w.ShowMainPopup(v, QPoint(0, 0));
    w.pmMain->hide();
    restore->trigger();
    answer.stop();
    EXPECT_EQ(conflicts, 1);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(env.t.readFile("left/doomed.txt"), QByteArray("newer"));
    EXPECT_TRUE(QFileInfo::exists(trashed));

    // Elsewhere the item is not offered.
    ASSERT_TRUE(v->GoToFolder(env.t.filePath("left")));
    EXPECT_TRUE(WaitForPane(v));
    focusName(v, "doomed.txt");
    w.ShowMainPopup(v, QPoint(0, 0));
    EXPECT_FALSE(restore->isVisible());
    w.pmMain->hide();

    int asked = 0;
    w.AskCommandLine = [&](QString&) {
        ++asked;
        return false;
    };
    v->FListView->setFocus();
    QTest::keyClick(v->FListView, Qt::Key_Slash);
    EXPECT_EQ(asked, 1);
    qputenv("XDG_DATA_HOME", oldData);
}

// Recycle Bin shows every trash the program puts things in: what went to a mount's own trash is
// offered beside the home trash and comes back from its pane.
TEST(SystemCommands, TheTrashOfAMountIsShownAndItsEntriesComeBack)
{
    TmpfsMount mnt(QStringLiteral("size=4m"));
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    SysEnv env;
    ASSERT_EQ(KRTrash::MoveToTrash(env.t.createFileWithContent("left/home.txt", "h")), ERROR_SUCCESS);
    const QString onMount = mnt.path() + "/sub/mounted.txt";
    QDir().mkpath(mnt.path() + "/sub");
    ASSERT_TRUE(CreateFileBytes(QFile::encodeName(onMount), "m"));
    QString trashed;
    ASSERT_EQ(KRTrash::MoveToTrash(onMount, &trashed), ERROR_SUCCESS);
    const QString mountFiles = KRFileSys::ParentOf(trashed);
    ASSERT_EQ(mountFiles, mnt.path() + "/.Trash-" + QString::number(::geteuid()) + "/files");
    const auto window = env.openWindow();
    TfMain& w = *window;
    TKorvandelView* v = w.GetView(0);
    QStringList offered;
    QAction* pick = nullptr;
    w.PopupTempMenu = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            offered << a->data().toString();
            if (a->data().toString() == mountFiles)
                pick = a;
        }
    };
    w.miRecycleBinClick();
    EXPECT_TRUE(offered.contains(KRTrash::HomeTrashDir() + "/files")) << offered.join(u' ').toStdString();
    ASSERT_NE(pick, nullptr) << offered.join(u' ').toStdString();
    EXPECT_EQ(pick->text(), KRFileSys::ParentOf(mountFiles));
    pick->trigger();
    ASSERT_TRUE(WaitUntil([&] { return v->FAdapter->GetCurrentPath() == mountFiles && !v->IsReading(); }));
    restoreByMenu(w, v, "mounted.txt");
    EXPECT_EQ(ReadFileBytes(QFile::encodeName(onMount)), "m");
    EXPECT_FALSE(QFileInfo::exists(trashed));
    EXPECT_TRUE(env.boxes.isEmpty()) << env.boxes.join(u'\n').toStdString();
}

// Empty Trash asks about the trash's items (not its files) and finishes or says what it left:
// a trashed folder holding another user's file stays whole, still listed by its info file.
TEST(SystemCommands, EmptyTrashCountsItemsAndNamesWhatStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root to plant it";
    SysEnv env;
    const auto window = env.openWindow();
    TfMain& w = *window;
    // Only this test's trash: the machine's own (and other tests') are left alone.
    const QString trash = KRTrash::HomeTrashDir();
    w.TrashFoldersHook = [&] { return QStringList{trash + "/files", trash + "/info"}; };
    env.t.createFileWithContent("left/D/own", "o");
    const QString theirs = env.t.createFileWithContent("left/D/theirs", "t");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    QString folder, folderInfo, file, fileInfo;
    ASSERT_EQ(KRTrash::MoveToTrash(env.t.filePath("left/D"), &folder, &folderInfo), ERROR_SUCCESS);
    ASSERT_EQ(KRTrash::MoveToTrash(env.t.createFileWithContent("left/a", "a"), &file, &fileInfo), ERROR_SUCCESS);
    QStringList asked;
    w.AskYesNoHook = [&](const QString&, const QString& text) {
        asked << text;
        return true;
    };
    w.miEmptyRecycleBinClick();
    EXPECT_EQ(asked, QStringList{"Delete the 2 items in the trash for good?"});
    ASSERT_TRUE(WaitUntil([&] { return !env.boxes.isEmpty(); }));
    EXPECT_EQ(env.boxes, QStringList{"Not everything could be deleted: these stay in the trash.\n" + folder});
    EXPECT_TRUE(QFileInfo::exists(folderInfo));
    EXPECT_EQ(ReadFileBytes(QFile::encodeName(folder + "/theirs")), "t");
    EXPECT_FALSE(QFileInfo::exists(folder + "/own"));
    EXPECT_FALSE(QFileInfo::exists(file) || QFileInfo::exists(fileInfo));
}

// Links on the desktop need a desktop folder: without one the item is off, with one it makes them.
TEST(SystemCommands, ShortcutsOnTheDesktopNeedADesktopFolder)
{
    SysEnv env;
    env.t.createFile("left/a.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    focusName(v, QStringLiteral("a.txt"));
    QAction* item = w.MenuItem(QStringLiteral("miShortcutOnDesktop"));
    ASSERT_NE(item, nullptr);
    w.UpdateCommandStates();
    EXPECT_FALSE(item->isEnabled());
    env.t.createDir("home/Desktop");
    w.UpdateCommandStates();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_FALSE(QDir(env.t.filePath("home/Desktop")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(env.boxes.isEmpty()) << env.boxes.join(u'\n').toStdString();
}

// On an FTP pane the line goes to the server as typed, and the window goes on meanwhile.
TEST(CommandLine, OnAnFtpPaneTheLineGoesToTheServer)
{
    SysEnv env;
    TScriptedFtpServer server;
    server.Answer = [](const QByteArray& verb, const QByteArray&) -> QByteArray {
        return verb == "SITE" ? QByteArray("200 Done\r\n") : QByteArray();
    };
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* remote = w.GetView(0);
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    site.User = QStringLiteral("user");
    site.Pass = QStringLiteral("pass");
    ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site)) << env.boxes.join('\n').toStdString();
    ASSERT_TRUE(waitRemote(remote)) << env.boxes.join('\n').toStdString();
    w.FActiveView = remote;
    w.RunCommandLine("SITE UTIME 20200101 a;b $(x)");
    EXPECT_TRUE(WaitUntil([&] { return server.Received().contains("SITE UTIME 20200101 a;b $(x)"); }));
    EXPECT_TRUE(env.boxes.isEmpty()) << env.boxes.join('\n').toStdString();
    w.FFTPCmds->Disconnect(remote);
}

// The user folders of the Folder menu and of the internal commands: one that is not there is
// off, one that is there is gone to.
TEST(SystemCommands, UserFoldersThatAreMissingAreOff)
{
    SysEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    const struct {
        const char* item;
        const char* command;
        const char* folder;
    } cases[] = {
        {"miToDesktop", "GoToDesktop", "Desktop"},     {"miToDocuments", "GoToDocuments", "Documents"},
        {"miToPictures", "GoToPictures", "Pictures"},  {"miToMusic", "GoToMusic", "Music"},
        {"miToVideos", "GoToVideos", "Videos"},        {"miToDownloads", "GoToDownloads", "Downloads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        QAction* item = w.MenuItem(QLatin1String(c.item));
        ASSERT_NE(item, nullptr);
        w.UpdateCommandStates();
        EXPECT_FALSE(item->isEnabled());
        EXPECT_FALSE(w.CommandAvailable(QLatin1String(c.command), true));
        const QString folder = env.t.createDir(QStringLiteral("home/") + QLatin1String(c.folder));
        w.UpdateCommandStates();
        EXPECT_TRUE(w.CommandAvailable(QLatin1String(c.command), true));
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_TRUE(WaitForPane(w.GetView(0)));
        waitListed(w);
        EXPECT_EQ(w.GetView(0)->FAdapter->GetCurrentPath(), folder);
        ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("left")));
        EXPECT_TRUE(WaitForPane(w.GetView(0)));
        waitListed(w);
    }
}

// A folder of the pane's folder tree has the desktop's menu of that folder.
TEST(ShellMenu, AFolderOfTheTreeHasItsOwnMenu)
{
    SysEnv env;
    env.t.createDir("left/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    QMenu* shown = nullptr;
    QStringList seen;
    w.PopupShellMenu = [&](QMenu* m) {
        shown = m;
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                seen << a->objectName();
        if (QAction* p = m->findChild<QAction*>("SHELLMENU_PROPERTIES"))
            p->trigger();
    };
    QString propertiesOf;
    w.ShowPropertiesHook = [&](TfProperties* dlg) { propertiesOf = dlg->windowTitle(); };
    QGuiApplication::clipboard()->clear(); // no files to paste
    w.UpdatePasteItems();
    w.ShowFolderShellPopup(v, env.t.filePath("left/sub"), QPoint(0, 0));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(seen, (QStringList{"SHELLMENU_OPEN", "SHELLMENU_OPENWITH", "SHELLMENU_CUT", "SHELLMENU_COPY",
                                 "SHELLMENU_RENAME", "SHELLMENU_DELETE", "SHELLMENU_PROPERTIES"}));
    EXPECT_TRUE(propertiesOf.contains("sub")) << propertiesOf.toStdString();
}

// Paste and Rename on a folder of the tree act on that folder, not on the list's items.
TEST(ShellMenu, PasteIntoAndRenameAFolderOfTheTree)
{
    SysEnv env;
    env.t.createDir("left/sub/inner");
    const QString file = env.t.createFile("right/f.txt", 5);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    const QString sub = env.t.filePath("left/sub");
    QString verb;
    w.PopupShellMenu = [&](QMenu* m) {
        if (QAction* a = m->findChild<QAction*>(verb))
            a->trigger();
        else
            ADD_FAILURE() << "no " << verb.toStdString();
    };
    TKRDropFileSource source;
    source.Files = {file};
    ASSERT_TRUE(source.CopyToClipboard());
    w.UpdatePasteItems();
    // A node's menu takes the folder's type from the node, never from the disk, where the
    // folder may not answer (here it went meanwhile; by its name it would be a text file).
    QString chosenFor;
    w.ChooseApplication = [&](const QString& mime) {
        chosenFor = mime;
        return QString();
    };
    verb = "SHELLMENU_OPENWITHOTHER";
    w.ShowFolderShellPopup(v, env.t.filePath("left/gone.txt"), QPoint(0, 0));
    EXPECT_EQ(QStringLiteral("inode/directory"), chosenFor);

    verb = "SHELLMENU_PASTE";
    w.ShowFolderShellPopup(v, sub, QPoint(0, 0));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(env.t.filePath("left/sub/f.txt")); }));
    EXPECT_TRUE(QFileInfo::exists(file)); // copied: the clipboard held a copy
    EXPECT_EQ(env.t.filePath("left"), v->FAdapter->GetCurrentPath());

    // Rename through the rename box: the pane inside the folder follows it, and so does the
    // tree, whose node of the folder takes the new name.
    v->ShowFolderTree(true);
    ASSERT_TRUE(v->GoToFolder(env.t.filePath("left/sub/inner")));
    EXPECT_TRUE(WaitForPane(v));
    waitListed(w);
    ASSERT_TRUE(WaitUntil([&] { return v->FFolderTree->Path() == env.t.filePath("left/sub/inner"); }));
    QString asked;
    w.FRenameCmds->AskName = [&](const QString&, QString& name, QString& ext) {
        asked = name + u'|' + ext;
        name = QStringLiteral("moved");
        return true;
    };
    verb = "SHELLMENU_RENAME";
    w.ShowFolderShellPopup(v, sub, QPoint(0, 0));
    EXPECT_EQ("sub|", asked);
    EXPECT_TRUE(QFileInfo(env.t.filePath("left/moved/inner")).isDir());
    EXPECT_TRUE(WaitForPane(v));
    EXPECT_EQ(env.t.filePath("left/moved/inner"), v->FAdapter->GetCurrentPath());
    EXPECT_TRUE(WaitUntil([&] { return v->FFolderTree->Path() == env.t.filePath("left/moved/inner"); }));
}

// Properties, Network and Open All Selected Files run from a function key as their menu items do,
// and the key is off where the item is.
TEST(SystemCommands, MenuCommandsRunFromAFunctionKeyWhereTheirItemsWould)
{
    SysEnv env;
    env.t.createFile("left/a.txt", 3);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    QStringList seen;
    w.ShowPropertiesHook = [&](TfProperties* dlg) { seen << "properties " + dlg->windowTitle(); };
    quaneShell::SetOpenUrlHook([&](const QUrl& u) {
        seen << "open " + u.fileName();
        return true;
    });
    struct Case {
        const char* command;
        const char* menuItem;
        const char* effect;
    };
    const Case cases[] = {
        {"#Properties", "miProperties", "properties a.txt"},
        {"#OpenAllSelected", "miOpenAllSelectedFiles", "open a.txt"},
        {"#NetworkDialog", "miNetwork", "dialog Network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        GlobalSetting->FuncKeys[6] = QString::fromLatin1(c.command);
        w.FillFunctionBar();
        focusName(v, "a.txt");
        w.UpdateCommandStates();
        ASSERT_TRUE(w.bbFunctions->ItemEnabled(6));
        EXPECT_TRUE(w.MenuItem(c.menuItem)->isEnabled());
        seen.clear();
        QTimer::singleShot(0, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                seen << "dialog " + m->windowTitle();
                m->close();
            }
        });
        w.bbFunctions->OnClick(w.bbFunctions, 6);
        ASSERT_EQ(seen.size(), 1) << seen.join(u'|').toStdString();
        EXPECT_TRUE(seen[0].startsWith(QLatin1String(c.effect))) << seen[0].toStdString();
        focusName(v, "..");
        w.UpdateCommandStates();
        EXPECT_EQ(w.bbFunctions->ItemEnabled(6), w.MenuItem(c.menuItem)->isEnabled());
    }
    quaneShell::SetOpenUrlHook({});
}

// A function key whose program cannot be started says so, naming the program as it is.
TEST(SystemCommands, AFunctionKeyThatStartsNothingSaysSo)
{
    SysEnv env;
    env.t.createFile("left/a.txt", 3);
    qputenv("PATH", QFile::encodeName(env.t.createDir("bin")));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    focusName(w.GetView(0), "a.txt");
    for (const QString& program : {env.t.filePath("none/<b>prog</b>"), QStringLiteral("no-such-program")}) {
        SCOPED_TRACE(program.toStdString());
        GlobalSetting->FuncKeys[6] = u'"' + program + QStringLiteral("\" $(SELECTED)");
        env.boxes.clear();
        w.RunFunctionKey(6);
        ASSERT_EQ(env.boxes.size(), 1);
        EXPECT_TRUE(MarkupPlainText(env.boxes[0]).contains(u'"' + program + u'"')) << env.boxes[0].toStdString();
    }
}

// Go to Work Folder N is on only for a work folder that is set.
TEST(SystemCommands, AWorkFolderNotSetIsOff)
{
    SysEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    for (int i = 0; i < 5; ++i)
        GlobalSetting->SetWorkFolder(i, QString());
    w.UpdateCommandStates();
    EXPECT_FALSE(w.MenuItem("miGoToWorkFolder1")->isEnabled());
    GlobalSetting->SetWorkFolder(0, env.t.filePath("right"));
    w.UpdateCommandStates();
    EXPECT_TRUE(w.MenuItem("miGoToWorkFolder1")->isEnabled());
    EXPECT_FALSE(w.MenuItem("miGoToWorkFolder2")->isEnabled());
}
