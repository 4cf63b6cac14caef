// Restoring from the trash onto a name that is taken asks as a copy conflict does.
#include "operations/FileOperation.h"
#include "operations/TrashRestore.h"
#include "operations/formFileExists.h"
#include "shell/KRLabel.h"
#include "platform/FileOps.h"
#include "platform/Trash.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <deque>
#include <tuple>
#include <gtest/gtest.h>

using namespace KRFileSys;

namespace {

// Setting XDG_DATA_HOME puts the home trash at dir/Trash, so with "data" as the folder a trashed
// file lies in data/Trash/files, where the tests read it back. Declare it after the TestDir whose
// path it uses and before the first call that trashes anything.
struct TrashScope {
    EnvGuard data;
    explicit TrashScope(const QString& dir) : data("XDG_DATA_HOME", NativePath(dir)) {}
};

// Scripted answers, with a record of the questions.
struct Script {
    // Taken from the front, one for each question. A value may combine an answer with a flag, as
    // feOverwrite | feApplyToAll does.
    std::deque<unsigned> answers;
    std::deque<QString> names; // an empty one cancels the prompt
    // disabled is a bit mask of the answers the question does not offer, so the tests check it
    // with & against a single fe value.
    struct Asked { QString existing, incoming; bool folder; unsigned disabled; };
    std::vector<Asked> asked;
    int namePrompts = 0;
    QStringList proposed; // the names the prompt was opened with
    // Both callbacks capture this, so the Script has to outlive the returned object and stay where
    // it is while a restore runs.
    TKRRestoreAsk ask()
    {
        TKRRestoreAsk a;
        a.AskFileExists = [this](const QString& ex, const QString& in, bool folder, unsigned disabled) {
            asked.push_back({ex, in, folder, disabled});
            // Running out of answers counts as Cancel, which also ends a restore that asks more
            // often than the script expects. The case "closed without an answer" relies on this.
            if (answers.empty())
                return unsigned(feCancel);
            const unsigned r = answers.front();
            answers.pop_front();
            return r;
        };
        a.AskNewName = [this](QString& name) {
            ++namePrompts;
            // name carries the proposal in and the chosen name out, so it is recorded before it is
            // overwritten.
            proposed << name;
            const QString n = names.empty() ? QString() : names.front();
            if (!names.empty())
                names.pop_front();
            if (n.isEmpty())
                return false;
            name = n;
            return true;
        };
        return a;
    }
};

// Gives the path of the entry inside the trash, or an empty string when the move failed, which
// callers assert against before they go on.
QString trashOf(const QString& path)
{
    QString stored;
    return KRTrash::MoveToTrash(path, &stored) == ERROR_SUCCESS ? stored : QString();
}

// Reads back the original path kept in the info file of a trashed entry. An entry without an info
// file, or with one that cannot be read, gives an empty string, so a comparison with a real path
// fails.
QString infoPathOf(const QString& stored)
{
    KRTrash::TKRTrashInfo ti;
    const QString info = TrashInfoFileOf(stored);
    return !info.isEmpty() && KRTrash::ReadTrashInfo(info, ti) ? ti.OriginalPath : QString();
}

} // namespace

TEST(TrashRestore, ATakenFileNameAsksAndEachAnswerDoesWhatItSays)
{
    struct Case {
        const char* name;
        std::deque<unsigned> answers;
        std::deque<QString> names;
        QByteArray atOriginal, atRenamed; // "" for none
        QByteArray inTrash;               // what the trash holds under the name afterwards, "" for nothing
        // Zero even for skip and cancel: an entry the user chose to leave in the trash is not
        // reported as failed.
        int failures;
    } cases[] = {
        {"skip", {feSkip}, {}, "new", "", "old", 0},
        {"overwrite: the one that stood there goes to the trash", {feOverwrite}, {}, "old", "", "new", 0},
        {"overwrite newer, trashed one older: left", {feOverwriteNewer}, {}, "new", "", "old", 0},
        {"rename", {feRename}, {"f renamed"}, "new", "old", "", 0},
        {"rename onto another taken name asks again", {feRename, feSkip}, {"taken"}, "new", "", "old", 0},
        {"rename cancelled", {feRename}, {""}, "new", "", "old", 0},
        {"cancel", {feCancel}, {}, "new", "", "old", 0},
        {"closed without an answer", {}, {}, "new", "", "old", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        TrashScope scope(t.filePath("data"));
        // The dates decide the feOverwriteNewer case: the trashed file is from 2020 and the one in
        // its place from 2022, so the older one must not replace it.
        const QString f = t.createFileWithContent("dir/f", "old", QDateTime(QDate(2020, 1, 1), QTime(1, 0), Qt::UTC));
        const QString stored = trashOf(f);
        ASSERT_FALSE(stored.isEmpty());
        t.createFileWithContent("dir/f", "new", QDateTime(QDate(2022, 1, 1), QTime(1, 0), Qt::UTC));
        t.createFileWithContent("dir/taken", "taken");
        // Without an answer to ask for, the restore refuses, as it did before it asked.
        EXPECT_EQ(KRTrash::RestoreFromTrash(TrashInfoFileOf(stored)), DWORD(ERROR_ALREADY_EXISTS));

        Script script;
        script.answers = c.answers;
        script.names = c.names;
        const QStringList failed = RestoreTrashedEntries({stored}, script.ask());
        EXPECT_EQ(failed.size(), c.failures) << failed.join('\n').toStdString();
        // At least one, not exactly one: a rename onto "taken" meets a second conflict and asks
        // again.
        ASSERT_GE(script.asked.size(), 1u);
        EXPECT_EQ(script.asked[0].existing, f);
        EXPECT_EQ(script.asked[0].incoming, stored);
        EXPECT_FALSE(script.asked[0].folder);
        EXPECT_TRUE(script.asked[0].disabled & feResume);
        EXPECT_EQ(t.readFile("dir/f"), c.atOriginal);
        EXPECT_EQ(t.readFile("dir/taken"), "taken");
        // Rename proposes the first name nothing holds, never the one that is taken.
        if (script.namePrompts) {
            EXPECT_EQ(script.proposed[0], "f (2)");
        }
        // Dereferencing the byte array yields its first character. For "" that is the terminating
        // zero, so the check is skipped when no renamed file is expected.
        if (*c.atRenamed)
            EXPECT_EQ(t.readFile("dir/f renamed"), c.atRenamed);
        if (*c.inTrash) {
            // In the overwrite case the restored file has freed the name f in the trash, and the
            // file it replaced takes that name. The path in stored then leads to the other file.
            EXPECT_EQ(t.readFile("data/Trash/files/f"), c.inTrash);
            EXPECT_EQ(infoPathOf(stored), f); // listed as trashed from where it stood
        } else {
            // Only the rename case gets here: the file has left the trash, and its info file must
            // be gone with it.
            EXPECT_FALSE(Exists(stored));
            EXPECT_TRUE(TrashInfoFileOf(stored).isEmpty());
        }
    }
}

TEST(TrashRestore, AFolderReplacesOnlyWhenChosenAndNeverMerges)
{
    TestDir t;
    TrashScope scope(t.filePath("data"));
    t.createFileWithContent("D/old", "o");
    // An empty folder shows whether the tree moves as a whole, since a restore that only carried
    // files over would lose it.
    t.createDir("D/empty");
    const QString stored = trashOf(t.filePath("D"));
    ASSERT_FALSE(stored.isEmpty());
    t.createFileWithContent("D/mine", "m");

    // Merge is not offered; an answer not offered changes nothing.
    Script merge;
    // For a folder feOverwrite stands for merging and feOverwriteNewer for replacing. The script
    // gives the disabled answer anyway, and the restore must neither act on it nor report a
    // failure.
    merge.answers = {feOverwrite};
    EXPECT_TRUE(RestoreTrashedEntries({stored}, merge.ask()).isEmpty());
    ASSERT_EQ(merge.asked.size(), 1u);
    EXPECT_TRUE(merge.asked[0].folder);
    EXPECT_TRUE(merge.asked[0].disabled & feOverwrite);
    EXPECT_FALSE(merge.asked[0].disabled & feOverwriteNewer);
    EXPECT_EQ(t.readFile("D/mine"), "m");
    EXPECT_TRUE(Exists(stored + "/empty"));

    // Replace Folder: the trashed folder comes back whole, the one it replaced is in the trash.
    Script replace;
    replace.answers = {feOverwriteNewer};
    EXPECT_TRUE(RestoreTrashedEntries({stored}, replace.ask()).isEmpty());
    TKRStat st;
    EXPECT_EQ(GetStat(t.filePath("D/empty"), st), ERROR_SUCCESS);
    EXPECT_TRUE(st.IsDir);
    EXPECT_EQ(t.readFile("D/old"), "o");
    EXPECT_FALSE(Exists(t.filePath("D/mine")));
    // The replaced folder now holds the name D in the trash, so the same stored path leads to it
    // and its info names the original place.
    EXPECT_EQ(t.readFile("data/Trash/files/D/mine"), "m");
    EXPECT_EQ(infoPathOf(stored), t.filePath("D"));
}

TEST(TrashRestore, ApplyToAllAnswersTheRestAndCancelStopsThem)
{
    TestDir t;
    TrashScope scope(t.filePath("data"));
    QStringList stored;
    for (const char* n : {"a", "b", "c"}) {
        // Each file is trashed and created anew at once, so all three restores meet a taken name.
        stored << trashOf(t.createFileWithContent(n, "old"));
        t.createFileWithContent(n, "new");
    }
    Script all;
    all.answers = {feOverwrite | feApplyToAll};
    EXPECT_TRUE(RestoreTrashedEntries(stored, all.ask()).isEmpty());
    EXPECT_EQ(all.asked.size(), 1u);
    for (const char* n : {"a", "b", "c"})
        EXPECT_EQ(t.readFile(n), "old");

    // The three that replaced them are in the trash now; Cancel on the first leaves all three.
    Script cancel;
    cancel.answers = {feCancel};
    // The same list serves again because each replaced file took over the trash name its
    // predecessor had freed.
    EXPECT_TRUE(RestoreTrashedEntries(stored, cancel.ask()).isEmpty());
    EXPECT_EQ(cancel.asked.size(), 1u);
    for (const QString& s : stored)
        EXPECT_EQ(t.readFile("data/Trash/files/" + FileNameOf(s)), "new");
}

// What cannot go back is named as it was (not by its name in the trash), with the folder that is
// missing or that a link took the place of.
TEST(TrashRestore, AFailedRestoreNamesTheEntryAndTheFolderInTheWay)
{
    TestDir t;
    TrashScope scope(t.filePath("data"));
    QStringList stored;
    // Trashing the same path three times forces distinct names in the trash. The last becomes g.3,
    // so a message that starts with "g:" can only come from the recorded original path.
    for (int i = 0; i < 3; ++i)
        stored << trashOf(t.createFileWithContent("gone/g", "g"));
    ASSERT_EQ(FileNameOf(stored[2]), "g.3");
    t.createFileWithContent("dir/h", "h");
    stored << trashOf(t.filePath("dir/h"));
    ASSERT_TRUE(QDir(t.filePath("gone")).removeRecursively());
    ASSERT_TRUE(QDir(t.filePath("dir")).removeRecursively());
    t.createDir("elsewhere");
    t.createSymlink("dir", t.filePath("elsewhere"));
    Script script;
    const QStringList failed = RestoreTrashedEntries({stored[2], stored[3]}, script.ask());
    EXPECT_EQ(failed, (QStringList{"g: The folder " + t.filePath("gone") + " no longer exists.",
                                   "h: " + t.filePath("dir") + " is a link in the place of a folder: nothing is restored through it."}));
    // Both entries fail on their folder before any conflict is looked at, so no question comes up.
    EXPECT_TRUE(script.asked.empty());
    EXPECT_TRUE(QDir(t.filePath("elsewhere")).isEmpty());
    // A failed restore leaves the entry in the trash, where it can be tried again.
    EXPECT_TRUE(Exists(stored[2]) && Exists(stored[3]));
}

// The conflict dialog of a restore names each side for what it is and shows a folder's path once.
TEST(TrashRestore, TheConflictDialogSaysWhatFitsAFolder)
{
    TestDir t;
    TrashScope scope(t.filePath("data"));
    t.createFileWithContent("D/old", "o");
    const QString stored = trashOf(t.filePath("D"));
    ASSERT_FALSE(stored.isEmpty());
    t.createFileWithContent("D/mine", "m");
    const QString file = t.createFileWithContent("f", "f");
    const QString trashedFile = trashOf(file);
    t.createFileWithContent("f", "new");
    struct Case {
        QString existing, incoming;
        const char *orgLabel, *newLabel;
    } cases[] = {
        {t.filePath("D"), stored, "Existing Folder:", "Trashed Folder:"},
        {file, trashedFile, "Existing File:", "Trashed File:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orgLabel);
        TfFileExists dlg;
        TfeFileInfo ex, in;
        ex.Path = c.existing;
        in.Path = c.incoming;
        // Only the paths are filled in here; whether the side is a folder is read back from
        // dlg.Existing below.
        dlg.SetFileInfo(ex, in);
        ShowRestoreSides(dlg);
        EXPECT_EQ(dlg.lOrgLabel->text(), c.orgLabel);
        EXPECT_EQ(dlg.lNewLabel->text(), c.newLabel);
        const bool folder = dlg.Existing.IsFolder;
        for (auto [dir, name, path] : {std::tuple{dlg.lOrgDir, dlg.lOrgFile, c.existing}, std::tuple{dlg.lNewDir, dlg.lNewFile, c.incoming}}) {
            // The dialog is never shown, so isVisible would be false for every label; isHidden
            // tells whether this one was hidden explicitly.
            const QString shown = dir->text() + (name->isHidden() ? QString() : u'\n' + name->text());
            // A folder's full path contains its parent once. Were the name label to repeat the
            // path, the count would be 2.
            EXPECT_EQ(shown.count(ParentOf(path)), 1) << shown.toStdString();
            if (folder) {
                EXPECT_EQ(dir->text(), path);
            }
        }
    }
}
