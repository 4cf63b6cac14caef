// Putting entries of the trash back where they came from. A name that is taken meanwhile is
// asked about as a copy conflict is (rename, replace, skip, cancel); a replaced entry is not
// lost but goes to the trash in the restored one's place.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The info file of a trashed entry (files/NAME of a trash folder); empty when there is none.
QString TrashInfoFileOf(const QString& trashedPath);

struct TKRRestoreAsk {
    // existing: what holds the name; incoming: the trashed entry. disabled: the answers not to
    // offer. Returns TFileExistsAnswer bits (feCancel when closed).
    std::function<unsigned(const QString& existing, const QString& incoming, bool incomingIsFolder, unsigned disabled)>
        AskFileExists;
    // Another name for the entry, edited in place; false when cancelled.
    std::function<bool(QString& name)> AskNewName;
};

// The program's own dialogs (the conflict dialog and the name prompt), owned by owner.
TKRRestoreAsk RestoreDialogs(QWidget* owner);
class TfFileExists;
// The conflict dialog's sides for a restore (after SetFileInfo): each named for what it is (a
// file or a folder, the incoming one as trashed), a folder's side showing its path once.
void ShowRestoreSides(TfFileExists& dlg);

// Restores the trashed entries (files/NAME paths) one by one; gives a line ("NAME: reason")
// for each one that could not be restored. Skipped ones stay in the trash without a line;
// Cancel leaves the rest there too. Main thread (each restore is one rename).
QStringList RestoreTrashedEntries(const QStringList& trashedPaths, const TKRRestoreAsk& ask);
