// What a disk clean-up may delete on Linux: only this user's own things, in the places the
// desktop keeps for clutter (the user's trash, the thumbnail cache) and the program's own
// temporary folder, plus files of chosen extensions that a search finds in chosen folders.
//
// Rules of every call: a symbolic link is never followed (a link is an entry of its own, and
// deleting it leaves its target alone); a walk never crosses to another file system; an entry
// of another user is never offered, and a folder is offered whole only when everything below
// it is the user's own (else its own entries are offered instead). The deletion itself is the
// file operations' (with their confirmation), which act on what they scanned. Blocking; any
// thread; stop (may be null) is polled per folder.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

enum TKRCleanupPlace : int { qcpTrash = 0, qcpThumbnails = 1, qcpAppTemp = 2 };

// The folders of a place whose contents are cleared (the folders themselves stay); empty
// when the place is missing, a link, or not the user's own folder.
QStringList CleanupPlaceFolders(int place);
// The trash folders (files/ and info/) of this user on the file systems whose top folders are
// given: $top/.Trash/$uid under a real, sticky $top/.Trash, and $top/.Trash-$uid; each a real
// folder (no link) of the user's own, closed to others, as the trash itself requires.
QStringList CleanupMountTrashFolders(const QStringList& topFolders);
// The entries to delete from those folders (full paths), as the rules above say.
QStringList CleanupEntries(const QStringList& folders);

// Emptying the trash: an entry's info file goes only once its entry (files/NAME) is gone whole,
// so that what stays is still listed (and restorable) by every reader of the trash.
struct TKRTrashContents {
    QString Trash;     // the trash folder, holding files/ and info/
    QStringList Names; // its entries: the names in files/, and those of info files with none there
};
struct TKRTrashEmptying {
    std::vector<TKRTrashContents> Trashes;
    int Items = 0;       // the entries of the trash folders' files/
    QStringList Entries; // what the delete takes of them (never an info file)
};
// The trash folders among cleanup folders (files/ and info/ of each, as CleanupPlaceFolders and
// CleanupMountTrashFolders give them; other folders are passed over) and what to delete of them.
TKRTrashEmptying TrashToEmpty(const QStringList& folders);
// After the delete: removes the info files of the entries that are gone; gives the entries that
// stay (their paths in files/).
QStringList FinishEmptyingTrash(const TKRTrashEmptying& emptying);

struct TKRCleanupHit {
    QString Path;
    std::uint64_t Size = 0;
};
// The user's own regular files below the locations whose names end in "." + one of the
// extensions (any case), the files of sub-folders before a folder's own; folder (may be null)
// hears each folder as the search enters it.
std::vector<TKRCleanupHit> SearchCleanupFiles(const QStringList& locations, const QStringList& extensions,
                                              const std::atomic<bool>* stop = nullptr,
                                              const std::function<void(const QString& folder)>& folder = {});
