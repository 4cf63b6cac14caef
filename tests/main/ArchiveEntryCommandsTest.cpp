// Copying out of an inner folder of an archive pane, and editing an entry of one, through the
// main window.
#include "archive/Archive.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPngButton.h"
#include "main/formMain.h"
#include "main/formMainArchive.h"
#include "main/formMainFileOps.h"
#include "operations/formSelectDest.h"
#include "operations/formCleanup.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "TmpfsMount.h"
#include "WindowWait.h"
#include "../shell/DlgTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window whose left pane shows the inner folder "docs" of an archive in the left folder;
// every message box is recorded and answered by `answer`.
struct ArchiveWindow {
    TWindowTestEnv env;
    OwnTempFolder temp{env.t};
    QStringList& boxes = env.boxes;
    std::function<int(const QString& text, UINT flags)>& answer = env.BoxAnswer;
    std::unique_ptr<TfMain> w;
    TKorvandelView* v = nullptr;
    QString archive;

    ArchiveWindow(const char* name, const char* format, const char* filter, const std::vector<FixtureEntry>& entries,
                  const char* options = nullptr, const char* passphrase = nullptr)
    {
        archive = env.t.filePath(QStringLiteral("left/") + name);
        EXPECT_TRUE(WriteFixtureArchive(archive, format, filter, entries, options, passphrase));
        start();
    }
    // The window (again, after the last one went).
    void start()
    {
        w = std::make_unique<TfMain>(env.args(), KORV_DATA_DIR);
        w->show();
        waitListed(*w);
        v = w->GetView(0);
        w->FActiveView = v;
        EXPECT_TRUE(v->EnterArchive(archive));
        EXPECT_TRUE(WaitForPane(v));
        EXPECT_TRUE(v->FAdapter->ChangePath("docs", true));
        EXPECT_TRUE(WaitForPane(v));
        QCoreApplication::processEvents();
    }
    ~ArchiveWindow()
    {
        w->close();
        w.reset();
    }
    // Yes to the question whose text holds phrase, OK to every other box.
    void yesTo(const char* phrase)
    {
        answer = [phrase](const QString& text, UINT flags) {
            return text.contains(QLatin1String(phrase)) && (flags & 0x0F) == MB_YESNO ? IDYES : IDOK;
        };
    }
    // Every password question answered with password, counted in *asked.
    void passwordIs(const QString& password, int* asked = nullptr)
    {
        w->FArchiveCmds->AskPassword = [password, asked](const QString&, QString& pw) {
            if (asked)
                ++*asked;
            pw = password;
            return true;
        };
    }
    void select(const QStringList& names)
    {
        v->FListView->ClearSelection();
        for (const QString& n : names) {
            const int i = v->FListView->FileList()->IndexOfName(n);
            ASSERT_GE(i, 0) << n.toStdString();
            v->FListView->Select(i, true);
        }
    }
    void focus(const QString& name) { v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(name)); }
    // What an entry of the archive on disk holds now (read with the password when given).
    QByteArray entryData(const QString& inner, const QString& password = QString())
    {
        TestDir out;
        TKRArchive a;
        a.OnPassword = [&](TKRArchive*, const QString&, QString& pw, bool& cancel) {
            pw = password;
            cancel = password.isEmpty();
        };
        a.Open(archive);
        a.FSelection = QStringList{inner};
        if (a.GetErrorCode() != 0 || !a.Extract(out.path()))
            return "(not extracted)";
        return out.readFile(inner);
    }
    // The private copy of an entry, found in the program's temporary folder.
    QString copyOf(const QString& inner) const
    {
        const QString root = GetAppTempFolder();
        for (const QString& f : FilesBelow(root))
            if (f.endsWith(u'/' + inner))
                return QDir(root).filePath(f);
        return {};
    }
};

const std::vector<FixtureEntry> kTree = {
    {"top.txt", "top"},
    {"docs/x.txt", "x"},
    {"docs/w.txt", "w"},
    {"docs/sub/y.txt", "y"},
    {"docs/sub/deep/z.txt", "z"},
    {"docs/sub/empty/", {}, 'd'},
};

struct Format {
    const char* name;
    const char* format;
    const char* filter;
};
const Format kFormats[] = {{"proj.zip", "zip", ""}, {"proj.tar.gz", "ustar", "gzip"}};

} // namespace

// A file and a folder chosen in an inner folder land in the target as they are named there,
// the folder with its own subtree, by F5 and by Copy To Right alike.
TEST(ArchiveEntryCommands, CopyFromAnInnerFolderLandsWhereTheUserSaid)
{
    for (const Format& f : kFormats) {
        for (const bool toRight : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (toRight ? " copy to right" : " F5"));
            ArchiveWindow a(f.name, f.format, f.filter, kTree);
            const QString target = a.env.t.createDir(toRight ? "right/to" : "target");
            QStringList questions;
            a.w->FFileOps->AskYesNo = [&](const QString&, const QString& text) {
                questions << text;
                return true;
            };
            if (toRight) {
                ASSERT_TRUE(a.w->GetView(1)->GoToFolder(target));
                EXPECT_TRUE(WaitForPane(a.w->GetView(1)));
            }
            a.w->FArchiveCmds->AskDestination = [&](const QString&) { return target; };
            a.select({"x.txt", "sub"});
            if (toRight)
                a.w->bCopyToRight->Click();
            else
                a.w->RunFunctionKey(3);
            EXPECT_EQ(FilesBelow(target), (QStringList{"sub/deep/z.txt", "sub/y.txt", "x.txt"}));
            EXPECT_TRUE(QFileInfo(target + "/sub/empty").isDir());
            EXPECT_FALSE(QFileInfo::exists(target + "/docs"));
            EXPECT_EQ(questions.size(), toRight ? 1 : 0);
            EXPECT_EQ(a.env.t.readFile(QDir(a.env.t.path()).relativeFilePath(target + "/x.txt")), QByteArray("x"));
        }
    }
}

// Every chosen name that exists in the target is asked about; what is not answered Overwrite
// stays as it was.
TEST(ArchiveEntryCommands, CopyFromAnInnerFolderAsksForEachExistingName)
{
    ArchiveWindow a("proj.zip", "zip", "", kTree);
    const QString target = a.env.t.createDir("target");
    a.env.t.createFileWithContent("target/x.txt", "mine");
    a.env.t.createFileWithContent("target/sub/y.txt", "mine too");
    a.w->FArchiveCmds->AskDestination = [&](const QString&) { return target; };
    QStringList asked;
    a.w->FArchiveCmds->AskOverwrite = [&](const TKRArchiveItem& entry, const QString&, const QString& local) {
        asked << QDir(target).relativeFilePath(local) + "=" + entry.Key;
        return int(TKRArchive::feSkip);
    };
    a.select({"x.txt", "sub"});
    a.w->RunFunctionKey(3);
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"sub/y.txt=docs/sub/y.txt", "x.txt=docs/x.txt"}));
    EXPECT_EQ(a.env.t.readFile("target/x.txt"), QByteArray("mine"));
    EXPECT_EQ(a.env.t.readFile("target/sub/y.txt"), QByteArray("mine too"));
    EXPECT_EQ(FilesBelow(target), (QStringList{"sub/deep/z.txt", "sub/y.txt", "x.txt"}));
}

namespace {

// An editor that saves as editors do: a new file renamed over the old one.
QString scriptedEditor(TestDir& t)
{
    const QString script = t.createFileWithContent(
        "editor.sh", "#!/bin/sh\nprintf 'edited' > \"$1.new\" && mv \"$1.new\" \"$1\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// An editor that changes nothing.
QString idleEditor(TestDir& t)
{
    const QString script = t.createFileWithContent("idle.sh", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

} // namespace

// F4 on an entry of a ZIP: once the editor has saved, the user is asked whether the copy goes
// back; Yes puts it back (the other entries stay), No keeps the copy and the archive as it was.
TEST(ArchiveEntryCommands, AnEditedEntryOfAZipIsPutBackWhenTheUserSaysSo)
{
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ArchiveWindow a("proj.zip", "zip", "", kTree);
        GlobalSetting->TextEditor = scriptedEditor(a.env.t);
        a.answer = [&](const QString& text, UINT flags) {
            return text.contains("put it back") && (flags & 0x0F) == MB_YESNO ? (yes ? IDYES : IDNO) : IDOK;
        };
        a.focus("x.txt");
        a.w->RunFunctionKey(2);
        ASSERT_TRUE(WaitUntil([&] { return !a.boxes.isEmpty(); }, 30000)) << "nothing was asked";
        ASSERT_EQ(a.boxes.size(), 1) << a.boxes.join('\n').toStdString();
        EXPECT_TRUE(a.boxes[0].contains("put it back into the archive")) << a.boxes[0].toStdString();
        EXPECT_TRUE(a.boxes[0].contains("docs/x.txt")) << a.boxes[0].toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !a.w->FArchiveCmds->Busy(); }));
        EXPECT_EQ(a.entryData("docs/x.txt"), yes ? QByteArray("edited") : QByteArray("x"));
        EXPECT_EQ(a.entryData("docs/w.txt"), QByteArray("w"));
        EXPECT_EQ(a.entryData("top.txt"), QByteArray("top"));
        const QString copy = a.copyOf("docs/x.txt");
        ASSERT_FALSE(copy.isEmpty());
        QFile c(copy);
        ASSERT_TRUE(c.open(QIODevice::ReadOnly));
        EXPECT_EQ(c.readAll(), QByteArray("edited"));
        // Nothing more is asked while the copy stays as it is.
        a.w->FArchiveCmds->CheckEditedCopies();
        EXPECT_EQ(a.boxes.size(), 1);
    }
}

// Empty Temp Folder while an entry's edited copy has a change nobody was asked about yet: the
// question comes first and the change goes back into the archive; the copy is not lost.
TEST(ArchiveEntryCommands, EmptyingTheTempFolderAsksAboutAnEditedCopyFirst)
{
    ArchiveWindow a("proj.zip", "zip", "", kTree);
    GlobalSetting->TextEditor = idleEditor(a.env.t);
    bool emptyAsked = false;
    a.answer = [&](const QString& text, UINT flags) {
        if (text.contains("empty a temporary folder"))
            emptyAsked = true;
        return (flags & 0x0F) == MB_YESNO ? IDYES : IDOK;
    };
    a.focus("x.txt");
    a.w->RunFunctionKey(2);
    ASSERT_TRUE(WaitUntil([&] { return !a.copyOf("docs/x.txt").isEmpty() && !a.w->FArchiveCmds->Busy(); }, 30000));
    // Changed now, with no event turned since: the copy's watch has not reported it.
    QFile c(a.copyOf("docs/x.txt"));
    ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
    c.write("edited");
    c.close();
    a.w->miEmptyTempClick();
    ASSERT_FALSE(a.boxes.isEmpty());
    EXPECT_TRUE(a.boxes[0].contains("put it back into the archive")) << a.boxes[0].toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !a.w->FArchiveCmds->Busy(); }));
    EXPECT_EQ(a.entryData("docs/x.txt"), QByteArray("edited"));
    // Once answered, the folder may go.
    if (!emptyAsked)
        a.w->miEmptyTempClick();
    EXPECT_TRUE(emptyAsked);
    EXPECT_TRUE(WaitUntil([&] { return a.copyOf("docs/x.txt").isEmpty(); }, 30000));
}

// F4 on an entry of an archive this program does not write: the user learns that the archive
// cannot be changed and is offered the other pane's folder for the edited copy.
TEST(ArchiveEntryCommands, AnEditedEntryOfATarGzCanBeSavedInTheOtherPane)
{
    ArchiveWindow a("proj.tar.gz", "ustar", "gzip", kTree);
    const TKRFileStamp before = TKRFileStamp::Of(a.archive);
    GlobalSetting->TextEditor = scriptedEditor(a.env.t);
    a.answer = [&](const QString& text, UINT flags) {
        return text.contains("cannot be changed") && (flags & 0x0F) == MB_YESNO ? IDYES : IDOK;
    };
    a.focus("x.txt");
    a.w->RunFunctionKey(2);
    ASSERT_TRUE(WaitUntil([&] { return !a.boxes.isEmpty(); }, 30000)) << "nothing was asked";
    EXPECT_TRUE(a.boxes[0].contains("cannot be changed")) << a.boxes[0].toStdString();
    EXPECT_TRUE(a.boxes[0].contains(a.env.t.filePath("right"))) << a.boxes[0].toStdString();
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(a.env.t.filePath("right/x.txt")); }));
    ASSERT_TRUE(WaitUntil([&] { return a.env.t.readFile("right/x.txt") == "edited"; }));
    EXPECT_EQ(a.boxes.size(), 1) << a.boxes.join('\n').toStdString();
    EXPECT_TRUE(TKRFileStamp::Of(a.archive) == before);
}

// F5 from a local pane beside a ZIP pane proposes the folder the ZIP pane shows, and that answer
// adds the selection there, as Copy To Left does. Beside an archive that takes no copies nothing
// is proposed: not the root of the disk, where Enter would open the folder tree.
TEST(ArchiveEntryCommands, CopyFromHereProposesTheFolderAZipPaneShows)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const bool zip = QString::fromLatin1(f.name).endsWith(QLatin1String(".zip"));
        ArchiveWindow a(f.name, f.format, f.filter, kTree);
        a.env.t.createFileWithContent("right/new.txt", "new");
        TKorvandelView* here = a.w->GetView(1);
        here->RefreshList(false, false);
        waitListed(*a.w);
        a.w->FActiveView = here;
        here->FListView->SetItemIndex(here->FListView->FileList()->IndexOfName(QStringLiteral("new.txt")));
        const QByteArray before = a.env.t.readFile(QDir(a.env.t.path()).relativeFilePath(a.archive));
        QStringList trees;
        SetFolderTreePicker([&](const QString& start, const QString&) { trees << start; return QString(); });
        QString proposed = "-";
        int row = -2;
        WhenModal<TfSelectDest>([&](TfSelectDest* d) {
            proposed = d->cbPath->currentText();
            row = d->lbList->currentRow();
            QTest::keyClick(d->focusWidget(), Qt::Key_Return);
            if (d->isVisible())
                d->btnCancel->click();
        });
        a.w->RunFunctionKey(3);
        SetFolderTreePicker({});
        EXPECT_TRUE(trees.isEmpty());
        if (zip) {
            EXPECT_EQ(proposed, a.v->DisplayPath());
            EXPECT_EQ(row, 0);
            EXPECT_EQ(a.entryData("docs/new.txt"), QByteArray("new"));
            EXPECT_TRUE(QFile::exists(a.env.t.filePath("right/new.txt")));
        } else {
            EXPECT_EQ(proposed, QString());
            EXPECT_EQ(row, -1);
            EXPECT_EQ(a.env.t.readFile(QDir(a.env.t.path()).relativeFilePath(a.archive)), before);
        }
        EXPECT_FALSE(QFileInfo::exists(a.v->DisplayPath()));
    }
}

// A pane inside an archive at exit starts next time in the folder that holds the archive.
TEST(ArchiveEntryCommands, APaneLeftInsideAnArchiveStartsInItsFolder)
{
    ArchiveWindow a("proj.zip", "zip", "", kTree);
    ASSERT_EQ(a.v->LocationKind(), lkArchive);
    a.w->close();
    a.w.reset();
    a.w = std::make_unique<TfMain>(QStringList{"/userdir:" + a.env.t.filePath("user")}, KORV_DATA_DIR);
    a.w->show();
    waitListed(*a.w);
    EXPECT_EQ(a.w->GetView(0)->LocationKind(), lkLocal);
    EXPECT_EQ(a.w->GetView(0)->FAdapter->GetCurrentPath(), a.env.t.filePath("left"));
}

// F4 on an entry of a password ZIP: the password asked for when the entry came out is the one
// it goes back with, without a second question, in the archive's own method; read back, the
// entry opens with that password only.
TEST(ArchiveEntryCommands, AnEditedEntryOfAPasswordZipGoesBackProtected)
{
    struct Method {
        const char* option;
        const char* shown; // 7zz's name for it
    };
    for (const Method m : {Method{"zip:encryption=zipcrypt", "ZipCrypto"}, Method{"zip:encryption=aes256", "AES-256"}}) {
        SCOPED_TRACE(m.option);
        ArchiveWindow a("keys.zip", "zip", "", kTree, m.option, "pw");
        GlobalSetting->TextEditor = scriptedEditor(a.env.t);
        int asked = 0;
        a.passwordIs("pw", &asked);
        a.yesTo("put it back");
        a.focus("x.txt");
        a.w->RunFunctionKey(2);
        ASSERT_TRUE(WaitUntil([&] { return !a.boxes.isEmpty(); }, 30000)) << "nothing was asked";
        ASSERT_TRUE(WaitUntil([&] { return !a.w->FArchiveCmds->Busy(); }));
        EXPECT_EQ(a.boxes.size(), 1) << a.boxes.join('\n').toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(a.entryData("docs/x.txt", "pw"), QByteArray("edited"));
        EXPECT_EQ(a.entryData("docs/x.txt"), QByteArray("(not extracted)"));
        EXPECT_EQ(a.entryData("docs/w.txt", "pw"), QByteArray("w"));
        TKRArchive r;
        r.Open(a.archive);
        for (const auto& f : r.Files())
            EXPECT_TRUE(f->Encrypted) << f->Key.toStdString();
        if (HaveTool("7zz")) {
            QProcess p;
            p.start(TKRArchive::SevenZipProgram(), {"l", "-slt", "-ppw", a.archive});
            ASSERT_TRUE(p.waitForFinished(60000));
            const QByteArray listing = p.readAllStandardOutput();
            // The five files, each in the archive's own method.
            EXPECT_EQ(listing.count(QByteArray("Method = ") + m.shown), 5) << listing.toStdString();
        }
    }
}

// A program that ends before the user answered for an edited copy (killed, or the session
// ended) asks at its next start; the answer puts the change back.
TEST(ArchiveEntryCommands, AnEditedCopyLeftUnansweredIsAskedAboutAtTheNextStart)
{
    ArchiveWindow a("proj.zip", "zip", "", kTree);
    GlobalSetting->TextEditor = idleEditor(a.env.t);
    a.yesTo("put it back");
    a.focus("x.txt");
    a.w->RunFunctionKey(2);
    ASSERT_TRUE(WaitUntil([&] { return !a.copyOf("docs/x.txt").isEmpty() && !a.w->FArchiveCmds->Busy(); }, 30000));
    const QString copy = a.copyOf("docs/x.txt");
    // The editor saves, and the program is gone before any event could turn.
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
    c.write("edited");
    c.close();
    a.w.reset();
    EXPECT_TRUE(a.boxes.isEmpty()) << a.boxes.join('\n').toStdString();
    a.start();
    ASSERT_TRUE(WaitUntil([&] { return !a.boxes.isEmpty(); }, 30000)) << "nothing was asked at the start";
    EXPECT_TRUE(a.boxes[0].contains("put it back into the archive")) << a.boxes[0].toStdString();
    EXPECT_TRUE(a.boxes[0].contains("docs/x.txt")) << a.boxes[0].toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !a.w->FArchiveCmds->Busy(); }));
    EXPECT_EQ(a.entryData("docs/x.txt"), QByteArray("edited"));
    // Answered: a further start asks nothing.
    a.w.reset();
    a.boxes.clear();
    a.start();
    QCoreApplication::processEvents();
    a.w->FArchiveCmds->CheckEditedCopies();
    EXPECT_TRUE(a.boxes.isEmpty()) << a.boxes.join('\n').toStdString();
}

// A put-back that cannot be written (the archive's folder takes no new file) says which
// archive it was for and where the edited copy is; the copy keeps the change, and a clean-up of
// the temporary folder leaves it.
TEST(ArchiveEntryCommands, AFailedPutBackNamesTheArchiveAndKeepsTheCopy)
{
    TmpfsMount ro;
    if (!ro.isMounted())
        GTEST_SKIP() << ro.skipReason().toStdString();
    ArchiveWindow a("proj.zip", "zip", "", kTree);
    const QString zip = ro.path() + "/proj.zip";
    ASSERT_TRUE(QFile::copy(a.archive, zip));
    a.archive = zip;
    ASSERT_TRUE(a.v->EnterArchive(zip));
    ASSERT_TRUE(WaitForPane(a.v));
    ASSERT_TRUE(a.v->FAdapter->ChangePath("docs", true));
    ASSERT_TRUE(WaitForPane(a.v));
    ASSERT_TRUE(ro.remountReadOnly());
    GlobalSetting->TextEditor = scriptedEditor(a.env.t);
    QStringList errors;
    a.w->FArchiveCmds->ShowError = [&](const QString& text) { errors << text; };
    a.yesTo("put it back");
    a.focus("x.txt");
    a.w->RunFunctionKey(2);
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }, 30000)) << a.boxes.join('\n').toStdString();
    const QString copy = a.copyOf("docs/x.txt");
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(zip)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QFileInfo(copy).path())) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("Couldn't create the archive")) << errors[0].toStdString();
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), QByteArray("edited"));
    // Disk Clean-Up as it comes, its default ticks: the rest of the temporary folder goes, the
    // copy stays.
    a.env.t.createFileWithContent("runtime/KorvandelTmp/junk.txt", "j");
    const QStringList entries = TfCleanup().SelectedEntries();
    EXPECT_TRUE(entries.contains(GetAppTempFolder() + "/junk.txt")) << entries.join('\n').toStdString();
    for (const QString& e : entries)
        EXPECT_FALSE(copy == e || copy.startsWith(e + '/')) << e.toStdString();
    // Opening the entry again does not put a fresh copy over the change: the put-back is
    // offered again first, and while it fails the copy stays as it is.
    GlobalSetting->TextEditor = idleEditor(a.env.t);
    a.boxes.clear();
    a.focus("x.txt");
    a.w->RunFunctionKey(2);
    ASSERT_TRUE(WaitUntil([&] { return errors.size() == 2; }, 30000)) << a.boxes.join('\n').toStdString();
    EXPECT_TRUE(a.boxes.join('\n').contains("put it back into the archive")) << a.boxes.join('\n').toStdString();
    ASSERT_TRUE(c.seek(0));
    EXPECT_EQ(c.readAll(), QByteArray("edited"));
}

// A ZIP whose entries are protected in more than one way (here one open beside protected ones)
// cannot take the copy back as it is: the question says so before anything is written, and
// offers the other pane's folder for the copy.
TEST(ArchiveEntryCommands, AZipThatCannotStayProtectedOffersTheOtherPane)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    ArchiveWindow a("mixed.zip", "zip", "", kTree, "zip:encryption=zipcrypt", "pw");
    a.env.t.createFileWithContent("open/open.txt", "o");
    ASSERT_EQ(RunTool("zip", {"-q", a.archive, "open.txt"}, a.env.t.filePath("open")), 0);
    const QByteArray before = a.env.t.readFile("left/mixed.zip");
    ASSERT_TRUE(a.v->EnterArchive(a.archive));
    ASSERT_TRUE(WaitForPane(a.v));
    ASSERT_TRUE(a.v->FAdapter->ChangePath("docs", true));
    ASSERT_TRUE(WaitForPane(a.v));
    GlobalSetting->TextEditor = scriptedEditor(a.env.t);
    a.passwordIs("pw");
    a.yesTo("cannot be changed");
    a.focus("x.txt");
    a.w->RunFunctionKey(2);
    ASSERT_TRUE(WaitUntil([&] { return !a.boxes.isEmpty(); }, 30000)) << "nothing was asked";
    EXPECT_EQ(a.boxes.size(), 1) << a.boxes.join('\n').toStdString();
    EXPECT_TRUE(a.boxes[0].contains("cannot be written back")) << a.boxes[0].toStdString();
    EXPECT_TRUE(a.boxes[0].contains(a.env.t.filePath("right"))) << a.boxes[0].toStdString();
    ASSERT_TRUE(WaitUntil([&] { return a.env.t.readFile("right/x.txt") == "edited"; }));
    EXPECT_EQ(a.env.t.readFile("left/mixed.zip"), before);
}
