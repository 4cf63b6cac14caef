// Every command that works on "the selected files" touches exactly the files the user chose:
// a name is its bytes (three names that decode or look alike are three files), and marked
// files are the selection, the focused one only when nothing is marked.
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFileOps.h"
#include "main/formMainRename.h"
#include "operations/BaseOperation.h"
#include "panels/View.h"
#include "platform/NameCodec.h"
#include "shell/Common.h"
#include "shell/KRDropSource.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

void pressKey(QWidget* target, Qt::Key key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

void clearFolder(const QByteArray& folder)
{
    for (const QByteArray& n : FolderNameBytes(folder))
        ::unlink((folder + '/' + n).constData());
}

// What a command does to the files it works on.
enum Effect { Copied, Moved, Deleted, Trashed, Passed, Clipped, Renamed, Texted };

struct Command {
    const char* name;
    Effect effect;
};

// The commands, each as a user runs it; Passed: an external program receives the files;
// Clipped: they are put on the clipboard; Renamed: the rename box gets "-r" added to each name;
// Texted: their full paths are put on the clipboard as text.
const Command kCommands[] = {
    {"CopyTo", Copied}, {"MoveTo", Moved}, {"RecycleBin", Trashed}, {"Delete", Deleted},
    {"Shred", Deleted}, {"$(SELECTED)", Passed}, {"EditCopy", Clipped}, {"Rename", Renamed},
    {"miCopyFullPath", Texted},
};

// The name the rename box gives back: "-r" after the part before the extension.
QByteArray renamed(const QByteArray& n)
{
    const qsizetype dot = n.lastIndexOf('.');
    return dot > 0 ? n.left(dot) + "-r" + n.mid(dot) : n + "-r";
}

// A main window on a left and a right folder, a trash and an external program that writes
// the bytes of its arguments, one per line.
struct Window : TWindowTestEnv {
    QByteArray left, right, trashFiles, trashInfo, argvOut;
    QString script;
    std::unique_ptr<TfMain> w;

    Window()
    {
        t.createDir("home/.local/share/Trash/files");
        t.createDir("home/.local/share/Trash/info");
        const QByteArray root = QFile::encodeName(t.path());
        left = root + "/left";
        right = root + "/right";
        trashFiles = root + "/home/.local/share/Trash/files";
        trashInfo = root + "/home/.local/share/Trash/info";
        argvOut = root + "/argv.out";
        qputenv("KORV_ARGV_OUT", argvOut);
        script = t.createFileWithContent(
            "args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KORV_ARGV_OUT.tmp\"\n"
                       "mv \"$KORV_ARGV_OUT.tmp\" \"$KORV_ARGV_OUT\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        w = openWindow();
        w->FFileOps->AskDestination = [this](const QString&, const QString&, const QString&, bool) { return t.filePath("right"); };
        w->FFileOps->AskDelete = [](int, const QString&, int&) { return true; };
        w->FRenameCmds->AskName = [](const QString&, QString& name, QString&) {
            name += "-r";
            return true;
        };
    }
    ~Window()
    {
        w->close();
        w.reset();
        // The temporary folder's own removal goes through a lossy decoding of the names.
        for (const QByteArray& f : {left, right, trashFiles, trashInfo})
            clearFolder(f);
        qunsetenv("KORV_ARGV_OUT");
    }

    TKorvandelView* pane() const { return w->GetView(0); }
    TKRFileListView* list() const { return pane()->FListView; }

    // Fresh files in the left folder (each holds its own name), empty right folder and trash.
    void reset(const QList<QByteArray>& names)
    {
        for (const QByteArray& f : {left, right, trashFiles, trashInfo})
            clearFolder(f);
        ::unlink(argvOut.constData());
        for (const QByteArray& n : names)
            ASSERT_TRUE(CreateFileBytes(left + '/' + n, n));
        w->GetView(1)->RefreshList(false, false);
        pane()->RefreshList(false, false);
        waitListed(*w);
        list()->ClearSelection();
    }

    void focus(const QByteArray& name)
    {
        const int i = list()->FileList()->IndexOfName(platform::DecodeName(name));
        ASSERT_GE(i, 0) << "not listed: " << name.toHex().toStdString();
        list()->SetItemIndex(i);
    }

    void run(const Command& c)
    {
        if (c.effect == Passed) {
            w->ExecuteCommand("\"" + script + "\" " + c.name, false);
            ASSERT_TRUE(WaitUntil([&] { return ::access(argvOut.constData(), F_OK) == 0; })) << c.name;
            return;
        }
        if (QClipboard* clip = QGuiApplication::clipboard())
            clip->clear();
        if (c.effect == Texted) {
            ASSERT_TRUE(w->MenuItem(c.name)->isEnabled());
            w->MenuItem(c.name)->trigger();
            return;
        }
        w->ExecuteInternalCommand(c.name, {});
        ASSERT_TRUE(WaitUntil([&] { return w->FOperations->GetCount() == 0; })) << c.name;
    }

    // Checks that the command worked on `chosen` and left every other name as it was.
    void expectOnly(const Command& c, const QList<QByteArray>& all, const QList<QByteArray>& chosen)
    {
        QList<QByteArray> others;
        for (const QByteArray& n : all)
            if (!chosen.contains(n))
                others << n;
        const bool leftHasChosen = c.effect == Copied || c.effect == Passed || c.effect == Clipped || c.effect == Texted;
        QList<QByteArray> expectLeft = leftHasChosen ? all : others;
        if (c.effect == Renamed)
            for (const QByteArray& n : chosen)
                expectLeft << renamed(n);
        std::sort(expectLeft.begin(), expectLeft.end());
        QList<QByteArray> sortedChosen = chosen;
        std::sort(sortedChosen.begin(), sortedChosen.end());
        EXPECT_EQ(FolderNameBytes(left), expectLeft) << c.name;
        for (const QByteArray& n : all) {
            const QByteArray now = c.effect == Renamed && chosen.contains(n) ? renamed(n) : n;
            if (expectLeft.contains(now)) {
                EXPECT_EQ(ReadFileBytes(left + '/' + now), n) << c.name << " changed " << n.toHex().toStdString();
            }
        }
        const bool inRight = c.effect == Copied || c.effect == Moved;
        EXPECT_EQ(FolderNameBytes(right), inRight ? sortedChosen : QList<QByteArray>()) << c.name;
        if (inRight) {
            for (const QByteArray& n : chosen)
                EXPECT_EQ(ReadFileBytes(right + '/' + n), n) << c.name;
        }
        if (c.effect == Trashed) {
            QList<QByteArray> contents;
            for (const QByteArray& n : FolderNameBytes(trashFiles))
                contents << ReadFileBytes(trashFiles + '/' + n);
            std::sort(contents.begin(), contents.end());
            EXPECT_EQ(contents, sortedChosen) << c.name;
        } else {
            EXPECT_TRUE(FolderNameBytes(trashFiles).isEmpty()) << c.name;
        }
        if (c.effect == Passed) {
            QByteArray expected;
            for (const QByteArray& n : chosen)
                expected += left + '/' + n + '\n';
            EXPECT_EQ(ReadFileBytes(argvOut), expected) << c.name;
        }
        if (c.effect == Clipped) {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            ASSERT_NE(data, nullptr);
            QByteArray urls, text;
            for (const QByteArray& n : chosen) {
                urls += Krdropsource::FileUrlOfPath(platform::DecodeName(left + '/' + n)) + "\r\n";
                text += (text.isEmpty() ? "" : "\n") + left + '/' + n;
            }
            EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), urls);
            EXPECT_EQ(data->data(QStringLiteral("text/plain")), text);
        }
        if (c.effect == Texted) {
            QByteArray text;
            for (const QByteArray& n : chosen)
                text += (text.isEmpty() ? "" : "\r\n") + left + '/' + n;
            EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), text);
        }
        EXPECT_TRUE(boxes.isEmpty()) << c.name << ": " << boxes.join('\n').toStdString();
    }
};

} // namespace

TEST(ChosenFiles, NamesThatLookOrDecodeAlikeAreEachTheirOwnFile)
{
    Window env;
    // Latin-1 e-acute (not UTF-8), a real U+FFFD, and UTF-8 e-acute: a lossy decoding makes the
    // first two one name, and all three look alike.
    const QList<QByteArray> names = {"caf\xE9", "caf\xEF\xBF\xBD", "caf\xC3\xA9"};
    for (const Command& c : kCommands) {
        for (const QByteArray& chosen : names) {
            SCOPED_TRACE(std::string(c.name) + " on " + chosen.toHex().toStdString());
            env.reset(names);
            ASSERT_EQ(env.list()->FileList()->CountOfKind(fkFile), names.size());
            env.focus(chosen);
            env.run(c);
            env.expectOnly(c, names, {chosen});
        }
    }
}

TEST(ChosenFiles, MarkedFilesAreTheSelectionAndTheFocusedOneOnlyWithoutMarks)
{
    Window env;
    const QList<QByteArray> names = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.name);
        env.reset(names);
        env.focus("a.txt");
        // Space marks the focused file and moves on: a and b marked, the cursor on c.
        pressKey(env.list(), Qt::Key_Space, " ");
        pressKey(env.list(), Qt::Key_Space, " ");
        ASSERT_EQ(env.list()->ItemFocused()->GetFileName(), "c.txt");
        ASSERT_EQ(env.list()->SelectedFiles()->NameList(), (QStringList{"a.txt", "b.txt"}));
        env.run(c);
        env.expectOnly(c, names, {"a.txt", "b.txt"});
    }

    // Select (the focus stays) marks too, and Deselect All clears every mark: then the focused
    // file alone is taken.
    const Command& trash = kCommands[2];
    env.reset(names);
    env.focus("b.txt");
    env.w->ExecuteInternalCommand("Select", {});
    EXPECT_EQ(env.list()->ItemFocused()->GetFileName(), "b.txt");
    EXPECT_EQ(env.list()->SelectedFiles()->NameList(), (QStringList{"b.txt"}));
    env.focus("d.txt");
    env.w->ExecuteInternalCommand("SelectCurrAndMove", {});
    EXPECT_EQ(env.list()->SelectedFiles()->NameList(), (QStringList{"b.txt", "d.txt"}));
    env.w->ExecuteInternalCommand("DeselectAll", {});
    EXPECT_EQ(env.list()->GetSelCount(), 0);
    for (int i = 0; i < env.list()->FileList()->Count(); ++i)
        EXPECT_FALSE(env.list()->FileList()->Items(i)->Selected) << i;
    env.focus("c.txt");
    env.run(trash);
    env.expectOnly(trash, names, {"c.txt"});
}
