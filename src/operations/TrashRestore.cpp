/*
 * Puts trashed entries back at their original paths and asks what to do when a path is taken.
 * RestoreTrashedEntries finds the info file of an entry with TrashInfoFileOf, tries a plain
 * restore, and while that gives ERROR_ALREADY_EXISTS asks through the callbacks of TKRRestoreAsk
 * and tries again. RestoreDialogs supplies those callbacks as modal dialogs, and ShowRestoreSides
 * relabels the conflict dialog for a restore. An answer given for all entries and a cancel are
 * carried from one entry to the next.
 */
#include "operations/TrashRestore.h"

#include "operations/FileOperation.h"
#include "operations/formFileExists.h"
#include "platform/FileOps.h"
#include "platform/Trash.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "platform/NameCodec.h"

using namespace KRFileSys;

QString TrashInfoFileOf(const QString& trashedPath)
{
    const QString folder = ParentOf(trashedPath);
    // Only a direct child of a "files" folder has an info file: T/files/a.txt leads to
    // T/info/a.txt.trashinfo, while T/files/dir/b.txt has the parent "dir" and gives an empty
    // path.
    if (FileNameOf(folder) != u"files")
        return {};
    const QString info = JoinPath(JoinPath(ParentOf(folder), QStringLiteral("info")),
                                  FileNameOf(trashedPath) + QStringLiteral(".trashinfo"));
    TKRStat st;
    return GetStat(info, st) == ERROR_SUCCESS && st.IsRegular ? info : QString();
}

void ShowRestoreSides(TfFileExists& dlg)
{
    dlg.lOrgLabel->setText(dlg.Existing.IsFolder ? LangText(QStringLiteral("RESTORE_EXISTING_FOLDER"), QStringLiteral("Existing Folder:"))
                                                 : LangText(QStringLiteral("RESTORE_EXISTING"), QStringLiteral("Existing File:")));
    dlg.lNewLabel->setText(dlg.Incoming.IsFolder ? LangText(QStringLiteral("RESTORE_TRASHED_FOLDER"), QStringLiteral("Trashed Folder:"))
                                                 : LangText(QStringLiteral("RESTORE_TRASHED"), QStringLiteral("Trashed File:")));
    // A folder's side is its path, once: its folder line already names where it lies.
    const auto folderSide = [](TKRLabel* dir, TKRLabel* file, const TfeFileInfo& side) {
        if (!side.IsFolder)
            return;
        dir->setText(platform::VisibleName(side.Path));
        file->setText(QString());
        file->hide();
    };
    folderSide(dlg.lOrgDir, dlg.lOrgFile, dlg.Existing);
    folderSide(dlg.lNewDir, dlg.lNewFile, dlg.Incoming);
}

TKRRestoreAsk RestoreDialogs(QWidget* owner)
{
    // The callbacks keep the bare owner pointer, so owner has to outlive the returned struct.
    TKRRestoreAsk ask;
    ask.AskFileExists = [owner](const QString& existing, const QString& incoming, bool, unsigned disabled) {
        TfFileExists dlg(owner);
        dlg.FDisabled = disabled;
        dlg.ShowResume(false);
        TfeFileInfo ex, in;
        ex.Path = existing;
        in.Path = incoming;
        dlg.SetFileInfo(ex, in);
        ShowRestoreSides(dlg);
        // Closing the dialog counts as Cancel, which ends the whole run and not just this entry.
        return dlg.exec() == 1 ? dlg.Answer : unsigned(feCancel);
    };
    ask.AskNewName = [owner](QString& name) {
        // The name is escaped for the prompt, where "&" or "<" would be read as markup, but goes
        // into the edit field as it is.
        return InputTextDialog(owner, LangText(QStringLiteral("TITLE_RESTORE_RENAME"), QStringLiteral("Restore with a New Name")),
                               LangFormat(LangText(QStringLiteral("MSG_RESTORE_RENAME"),
                                                   QStringLiteral("Type a new name.\nThis entry will be restored with a new name.\nOriginal filename:%s")),
                                          MarkupEscape(name)),
                               name, nullptr, qitCheckFileName)
            == 1;
    };
    return ask;
}

namespace {

// Whether the trashed entry is newer than the one at the target (by modification time).
bool incomingNewer(const QString& incoming, const QString& existing)
{
    // When either side cannot be read, or both times are equal, the trashed entry does not count
    // as newer and Overwrite Newer leaves it in the trash.
    TKRStat in, ex;
    return GetStat(incoming, in) == ERROR_SUCCESS && GetStat(existing, ex) == ERROR_SUCCESS && in.LastWrite > ex.LastWrite;
}

} // namespace

QStringList RestoreTrashedEntries(const QStringList& trashedPaths, const TKRRestoreAsk& ask)
{
    QStringList failed;
    unsigned applied = 0; // an answer given with "Apply to all"
    bool cancelled = false;
    for (const QString& stored : trashedPaths) {
        if (cancelled)
            break;
        const QString info = TrashInfoFileOf(stored);
        KRTrash::TKRTrashInfo ti;
        if (info.isEmpty() || !KRTrash::ReadTrashInfo(info, ti)) {
            failed << FileNameOf(stored) + QStringLiteral(": ") + SystemErrorText(ERROR_FILE_NOT_FOUND);
            continue;
        }
        // The info file lies in T/info, so two steps up give the trash folder T that the stored
        // path is resolved with.
        const QString original = KRTrash::RestoreTargetOf(ti.StoredPath, ParentOf(ParentOf(info)));
        QString target; // empty: the original path
        QString why;
        // The first try replaces nothing and takes the original path, so an entry whose name is
        // free raises no question.
        DWORD r = KRTrash::RestoreFromTrash(info, {}, false, &why);
        while (r == ERROR_ALREADY_EXISTS && !original.isEmpty()) {
            const QString at = target.isEmpty() ? original : target;
            TKRStat st;
            const bool folder = GetStat(stored, st) == ERROR_SUCCESS && st.IsDir;
            // Resume has nothing to resume, and a trashed folder is never merged into another.
            const unsigned disabled = ConflictDisabledAnswers(at, stored, folder) | feResume | (folder ? unsigned(feOverwrite) : 0u);
            const unsigned choices = feOverwrite | feOverwriteNewer | feRename | feSkip;
            // An answer for all holds only where it is on offer: Overwrite given for files is
            // disabled for a folder, so the folder is asked about again. 0 means no answer yet.
            unsigned answer = applied && !(applied & disabled & choices) ? applied : 0;
            if (!answer) {
                answer = ask.AskFileExists ? ask.AskFileExists(at, stored, folder, disabled) : unsigned(feCancel);
                if (answer & disabled & choices)
                    answer = feCancel; // never act on an answer that was not offered
                if ((answer & feApplyToAll) && !(answer & feCancel))
                    applied = answer;
            }
            if (answer & feCancel) {
                cancelled = true;
                break;
            }
            // r is still ERROR_ALREADY_EXISTS here, which the check after the loop does not list
            // as a failure.
            if (answer & feSkip)
                break;
            if (answer & feRename) {
                QString name = FreeNameBeside(at);
                if (!ask.AskNewName || !ask.AskNewName(name))
                    break; // no new name: it stays in the trash
                // Kept in target, so that if b.txt, typed in place of a.txt, is taken too, the
                // next round asks about b.txt.
                target = JoinPath(ParentOf(original), name);
                r = KRTrash::RestoreFromTrash(info, target, false, &why);
                continue;
            }
            // Overwrite, Replace Folder, or Overwrite Newer for a newer file.
            const bool replace = (answer & feOverwrite) || ((answer & feOverwriteNewer) && (folder || incomingNewer(stored, at)));
            if (!replace)
                break;
            r = KRTrash::RestoreFromTrash(info, target, true, &why);
        }
        // Named as the user knows it (its original name), not by its name in the trash.
        if (r != ERROR_SUCCESS && r != ERROR_ALREADY_EXISTS)
            failed << (original.isEmpty() ? FileNameOf(stored) : FileNameOf(original)) + QStringLiteral(": ")
                    + (why.isEmpty() ? SystemErrorText(r) : why);
    }
    return failed;
}
