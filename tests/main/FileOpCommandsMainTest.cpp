/*
 * Runs the copy, move and delete commands on real temporary folders and checks both the questions
 * they ask and what ends up on disk. Most tests build a Commands fixture, whose lambdas stand in
 * for dialogs, program starts and sounds: each records its arguments and returns a preset answer.
 * A test creates files, opens the panes, selects or focuses items and calls a command, which puts
 * an operation on the list. The operation's end is queued by the notify lambda, and finish() must
 * hand it to OperationDone before the results are read.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFileOps.h"
#include "operations/FileOperation.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QAction>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Polls the condition while running the event loop, so queued events keep arriving during the
// wait. The condition is evaluated many times, and once more after it came true, so it must have
// no side effects.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again, not assumed false after a timeout: what came true during the last pass still
    // counts.
    return done();
}

// The engine's questions: conflicts cancel, attribute confirmations say yes, errors are kept.
struct QuietUI : TKRFileOpUI {
    // Guards errors against a ShowError call from another thread. Tests read the list without the
    // lock, so they do it after finish().
    std::mutex m;
    QStringList errors;
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool, unsigned) override { return feCancel; }
    int ConfirmAttrDelete(TKRFileOperation*, const QString&, DWORD) override { return dcYes; }
    bool AskNewName(TKRFileOperation*, QString&) override { return false; }
    void ShowError(TKRFileOperation*, DWORD, const QString& text) override
    {
        std::lock_guard<std::mutex> l(m);
        errors << text;
    }
    bool AskContinue(TKRFileOperation*, const QString&) override { return true; }
};

// Two real panes on temporary folders and the commands wired to them with scripted questions.
struct Commands {
    // Declared first and so destroyed last: settings, panes and operations that use its paths are
    // gone before it.
    TestDir t;
    // Read before the constructor body replaces the variable, so the destructor can put the user's
    // value back.
    QByteArray oldData = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<TKorvandelSetting> settings;
    TKRWorkingFileList working;
    TKRSelectedFiles lastSelection;
    TKROperations operations;
    QuietUI ui;
    std::unique_ptr<TKorvandelView> left, right;
    TKorvandelView* active = nullptr;
    bool singlePane = false;
    // The constructor gives it raw pointers to other members and lambdas that capture this, so a
    // Commands object must stay where it was built.
    TKRFileOpCommands c;
    QString lastDestination;
    QStringList tempListFiles;

    // Guards posted, which the notify lambda fills while finish() polls it. The end messages are
    // kept in the order they came.
    std::mutex postLock;
    std::vector<WPARAM> posted;

    struct DestAsk { QString caption, current, suggested; };
    std::vector<DestAsk> destAsks;
    // What the destination question returns; empty stands for a cancelled dialog.
    QString destAnswer;
    struct DeleteAsk { int count; QString name; int mode; };
    std::vector<DeleteAsk> deleteAsks;
    bool deleteAnswer = true;
    int deleteModeAnswer = -1; // the mode the question hands back; -1 leaves it
    QStringList yesNoTexts;
    bool yesNoAnswer = true;
    std::vector<QStringList> started; // program, then its arguments
    // False makes StartProgram report failure; the attempt is still recorded in started.
    bool startAnswer = true;
    QStringList sounds;
    int focused = 0;

    Commands()
    {
        t.createDir("user");
        t.createDir("prog");
        t.createDir("data");
        t.createDir("left");
        t.createDir("right");
        // The desktop's trash lies under this folder, so trashed files land in data/Trash/files of
        // the test directory and not in the user's own trash. It is set before the settings and
        // panes are built.
        qputenv("XDG_DATA_HOME", QFile::encodeName(t.filePath("data")));
        settings = std::make_unique<TKorvandelSetting>(t.filePath("user"));
        left = std::make_unique<TKorvandelView>(nullptr);
        right = std::make_unique<TKorvandelView>(nullptr);
        right->FIndex = 1;
        active = left.get();
        // Reads singlePane at each call, so a test can drop the right pane at any time: index 1
        // then gives null, as any index other than 0 and 1 does.
        c.GetView = [this](int i) -> TKorvandelView* {
            if (i == 0)
                return left.get();
            return i == 1 && !singlePane ? right.get() : nullptr;
        };
        c.ActiveView = [this] { return active; };
        c.Settings = settings.get();
        c.WorkingList = &working;
        c.LastSelection = &lastSelection;
        c.Operations = &operations;
        c.UI = &ui;
        // Keeps the end messages and ignores the others. It only queues them, so nothing is
        // completed until the test calls finish().
        c.NotifyWindow = [this](UINT msg, WPARAM w, LPARAM) {
            std::lock_guard<std::mutex> l(postLock);
            if (msg == WM_OPERATION_DONE)
                posted.push_back(w);
        };
        c.ProgramDir = t.filePath("prog");
        c.LastDestination = &lastDestination;
        c.TempListFiles = &tempListFiles;
        c.AskDestination = [this](const QString& caption, const QString& current, const QString& suggested, bool) {
            destAsks.push_back({caption, current, suggested});
            return destAnswer;
        };
        c.AskDelete = [this](int count, const QString& name, int& mode) {
            // The mode is recorded as it came in, before the answer overwrites it through the
            // reference. Tests can so check what was proposed apart from what was carried out.
            deleteAsks.push_back({count, name, mode});
            if (deleteModeAnswer >= 0)
                mode = deleteModeAnswer;
            return deleteAnswer;
        };
        c.AskYesNo = [this](const QString&, const QString& text) {
            yesNoTexts << text;
            return yesNoAnswer;
        };
        c.StartProgram = [this](const QString& program, const QStringList& args) {
            started.push_back(QStringList{program} + args);
            return startAnswer;
        };
        c.PlaySound = [this](const QString& file) {
            sounds << file;
            return true;
        };
        c.FocusMainWindow = [this] { ++focused; };
        // The content does not matter, as PlaySound only records the path.
        t.createFile("prog/complete.wav", 10);
    }
    ~Commands()
    {
        // Emptied while ui and postLock still exist: both are declared after operations and would
        // otherwise be destroyed before it.
        operations.Clear();
        for (const QString& f : std::as_const(tempListFiles))
            QFile::remove(f);
        // A null array means the variable was not set at all, which is different from set but
        // empty; each state is restored as it was.
        if (oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
    }

    // Waits until the folder is read, because select() and focus() look names up in the pane's
    // list. A failed ASSERT here leaves only this helper; the test itself goes on with the failure
    // recorded.
    void open(TKorvandelView& v, const QString& rel)
    {
        ASSERT_TRUE(v.GoToFolder(t.filePath(rel)));
        ASSERT_TRUE(WaitForPane(&v));
    }
    // Adds to the selection and clears nothing. The names must be listed already, since
    // IndexOfName gives a negative index for an unknown one.
    void select(TKorvandelView& v, const QStringList& names)
    {
        TKRFileList* list = v.FListView->FileList();
        for (const QString& n : names)
            v.FListView->Select(list->IndexOfName(n), true);
    }
    // Moves the cursor without selecting; with nothing selected, the commands take the item under
    // it.
    void focus(TKorvandelView& v, const QString& name)
    {
        v.FListView->SetItemIndex(v.FListView->FileList()->IndexOfName(name));
    }
    // Waits for the one running operation to post its end, then hands the message over.
    bool finish()
    {
        // Fails at once when no operation was started, instead of waiting for the full timeout.
        if (operations.GetCount() != 1)
            return false;
        const bool done = waitFor([this] {
            std::lock_guard<std::mutex> l(postLock);
            return !posted.empty();
        });
        if (!done)
            return false;
        // The message is taken out under the lock but handed over after its release. The mutex is
        // not recursive, so a notification raised inside OperationDone would otherwise block on
        // it.
        WPARAM w;
        {
            std::lock_guard<std::mutex> l(postLock);
            w = posted.front();
            posted.erase(posted.begin());
        }
        c.OperationDone(w);
        return true;
    }
    // Whether the pane lists the name once a re-read it started has arrived.
    bool listed(TKorvandelView& v, const QString& name)
    {
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(waitFor([&] { return !v.IsReading(); }));
        return v.FListView->FileList()->IndexOfName(name) >= 0;
    }
};

} // namespace

TEST(FileOpCommandsMain, CopyToAsksWithTheOtherPaneProposedAndCopiesTheSelection)
{
    Commands f;
    f.t.createFile("left/a.txt", 5);
    f.t.createFile("left/b.txt", 7);
    f.open(*f.left, "left");
    f.open(*f.right, "right");
    f.select(*f.left, {"a.txt", "b.txt"});
    f.destAnswer = f.t.filePath("right");

    // A null list takes the pane's own items, an empty folder brings up the question, and the last
    // argument is false for a copy and true for a move.
    f.c.CopyMoveFiles(0, nullptr, QString(), false);
    ASSERT_EQ(f.destAsks.size(), 1u);
    EXPECT_EQ(f.destAsks[0].caption, "Copy - Select a destination");
    EXPECT_EQ(f.destAsks[0].current, f.t.filePath("left"));
    EXPECT_EQ(f.destAsks[0].suggested, f.t.filePath("right"));
    EXPECT_EQ(f.lastDestination, f.t.filePath("right"));
    ASSERT_EQ(f.settings->DestPathHistory.Count(), 1);
    EXPECT_EQ(f.settings->DestPathHistory.GetItem(0)->Path, f.t.filePath("right"));
    // Checked before finish(): the selection is handed to lastSelection when the operation starts,
    // not when it ends. Two files were selected, so the pane now has 0 and lastSelection has 2.
    EXPECT_EQ(f.left->FListView->SelectedFiles()->Count(), 0);
    EXPECT_EQ(f.lastSelection.Count(), 2);

    ASSERT_TRUE(f.finish());
    EXPECT_EQ(f.operations.GetCount(), 0);
    EXPECT_EQ(QFileInfo(f.t.filePath("right/a.txt")).size(), 5);
    EXPECT_EQ(QFileInfo(f.t.filePath("right/b.txt")).size(), 7);
    EXPECT_TRUE(QFileInfo::exists(f.t.filePath("left/a.txt")));
    EXPECT_EQ(f.sounds, QStringList{f.t.filePath("prog/complete.wav")});
    EXPECT_EQ(f.focused, 1);
    EXPECT_TRUE(f.ui.errors.isEmpty()) << f.ui.errors.join('\n').toStdString();
}

TEST(FileOpCommandsMain, SuggestionFollowsTheActivePaneAndTheSetting)
{
    // otherFolder is compared only when suggested is true; otherwise the suggestion must be empty.
    struct Case { const char* name; int defDest; bool activeRight; bool single; const char* otherFolder; bool suggested; };
    const Case cases[] = {
        {"left active", 0, false, false, "right", true},
        {"right active", 0, true, false, "left", true},
        {"setting says no", 1, false, false, "right", false},
        {"single pane", 0, false, true, "right", false},
    };
    for (const Case& k : cases) {
        Commands f;
        f.t.createFile("left/a.txt", 1);
        f.t.createFile("right/a.txt", 1);
        f.open(*f.left, "left");
        f.open(*f.right, "right");
        f.settings->DefDest = qint16(k.defDest);
        f.singlePane = k.single;
        f.active = k.activeRight ? f.right.get() : f.left.get();
        // destAnswer is still empty, so the call returns nothing, but the question was recorded
        // with its suggestion. With the right pane active, for example, current is the right
        // folder and the suggestion is the left one.
        EXPECT_EQ(f.c.SelectDestination("x"), QString()) << k.name;
        ASSERT_EQ(f.destAsks.size(), 1u) << k.name;
        EXPECT_EQ(f.destAsks[0].suggested, k.suggested ? f.t.filePath(k.otherFolder) : QString()) << k.name;
        EXPECT_EQ(f.destAsks[0].current, f.active->FAdapter->GetCurrentPath()) << k.name;
    }
}

TEST(FileOpCommandsMain, NothingHappensWithoutItemsOrDestination)
{
    Commands f;
    f.t.createFile("left/a.txt", 1);
    f.open(*f.left, "left");
    f.open(*f.right, "right");

    f.focus(*f.left, "..");
    f.c.CopyMoveFiles(0, nullptr, QString(), false);
    EXPECT_TRUE(f.destAsks.empty()); // the focus on ".." is no item
    // A list that is given but empty starts nothing: the destination exists, yet it is not even
    // remembered.
    const QStringList none;
    f.c.CopyMoveFiles(0, &none, f.t.filePath("right"), false);
    f.c.DeleteFiles(0, &none, 1, 0, true);
    EXPECT_TRUE(f.deleteAsks.empty());
    EXPECT_TRUE(f.lastDestination.isEmpty());

    f.focus(*f.left, "a.txt");
    f.destAnswer.clear(); // the dialog is cancelled
    // With the pane's own items, a folder that does not exist leads to the question. With a given
    // list, as in the next test, the same case goes straight to the operation.
    f.c.CopyMoveFiles(0, nullptr, f.t.filePath("missing"), true);
    EXPECT_EQ(f.destAsks.size(), 1u); // a destination that is no folder is asked for
    EXPECT_TRUE(f.lastDestination.isEmpty());
    EXPECT_EQ(f.operations.GetCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(f.t.filePath("left/a.txt")));
}

TEST(FileOpCommandsMain, GivenListAndFolderGoWithoutQuestionAndAreRemembered)
{
    Commands f;
    // The file lies outside both panes, so the source can only come from the list.
    f.t.createFile("elsewhere/dropped.txt", 3);
    f.open(*f.left, "left");
    f.open(*f.right, "right");
    const QStringList files{f.t.filePath("elsewhere/dropped.txt")};
    f.c.CopyMoveFiles(0, &files, f.t.filePath("right"), true);
    EXPECT_TRUE(f.destAsks.empty());
    EXPECT_EQ(f.lastDestination, f.t.filePath("right"));
    EXPECT_EQ(f.settings->DestPathHistory.Count(), 1);
    ASSERT_TRUE(f.finish());
    EXPECT_TRUE(QFileInfo::exists(f.t.filePath("right/dropped.txt")));
    EXPECT_FALSE(QFileInfo::exists(f.t.filePath("elsewhere/dropped.txt")));

    // The folder of a drop was checked by the pane (on a worker, as it may not answer); gone
    // meanwhile, the operation reports it, and the main thread does not stat it again.
    const QStringList late{f.t.createFile("elsewhere/late.txt", 3)};
    f.c.CopyMoveFiles(0, &late, f.t.filePath("gone"), false);
    EXPECT_TRUE(f.destAsks.empty());
    // An operation that fails posts its end as well, so finish() succeeds and the failure shows in
    // ui.errors.
    ASSERT_TRUE(f.finish());
    EXPECT_FALSE(f.ui.errors.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.t.filePath("gone")));
    EXPECT_TRUE(QFileInfo::exists(late[0]));
}

TEST(FileOpCommandsMain, ExternalCopyProgramOnlyWhenKnownAndPresent)
{
    // args counts the arguments after the program name; -1 means the engine is expected to do the
    // work.
    struct Case { const char* name; bool use; const char* program; bool create; bool startOk; int args; };
    const Case cases[] = {
        {"teracopy", true, "TeraCopy.exe", true, true, 3},
        {"killcopy", true, "killcopy", true, true, 1},
        {"unknown program", true, "othercopy", true, true, -1},
        {"missing program", true, "teracopy", false, true, -1},
        {"setting off", false, "teracopy", true, true, -1},
        {"does not start", true, "teracopy", true, false, -1},
    };
    for (const Case& k : cases) {
        Commands f;
        f.t.createFile("left/a.txt", 4);
        if (k.create)
            f.t.createFile(QString("prog/") + k.program, 1);
        f.settings->UseCopyHandler = k.use;
        // The placeholder must be replaced by ProgramDir, which is the prog folder here; the
        // recorded program path is compared with that.
        f.settings->CopyHandler = QString("$(PROGRAMDIR)/") + k.program;
        f.startAnswer = k.startOk;
        f.open(*f.left, "left");
        f.open(*f.right, "right");
        f.focus(*f.left, "a.txt");
        f.c.CopyMoveFiles(0, nullptr, f.t.filePath("right"), true);
        if (k.args < 0) {
            // The engine does the work: the request is never dropped.
            ASSERT_TRUE(f.finish()) << k.name;
            EXPECT_TRUE(QFileInfo::exists(f.t.filePath("right/a.txt"))) << k.name;
            EXPECT_TRUE(f.tempListFiles.isEmpty()) << k.name;
            // The program was recognized and tried once, and only then did the engine take over.
            // In the other engine cases no such attempt is required here.
            if (!k.startOk) {
                EXPECT_EQ(f.started.size(), 1u) << k.name;
            }
            continue;
        }
        EXPECT_EQ(f.operations.GetCount(), 0) << k.name;
        ASSERT_EQ(f.started.size(), 1u) << k.name;
        ASSERT_EQ(f.started[0].size(), k.args + 1) << k.name;
        EXPECT_EQ(f.started[0][0], f.t.filePath(QString("prog/") + k.program)) << k.name;
        ASSERT_EQ(f.tempListFiles.size(), 1) << k.name; // both kinds of list go at exit
        const QString list = f.tempListFiles[0];
        EXPECT_TRUE(QFileInfo(list).fileName().startsWith("KV")) << k.name;
        QFile lf(list);
        ASSERT_TRUE(lf.open(QIODevice::ReadOnly)) << k.name;
        const QByteArray bytes = lf.readAll();
        // The list is UTF-16 behind a two-byte mark. Both are taken off before halving: 10
        // characters make 22 bytes, and (22 - 2) / 2 gives 10 again.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2)) << k.name;
        EXPECT_EQ(text.trimmed(), f.t.filePath("left/a.txt")) << k.name;
        const QString joined = f.started[0].mid(1).join('|');
        // One program gets three separate arguments, the list marked with an asterisk. The other
        // gets a single string in which slashes divide list, folder and switch, so the join adds
        // no bar to it.
        if (k.args == 3)
            EXPECT_EQ(joined, "Move|*" + list + "|" + f.t.filePath("right")) << k.name;
        else
            EXPECT_EQ(joined, "/" + list + "/" + f.t.filePath("right") + "/ -m") << k.name;
        // The scripted start runs nothing, so a source still in place proves that the engine did
        // not move the file as well.
        EXPECT_TRUE(QFileInfo::exists(f.t.filePath("left/a.txt"))) << k.name;
        EXPECT_EQ(f.left->FListView->SelectedFiles()->Count(), 0) << k.name;
    }
}

TEST(FileOpCommandsMain, DeleteConfirmationAndModes)
{
    // Mode 0 is the trash, 1 deletes and 2 shreds. The setting delConfirm decides about the
    // question for mode 0 only: with it off, modes 1 and 2 still ask. A modeAnswer of -1 leaves
    // the requested mode.
    struct Case {
        const char* name;
        bool delConfirm;
        int mode;
        bool answer;
        int modeAnswer;
        bool asked;
        bool gone;
        bool trashed;
    };
    const Case cases[] = {
        {"trash without question", false, 0, true, -1, false, true, true},
        {"trash asked", true, 0, true, -1, true, true, true},
        {"delete always asked", false, 1, true, -1, true, true, false},
        {"shred always asked", false, 2, true, -1, true, true, false},
        {"declined", true, 1, false, -1, true, false, false},
        {"Delete button of the trash question", true, 0, true, 1, true, true, false},
    };
    for (const Case& k : cases) {
        Commands f;
        f.t.createFile("left/a.txt", 64);
        // A neighbour that is neither focused nor selected; it must survive in each case.
        f.t.createFile("left/b.txt", 1);
        f.settings->DelConfirm = k.delConfirm;
        f.deleteAnswer = k.answer;
        f.deleteModeAnswer = k.modeAnswer;
        f.open(*f.left, "left");
        f.open(*f.right, "right");
        f.focus(*f.left, "a.txt");
        f.c.DeleteFiles(0, nullptr, k.mode, 0, false);
        ASSERT_EQ(f.deleteAsks.size(), k.asked ? 1u : 0u) << k.name;
        if (k.asked) {
            EXPECT_EQ(f.deleteAsks[0].count, 1) << k.name;
            EXPECT_EQ(f.deleteAsks[0].name, "a.txt") << k.name;
            EXPECT_EQ(f.deleteAsks[0].mode, k.mode) << k.name;
        }
        if (k.gone) {
            ASSERT_EQ(f.operations.GetCount(), 1) << k.name;
            // Read before finish(), whose completion takes the operation off the list; the pointer
            // must not be used after that.
            auto* op = static_cast<TKRFileOperation*>(f.operations.GetItem(0));
            // The answer of the question wins over the request. In the last case mode 0 is asked
            // for and 1 comes back, so Flags must be 0 and not fofRecycle, and the file must not
            // turn up in the trash.
            const int mode = k.modeAnswer >= 0 ? k.modeAnswer : k.mode;
            EXPECT_EQ(op->Flags, mode == 0 ? fofRecycle : mode == 2 ? fofShred : 0) << k.name;
            EXPECT_EQ(op->SourceFolder, f.t.filePath("left")) << k.name;
            ASSERT_TRUE(f.finish()) << k.name;
        } else {
            EXPECT_EQ(f.operations.GetCount(), 0) << k.name;
        }
        EXPECT_EQ(QFileInfo::exists(f.t.filePath("left/a.txt")), !k.gone) << k.name;
        EXPECT_EQ(QFileInfo::exists(f.t.filePath("data/Trash/files/a.txt")), k.trashed) << k.name;
        EXPECT_TRUE(QFileInfo::exists(f.t.filePath("left/b.txt"))) << k.name;
        // The pane that showed the deleted item lists it no more.
        EXPECT_EQ(f.listed(*f.left, "a.txt"), !k.gone) << k.name;
    }
}

TEST(FileOpCommandsMain, CompletionOfAnAbortedOrUnknownOperation)
{
    Commands f;
    f.t.createFile("left/a.txt", 1);
    f.open(*f.left, "left");
    f.open(*f.right, "right");
    f.settings->DelConfirm = false;
    f.focus(*f.left, "a.txt");
    f.c.DeleteFiles(0, nullptr, 1, 0, true);
    ASSERT_EQ(f.operations.GetCount(), 1);
    auto* op = static_cast<TKRFileOperation*>(f.operations.GetItem(0));
    // The worker has to be through before the abort flag is set. The file is then already deleted,
    // and the flag affects only how the completion is handled.
    ASSERT_TRUE(op->WaitForWorker(10000));
    // A value that matches no listed operation must be ignored and leave the real one in place.
    f.c.OperationDone(WPARAM(op) + 8); // not an operation of the list
    EXPECT_EQ(f.operations.GetCount(), 1);
    // An aborted operation is still taken off the list and its pane re-read, but there is no sound
    // and the window is not brought forward.
    op->SetAborted(true);
    ASSERT_TRUE(f.finish());
    EXPECT_EQ(f.operations.GetCount(), 0);
    EXPECT_TRUE(f.sounds.isEmpty());
    EXPECT_EQ(f.focused, 0);
    EXPECT_FALSE(f.listed(*f.left, "a.txt"));
}

TEST(FileOpCommandsMain, CopyToTheOtherPaneAsksFirst)
{
    Commands f;
    f.t.createFile("right/r.txt", 2);
    f.open(*f.left, "left");
    f.open(*f.right, "right");
    f.focus(*f.right, "r.txt");

    f.yesNoAnswer = false;
    f.c.CopyMoveToLeft(true);
    // The question names the action and the side. A No ends the command before an operation
    // exists; a Yes uses the other pane's folder without asking for a destination.
    ASSERT_EQ(f.yesNoTexts.size(), 1);
    EXPECT_EQ(f.yesNoTexts[0], "Do you want to Move to the left?");
    EXPECT_EQ(f.operations.GetCount(), 0);

    f.yesNoAnswer = true;
    f.c.CopyMoveToLeft(true);
    EXPECT_TRUE(f.destAsks.empty());
    ASSERT_TRUE(f.finish());
    EXPECT_TRUE(QFileInfo::exists(f.t.filePath("left/r.txt")));
    EXPECT_FALSE(QFileInfo::exists(f.t.filePath("right/r.txt")));

    // Without a right pane there is nowhere to copy to, so no question is added to the two already
    // recorded.
    f.singlePane = true;
    f.c.CopyMoveToRight(false);
    EXPECT_EQ(f.yesNoTexts.size(), 2);
}

TEST(FileOpCommandsMain, RecycleButtonModifiers)
{
    // The first three results are the delete modes. The combination must match exactly: Ctrl+Alt
    // opens the trash, but with Shift added nothing happens.
    const std::pair<Qt::KeyboardModifiers, int> cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, 1},
        {Qt::ShiftModifier | Qt::ControlModifier, 2},
        {Qt::ControlModifier | Qt::AltModifier, rbOpenTrash},
        {Qt::ControlModifier, rbNothing},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, rbNothing},
    };
    for (const auto& [mods, action] : cases)
        EXPECT_EQ(RecycleButtonAction(mods), action) << int(mods);
}

TEST(FileOpCommandsMain, MainWindowRunsTheDeleteCommandToItsCompletion)
{
    TWindowTestEnv env;
    TestDir& t = env.t;
    t.createFile("left/gone.txt", 3);
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")},
                 KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        w.show();
        waitListed(w);
        TKorvandelView* v = w.GetView(0);
        ASSERT_NE(v, nullptr);
        w.FActiveView = v;
        v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(u"gone.txt"));
        QCoreApplication::processEvents(); // the controls follow the cursor
        for (const char* name : {"miCopyTo", "miMoveTo", "miDelete", "miShred", "mipCopyTo", "mipMoveTo", "mipDelete"}) {
            ASSERT_NE(w.MenuItem(name), nullptr) << name;
            EXPECT_TRUE(w.MenuItem(name)->isEnabled()) << name;
        }
        int asked = 0;
        // Counts the question and says yes to it, leaving the mode as proposed.
        w.FFileOps->AskDelete = [&](int, const QString&, int&) { return ++asked > 0; };
        w.ExecuteInternalCommand("Delete", {});
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(w.FOperations->GetCount(), 1);
        // The completion arrives through the window's message trap and frees the operation.
        EXPECT_TRUE(waitFor([&] { return w.FOperations->GetCount() == 0; }));
        EXPECT_FALSE(QFileInfo::exists(t.filePath("left/gone.txt")));
        waitListed(w); // the pane's refresh
        EXPECT_LT(v->FListView->FileList()->IndexOfName(u"gone.txt"), 0);
        w.close();
    }
}

// The completion sound ships with the program: a PCM WAV that the desktop's players read.
TEST(FileOpCommandsMain, TheCompletionSoundIsShippedAsPcmWave)
{
    QFile f(QStringLiteral(KORV_DATA_DIR "/complete.wav"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    // The plain header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the data
    // chunk's head. A larger file therefore has samples.
    ASSERT_GT(wav.size(), 44);
    // Builds a little-endian number from four bytes. The cast to quint8 comes first because char
    // may be signed, and a byte from 0x80 up would spread its sign over the higher bits. Bytes 24
    // 08 00 00 give 0x0824, which is 2084.
    auto u32 = [&](int at) { return quint32(quint8(wav[at])) | quint32(quint8(wav[at + 1])) << 8 | quint32(quint8(wav[at + 2])) << 16 | quint32(quint8(wav[at + 3])) << 24; };
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(quint8(wav[20]), 1); // PCM
    // Data at offset 36 means a format chunk of 16 bytes with no other chunk after it, which the
    // fixed offsets below rely on.
    EXPECT_EQ(wav.mid(36, 4), "data");
    // Each size field leaves out what stands before its content: 8 bytes for the whole file, 44
    // for the samples. A file of 1044 bytes must hold 1036 and 1000.
    EXPECT_EQ(u32(4), quint32(wav.size() - 8));
    EXPECT_EQ(u32(40), quint32(wav.size() - 44));
}
