// The model under a file list control: one entry per file, folder, drive or special entry
// (TKRFileItem), the ordered list that owns them with its sort rules and update counter
// (TKRFileList), a control's selection (TKRSelectedFiles) and the list of entries a command
// works on (TKRWorkingFileList).
//
// Everything here belongs to the main thread.  Entry pointers are valid until the next change
// of their list (Clear, Delete, a refill); code that keeps entries across a change keeps their
// names and looks them up again (IndexOfName).
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class TKRCustomFileListView;
class TKRFileList;

// Kinds of entry; the sort orders kinds 1 and 3 in two blocks, the others stay where added.
enum : int {
    fkFolder = 1,  // a folder, ".." included
    fkSpecial = 2, // a special entry
    fkFile = 3,    // a file
    fkDrive = 4,   // a drive entry
};

// Marker bits in Attributes of drive and special entries.  Only the explicit-kind AddItem sets
// them: attribute words that come from a listing (archives, remote sites) may carry the same
// bits with another meaning, so AddFile and the plain AddItem strip them.
enum : DWORD {
    KR_ATTR_DRIVE_ENTRY = 0x00040000,
    KR_ATTR_SPECIAL_ENTRY = 0x00080000,
    KR_ATTR_ENTRY_MARKERS = KR_ATTR_DRIVE_ENTRY | KR_ATTR_SPECIAL_ENTRY,
};

enum TKRFileSortType : int {
    qfstNone = 0,
    qfstName = 1,
    qfstType = 2,
    qfstSize = 3,
    qfstTime = 4,
    qfstAttr = 5,
    qfstColor = 6,
    qfstLocation = 7, // compares as qfstName, as does any higher value
};

// The settings a list sorts by; a refill made elsewhere is sorted by a copy of them.
struct TKRSortOrder {
    bool UseLogicalSort = true;
    TKRFileSortType SortType = qfstName;
    TKRFileSortType FolderSortType = qfstNone;
    bool SortDescend = false;
    bool operator==(const TKRSortOrder&) const = default;
    // The order the folder block is sorted by.
    TKRFileSortType EffectiveFolderSortType() const;
};

class TKRFileItem {
public:
    // An entry with the default values below; it is not added to the owner.
    explicit TKRFileItem(TKRFileList* owner = nullptr);
    TKRFileItem(const TKRFileItem&) = delete;
    TKRFileItem& operator=(const TKRFileItem&) = delete;
    // Entries are made by the hundred thousand: they come from a slab of their own.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // What the commands over a whole list read (names, kind, marks, sort keys) comes first,
    // together: a pass over a big folder then fetches two lines of memory an entry, not five.
    QString Name;        // name without extension; a folder's whole name; a drive entry's root path
    QString Ext;         // extension without the dot; a drive entry's display name
    int Kind = fkFile;
    bool Selected = false;
    bool Clickable = true;
    bool UseAttrText = false;   // show AttrText instead of the attribute letters
    int Index = -1;             // position in the list after the last change
    // Place among the files in name order, kept by the list between sorts while its entries
    // stay the same (an entry renamed in place needs the list's Resort).
    quint32 NameRank = 0;
    quint64 Size = 0;           // bytes; a folder's computed size once known
    FILETIME64 Time = 0;        // last write, UTC
    DWORD Attributes = 0;       // FILE_ATTRIBUTE_* bits plus the entry markers
    DWORD ColorKey = 0;         // key of the colour sort (0xFFFFFFFF: a file without a colour)
    TColor Color = clBlack;     // colour of the name
    int IconIndex = -1;         // -1: not loaded
    QString FileType;    // type name shown in the TYPE column
    QString Description; // file comment (DESC column)
    QString Location;    // folder of the entry (LOCATION column)
    std::unique_ptr<QStringList> ExtraInfo; // extra column texts, made on demand
    int OverlayIndex = -1;      // -1: none or not loaded
    int ThumbIndex = -1;        // -1: not loaded
    int FolderFileCount = -1;   // files counted by a folder-size run; -1: not computed
    bool Ghosted = false;       // drawn faded (cut to the clipboard)
    bool NameTruncated = false; // the last drawing had to cut the name
    bool FolderSizeDone = false;
    bool FolderSizePartial = false; // some of the folder could not be read: the size is a lower bound
    QString AttrText;           // permission text ("drwxr-xr-x")
    TKRFileList* Owner = nullptr;

    // The name as it is on disk: Name, "." and Ext for a file with an extension, else Name.
    // A drive entry's display name is its root path.  Never shortened.
    QString GetFileName() const;
    // Whether GetFileName() equals name, without building it.
    bool FileNameEquals(QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The root path of a drive entry (empty for any other kind); drives are looked up by it.
    QString DriveRoot() const { return Kind == fkDrive ? Name : QString(); }

    void SetName(const QString& text) { Name = text; }
    void SetExt(const QString& text) { Ext = text; }
    void SetFileType(const QString& text) { FileType = text; }
    void SetDescription(const QString& text) { Description = text; }
    void SetLocation(const QString& text) { Location = text; }
    // Sets Name, or Name and Ext, from a whole name; folders and drive entries are not split,
    // so Kind must be set first.
    void SetFileName(const QString& text);
    // Stores the flag only; the control keeps its selection set in step.
    void SetSelected(bool on) { Selected = on; }
    void CreateExtraInfo();
    bool HasExtraInfo() const { return ExtraInfo && !ExtraInfo->isEmpty(); }
    // Copies every field of src but ColorKey, ExtraInfo and Owner.
    void Assign(const TKRFileItem* src);
};

// Splits a whole file name at its last dot into base and extension (without the dot).  A name
// without a dot, or whose last dot ends it ("notes."), is all base, so that base "." extension
// always gives the name back; ".profile" gives an empty base and the extension "profile".
void SplitFileName(QStringView name, QStringView& base, QStringView& ext);

// One sort block's order with the keys of its entries made once, so that each of the n log n
// comparisons reads flat arrays.  Blocks sorted apart (on several threads) merge into one
// order.  Any thread; the entries are only read.
class TKRSortKeys {
public:
    TKRSortKeys(const TKRSortOrder& order, bool folders);
    ~TKRSortKeys();
    TKRSortKeys(const TKRSortKeys&) = delete;
    TKRSortKeys& operator=(const TKRSortKeys&) = delete;
    void Reserve(std::size_t entries, std::size_t chars);
    // `tag` travels with the entry into Merge's tags.
    void Add(TKRFileItem* item, quint32 tag = 0);
    void Sort();
    std::size_t Count() const { return FRecs.size(); }
    TKRFileItem* Item(std::size_t i) const { return FRecs[i].Item; }

    // A merge of sorted blocks of one order, cut into pieces that are merged apart (each on
    // any thread, at once) straight into their place in the merged order.  Equal entries come
    // in block order.  The blocks must stay unchanged while it is used.
    class TMergePlan {
    public:
        TMergePlan(std::vector<TKRSortKeys*> parts, std::size_t pieces);
        std::size_t Total() const { return FTotal; }
        std::size_t Pieces() const { return FPieces; }
        std::size_t PieceSize(std::size_t k) const;
        // Merges piece k: put(position, entry, tag) for each of its entries, in order.
        void MergePiece(std::size_t k, const std::function<void(std::size_t, TKRFileItem*, quint32)>& put) const;

    private:
        std::vector<TKRSortKeys*> FParts;
        std::vector<std::vector<std::size_t>> FCuts; // [block][piece]: where the piece starts
        std::size_t FTotal = 0, FPieces = 0;
        bool FWords = false; // the blocks' words compare across them
    };
    // Pieces worth cutting `entries` into for `threads` threads.
    static std::size_t MergePieces(std::size_t entries, int threads);

private:
    struct TRec {
        TKRFileItem* Item;
        quint64 Number; // size, time, attributes or colour key, as unsigned order
        const char16_t* Name;
        const char16_t* Ext;
        quint32 NameLen, ExtLen;
        int Kind;
        quint32 Tag; // in what was padding
        quint64 Word; // the name key's four units after the block's common prefix (Sort)
    };
    bool Less(const TRec& a, const TRec& b) const;
    // Less, first by the records' words: for records of blocks whose words start at one place.
    bool Ahead(const TRec& a, const TRec& b) const
    {
        if (!FFolders && a.Kind != b.Kind)
            return a.Kind < b.Kind;
        if (a.Word != b.Word)
            return FOrder.SortDescend ? a.Word > b.Word : a.Word < b.Word;
        return Less(a, b);
    }
    TKRSortOrder FOrder;
    bool FFolders;
    TKRFileSortType FType = qfstNone;
    std::vector<char16_t> FKeys;
    std::vector<TRec> FRecs;
    bool FPointed = false;
    std::size_t FCommon = 0; // units every name key added so far begins with
    std::size_t FWordAt = std::size_t(-1); // where the words start in the name keys; -1: no words (all 0)
};

// Sorts a refill as a list with these settings sorts its entries: the folder block (after a
// leading "..") and the file block, taken by count.  Any thread.
void SortFileItems(std::vector<std::unique_ptr<TKRFileItem>>& items, const TKRSortOrder& order);

// Entries by kind, and the bytes of the files among them (folders do not count, even with a
// computed size).
struct TKRListTally {
    std::array<int, 8> Kinds{};
    quint64 FileBytes = 0;
    void Add(const TKRFileItem& item, int sign = 1);
    void Add(const TKRListTally& other);
};

// Widths of the NAME, EXT, SIZE and DESC cells of a refill, measured where it was made; valid
// while the list holds that refill and the control's texts are measured by `Key`.
struct TKRListMeasures {
    QString Key;
    int NameMax = 0;
    long long NameTotal = 0;
    int ExtMax = 0;
    long long ExtTotal = 0;
    int ExtCount = 0;
    int SizeMax = 0;
    int DescMax = 0;
    // Texts the measuring thread could not measure (outside the cached character ranges).
    std::vector<QString> Names, Exts, Descs;
};

// Entries of a list that a refill made elsewhere takes over unchanged: each pair moves the
// list's entry at `second` to the refill's (empty) place `first`.  Valid only while the list
// is at `Generation`.
struct TKRReusedItems {
    quint64 Generation = 0;
    std::vector<std::pair<quint32, quint32>> Moves;
    bool Empty() const { return Moves.empty(); }
};

// A reading thread may read a list's entries (to keep those that did not change) while it
// holds a lend: as long as any lend is out, entries that any list lets go are held, not
// freed, and go when the last lend ends.  LendItems gives none (null) while one is out.
// Main thread; the lend may end on any thread.
std::shared_ptr<void> LendItems();
// The bytes the entries alive now take in their slab (0 where they come from the heap).
std::size_t FileItemBytesInUse();
bool ItemsLent();
// Frees entries on a worker thread (a small list at once), or holds them while a lend is out.
void FreeFileItemsLater(std::vector<std::unique_ptr<TKRFileItem>> items);

// The entries of one file list control.  A content source refills it as BeginUpdate, Clear,
// AddFile/AddItem per entry, EndUpdate (TKRFileListUpdate does the bracket): the list is then
// sorted, renumbered and reported once.  Sources add ".." first, then the folders, then the
// files, then drive and special entries: the sort takes its two blocks by count.
class TKRFileList {
public:
    using TNotifyEvent = std::function<void(TKRFileList* Sender)>;

    explicit TKRFileList(TKRCustomFileListView* view = nullptr);
    ~TKRFileList();
    TKRFileList(const TKRFileList&) = delete;
    TKRFileList& operator=(const TKRFileList&) = delete;

    // The entry at index; std::out_of_range (naming the index) outside 0..Count()-1.
    TKRFileItem* GetItems(int index) const;
    TKRFileItem* Items(int index) const { return GetItems(index); }
    int Count() const { return int(FItems.size()); }
    // For a pass over the entries in order, at entry k: asks for the entries a few places on
    // and their names (and extensions, for a pass that reads them too), so that their loads
    // from memory overlap instead of each waiting in turn.
    void PrefetchAhead(int k, bool ext = false) const
    {
        const std::size_t n = FItems.size(), i = std::size_t(k);
        if (i + 32 < n) {
            // The fields a pass reads span up to three lines.
            const TKRFileItem* at = FItems[i + 32].get();
            PrefetchLine(at);
            PrefetchLine(&at->Kind);
            PrefetchLine(&at->Color);
        }
        if (i + 16 < n) {
            const TKRFileItem* at = FItems[i + 16].get();
            PrefetchLine(at->Name.constData());
            if (ext)
                PrefetchLine(at->Ext.constData());
        }
    }
    // GCC drops a __builtin_prefetch of an address it had to load (seen at -O2 and -O3), so
    // on x86 the instruction is asked for itself.  It never faults.
    static void PrefetchLine(const void* p)
    {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }
    int Capacity() const { return FCapacity; }
    int UpdateCount() const { return FUpdateCount; }
    TKRCustomFileListView* View() const { return FView; }

    // Takes over an entry the caller made and appends it, then reports the change.
    TKRFileItem* Add(TKRFileItem* item);
    TKRFileItem* Add(std::unique_ptr<TKRFileItem> item) { return Add(item.release()); }
    // Appends a folder (attributes hold FILE_ATTRIBUTE_DIRECTORY) or a file; the entry
    // markers are stripped from attributes.
    TKRFileItem* AddItem(const QString& name, const QString& ext, quint64 size, FILETIME64 time, DWORD attributes);
    // Appends an entry of the given kind; a drive or special entry gets its marker bit.
    TKRFileItem* AddItem(const QString& name, const QString& ext, quint64 size, FILETIME64 time, DWORD attributes,
                         int kind);
    // Appends a directory-listing entry by its whole name: a folder keeps the whole name and
    // size 0, a file is split into name and extension.
    TKRFileItem* AddFile(const QString& fileName, DWORD attributes, quint64 size, FILETIME64 time);

    // Opens a bracket; the first one tells the view, which keeps its frame until the last closes.
    void BeginUpdate();
    // Closes one bracket; the list reports its change when no bracket is left open (also when
    // none was open).
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount != 0; }
    // Frees every entry and reports nothing.
    void Clear();
    // Takes over a refill made elsewhere, already sorted by `order`, colours assigned, Owner
    // and Index set; it is sorted again only when the list's settings differ from `order`.
    // Reports the change (at the end of an open bracket).  The old entries are handed back,
    // for the caller to free away from the main thread.
    // With `reused`, the list's entries it names move into the refill's empty places first,
    // as new entries would come: unselected, without icons, comments or computed sizes; the
    // list must still be at reused.Generation.
    // `tally`, when given, is that of `items` (counted where they were made).
    std::vector<std::unique_ptr<TKRFileItem>> Adopt(std::vector<std::unique_ptr<TKRFileItem>> items,
                                                    const TKRSortOrder& order,
                                                    std::shared_ptr<const TKRListMeasures> measures = {},
                                                    const TKRReusedItems* reused = nullptr,
                                                    const TKRListTally* tally = nullptr);
    // Counts every change of the entries or their order.
    quint64 Generation() const { return FGeneration; }
    // Counts the changes of the entries themselves (added, deleted, replaced, keys changed in
    // place), not of their order: entry pointers taken before stay valid while it stays.
    // No two lists, nor two states of one list, share a value, so a value kept from a list
    // that is gone never matches a new list at the same place.
    quint64 ContentGeneration() const { return FContent; }
    // The widths measured with the refill taken over last, while the list still holds it.
    const TKRListMeasures* Measures() const { return FMeasures.get(); }
    std::shared_ptr<const TKRListMeasures> SharedMeasures() const { return FMeasures; }
    // Frees the entry at index (std::out_of_range outside the list), then reports the change.
    void Delete(int index);
    // Sorts again after sort keys of entries changed in place (computed folder sizes), then
    // reports the change.
    void Resort()
    {
        Touched();
        Changed();
    }

    // The entry whose display name is exactly name (names are bytes: README and readme, or two
    // names that only look alike, are two files); -1 when none.
    int IndexOfName(QStringView name) const;
    int IndexOf(const TKRFileItem* item) const;
    int CountOfKind(int kind) const;
    // Total Size of the files (folders do not count, even with a computed size).
    quint64 GetTotalSize() const;

    bool UseLogicalSort() const { return FUseLogicalSort; }
    TKRFileSortType SortType() const { return FSortType; }
    TKRFileSortType FolderSortType() const { return FFolderSortType; }
    bool SortDescend() const { return FSortDescend; }
    // Each stores its value and reports a change when the value differs.
    void SetUseLogicalSort(bool value);
    void SetSortType(TKRFileSortType value);
    void SetFolderSortType(TKRFileSortType value);
    void SetSortDescend(bool value);
    // The order the folder block is sorted by under the current settings.
    TKRFileSortType EffectiveFolderSortType() const { return Order().EffectiveFolderSortType(); }
    TKRSortOrder Order() const { return {FUseLogicalSort, FSortType, FFolderSortType, FSortDescend}; }

    TNotifyEvent OnChange;     // after every completed change
    TNotifyEvent OnBeforeSort; // before every re-sort (the control assigns colours here)
    // During OnBeforeSort: the first entry whose colour is to be assigned (entries before it
    // came coloured with a refill).
    int ColorFrom() const { return FColorFrom; }

private:
    void SetCapacity(int n);
    void Grow();
    // Before entries go (one: only that one): the control's selection keeps the names of its
    // lines, for the control to mark them again after the change.
    void EntriesLeaving(const TKRFileItem* one = nullptr);
    void Changed();
    void Sort();
    // Sorts the file block by the name ranks of its entries and the order's key when the
    // ranks are known (the entries unchanged since a sort by name); false otherwise.
    bool SortByRanks(const TKRSortOrder& order);
    QString SharedExt(QStringView ext);
    // A change other than drive or special entries coming or going: the refill's order and
    // widths no longer hold.
    void Touched()
    {
        FPresorted = false;
        FMeasures.reset();
        FContent = NewContentStamp();
        FBlockContent = FContent;
    }
    static quint64 NewContentStamp();

    std::vector<std::unique_ptr<TKRFileItem>> FItems;
    int FCapacity = 0;
    int FUpdateCount = 0;
    bool FUseLogicalSort = true;
    TKRFileSortType FSortType = qfstName;
    TKRFileSortType FFolderSortType = qfstNone;
    bool FSortDescend = false;
    bool FPresorted = false; // the entries are in order: a change only renumbers
    bool FOrderOnly = false; // the change in hand is one of the sort settings: colours stand
    int FRenumberFrom = 0;   // with FPresorted, entries from here on may carry a stale Index
    int FColorFrom = 0;
    std::shared_ptr<const TKRListMeasures> FMeasures;
    quint64 FGeneration = 0;
    // Counts changes of the entries themselves (not of their order): the name ranks hold
    // while it stays.
    quint64 FContent = NewContentStamp();
    // Changes with the folder and file entries alone: the name order and the ranks of the file
    // block are taken of it, and drive entries coming or going behind the files (as each
    // listing adds them after its sorted refill) leave them standing.
    quint64 FBlockContent = FContent;
    struct TNameOrder {
        quint64 Content = ~quint64(0);
        bool Logical = false;
        bool Descend = false;
        bool Held(quint64 content, bool logical) const { return Content == content && Logical == logical; }
    };
    TNameOrder FInNameOrder; // the file block stands in name order (as it was sorted, or came)
    TNameOrder FRanked;      // the files' NameRank hold
    // Entries by kind and the files' bytes, counted on demand once a refill or a clear lost
    // them and kept up by every entry added or deleted (an entry's kind never changes once it
    // is in a list, nor a file's size).
    mutable TKRListTally FTally;
    mutable bool FTallyValid = true;
    void tallyAll() const;
    TKRCustomFileListView* FView;
    // The extensions met last: a folder holds few different ones, and entries that share one
    // string save an allocation each on a refill.
    std::vector<QString> FRecentExts;
    std::size_t FNextExtSlot = 0;
};

// Holds a list's update bracket for a scope, so that an exception cannot leave it open.
class TKRFileListUpdate {
public:
    explicit TKRFileListUpdate(TKRFileList& list) : FList(list) { FList.BeginUpdate(); }
    ~TKRFileListUpdate() { FList.EndUpdate(); }
    TKRFileListUpdate(const TKRFileListUpdate&) = delete;
    TKRFileListUpdate& operator=(const TKRFileListUpdate&) = delete;

private:
    TKRFileList& FList;
};

// The selection of a control: display names in the order selected, each with its entry (or
// null) and a running byte total.  The set never touches the entries' Selected flags.  A line
// added with its entry alone takes its name from the entry when asked (a big folder marked at
// once makes no names); before its list lets entries go, the control has the set keep their
// names (KeepNames).  The entries of a set kept outside its control are stale after a re-list:
// use only its names.
class TKRSelectedFiles {
public:
    explicit TKRSelectedFiles(TKRCustomFileListView* view = nullptr) : FView(view) {}

    // Appends a line; with an entry its Size joins the total.  Duplicates are not checked.
    void Add(const QString& name, TKRFileItem* item);
    // Appends a line for a listed entry, named by it.
    void Add(TKRFileItem* item);
    void Clear();
    void Reserve(int lines) { FLines.reserve(std::size_t(std::max(lines, 0))); }
    // Removes the line of exactly name and takes back the size it added; an unknown name does
    // nothing.
    void Delete(QStringView name);
    // Removes the line of this entry (by its name when no line holds the entry itself).
    void Delete(const TKRFileItem* item);
    // Removes every line whose entry is no longer selected, in one pass, taking back their sizes.
    void RemoveUnselected();
    // The line of exactly name; -1 when none.
    int IndexOf(QStringView name) const;
    // Every line named by its entry takes the entry's name now, and no line keeps an entry:
    // the entries are about to go.  With `only`, just the lines of that entry.
    void KeepNames(const TKRFileItem* only = nullptr);
    // Whether every line still holds its entry (no entry went since the lines were added).
    bool AllHeld() const { return FUnheld == 0; }
    // The lines were taken from list just now: while its entries stay as they are, the lines'
    // entries are those very ones.  Any later change of the lines forgets it.
    void TakenFrom(const TKRFileList* list);
    // Whether every line holds an entry that list still lists, unchanged since TakenFrom.
    bool StillIn(const TKRFileList* list) const;

    // std::out_of_range outside 0..Count()-1.
    TKRFileItem* GetItems(int index) const;
    QString GetNames(int index) const;
    TKRFileItem* Items(int index) const { return GetItems(index); }
    QString Names(int index) const { return GetNames(index); }
    int GetCount() const { return int(FLines.size()); }
    int Count() const { return GetCount(); }
    QStringList NameList() const;
    // Lines whose entry is a folder.
    int FolderCount() const { return FFolders; }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { if (FUpdateCount > 0) --FUpdateCount; }
    bool GetIsUpdating() const { return FUpdateCount > 0; }
    quint64 TotalSize() const { return FTotalSize; }
    TKRCustomFileListView* View() const { return FView; }

private:
    struct TLine {
        QString Name; // empty: the entry's name
        TKRFileItem* Item;
        // What the line added to the total: a folder's size may be computed after it was
        // selected, and taking back its new size would wrap the total below zero.
        quint64 Size;
        bool Folder;
    };
    const TLine& Line(int index) const;
    static QString NameOf(const TLine& line);
    void Forget(const TLine& line);

    std::vector<TLine> FLines;
    quint64 FTotalSize = 0;
    int FFolders = 0;
    int FUnheld = 0; // lines without an entry
    const TKRFileList* FTakenFrom = nullptr;
    quint64 FTakenContent = 0;
    int FUpdateCount = 0;
    TKRCustomFileListView* FView;
};

// One line of a working file list: a full path or a bare name, optionally with its entry.
struct TKRWorkingFile {
    QString Name;
    TKRFileItem* Item = nullptr;
};

// The entries a command works on, filled by the panel; the rename commands keep the new names
// line for line beside them.
class TKRWorkingFileList {
public:
    std::vector<TKRWorkingFile> Files;
    QStringList NewNames;

    void Clear() { Files.clear(); NewNames.clear(); }
    void AddFile(const QString& name, TKRFileItem* item = nullptr) { Files.push_back({name, item}); }
    QStringList FileNames() const;
};
