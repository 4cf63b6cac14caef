/*
 * Runs the file operation engine on real temporary folders and compares its results, its questions
 * and what is left on disk with what is expected. A test typically builds a small tree, loads an
 * OpRun with scripted answers, starts the worker and waits for it to end. The records are filled
 * on the worker without a lock, so they are read only after that wait. Hooks on progress or before
 * a file let a test disturb the run midway, by truncating, removing or aborting. Tests that need a
 * second mount or trash-cli skip that part where it is not available.
 */
#include "operations/FileOperation.h"
#include "platform/FileOps.h"
#include "platform/Trash.h"
#include "TestSupport.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimeZone>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;

namespace {

// Answers the engine's questions from scripts and records what was asked. The engine calls it
// on its worker; the test reads the records after the worker has ended.
struct ScriptedUI : TKRFileOpUI {
    // One recorded conflict question. disabled is a bit mask of the answers the engine ruled out
    // for it, tested with & against the fe values.
    struct Conflict { QString src, dst; bool isFolder; unsigned disabled; };
    // Each question takes one answer from the front of its queue, so the answers must stand in the
    // order the engine asks.
    std::deque<unsigned> existsAnswers;
    std::deque<int> confirmAnswers;
    std::deque<QString> newNames; // an empty one cancels the prompt
    bool continueAnswer = true;
    // Runs inside the engine's own progress call on the worker, so a hook can change the source or
    // abort while a file is half done.
    std::function<void(TKRFileOperation*, quint64, quint64)> onProgress;

    std::vector<Conflict> conflicts;
    QStringList confirms;
    std::vector<std::pair<DWORD, QString>> errors;
    int continues = 0, renames = 0;
    bool shown = false, closed = false;

    void ShowProgress(TKRFileOperation*) override { shown = true; }
    void CloseProgress(TKRFileOperation*) override { closed = true; }
    void UpdateProgressBar(TKRFileOperation* op, quint64 done, quint64 total) override
    {
        if (onProgress)
            onProgress(op, done, total);
    }
    unsigned AskFileExists(TKRFileOperation*, const QString& s, const QString& d, bool f, unsigned dis) override
    {
        conflicts.push_back({s, d, f, dis});
        // A question beyond the script is answered with cancel, so an unforeseen one shows as an
        // aborted run instead of leaving the worker waiting.
        if (existsAnswers.empty())
            return feCancel;
        const unsigned a = existsAnswers.front();
        existsAnswers.pop_front();
        return a;
    }
    int ConfirmAttrDelete(TKRFileOperation*, const QString& path, DWORD) override
    {
        confirms << FileNameOf(path);
        if (confirmAnswers.empty())
            return dcCancel;
        const int a = confirmAnswers.front();
        confirmAnswers.pop_front();
        return a;
    }
    bool AskNewName(TKRFileOperation*, QString& name) override
    {
        // Counted before the answer is looked up, so cancelled prompts count too: the names "x1",
        // "", "x3" give three renames.
        ++renames;
        // An exhausted queue and an empty name both cancel. The empty name must still be removed,
        // or the next prompt would meet it again and never reach the name behind it.
        if (newNames.empty() || newNames.front().isEmpty()) {
            if (!newNames.empty())
                newNames.pop_front();
            return false;
        }
        name = newNames.front();
        newNames.pop_front();
        return true;
    }
    void ShowError(TKRFileOperation*, DWORD code, const QString& text) override { errors.emplace_back(code, text); }
    bool AskContinue(TKRFileOperation*, const QString&) override
    {
        ++continues;
        return continueAnswer;
    }
};

// One operation with its scripted UI and its completion messages. op is declared last and so
// destroyed first, while the ui and the counters it refers to still exist. The callback captures
// this, so an OpRun has to stay where it was built.
struct OpRun {
    ScriptedUI ui;
    int doneMessages = 0;
    // Stays -1 until a completion message arrives; afterwards it holds the operation type sent
    // with that message.
    LPARAM doneKind = -1;
    std::unique_ptr<TKRFileOperation> op;

    OpRun(TKRFileOpType type, const QStringList& sources, const QString& destFolder = {}, quint8 flags = 0)
    {
        // Only a completion message that carries this operation's own address is counted. The
        // callback reads op when it is called, not when it is created, so it is valid once the
        // assignment is complete.
        op = std::make_unique<TKRFileOperation>(nullptr, [this](UINT msg, WPARAM w, LPARAM l) {
            if (msg == WM_OPERATION_DONE && w == WPARAM(op.get())) {
                ++doneMessages;
                doneKind = l;
            }
        }, &ui);
        op->OperationType = type;
        op->SourceList = sources;
        op->DestFolder = destFolder;
        op->Flags = flags;
    }
    // Starts the operation and waits for its worker.
    bool go()
    {
        op->Start();
        // The wait is bounded, so a worker that hangs makes this return false and fails the test's
        // ASSERT. It also returns true when there was nothing to start.
        return op->WaitForWorker(120000);
    }
    // Gives the outcome of source i in SourceList order: either an fr value or a system error
    // code, which is why tests cast the error constants to int.
    int result(int i = 0) const { return op->GetResult(i); }
};

// The marker text keeps a file that can't be opened apart from an empty one, which gives an empty
// array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray linkText(const QString& path)
{
    char buf[256];
    // readlink adds no terminator, so the length has to come from n. A link text longer than the
    // buffer would be cut without notice; the links read here are one character long.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n < 0 ? QByteArray("<no link>") : QByteArray(buf, int(n));
}

// Fixed days at noon UTC make the order of two files independent of the clock and the time zone,
// and the same day twice gives exactly equal times.
QDateTime at(int day) { return QDateTime(QDate(2020, 1, day), QTime(12, 0), Qt::UTC); }

// Points the home trash into a test folder for the scope of one test.
struct HomeTrashScope {
    // This initializer runs before the constructor body, so the former value is saved before it is
    // replaced.
    QByteArray old = qgetenv("XDG_DATA_HOME");
    explicit HomeTrashScope(const QString& dir) { qputenv("XDG_DATA_HOME", QFile::encodeName(dir)); }
    ~HomeTrashScope()
    {
        // A null array means the variable was not set, and then it must be removed again rather
        // than set to nothing. The environment belongs to the whole process, so a value left
        // behind would reach later tests.
        if (old.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", old);
    }
};

} // namespace

TEST(FileOpEngine, EachConflictAnswerOnAFile)
{
    struct Case {
        const char* name;
        unsigned answer;
        int srcDay, dstDay; // modification days of the incoming and the existing file
        // Null means that no name is queued, while an empty but non-null text queues a cancelled
        // prompt.
        QString newName;
        int result;
        QByteArray expectTarget; // what "b/f" holds afterwards
        const char* extra;       // a further file expected in b/, or null
    } cases[] = {
        {"overwrite", feOverwrite, 1, 2, {}, frOverwritten, "incoming!", nullptr},
        {"newer, incoming newer", feOverwriteNewer, 3, 2, {}, frOverwritten, "incoming!", nullptr},
        {"newer, incoming older", feOverwriteNewer, 1, 2, {}, frSkipped, "existing", nullptr},
        {"newer, equal times", feOverwriteNewer, 2, 2, {}, frSkipped, "existing", nullptr},
        {"rename", feRename, 1, 2, "g", frRenamed, "existing", "g"},
        {"rename cancelled", feRename, 1, 2, "", frSkipped, "existing", nullptr},
        {"skip", feSkip, 1, 2, {}, frSkipped, "existing", nullptr},
        {"resume", feResume, 1, 2, {}, frDone, "incoming!", nullptr},
        {"cancel", feCancel, 1, 2, {}, frPending, "existing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        const QString src = t.createFileWithContent("a/f", "incoming!", at(c.srcDay));
        // For resume the target already holds "inco", the first 4 of the 9 bytes of "incoming!",
        // so adding the remaining "ming!" gives the full text. The other answers start from
        // unrelated content, which shows whether the target was touched.
        t.createFileWithContent("b/f", c.answer == feResume ? QByteArray("inco") : QByteArray("existing"), at(c.dstDay));
        OpRun run(KRFO_COPY, {src}, t.filePath("b"));
        run.ui.existsAnswers = {c.answer};
        // isNull and not isEmpty, because the "rename cancelled" case has to hand its empty name
        // to the prompt.
        if (!c.newName.isNull())
            run.ui.newNames = {c.newName};
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.result(), c.result);
        // One question per case, even when the rename is cancelled: the file is then skipped and
        // the conflict is not asked again.
        EXPECT_EQ(run.ui.conflicts.size(), 1u);
        EXPECT_EQ(t.readFile("b/f"), c.expectTarget);
        EXPECT_EQ(t.readFile("a/f"), "incoming!");
        if (c.extra) {
            EXPECT_EQ(t.readFile(QStringLiteral("b/") + c.extra), "incoming!");
            // After a rename the engine puts the path really written into DestList, so a caller
            // can find the new file there.
            EXPECT_EQ(run.op->DestList.value(0), t.filePath(QStringLiteral("b/") + c.extra));
        }
        // Only cancel aborts the whole operation. Skipping, or cancelling the name prompt, settles
        // this one file and leaves Aborted false.
        EXPECT_EQ(run.op->Aborted.load(), c.answer == feCancel);
        EXPECT_EQ(run.doneMessages, 1);
        // Nothing but the expected names: no temporary sibling stays behind.
        EXPECT_EQ(QDir(t.filePath("b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), c.extra ? 2 : 1);
    }
}

TEST(FileOpEngine, ApplyToAllAnswersOnceAndRenameAllAsksOnlyForNames)
{
    TestDir t;
    QStringList sources;
    for (const char* n : {"1", "2", "3"}) {
        sources << t.createFileWithContent(QStringLiteral("a/") + n, "new");
        t.createFileWithContent(QStringLiteral("b/") + n, "old");
    }
    {
        OpRun run(KRFO_COPY, sources, t.filePath("b"));
        // A single answer is queued for three conflicts. If the engine forgot it, the second
        // question would get the cancel of the empty queue and the later sources would not end as
        // overwritten.
        run.ui.existsAnswers = {feOverwrite | feApplyToAll};
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.ui.conflicts.size(), 1u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(run.result(i), frOverwritten);
        EXPECT_EQ(t.readFile("b/3"), "new");
    }
    {
        // The first run left 1, 2 and 3 in b, so all three sources conflict again here.
        OpRun run(KRFO_COPY, sources, t.filePath("b"));
        run.ui.existsAnswers = {feRename | feApplyToAll};
        // The remembered answer covers the choice to rename but not the name, so three prompts
        // follow the one conflict question.
        run.ui.newNames = {"x1", "", "x3"};
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.ui.conflicts.size(), 1u);
        EXPECT_EQ(run.ui.renames, 3);
        EXPECT_EQ(run.result(0), frRenamed);
        EXPECT_EQ(run.result(1), frSkipped); // a cancelled prompt skips that one only
        EXPECT_EQ(run.result(2), frRenamed);
        EXPECT_TRUE(QFile::exists(t.filePath("b/x3")));
    }
}

// An apply-to-all answer was given for a harmless conflict, so it must not carry over to a target
// where it would destroy the source. In both such runs the engine asks again, and even the same
// answer given anew leads to a skip.
TEST(FileOpEngine, RememberedAnswersNeverCopyOntoItselfOrReplaceAnAncestor)
{
    TestDir t;
    const QString x = t.createFileWithContent("x", "x");
    t.createFileWithContent("y", "y-old");
    const QString z = t.createFileWithContent("z", "z");
    {
        // Overwrite all, then a file that is its own target.
        OpRun run(KRFO_COPY, {x, z}, {}, fofDestPerItem);
        // With fofDestPerItem, DestList[i] is the full target of SourceList[i] and DestFolder is
        // unused. The second pair copies z onto itself, where opening the target for writing would
        // empty the source.
        run.op->DestList = {t.filePath("y"), z};
        run.ui.existsAnswers = {feOverwrite | feApplyToAll, feOverwrite}; // a careless answer too
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.result(0), frOverwritten);
        EXPECT_EQ(run.result(1), frSkipped);
        ASSERT_EQ(run.ui.conflicts.size(), 2u);
        // The second question is asked with overwrite already ruled out. The script answers
        // overwrite all the same, and the engine has to turn that into a skip.
        EXPECT_TRUE(run.ui.conflicts[1].disabled & feOverwrite);
        EXPECT_EQ(t.readFile("z"), "z");
    }
    {
        // Replace all, then a folder whose target holds the incoming folder.
        t.createFileWithContent("p/q/keep", "keep");
        t.createFileWithContent("m/s/1", "1");
        t.createFileWithContent("n/s/2", "2");
        OpRun run(KRFO_COPY, {t.filePath("m/s"), t.filePath("p/q")}, {}, fofDestPerItem);
        // The second pair copies p/q to p. Replacing p would first delete everything in it, the
        // incoming q included.
        run.op->DestList = {t.filePath("n/s"), t.filePath("p")};
        // For a folder, feOverwriteNewer means replacing it as a whole, with no comparison of
        // times. The first pair shows this: n/s loses its file 2 and receives 1.
        run.ui.existsAnswers = {feOverwriteNewer | feApplyToAll, feOverwriteNewer};
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.result(0), frFolderReplaced);
        EXPECT_FALSE(QFile::exists(t.filePath("n/s/2")));
        EXPECT_EQ(t.readFile("n/s/1"), "1");
        EXPECT_EQ(run.result(1), frSkipped);
        EXPECT_EQ(t.readFile("p/q/keep"), "keep");
    }
    {
        // A folder into its own subfolder.
        OpRun run(KRFO_COPY, {t.filePath("p")}, t.filePath("p/q"));
        ASSERT_TRUE(run.go());
        // The copy would keep finding its own output, since the target lies inside the source.
        // That is reported as an error at once, without a conflict question, and nothing is
        // created.
        EXPECT_EQ(run.result(), int(ERROR_INVALID_PARAMETER));
        EXPECT_FALSE(QFile::exists(t.filePath("p/q/p")));
        ASSERT_EQ(run.ui.errors.size(), 1u);
    }
}

// The answers used for files have another meaning for folders: feOverwrite merges and keeps what
// was there, feOverwriteNewer removes the old folder first. A merge ends as frDone, not as
// frOverwritten.
TEST(FileOpEngine, FolderConflictsMergeReplaceAndSkip)
{
    struct Case { const char* name; unsigned answer; int result; bool oldKept, newCopied; } cases[] = {
        {"merge", feOverwrite, frDone, true, true},
        {"replace", feOverwriteNewer, frFolderReplaced, false, true},
        {"skip", feSkip, frSkipped, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        t.createFileWithContent("a/d/new", "n");
        t.createFileWithContent("a/d/sub/deep", "deep");
        t.createFileWithContent("b/d/old", "o");
        OpRun run(KRFO_COPY, {t.filePath("a/d")}, t.filePath("b"));
        run.ui.existsAnswers = {c.answer};
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.result(), c.result);
        EXPECT_EQ(QFile::exists(t.filePath("b/d/old")), c.oldKept);
        // The file two levels down shows that the answer for the top folder holds for its
        // subfolders, with no further question.
        EXPECT_EQ(QFile::exists(t.filePath("b/d/sub/deep")), c.newCopied);
        EXPECT_TRUE(QFile::exists(t.filePath("a/d/sub/deep")));
    }
}

TEST(FileOpEngine, LinkLoopsAndLinksOutOfTheTreeAreCopiedAsLinks)
{
    TestDir t;
    t.createFileWithContent("src/f", "f");
    // Followed as a folder, this link would lead back into src without end, and the next one would
    // pull in the whole system. Both have to be recreated with their text unchanged.
    t.createSymlink("src/loop", ".");
    t.createSymlink("src/root", "/");
    OpRun run(KRFO_COPY, {t.filePath("src")}, t.filePath("dst"));
    // The OpRun constructor only stores its arguments, so it is enough that the target folder
    // exists before go().
    QDir().mkpath(t.filePath("dst"));
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.result(), frDone);
    // The file and the two links count, the folder itself does not.
    EXPECT_EQ(run.op->TotalFiles, 3);
    EXPECT_EQ(linkText(t.filePath("dst/src/loop")), ".");
    EXPECT_EQ(linkText(t.filePath("dst/src/root")), "/");
    EXPECT_EQ(t.readFile("dst/src/f"), "f");
}

TEST(FileOpEngine, MoveWithinAFileSystemRenamesAndNeverReplacesSilently)
{
    TestDir t;
    const QString f = t.createFile("a/f", 10);
    t.createFileWithContent("a/d/inner", "i");
    t.createFileWithContent("b/taken", "old");
    const QString taken = t.createFileWithContent("a/taken", "new");
    TKRStat before;
    ASSERT_EQ(GetStat(f, before), ERROR_SUCCESS);
    OpRun run(KRFO_MOVE, {f, t.filePath("a/d"), taken}, t.filePath("b"));
    // Only "taken" meets an existing name, so one answer is enough. A plain rename call would
    // replace b/taken without a word, so the engine has to notice the conflict beforehand.
    run.ui.existsAnswers = {feSkip};
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.result(0), frDone);
    EXPECT_EQ(run.result(1), frDone);
    EXPECT_EQ(run.result(2), frSkipped);
    // A move by rename has no bytes to copy, so every source weighs a fixed 4000 whatever its
    // size: the 10-byte file, the folder and the skipped file together give 12000.
    EXPECT_EQ(run.op->TotalBytes, 3u * 4000u); // three rename units
    TKRStat after;
    ASSERT_EQ(GetStat(t.filePath("b/f"), after), ERROR_SUCCESS);
    // A rename keeps the inode number, while a copy made beside the original would have received
    // another one.
    EXPECT_EQ(after.Ino, before.Ino); // renamed, not copied
    EXPECT_EQ(t.readFile("b/d/inner"), "i");
    EXPECT_EQ(t.readFile("b/taken"), "old");
    EXPECT_EQ(t.readFile("a/taken"), "new");
    EXPECT_FALSE(QFile::exists(f));
}

TEST(FileOpEngine, MoveAcrossFileSystemsAndAFullDisk)
{
    // The mount holds 1 MiB, so the 3 MiB file can't fit, while the files of 1000, 2000 and 5000
    // bytes can.
    TmpfsMount small(QStringLiteral("size=1m"));
    if (!small.isMounted())
        GTEST_SKIP() << small.skipReason().toStdString();
    TestDir t;
    t.createFile("d/a", 1000);
    t.createFile("d/sub/b", 2000);
    t.createSymlink("d/link", "a");
    t.createFile("d/sub/huge", 3 << 20);
    const QString single = t.createFile("one", 5000);
    OpRun run(KRFO_MOVE, {t.filePath("d"), single}, small.path());
    ASSERT_TRUE(run.go());
    // The folder: every file that fit is moved, the one that did not stays with its folders.
    EXPECT_EQ(run.result(0), frFolderPartial);
    EXPECT_EQ(readAll(small.path() + "/d/a").size(), 1000);
    EXPECT_EQ(readAll(small.path() + "/d/sub/b").size(), 2000);
    EXPECT_TRUE(QFileInfo(small.path() + "/d/link").isSymLink());
    EXPECT_FALSE(QFile::exists(t.filePath("d/a")));
    EXPECT_FALSE(QFile::exists(t.filePath("d/sub/b")));
    EXPECT_EQ(QFileInfo(t.filePath("d/sub/huge")).size(), 3 << 20);
    EXPECT_FALSE(Exists(small.path() + "/d/sub/huge"));
    ASSERT_FALSE(run.ui.errors.empty());
    EXPECT_EQ(run.ui.errors[0].first, DWORD(ERROR_DISK_FULL));
    // Named: the file and where it went, before the system's words.
    EXPECT_EQ(run.ui.errors[0].second, QStringLiteral("\"%1\" -> \"%2\"\nThere is not enough space on the disk.")
                                           .arg(t.filePath("d/sub/huge"), small.path() + "/d/sub/huge"));
    EXPECT_EQ(run.ui.continues, 1); // asked before going on to the next source
    // The single file crossed with its real size counted.
    EXPECT_EQ(run.result(1), frDone);
    EXPECT_EQ(readAll(small.path() + "/one").size(), 5000);
    EXPECT_FALSE(QFile::exists(single));
    // Across file systems real sizes count: 1000 + 2000 + 3145728 + 5000 = 3153728. The file that
    // failed is included, and the link adds nothing.
    EXPECT_EQ(run.op->TotalBytes, quint64(1000 + 2000 + (3 << 20) + 5000));
}

TEST(FileOpEngine, ReadOnlyTargetAndVanishingSourceAreReportedAndTheRestGoesOn)
{
    TmpfsMount ro;
    if (!ro.isMounted())
        GTEST_SKIP() << ro.skipReason().toStdString();
    ASSERT_TRUE(ro.remountReadOnly());
    TestDir t;
    const QString a = t.createFileWithContent("a", "a");
    const QString gone = t.createFileWithContent("gone", "g");
    const QString c = t.createFileWithContent("c", "c");
    {
        OpRun run(KRFO_COPY, {a, c}, ro.path());
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.result(0), int(ERROR_WRITE_PROTECT));
        EXPECT_EQ(run.result(1), int(ERROR_WRITE_PROTECT));
        EXPECT_EQ(run.ui.errors.size(), 2u);
        // Two sources fail, but the question whether to continue has a meaning only while another
        // source is waiting.
        EXPECT_EQ(run.ui.continues, 1); // not after the last one
    }
    {
        OpRun run(KRFO_COPY, {a, gone, c}, t.filePath("out"));
        QDir().mkpath(t.filePath("out"));
        // The file is still there when the operation starts and disappears just before its own
        // turn, so the engine learns of it only when it comes to copy it.
        run.op->OnBeforeFile = [&](TKRFileOperation*, const QString& src, const QString&) {
            if (src == gone)
                QFile::remove(gone);
        };
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.result(0), frDone);
        EXPECT_EQ(run.result(1), int(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(run.result(2), frDone);
        // The failed copy must not leave an empty file under the target name.
        EXPECT_FALSE(QFile::exists(t.filePath("out/gone")));
    }
}

// A file cut while it is copied is that file's error, shown as any other, with no target; the
// copy goes on with the next file.
TEST(FileOpEngine, ASourceChangedDuringItsCopyIsAnErrorOfThatFile)
{
    TestDir t;
    // 64 MiB makes the copy long enough for progress to be reported while it is still under way.
    const QString big = t.createFile("big", qint64(64) << 20);
    const QString later = t.createFile("later", 10);
    OpRun run(KRFO_COPY, {big, later}, t.filePath("out"));
    QDir().mkpath(t.filePath("out"));
    bool cut = false;
    run.ui.onProgress = [&](TKRFileOperation*, quint64 done, quint64) {
        // Cuts the source to 1 MiB once some of it has been copied, so it ends before the size the
        // copy began with. The flag is set only when truncate succeeds, which the test checks
        // afterwards, and it keeps the cut from being repeated.
        if (!cut && done > 0)
            cut = ::truncate(NativePath(big).constData(), 1 << 20) == 0;
    };
    ASSERT_TRUE(run.go());
    EXPECT_TRUE(cut);
    EXPECT_EQ(run.result(0), int(ERROR_SOURCE_CHANGED));
    ASSERT_EQ(run.ui.errors.size(), 1u);
    EXPECT_EQ(run.ui.errors[0].first, ERROR_SOURCE_CHANGED);
    EXPECT_FALSE(Exists(t.filePath("out/big")));
    EXPECT_EQ(run.result(1), frDone);
    EXPECT_EQ(t.readFile("out/later").size(), 10);
}

TEST(FileOpEngine, CancelInsideALargeFileRemovesThePartialTarget)
{
    TestDir t;
    const QString big = t.createFile("big", qint64(64) << 20);
    const QString later = t.createFile("later", 10);
    OpRun run(KRFO_COPY, {big, later}, t.filePath("out"));
    QDir().mkpath(t.filePath("out"));
    quint64 seen = 0;
    run.ui.onProgress = [&](TKRFileOperation* op, quint64 done, quint64) {
        seen = done;
        op->SetAborted(true); // the progress window's Cancel
    };
    ASSERT_TRUE(run.go());
    // Strictly between zero and the full size, so the cancel really arrived in the middle of the
    // file and not before or after it.
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen, quint64(64) << 20);
    // The file in progress gets an error code of its own, while the source that was never begun
    // keeps frPending.
    EXPECT_EQ(run.result(0), int(ERROR_REQUEST_ABORTED));
    EXPECT_EQ(run.result(1), frPending);
    EXPECT_FALSE(Exists(t.filePath("out/big")));
    EXPECT_EQ(QFileInfo(big).size(), qint64(64) << 20);
    // A cancelled run still sends its one completion message, so the receiver can rely on it for
    // clean-up.
    EXPECT_EQ(run.doneMessages, 1);
    EXPECT_EQ(run.doneKind, LPARAM(KRFO_COPY));
}

TEST(FileOpEngine, StartWithoutSourcesDoesNothing)
{
    OpRun run(KRFO_COPY, {}, QDir::tempPath());
    // go() succeeds although there is no work. No progress window opens and no completion message
    // is sent, so a caller must not wait for one.
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.doneMessages, 0);
    EXPECT_FALSE(run.ui.shown);
}

TEST(FileOpEngine, DeleteCountsFilesAndKeepsExcludedNames)
{
    TestDir t;
    QStringList sources;
    for (int i = 0; i < 3; ++i)
        sources << t.createFile(QStringLiteral("f%1").arg(i), 5);
    // The remainder of i by 2 spreads the files over two subfolders: x0, x2, x4 and x6 in sub0,
    // x1, x3 and x5 in sub1, seven in all.
    for (int i = 0; i < 7; ++i)
        t.createFile(QStringLiteral("d/sub%1/x%2").arg(i % 2).arg(i), i);
    sources << t.filePath("d");
    {
        OpRun run(KRFO_DELETE, sources);
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.op->TotalFiles, 10); // the folder's seven and the three
        // A plain delete counts one unit per file in place of bytes, so both totals are 10
        // although the sizes differ.
        EXPECT_EQ(run.op->TotalBytes, quint64(run.op->TotalFiles));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(run.result(i), frDone) << i;
        EXPECT_FALSE(QFile::exists(t.filePath("d")));
    }
    {
        t.createFile("tmp/Desktop.INI", 1);
        t.createFile("tmp/junk", 1);
        t.createFile("tmp/sub/desktop.ini", 1);
        t.createFile("tmp/other/junk", 1);
        OpRun run(KRFO_DELETE, {t.filePath("tmp")}, {}, 0xF0);
        // The names are compared without regard to case, so this entry also protects Desktop.INI,
        // and it holds at every depth of the tree used here.
        run.op->ExcludeList = {"desktop.ini"};
        ASSERT_TRUE(run.go());
        EXPECT_TRUE(QFile::exists(t.filePath("tmp/Desktop.INI")));
        EXPECT_TRUE(QFile::exists(t.filePath("tmp/sub/desktop.ini")));
        EXPECT_FALSE(QFile::exists(t.filePath("tmp/junk")));
        // A folder goes when nothing protected is left in it. sub and tmp stay because each still
        // holds a kept file, and that does not count as an error.
        EXPECT_FALSE(QFile::exists(t.filePath("tmp/other")));
        EXPECT_TRUE(QDir(t.filePath("tmp")).exists());
        EXPECT_TRUE(run.ui.errors.empty());
    }
}

// The folder is asked about before its contents. dcYes covers just the item asked about, so the
// hidden file inside brings a second question, while dcAll settles that too. Refusing the inner
// file also keeps the folder around it.
TEST(FileOpEngine, AttributeConfirmationsHoldAsAnswered)
{
    struct Case {
        const char* name;
        std::deque<int> answers;
        QStringList expectAsked;
        bool topGone, hiddenFileGone;
        int result;
    } cases[] = {
        {"all holds inside", {dcAll}, {".h"}, true, true, frDone},
        {"yes asks again inside", {dcYes, dcYes}, {".h", ".f"}, true, true, frDone},
        {"yes then no inside", {dcYes, dcNo}, {".h", ".f"}, false, false, frSkipped},
        {"no skips the folder", {dcNo}, {".h"}, false, false, frSkipped},
        {"cancel on the top folder", {dcCancel}, {".h"}, false, false, frPending},
        {"cancel on a file", {dcYes, dcCancel}, {".h", ".f"}, false, false, int(ERROR_CANCELLED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        t.createFile(".h/.f", 1);
        OpRun run(KRFO_DELETE, {t.filePath(".h")});
        run.ui.confirmAnswers = c.answers;
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.ui.confirms, c.expectAsked);
        EXPECT_EQ(QFile::exists(t.filePath(".h")), !c.topGone);
        EXPECT_EQ(QFile::exists(t.filePath(".h/.f")), !c.hiddenFileGone);
        EXPECT_EQ(run.result(), c.result);
    }
    // No questions at all with fofNoAttrConfirm.
    TestDir t;
    const QString ro = t.createFile("ro", 1);
    ::chmod(QFile::encodeName(ro).constData(), 0444);
    // No answers are queued, so any question would be cancelled and the file would stay. Its
    // removal confirms that none was asked.
    OpRun run(KRFO_DELETE, {ro}, {}, fofNoAttrConfirm);
    ASSERT_TRUE(run.go());
    EXPECT_TRUE(run.ui.confirms.isEmpty());
    EXPECT_FALSE(QFile::exists(ro));
}

namespace {

// trash-cli, the reference reader of the trash layout, run with the test's private home and
// data folders; input feeds its prompt. Gives its output, empty when it did not end well.
QString trashCli(const QString& program, const QStringList& args, const QString& home, const QString& data,
                 const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The changed variables reach only the child process, so the tool works on the test's folders
    // and not on the user's trash.
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", data);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return {};
    p.write(input);
    // Closing the input gives the tool an end of file after the prepared answer, so a further
    // prompt can't wait for more.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of trash-list about entries that came from below folder.
QStringList trashListed(const QString& folder, const QString& home, const QString& data)
{
    QStringList lines;
    for (const QString& l : trashCli("trash-list", {}, home, data).split('\n'))
        if (l.contains(" " + folder + "/"))
            lines << l.section(' ', 2, -1);
    // Sorting makes the comparison independent of the order in which the tool lists its entries.
    lines.sort();
    return lines;
}

bool haveTrashCli()
{
    return !QStandardPaths::findExecutable("trash-list").isEmpty() && !QStandardPaths::findExecutable("trash-restore").isEmpty();
}

// What a restored folder has to bring back: its mode without the file type bits, and its
// modification time in whole seconds. A path that can't be read gives false and zeros.
struct FolderLook { bool dir; mode_t mode; std::int64_t mtime; };
FolderLook lookAt(const QString& path)
{
    TKRStat st;
    if (GetStat(path, st) != ERROR_SUCCESS)
        return {false, 0, 0};
    return {st.IsDir, mode_t(st.Mode & 07777), st.MTimeSec};
}

} // namespace

TEST(FileOpEngine, RecycleSendsAFolderToTheTrashWholeAsTrashCliReadsIt)
{
    if (!haveTrashCli())
        GTEST_SKIP() << "trash-cli is not installed";
    TestDir t;
    const QString home = t.createDir("home"), data = t.filePath("data");
    // Has to be in force before the operation starts and stay so until the end of the test,
    // because restoring uses the same trash.
    HomeTrashScope scope(data);
    const QString top = t.filePath("T3");
    t.createFileWithContent("T3/a.txt", "a");
    t.createFileWithContent("T3/deep/b", "b");
    t.createFileWithContent("T3/deep/c", "c");
    const QString sub = t.createDir("T3/sub");
    const QString empty = t.createDir("E");
    ::chmod(QFile::encodeName(sub).constData(), 0750);
    ::chmod(QFile::encodeName(empty).constData(), 0701);
    // A fixed time in the past, so a folder that was created anew instead of moved would show up
    // by its current time.
    const struct timespec old[2] = {{1614834367, 0}, {1614834367, 0}};
    for (const QString& f : {sub, empty})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), old, 0), 0);
    const FolderLook subBefore = lookAt(sub), emptyBefore = lookAt(empty);

    OpRun run(KRFO_DELETE, {top, empty}, {}, fofRecycle);
    quint64 lastDone = 0, lastTotal = 0;
    run.ui.onProgress = [&](TKRFileOperation*, quint64 done, quint64 total) { lastDone = done; lastTotal = total; };
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.result(0), frDone);
    EXPECT_EQ(run.result(1), frDone);
    // T3 holds three files and E holds none, so the total is 3. An empty folder adds nothing to
    // progress but still gets its own entry in the trash.
    EXPECT_EQ(lastTotal, 3u); // progress counts the files inside
    EXPECT_EQ(lastDone, 3u);
    EXPECT_TRUE(run.ui.errors.empty());
    EXPECT_FALSE(Exists(top));
    EXPECT_FALSE(Exists(empty));
    // One entry per folder, each whole, with the empty subfolder.
    EXPECT_EQ(QDir(data + "/Trash/info").entryList(QDir::Files), QStringList({"E.trashinfo", "T3.trashinfo"}));
    EXPECT_EQ(QDir(data + "/Trash/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"E", "T3"}));
    EXPECT_TRUE(lookAt(data + "/Trash/files/T3/sub").dir);
    EXPECT_EQ(readAll(data + "/Trash/files/T3/deep/c"), "c");

    // The size cache has a line per folder: du's size, the info file's time, the name.
    QMap<QString, QStringList> sizes;
    for (const QString& line : QString::fromUtf8(readAll(data + "/Trash/directorysizes")).split('\n', Qt::SkipEmptyParts))
        sizes[line.section(' ', 2)] = line.split(' ');
    ASSERT_EQ(sizes.keys(), QStringList({"E", "T3"}));
    TKRStat info;
    ASSERT_EQ(GetStat(data + "/Trash/info/T3.trashinfo", info), ERROR_SUCCESS);
    // The time in the cache ties the line to its info file; if the two differed, a reader would
    // have to take the size as out of date.
    EXPECT_EQ(sizes["T3"][1].toLongLong(), info.MTimeSec);
    EXPECT_GT(sizes["T3"][0].toULongLong(), sizes["E"][0].toULongLong());

    // trash-list sees the two entries; trash-restore brings the folder back as it was.
    EXPECT_EQ(trashListed(t.path(), home, data), QStringList({empty, top}));
    // The path limits the tool's list to the one entry for T3, so the answer 0 picks it.
    const QString restored = trashCli("trash-restore", {top}, home, data, "0\n");
    EXPECT_TRUE(restored.contains(top)) << restored.toStdString();
    EXPECT_EQ(t.readFile("T3/a.txt"), "a");
    EXPECT_EQ(t.readFile("T3/deep/b"), "b");
    const FolderLook subAfter = lookAt(sub);
    EXPECT_TRUE(subAfter.dir);
    EXPECT_EQ(subAfter.mode, subBefore.mode);
    EXPECT_EQ(subAfter.mtime, subBefore.mtime);
    EXPECT_EQ(trashListed(t.path(), home, data), QStringList({empty}));

    // The program's own restore takes the empty folder back and its line out of the cache.
    ASSERT_EQ(KRTrash::RestoreFromTrash(data + "/Trash/info/E.trashinfo"), ERROR_SUCCESS);
    const FolderLook emptyAfter = lookAt(empty);
    EXPECT_TRUE(emptyAfter.dir);
    EXPECT_EQ(emptyAfter.mode, emptyBefore.mode);
    EXPECT_EQ(emptyAfter.mtime, emptyBefore.mtime);
    // The space before and the line end after make sure that only a line for the name E itself
    // would match.
    EXPECT_FALSE(readAll(data + "/Trash/directorysizes").contains(" E\n"));
}

TEST(FileOpEngine, RecycleOfAFolderOnAnotherMountUsesThatMountsTrashOrLeavesItWhole)
{
    TmpfsMount mnt(QStringLiteral("size=4m"));
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    TestDir t;
    const QString home = t.createDir("home"), data = t.filePath("data");
    HomeTrashScope scope(data);
    const QString folder = mnt.path() + "/F";
    ASSERT_TRUE(QDir().mkpath(folder + "/empty"));
    QFile z(folder + "/z");
    ASSERT_TRUE(z.open(QIODevice::WriteOnly));
    z.write("z");
    z.close();

    OpRun run(KRFO_DELETE, {folder}, {}, fofRecycle);
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.result(), frDone);
    // A mount other than that of the home trash has its own trash at its top, with the user's id
    // in the name. Moving the folder there is a rename within the mount, so nothing is copied.
    const QString trash = mnt.path() + "/.Trash-" + QString::number(::getuid());
    // The empty subfolder shows that the folder was moved as one piece and not file by file.
    EXPECT_TRUE(lookAt(trash + "/files/F/empty").dir);
    EXPECT_FALSE(Exists(data + "/Trash")); // never copied over to the home trash
    if (haveTrashCli()) {
        EXPECT_EQ(trashListed(mnt.path(), home, data), QStringList({folder}));
        trashCli("trash-restore", {folder}, home, data, "0\n");
        EXPECT_TRUE(lookAt(folder + "/empty").dir);
        EXPECT_EQ(readAll(folder + "/z"), "z");
    }

    // On a mount where no trash can be made the folder stays, whole, and is told once.
    ASSERT_TRUE(QDir().mkpath(mnt.path() + "/stays/inner"));
    QFile f(mnt.path() + "/stays/file");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The existing trash must go while the mount is still writable. After the remount it can
    // neither be removed nor created again, which is the state the second run needs.
    QDir(trash).removeRecursively();
    ASSERT_TRUE(mnt.remountReadOnly());
    OpRun fail(KRFO_DELETE, {mnt.path() + "/stays"}, {}, fofRecycle);
    ASSERT_TRUE(fail.go());
    // Some system error is expected; which one is left open. What matters is that the file and the
    // empty inner folder are both still there.
    EXPECT_GT(fail.result(), 0);
    EXPECT_TRUE(Exists(mnt.path() + "/stays/file"));
    EXPECT_TRUE(lookAt(mnt.path() + "/stays/inner").dir);
    ASSERT_EQ(fail.ui.errors.size(), 1u); // one summary of what stayed
    EXPECT_TRUE(fail.ui.errors[0].second.contains("stays"));
}

TEST(FileOpEngine, ShredNeverWritesThroughALinkAndOverwritesBeforeDeleting)
{
    TestDir t;
    // Both links lead to this file, one inside the tree and one given as a source itself. Its
    // content tells whether a shred followed either of them.
    const QString outside = t.createFileWithContent("outside", "precious");
    t.createSymlink("tree/link", outside);
    // Opening a pipe for writing can block until a reader appears, so the shred has to remove it
    // without writing to it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.filePath("tree/fifo")).constData(), 0600), 0);
    t.createFile("tree/data", 100000);
    t.createFile("tree/empty", 0);
    // A second name of the data file shows what the shred did to its content.
    ASSERT_EQ(::link(QFile::encodeName(t.filePath("tree/data")).constData(), QFile::encodeName(t.filePath("witness")).constData()), 0);
    OpRun run(KRFO_DELETE, {t.filePath("tree"), t.filePath("toplink")}, {}, fofShred);
    t.createSymlink("toplink", outside);
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.result(0), frDone);
    EXPECT_EQ(run.result(1), frDone);
    EXPECT_FALSE(QFile::exists(t.filePath("tree")));
    EXPECT_FALSE(Exists(t.filePath("toplink")));
    EXPECT_EQ(t.readFile("outside"), "precious");
    // The second name still reaches the same content after tree/data is gone. Size 0 shows that
    // the shred cut the file itself and did not merely remove its name.
    EXPECT_EQ(QFileInfo(t.filePath("witness")).size(), 0);
    // A shred counts real bytes, unlike a plain delete. Only tree/data adds any; the links, the
    // pipe and the empty file add none.
    EXPECT_EQ(run.op->TotalBytes, 100000u);
    EXPECT_EQ(run.op->DoneBytes, 100000u);

    // A cancelled shred leaves the file (partly overwritten) where it is.
    const QString big = t.createFile("big", 10 << 20);
    OpRun cancel(KRFO_DELETE, {big}, {}, fofShred);
    cancel.ui.onProgress = [](TKRFileOperation* op, quint64, quint64) { op->SetAborted(true); };
    ASSERT_TRUE(cancel.go());
    // Here a cancel gives ERROR_CANCELLED, while a copy stopped in the middle gives
    // ERROR_REQUEST_ABORTED.
    EXPECT_EQ(cancel.result(), int(ERROR_CANCELLED));
    EXPECT_TRUE(QFile::exists(big));
    EXPECT_EQ(readAll(big).left(4), QByteArray(4, '\0'));
}

TEST(FileOpEngine, ShutdownWhileAWorkerWaitsForAnAnswer)
{
    // The question blocks until the main thread cancels it, as the dialogs do.
    struct BlockingUI : ScriptedUI {
        // Guards asked and cancelled, which the worker and the main thread both use.
        std::mutex m;
        std::condition_variable cv;
        bool asked = false, cancelled = false;
        unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool, unsigned) override
        {
            std::unique_lock<std::mutex> lock(m);
            asked = true;
            cv.notify_all();
            // The condition is checked before sleeping, so a cancel that came first is not missed,
            // and a stray wake-up does not count as an answer.
            cv.wait(lock, [&] { return cancelled; });
            return feCancel;
        }
        void CancelQuestions(TKRFileOperation*) override
        {
            std::lock_guard<std::mutex> lock(m);
            cancelled = true;
            cv.notify_all();
        }
    } ui;
    TestDir t;
    const QString a = t.createFileWithContent("a/f", "new");
    t.createFileWithContent("b/f", "old");
    // Declared after ui and so destroyed before it, which keeps the UI alive for as long as an
    // operation in the list may call it.
    TKROperations ops;
    auto* op = new TKRFileOperation(nullptr, {}, &ui);
    op->OperationType = KRFO_COPY;
    op->SourceList = {a};
    op->DestFolder = t.filePath("b");
    ops.Add(op);
    op->Start();
    {
        std::unique_lock<std::mutex> lock(ui.m);
        // Clear must meet a worker that is already blocked in the question, so the test waits for
        // that. The limit turns a question that never comes into a failure. The lock has to be
        // released before Clear, since CancelQuestions takes the same mutex.
        ASSERT_TRUE(ui.cv.wait_for(lock, std::chrono::seconds(30), [&] { return ui.asked; }));
    }
    ops.Clear(); // returns only once the worker has ended
    EXPECT_EQ(ops.GetCount(), 0);
    // The cancelled question leaves the existing target as it was.
    EXPECT_EQ(t.readFile("b/f"), "old");
}
