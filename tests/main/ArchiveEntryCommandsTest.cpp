// Copying out of an inner folder of an archive pane, and editing an entry of one, through the
// main window.
#include "archive/Archive.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPngButton.h"
#include "main/formMain.h"
#include "main/formMainArchive.h"
#include "main/formMainFileOps.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

    ArchiveWindow(const char* name, const char* format, const char* filter, const std::vector<FixtureEntry>& entries)
    {
        archive = env.t.filePath(QStringLiteral("left/") + name);
        EXPECT_TRUE(WriteFixtureArchive(archive, format, filter, entries));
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
    // What an entry of the archive on disk holds now.
    QByteArray entryData(const QString& inner)
    {
        TestDir out;
        TKRArchive a;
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
    const QString idle = a.env.t.createFileWithContent("idle.sh", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(idle, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GlobalSetting->TextEditor = idle;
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
