// Reading a local folder into entries ready to show, away from the main thread: the names are
// read in batches (getdents64) while a few threads take the batches read so far, get the
// entries' metadata (fstatat relative to the folder's descriptor) and make, colour, measure
// and sort the entries of their share; the sorted shares are merged.  The main thread then takes the whole refill over in one step
// (TKRFileList::Adopt) and frees the old entries on a worker (FreeItemsLater).  A refresh keeps
// the entries that did not change: it neither makes them again nor holds two lists at once.
#pragma once

#include "controls/KRFileList.h"
#include "platform/Win32.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TKRRefillSpec;

// The entries of the list a refresh replaces, for the reader to keep those that did not
// change (same name, kind, size, time, attributes, permissions, type and colour) instead of
// making them again.  Holds a lend of the entries (LendItems) while the reader reads them.
struct TKRReuseSource {
    std::vector<const TKRFileItem*> Items; // the list's entries, by position
    quint64 Generation = 0;                // the list's generation they were taken at
    std::shared_ptr<void> Lend;
};
// Main thread.  Null when another lend is out or the list is too small to gain by it.
std::shared_ptr<TKRReuseSource> MakeReuseSource(const TKRFileList& list);

struct TKRFolderRequest {
    QString Path;                  // absolute
    QString Mask = QStringLiteral("*.*");
    bool ShowHidden = false;
    bool WithParent = true;        // an entry ".." first
    TKRSortOrder Order;            // used when there is no Spec
    std::shared_ptr<const TKRRefillSpec> Spec; // the control's colours, measuring and order
    TKRFileList* Owner = nullptr;  // stored in the entries
    std::function<void()> BeforeRead; // called on the reading thread first
    std::function<bool()> Cancelled;  // polled by the readers: true stops the read early
    int Threads = 0;               // 0: as many as the machine has cores, at most 8
    std::shared_ptr<TKRReuseSource> Reuse; // entries to keep; the reader lets it go when done
};

struct TKRFolderListing {
    std::vector<std::unique_ptr<TKRFileItem>> Items; // "..", the folders, the files; sorted
    TKRReusedItems Reused;         // places left empty for the replaced list's entries
    TKRSortOrder Order;
    std::shared_ptr<const TKRListMeasures> Measures; // null without a Spec
    std::optional<TKRListTally> Tally; // of Items, when they were all counted where made
    DWORD Error = 0;               // why the folder could not be read (Items then hold "..")
};

// Blocking; any thread.  The caller lets the request's Reuse go once it returns.  Lists ".." (WithParent), the folders, then the files that match the
// mask; a symbolic link shows as what it leads to.
TKRFolderListing ReadFolder(const TKRFolderRequest& request);

// A start folder read ahead of the list it is for, while the window is made: the names and
// the entries' metadata are read at once, and the entries are coloured, measured and sorted
// for the list when the list's own first read of that folder takes the read over.  A folder
// that changes meanwhile is read again for the list, so the list never shows less than a read
// of its own would.
class TKRReadAhead {
public:
    // Begins reading request.Path as the request lists it (Mask, WithParent, Threads); the
    // rest, hidden entries shown or not among it, comes with the request that takes it over.
    // Main thread.
    static void Start(const TKRFolderRequest& request);
    // The read begun ahead for exactly what `request` lists, no longer waiting for anyone
    // else; null when there is none.  Main thread.
    static std::shared_ptr<TKRReadAhead> Claim(const TKRFolderRequest& request);
    // Lets the reads that nobody claimed go.  Main thread.
    static void DropUnclaimed();

    // On the claimer's reading thread: the listing `request` would read (BeforeRead called
    // first); again set when the folder was read anew because it changed since the read began.
    TKRFolderListing Finish(const TKRFolderRequest& request, bool* again = nullptr);
    ~TKRReadAhead();

    struct State;

private:
    explicit TKRReadAhead(std::shared_ptr<State> state) : FState(std::move(state)) {}
    std::shared_ptr<State> FState;
};

// Makes ready what the first read of a process otherwise waits for: the type names' database
// (every reading thread at once), the reading threads and the entries' first memory.  Any
// thread, once or more.
void PrepareFirstRead();

// Frees entries on a worker thread, so that a refill of a big folder never frees the old one
// entry by entry on the main thread (FreeFileItemsLater).
void FreeItemsLater(std::vector<std::unique_ptr<TKRFileItem>> items);
