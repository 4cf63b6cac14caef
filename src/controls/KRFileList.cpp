/*
 * Keeps the entries of a file list in order, along with their counts, their total size and the
 * record of the selected ones. Entries come in one at a time through Add or as a whole through
 * Adopt; both end in Changed, which sorts and renumbers unless an update is open. Content stamps
 * tell whether the name order found earlier still fits the entries: if so, a new order is built
 * from ranks, otherwise from freshly made sort keys. Before entries leave, the selection takes
 * over their names, and while a loan from LendItems runs they are parked instead of freed. Blocks
 * sorted apart can be joined piece by piece through TMergePlan.
 */
#include "controls/KRFileList.h"

#include "controls/KRFileListView.h"

#include "platform/BigBlocks.h"
#include "platform/NaturalCompare.h"
#include "platform/ThreadCrew.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace {

// The list and the selection both end here for a bad index, so callers see one kind of exception,
// std::out_of_range.
[[noreturn]] void ThrowIndexError(int index)
{
    throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

} // namespace

// --- TKRFileItem -------------------------------------------------------------------------------

TKRFileItem::TKRFileItem(TKRFileList* owner) : Owner(owner) {}

namespace {

// Under the address sanitizer the entries stay on the heap, where it sees their use after free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kItemSlab = false;
#else
constexpr bool kItemSlab = true;
#endif

// Made on first use. Its slots have one size, so only requests of exactly sizeof(TKRFileItem) may
// be served from it.
platform::TFixedSlab& itemSlab()
{
    static auto* slab = new platform::TFixedSlab(sizeof(TKRFileItem)); // outlives every thread
    return *slab;
}

} // namespace

// A derived class with more members asks for another size and gets its memory from the heap, as a
// slot would be too small.
void* TKRFileItem::operator new(std::size_t size)
{
    if (!kItemSlab || size != sizeof(TKRFileItem))
        return ::operator new(size);
    return itemSlab().Allocate();
}

// The test has to mirror the one in operator new: a block must go back to the place it came from,
// and the size is all that tells which.
void TKRFileItem::operator delete(void* p, std::size_t size) noexcept
{
    if (!kItemSlab || size != sizeof(TKRFileItem))
        ::operator delete(p);
    else
        itemSlab().Free(p);
}

// Counts whole slots in use; entries that came from the heap do not show up here.
std::size_t FileItemBytesInUse()
{
    return kItemSlab ? itemSlab().SlotsInUse() * itemSlab().SlotSize() : 0;
}

namespace {

// Orders that compare the files as the sort by name does (name, extension, exact name).
bool NameLike(TKRFileSortType type)
{
    // A type not listed here ends in the default branch of TKRSortKeys::Less, which compares the
    // name first and then the extension.
    return type != qfstNone && type != qfstType && type != qfstSize && type != qfstTime && type != qfstAttr
        && type != qfstColor;
}

} // namespace

// Folders and drives keep their whole name in Name, so an Ext left in them is ignored. For the
// other kinds Name "a" and Ext "txt" give "a.txt".
QString TKRFileItem::GetFileName() const
{
    if (Kind != fkFolder && Kind != fkDrive && !Ext.isEmpty()) {
        // One allocation: "Name + '.' + Ext" would make a temporary text first.
        QString name;
        name.reserve(Name.size() + 1 + Ext.size());
        name.append(Name).append(u'.').append(Ext);
        return name;
    }
    return Name;
}

// Gives the same answer as comparing with GetFileName, but builds no joined text, which counts
// when a whole list is searched.
bool TKRFileItem::FileNameEquals(QStringView name, Qt::CaseSensitivity cs) const
{
    if (Kind == fkFolder || Kind == fkDrive || Ext.isEmpty())
        return name.compare(Name, cs) == 0;
    const qsizetype n = Name.size();
    // The length is tested first, which keeps name[n] inside the text. With Name "a" and Ext "txt"
    // only a text of five units with a dot at position 1 goes on to the two comparisons.
    return name.size() == n + 1 + Ext.size() && name[n] == u'.' && name.left(n).compare(Name, cs) == 0
        && name.mid(n + 1).compare(Ext, cs) == 0;
}

// Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz", ".profile" gives an empty base and
// "profile". Both results are views into name and must not outlive its text.
void SplitFileName(QStringView name, QStringView& base, QStringView& ext)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the very end stays in the base: "abc." split into "abc" and an empty extension
    // would come back from GetFileName without its dot.
    if (dot < 0 || dot == name.size() - 1) {
        base = name;
        ext = QStringView();
        return;
    }
    base = name.left(dot);
    ext = name.mid(dot + 1);
}

// Kind has to be set before, since it decides whether the text is split. For a folder or drive Ext
// keeps its old value, which GetFileName does not use for these kinds.
void TKRFileItem::SetFileName(const QString& text)
{
    if (Kind == fkFolder || Kind == fkDrive) {
        Name = text;
        return;
    }
    QStringView base, ext;
    SplitFileName(text, base, ext);
    Name = base.toString();
    Ext = ext.toString();
}

// The list is made on first demand; a second call keeps the one there with its contents.
void TKRFileItem::CreateExtraInfo()
{
    if (!ExtraInfo)
        ExtraInfo = std::make_unique<QStringList>();
}

// Copies the values, Index among them, but leaves Owner, ExtraInfo and NameRank of this entry
// alone: the copy still belongs to its own list. Null and self-assignment do nothing.
void TKRFileItem::Assign(const TKRFileItem* src)
{
    if (!src || src == this)
        return;
    Name = src->Name;
    Ext = src->Ext;
    FileType = src->FileType;
    Description = src->Description;
    Location = src->Location;
    Selected = src->Selected;
    Size = src->Size;
    Time = src->Time;
    Attributes = src->Attributes;
    Color = src->Color;
    Kind = src->Kind;
    Index = src->Index;
    IconIndex = src->IconIndex;
    OverlayIndex = src->OverlayIndex;
    ThumbIndex = src->ThumbIndex;
    FolderFileCount = src->FolderFileCount;
    Ghosted = src->Ghosted;
    NameTruncated = src->NameTruncated;
    Clickable = src->Clickable;
    FolderSizeDone = src->FolderSizeDone;
    FolderSizePartial = src->FolderSizePartial;
    AttrText = src->AttrText;
    UseAttrText = src->UseAttrText;
}

// --- TKRFileList: contents ---------------------------------------------------------------------

TKRFileList::TKRFileList(TKRCustomFileListView* view) : FView(view) {}

// --- entries lent to a reading thread -----------------------------------------------------------

namespace {

// Lock guards both other members. Out is 0 or 1, because LendItems refuses a second loan, and Held
// owns the entries that left their lists during the loan.
struct TLendState {
    std::mutex Lock;
    int Out = 0;
    std::vector<std::unique_ptr<TKRFileItem>> Held;
};

TLendState& lendState()
{
    static TLendState* s = new TLendState; // outlives every list, also at exit
    return *s;
}

// Takes ownership and destroys the entries: up to 4095 of them on the calling thread, more on a
// pool thread, so that a large listing does not hold up the caller.
void freeOnWorker(std::vector<std::unique_ptr<TKRFileItem>> items)
{
    if (items.empty())
        return;
    if (items.size() < 4096) {
        items.clear(); // a small list costs less than the hand-over
        return;
    }
    // A vector of unique_ptr cannot be copied, and neither could a lambda that held it; behind the
    // shared pointer the lambda can be.
    auto held = std::make_shared<std::vector<std::unique_ptr<TKRFileItem>>>(std::move(items));
    QThreadPool::globalInstance()->start([held] {
        // Emptied by hand, because the memory has to be free before malloc_trim runs; left to the
        // lambda's end, the entries would go only after it.
        held->clear();
        // The entries were made on several reading threads, each with its own heap: what they
        // leave free is handed back to the system, not kept beside the next listing.
        ::malloc_trim(0);
    });
}

} // namespace

// Starts a loan: until the last copy of the returned pointer is gone, entries passed to
// FreeFileItemsLater stay in memory, so a thread may go on reading them through plain pointers.
// The result is empty when a loan is already running, and the caller then has no such hold.
std::shared_ptr<void> LendItems()
{
    TLendState& s = lendState();
    {
        std::lock_guard lock(s.Lock);
        if (s.Out > 0)
            return {};
        ++s.Out;
    }
    struct TLend {
        ~TLend()
        {
            TLendState& st = lendState();
            // The parked entries are swapped out under the lock and destroyed after it is
            // released; otherwise every thread asking ItemsLent would wait while thousands of
            // entries are freed.
            std::vector<std::unique_ptr<TKRFileItem>> go;
            {
                std::lock_guard lock(st.Lock);
                if (--st.Out == 0)
                    go.swap(st.Held);
            }
            freeOnWorker(std::move(go));
        }
    };
    return std::make_shared<TLend>();
}

// The answer is a snapshot. FreeFileItemsLater looks at Out again under the same lock, so when the
// loan ends between the two calls the entries are simply freed.
bool ItemsLent()
{
    TLendState& s = lendState();
    std::lock_guard lock(s.Lock);
    return s.Out > 0;
}

// Takes ownership in either case: during a loan the entries join those parked until its end,
// otherwise they go to freeOnWorker at once.
void FreeFileItemsLater(std::vector<std::unique_ptr<TKRFileItem>> items)
{
    if (items.empty())
        return;
    {
        TLendState& s = lendState();
        std::lock_guard lock(s.Lock);
        if (s.Out > 0) {
            // With nothing parked yet the whole vector changes hands in one step; only a later
            // batch is moved pointer by pointer.
            if (s.Held.empty())
                s.Held.swap(items);
            else
                std::move(items.begin(), items.end(), std::back_inserter(s.Held));
            return;
        }
    }
    freeOnWorker(std::move(items));
}

TKRFileList::~TKRFileList()
{
    // Moving FItems out leaves nothing for the member's own destructor. Without a loan that
    // destructor frees the entries in the ordinary way.
    if (ItemsLent())
        FreeFileItemsLater(std::move(FItems));
}

// The entry stays owned by the list; the pointer is good until the entry leaves it. An index
// outside 0..Count()-1 throws.
TKRFileItem* TKRFileList::GetItems(int index) const
{
    if (index < 0 || index >= Count())
        ThrowIndexError(index);
    return FItems[std::size_t(index)].get();
}

void TKRFileList::SetCapacity(int n)
{
    // A capacity below the number of entries is ignored, so the rule Count() <= FCapacity holds. A
    // smaller valid n lowers only the recorded number, as reserve never gives memory back.
    if (n == FCapacity || n < Count())
        return;
    FItems.reserve(std::size_t(n));
    FCapacity = n;
}

void TKRFileList::Grow()
{
    // Small steps first, then a quarter more each time: 0, 4, 8, 12, 28, 44, 60, 76, 95. A long
    // run of Adds thus moves the pointers only now and then.
    const int delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
    SetCapacity(FCapacity + delta);
}

// Takes ownership of item and returns it, or null for null. Unless an update is open the list is
// sorted before this returns, so the entry may no longer be the last one.
TKRFileItem* TKRFileList::Add(TKRFileItem* item)
{
    // Owned from the first line on, so an exception while the storage grows destroys the entry
    // instead of losing it.
    std::unique_ptr<TKRFileItem> owned(item);
    if (!owned)
        return nullptr;
    if (Count() == FCapacity)
        Grow();
    owned->Owner = this;
    // A place for the time being: Changed sorts and numbers the entries anew.
    owned->Index = Count();
    FContent = NewContentStamp();
    // Name ranks are given inside the file block alone. A drive or special entry belongs to
    // neither the folder nor the file block, so it does not count as a change to them.
    if (owned->Kind == fkFolder || owned->Kind == fkFile)
        Touched();
    FItems.push_back(std::move(owned));
    // The entry is reached through item, since owned is empty after the move. When the tally is
    // not valid there is nothing to keep up: tallyAll counts everything on the next question.
    if (FTallyValid)
        FTally.Add(*item);
    Changed();
    return item;
}

// The directory bit alone decides between folder and file. This form makes no drive or special
// entry, so marker bits in the caller's attributes are dropped.
TKRFileItem* TKRFileList::AddItem(const QString& name, const QString& ext, quint64 size, FILETIME64 time,
                                  DWORD attributes)
{
    attributes &= ~DWORD(KR_ATTR_ENTRY_MARKERS);
    return AddItem(name, ext, size, time, attributes, (attributes & FILE_ATTRIBUTE_DIRECTORY) ? fkFolder : fkFile);
}

TKRFileItem* TKRFileList::AddItem(const QString& name, const QString& ext, quint64 size, FILETIME64 time,
                                  DWORD attributes, int kind)
{
    auto* item = new TKRFileItem(this);
    item->Name = name;
    item->Ext = ext;
    item->Size = size;
    item->Time = time;
    // Keeps Kind and the marker bits in step: a drive carries the drive marker alone, a special
    // entry the special marker alone, and other kinds carry neither, whatever the caller passed.
    if (kind == fkDrive)
        attributes = (attributes & ~DWORD(KR_ATTR_SPECIAL_ENTRY)) | KR_ATTR_DRIVE_ENTRY;
    else if (kind == fkSpecial)
        attributes = (attributes & ~DWORD(KR_ATTR_DRIVE_ENTRY)) | KR_ATTR_SPECIAL_ENTRY;
    else
        attributes &= ~DWORD(KR_ATTR_ENTRY_MARKERS);
    item->Attributes = attributes;
    item->Kind = kind;
    return Add(item);
}

// Takes a name as the file system gives it: "photo.JPG" becomes Name "photo" and Ext "JPG".
TKRFileItem* TKRFileList::AddFile(const QString& fileName, DWORD attributes, quint64 size, FILETIME64 time)
{
    attributes &= ~DWORD(KR_ATTR_ENTRY_MARKERS);
    // A dot in a folder name starts no extension, so "src.old" stays whole. The size passed in is
    // replaced by 0, as a folder's size counts only once it is computed.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return AddItem(fileName, QString(), 0, time, attributes, fkFolder);
    QStringView base, ext;
    SplitFileName(fileName, base, ext);
    // A name without a usable dot keeps sharing the caller's string.
    if (ext.isEmpty())
        return AddItem(fileName, QString(), size, time, attributes, fkFile);
    return AddItem(base.toString(), SharedExt(ext), size, time, attributes, fkFile);
}

// Gives equal extensions one shared text out of the last few met, which saves an allocation a file
// and lets SortByRanks know them by address. The match is exact, so "JPG" and "jpg" stay two
// texts.
QString TKRFileList::SharedExt(QStringView ext)
{
    constexpr std::size_t kSlots = 16;
    for (const QString& known : FRecentExts)
        if (known == ext)
            return known;
    QString s = ext.toString();
    // The first 16 fill the table; after that the slots are replaced in turn, so the search above
    // stays short in a folder with many extensions.
    if (FRecentExts.size() < kSlots)
        FRecentExts.push_back(s);
    else
        FRecentExts[FNextExtSlot++ % kSlots] = s;
    return s;
}

void TKRFileList::BeginUpdate()
{
    // Calls may nest: the old count is tested, so only the outermost BeginUpdate tells the view.
    if (FUpdateCount++ == 0 && FView)
        FView->ListUpdateStarting();
}

// Each BeginUpdate needs its EndUpdate; the outermost one runs Changed, so a thousand Adds in
// between cost one sort. A call too many leaves the count at 0 and merely runs Changed once more.
void TKRFileList::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0)
        Changed();
}

// Has to run while the entries still exist, because KeepNames reads their names. Null stands for
// all entries of the list, a pointer for that one alone.
void TKRFileList::EntriesLeaving(const TKRFileItem* one)
{
    TKRSelectedFiles* set = FView ? FView->SelectedFiles() : nullptr;
    if (!set || set->Count() == 0)
        return;
    set->KeepNames(one);
}

void TKRFileList::Clear()
{
    EntriesLeaving();
    // A refill read against the old contents carries the old generation; with this step Adopt sees
    // that its positions no longer fit.
    ++FGeneration;
    if (ItemsLent())
        FreeFileItemsLater(std::move(FItems));
    // The swap with an empty vector also gives back the pointer storage, which clear() would keep;
    // FCapacity = 0 below relies on that.
    std::vector<std::unique_ptr<TKRFileItem>>().swap(FItems);
    FTally = {};
    FTallyValid = true;
    FCapacity = 0;
    Touched();
}

// Replaces the whole contents with items, which the caller may have sorted already by order, and
// returns the old entries, so the caller decides where they are destroyed. Null places in items
// are filled with entries of the present list as told by reused, which saves making unchanged
// files anew.
std::vector<std::unique_ptr<TKRFileItem>> TKRFileList::Adopt(std::vector<std::unique_ptr<TKRFileItem>> items,
                                                             const TKRSortOrder& order,
                                                             std::shared_ptr<const TKRListMeasures> measures,
                                                             const TKRReusedItems* reused,
                                                             const TKRListTally* tally)
{
    EntriesLeaving();
    // The positions in Moves count in the list as it was when they were noted. After any change
    // since then they could name other entries, so none is taken over.
    if (reused && reused->Generation == FGeneration) {
        for (const auto& [to, from] : reused->Moves) {
            // Skips a pair that points outside either list, a place already filled, and an entry
            // an earlier pair has moved away.
            if (from >= FItems.size() || to >= items.size() || items[to] || !FItems[from])
                continue;
            TKRFileItem& it = *FItems[from];
            // As a new entry comes: what the control or the pane added since is theirs to add again.
            it.Selected = false;
            it.Ghosted = false;
            it.NameTruncated = false;
            it.Clickable = true;
            it.IconIndex = it.OverlayIndex = it.ThumbIndex = -1;
            it.FolderFileCount = -1;
            it.FolderSizeDone = false;
            it.FolderSizePartial = false;
            // A folder's size is computed after listing; with FolderFileCount back at -1 the old
            // sum must not remain.
            if (it.Kind == fkFolder)
                it.Size = 0;
            it.Index = int(to);
            if (!it.Description.isEmpty())
                it.Description.clear();
            if (!it.Location.isEmpty())
                it.Location.clear();
            it.ExtraInfo.reset();
            items[to] = std::move(FItems[from]);
        }
    }
    // Places no entry came for (the list changed since the refill was read) are left out.
    if (reused)
        items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    // From here items holds the old entries, with null at the places whose entries were taken
    // over.
    FItems.swap(items);
    // A tally made with the refill cannot be relied on to cover entries taken over or places
    // dropped above, so in that case the next question counts anew.
    FTallyValid = tally && !reused;
    if (FTallyValid)
        FTally = *tally;
    FCapacity = int(FItems.capacity());
    FContent = NewContentStamp();
    FBlockContent = FContent;
    // The ready order counts only if it is still the order set in this list; if the user chose
    // another one meanwhile, Changed sorts.
    FPresorted = order == Order();
    // A block that arrives in name order can later be sorted by size or time from its positions
    // alone, see SortByRanks.
    if (FPresorted && NameLike(order.SortType))
        FInNameOrder = {FBlockContent, order.UseLogicalSort, order.SortDescend};
    // Adopted entries need no new numbers, so the mark starts behind the last one; Changed looks
    // only at what comes after it.
    FRenumberFrom = Count();
    FMeasures = std::move(measures);
    Changed();
    return items;
}

void TKRFileList::Delete(int index)
{
    if (index < 0 || index >= Count())
        ThrowIndexError(index);
    // Read now, because during a loan the entry is moved away before Kind is needed.
    const int kind = FItems[std::size_t(index)]->Kind;
    EntriesLeaving(FItems[std::size_t(index)].get());
    if (FTallyValid)
        FTally.Add(*FItems[std::size_t(index)], -1);
    if (ItemsLent()) {
        std::vector<std::unique_ptr<TKRFileItem>> one;
        one.push_back(std::move(FItems[std::size_t(index)]));
        FreeFileItemsLater(std::move(one));
    }
    FContent = NewContentStamp();
    if (kind == fkFolder || kind == fkFile)
        Touched();
    // Every entry behind the gap moves down by one: after deleting 3 out of 10, places 3 to 8 need
    // new numbers. The lower mark wins when several are deleted in one update.
    FRenumberFrom = std::min(FRenumberFrom, index);
    FItems.erase(FItems.begin() + index);
    Changed();
}

int TKRFileList::IndexOfName(QStringView name) const
{
    // Exact: names are bytes, and README and readme, or two names that only look alike, are
    // two files.
    for (int i = 0, n = Count(); i < n; ++i)
        if (FItems[std::size_t(i)]->FileNameEquals(name, Qt::CaseSensitive))
            return i;
    return -1;
}

// Compares addresses and never reads through item, so a pointer to an entry that is not in the
// list just gives -1.
int TKRFileList::IndexOf(const TKRFileItem* item) const
{
    for (int i = 0, n = Count(); i < n; ++i)
        if (FItems[std::size_t(i)].get() == item)
            return i;
    return -1;
}

// With sign -1 an entry is taken out again. The values must be those it was counted with, or the
// sums drift.
void TKRListTally::Add(const TKRFileItem& item, int sign)
{
    // The cast turns a negative kind into a huge number, so one comparison rules out both ends of
    // the range.
    if (unsigned(item.Kind) < Kinds.size())
        Kinds[std::size_t(item.Kind)] += sign;
    // Unsigned subtraction by wrapping: for a sum of 100 and a size of 30, adding 0 - 30 modulo
    // 2^64 gives 70.
    if (item.Kind == fkFile)
        FileBytes += sign > 0 ? item.Size : quint64(0) - item.Size;
}

void TKRListTally::Add(const TKRListTally& other)
{
    for (std::size_t k = 0; k < Kinds.size(); ++k)
        Kinds[k] += other.Kinds[k];
    FileBytes += other.FileBytes;
}

void TKRFileList::tallyAll() const
{
    // The folder-info bar, the layout and the keys ask often; a walk of a big list costs a
    // millisecond or more.
    if (FTallyValid)
        return;
    FTally = {};
    for (const auto& item : FItems)
        FTally.Add(*item);
    FTallyValid = true;
}

int TKRFileList::CountOfKind(int kind) const
{
    tallyAll();
    // A kind outside the array is not tallied by TKRListTally::Add and has to be counted by
    // walking the entries.
    if (unsigned(kind) < FTally.Kinds.size())
        return FTally.Kinds[std::size_t(kind)];
    int n = 0;
    for (const auto& item : FItems)
        n += item->Kind == kind;
    return n;
}

// Counts files only; a folder's size stays out even when it has been computed.
quint64 TKRFileList::GetTotalSize() const
{
    tallyAll();
    return FTally.FileBytes;
}

// --- TKRFileList: sorting ----------------------------------------------------------------------


void TKRFileList::SetUseLogicalSort(bool value)
{
    if (FUseLogicalSort == value)
        return;
    FUseLogicalSort = value;
    FPresorted = false;
    // Only outside an update is the order sure to be the sole change. Inside one, entries may be
    // added before EndUpdate, and these still need their colours.
    FOrderOnly = FUpdateCount == 0;
    Changed();
}

// Takes effect at once with a full Changed. When several settings change together, BeginUpdate and
// EndUpdate around them save sorts, at the price that all entries are coloured again.
void TKRFileList::SetSortType(TKRFileSortType value)
{
    if (FSortType == value)
        return;
    FSortType = value;
    FPresorted = false;
    FOrderOnly = FUpdateCount == 0;
    Changed();
}

void TKRFileList::SetFolderSortType(TKRFileSortType value)
{
    if (FFolderSortType == value)
        return;
    FFolderSortType = value;
    FPresorted = false;
    FOrderOnly = FUpdateCount == 0;
    Changed();
}

void TKRFileList::SetSortDescend(bool value)
{
    if (FSortDescend == value)
        return;
    FSortDescend = value;
    FPresorted = false;
    FOrderOnly = FUpdateCount == 0;
    Changed();
}

// Folders without an order of their own follow the files: files by size, folders by size. Type and
// colour are the exceptions, where folders go by name, as they carry no extension to sort on.
TKRFileSortType TKRSortOrder::EffectiveFolderSortType() const
{
    if (FolderSortType != qfstNone)
        return FolderSortType;
    switch (SortType) {
    case qfstType:
    case qfstColor:
        return qfstName;
    default:
        return SortType;
    }
}

// The one place that brings order, colours and Index up to date after a change. FGeneration rises
// even while an update is open, so a refill prepared earlier is recognised as out of date right
// away.
void TKRFileList::Changed()
{
    ++FGeneration;
    if (FUpdateCount != 0)
        return;
    // The flag serves one pass only; left set, it would keep the next added entries from being
    // coloured.
    const bool orderOnly = std::exchange(FOrderOnly, false);
    if (FPresorted) {
        // A refill sorted and coloured where it was made: only entries added or moved since
        // (drive entries) need their place and colour.
        FColorFrom = FRenumberFrom;
        if (OnBeforeSort && FColorFrom < Count())
            OnBeforeSort(this);
        for (int i = FRenumberFrom, n = Count(); i < n; ++i)
            FItems[std::size_t(i)]->Index = i;
    } else {
        // A new order alone keeps every colour: the handler is told to colour from the end.
        FColorFrom = orderOnly ? Count() : 0;
        // Runs before Sort, because an order by colour reads what belongs to the colour from the
        // entries.
        if (OnBeforeSort)
            OnBeforeSort(this);
        Sort();
        for (int i = 0, n = Count(); i < n; ++i) {
            // Entries lie scattered in memory after a sort; asking for the one 16 places ahead
            // lets it arrive before it is written.
            if (i + 16 < n)
                __builtin_prefetch(&FItems[std::size_t(i) + 16]->Index, 1);
            FItems[std::size_t(i)]->Index = i;
        }
    }
    FRenumberFrom = Count();
    if (OnChange)
        OnChange(this);
}

// Tries the cheap way over known name ranks first and builds sort keys only when that declines.
void TKRFileList::Sort()
{
    const TKRSortOrder order = Order();
    if (!SortByRanks(order))
        SortFileItems(FItems, order);
    // Remembers that the files now stand in name order, in which direction and for which contents;
    // the next change of order can then read ranks off the positions. After any other order the
    // positions say nothing about names.
    if (NameLike(order.SortType))
        FInNameOrder = {FBlockContent, order.UseLogicalSort, order.SortDescend};
    else
        FInNameOrder = {};
}

namespace {

quint64 SortNumber(const TKRFileItem& item, TKRFileSortType type)
{
    switch (type) {
    case qfstSize:
        // A folder's size counts once it has been computed; until then folders go by name.
        return item.Kind == fkFolder && item.FolderFileCount == -1 ? 0 : item.Size;
    // Flipping the top bit turns -1 into 0x7FFFFFFFFFFFFFFF and 0 into 0x8000000000000000, so the
    // earlier time stays the smaller number.
    case qfstTime:
        // Signed ticks in unsigned order.
        return quint64(item.Time) ^ (quint64(1) << 63);
    case qfstAttr:
        return item.Attributes;
    case qfstColor:
        return item.ColorKey;
    default:
        return 0;
    }
}

// A difference would wrap for unsigned values, so the two comparisons give -1, 0 or 1.
inline int CompareNumbers(quint64 a, quint64 b) { return (a > b) - (a < b); }

} // namespace

// Sorts one block, either folders or files. The order of calls is Reserve, Add for each entry,
// then Sort once, after which the records stand in order. Entries are held by plain pointer and
// stay owned by the caller.
TKRSortKeys::TKRSortKeys(const TKRSortOrder& order, bool folders)
    : FOrder(order), FFolders(folders)
{
    // The buffers of file keys are kept for the next sort of as many files; a folder block is
    // small, and its buffers would only grow into files' ones and stay.
    if (!folders) {
        FKeys = platform::TSpareBuffers<decltype(FKeys)>::Shared().Take();
        FRecs = platform::TSpareBuffers<decltype(FRecs)>::Shared().Take();
    }
}

TKRSortKeys::~TKRSortKeys()
{
    if (FFolders)
        return;
    platform::TSpareBuffers<decltype(FKeys)>::Shared().Give(std::move(FKeys));
    platform::TSpareBuffers<decltype(FRecs)>::Shared().Give(std::move(FRecs));
}

void TKRSortKeys::Reserve(std::size_t entries, std::size_t chars)
{
    FRecs.reserve(entries);
    // An estimate with a quarter to spare, 1266 units for 1000 characters. Too low a guess costs
    // only a move of the buffer, since the records hold offsets while it grows.
    FKeys.reserve(chars + chars / 4 + 16);
}

void TKRSortKeys::Add(TKRFileItem* item, quint32 tag)
{
    FType = FFolders ? FOrder.EffectiveFolderSortType() : FOrder.SortType;
    TRec r;
    r.Item = item;
    r.Tag = tag;
    r.Number = SortNumber(*item, FType);
    r.Kind = item->Kind;
    // Offsets until Sort: the key buffer may move while it grows.
    const std::size_t nameOff = FKeys.size();
    if (FOrder.UseLogicalSort)
        AppendNaturalSortKey(item->Name, FKeys);
    else
        AppendCaseInsensitiveSortKey(item->Name, FKeys);
    r.NameLen = quint32(FKeys.size() - nameOff);
    const std::size_t extOff = FKeys.size();
    // Folders have no extension to compare, so their key stays empty and takes no room.
    if (!FFolders)
        AppendCaseInsensitiveSortKey(item->Ext, FKeys);
    r.ExtLen = quint32(FKeys.size() - extOff);
    // The pointer field carries an offset into FKeys for now; it must not be followed until Sort
    // has added the buffer's address.
    r.Name = reinterpret_cast<const char16_t*>(nameOff);
    r.Ext = reinterpret_cast<const char16_t*>(extOff);
    r.Word = 0;
    // FCommon is the number of leading units that all name keys share. Each new key is compared
    // with the first one, which starts at offset 0, and the number can only fall: "abcd" then
    // "abxy" gives 2.
    if (FRecs.empty()) {
        FCommon = r.NameLen;
    } else {
        const char16_t* keys = FKeys.data();
        std::size_t i = 0;
        for (const std::size_t n = std::min<std::size_t>(FCommon, r.NameLen); i < n && keys[i] == keys[nameOff + i];)
            ++i;
        FCommon = i;
    }
    FRecs.push_back(r);
    FPointed = false;
}

// The full comparison, without the packed words. It is a strict order in both directions, as
// std::sort requires.
bool TKRSortKeys::Less(const TRec& a, const TRec& b) const
{
    auto byName = [](const TRec& x, const TRec& y) { return CompareSortKeys(x.Name, x.NameLen, y.Name, y.NameLen); };
    auto byExt = [](const TRec& x, const TRec& y) { return CompareSortKeys(x.Ext, x.ExtLen, y.Ext, y.ExtLen); };
    // Entries that are equal in every sort key still get a fixed order (the exact names), so a
    // refill of the same folder always shows the same order.
    auto exact = [](const TRec& x, const TRec& y) {
        int r = QStringView(x.Item->Name).compare(QStringView(y.Item->Name));
        return r ? r : QStringView(x.Item->Ext).compare(QStringView(y.Item->Ext));
    };
    const TKRFileSortType type = FType;
    int r = 0;
    if (FFolders) {
        if (type == qfstTime || type == qfstAttr || type == qfstSize)
            r = CompareNumbers(a.Number, b.Number);
        if (!r) r = byName(a, b);
        if (!r) r = exact(a, b);
        // The direction turns the sign test, not the result: two equal records give false either
        // way, where a negated "less" would claim each goes before the other.
        return FOrder.SortDescend ? r > 0 : r < 0;
    }
    // Kind first, whatever the direction: a stray drive entry stays after the files.
    if (a.Kind != b.Kind)
        return a.Kind < b.Kind;
    switch (type) {
    case qfstType:
        r = byExt(a, b);
        if (!r) r = byName(a, b);
        break;
    case qfstSize:
    case qfstTime:
    case qfstAttr:
        r = CompareNumbers(a.Number, b.Number);
        if (!r) r = byName(a, b);
        if (!r) r = byExt(a, b);
        break;
    // Files of one colour are grouped by extension before their names are compared.
    case qfstColor:
        r = CompareNumbers(a.Number, b.Number);
        if (!r) r = byExt(a, b);
        if (!r) r = byName(a, b);
        break;
    default:
        r = byName(a, b);
        if (!r) r = byExt(a, b);
        break;
    }
    if (!r) r = exact(a, b);
    return FOrder.SortDescend ? r > 0 : r < 0;
}

void TKRSortKeys::Sort()
{
    // Offsets become addresses once, when the buffer has its final size. Adding the base a second
    // time would ruin them, which FPointed prevents.
    if (!FPointed) {
        const char16_t* base = FKeys.data();
        for (TRec& r : FRecs) {
            r.Name = base + reinterpret_cast<std::uintptr_t>(r.Name);
            r.Ext = base + reinterpret_cast<std::uintptr_t>(r.Ext);
        }
        FPointed = true;
    }
    if (!FFolders && FType == qfstNone) {
        // Files stay in the order added; only a stray entry of another kind moves.
        std::stable_sort(FRecs.begin(), FRecs.end(), [](const TRec& a, const TRec& b) { return a.Kind < b.Kind; });
        return;
    }
    // This value means that the records carry no packed words; TMergePlan reads it to choose the
    // comparison.
    FWordAt = std::size_t(-1);
    const bool byNameFirst = FFolders ? FType != qfstTime && FType != qfstAttr && FType != qfstSize
                                      : FType != qfstType && FType != qfstSize && FType != qfstTime && FType != qfstAttr
                                            && FType != qfstColor;
    if (!byNameFirst) {
        std::sort(FRecs.begin(), FRecs.end(), [this](const TRec& a, const TRec& b) { return Less(a, b); });
        return;
    }
    // Names of one folder often share a long beginning ("IMG_2024..."): the four units after
    // it, packed into a word, order most pairs with one comparison.  Keys shorter than that
    // are padded with zeros, which no unit is below, so a key that ends first still goes
    // first; equal words compare in full.
    for (TRec& r : FRecs) {
        // Four 16-bit units, the first one highest: with FCommon 4 and "12" left of the key, the
        // word is 0x0031003200000000.
        quint64 w = 0;
        for (std::size_t i = FCommon; i < FCommon + 4; ++i)
            w = (w << 16) | (i < r.NameLen ? quint64(r.Name[i]) : 0);
        r.Word = w;
    }
    FWordAt = FCommon;
    std::sort(FRecs.begin(), FRecs.end(), [this](const TRec& a, const TRec& b) { return Ahead(a, b); });
}

// One piece for each 2048 entries, at least one and at most one a thread: 10000 entries on 8
// threads give 4 pieces, 1000 entries give 1.
std::size_t TKRSortKeys::MergePieces(std::size_t entries, int threads)
{
    constexpr std::size_t kPerPiece = 2048;
    return std::clamp<std::size_t>(entries / kPerPiece, 1, std::size_t(std::max(1, threads)));
}

// Prepares joining blocks that have each been through Sort with the same order. The plan keeps
// plain pointers, so the blocks must outlive it and stay unchanged.
TKRSortKeys::TMergePlan::TMergePlan(std::vector<TKRSortKeys*> parts, std::size_t pieces)
{
    // Null and empty blocks go first, since the code below reads the first record of each block.
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const TKRSortKeys* p) { return !p || p->FRecs.empty(); }),
                parts.end());
    FParts = std::move(parts);
    for (const TKRSortKeys* p : FParts)
        FTotal += p->FRecs.size();
    if (FParts.empty())
        return;
    FPieces = std::max<std::size_t>(1, pieces);
    const TKRSortKeys* order = FParts.front();
    // Files in the order added are compared by kind alone; equal records then follow block order,
    // which keeps the order of adding.
    const bool keep = !order->FFolders && order->FType == qfstNone;
    // Words compare across blocks whose keys begin alike up to where the words start.
    const std::size_t wordAt = order->FWordAt;
    // A word holds the units after its block's common beginning. With beginnings "abc" and "abd"
    // the words leave out the very unit that differs, so the plan then falls back to the full
    // comparison.
    FWords = std::all_of(FParts.begin(), FParts.end(), [order, wordAt](const TKRSortKeys* p) {
        return p->FWordAt == wordAt
               && (wordAt == std::size_t(-1)
                   || std::equal(p->FRecs[0].Name, p->FRecs[0].Name + wordAt, order->FRecs[0].Name));
    });
    auto less = [order, keep, words = FWords](const TRec& a, const TRec& b) {
        return keep ? a.Kind < b.Kind : words ? order->Ahead(a, b) : order->Less(a, b);
    };

    // The merged order is cut at a few records taken from the blocks (splitters); the pieces
    // between two splitters are merged apart.  Every record equal to a splitter falls into the
    // piece after it in every block, so the result is the one merge of the whole blocks in
    // block order would give.
    std::vector<TRec> splitters;
    // Each block gives 15 records at even distances, for 160 records those at 10, 20 and so on to
    // 150. With two blocks and four pieces, samples 7, 15 and 22 of the sorted 30 become the
    // splitters.
    if (FPieces > 1) {
        std::vector<TRec> sample;
        for (const TKRSortKeys* p : FParts)
            for (std::size_t k = 1; k < 16; ++k)
                sample.push_back(p->FRecs[p->FRecs.size() * k / 16]);
        std::sort(sample.begin(), sample.end(), less);
        for (std::size_t k = 1; k < FPieces; ++k)
            splitters.push_back(sample[sample.size() * k / FPieces]);
    }
    FCuts.resize(FParts.size());
    // Each row runs from 0 over one cut a splitter to the block's size, so piece k of a block lies
    // between cuts k and k + 1. Splitters ascend, which lets each search begin at the last cut; a
    // piece may be empty.
    for (std::size_t b = 0; b < FParts.size(); ++b) {
        const auto& recs = FParts[b]->FRecs;
        FCuts[b].push_back(0);
        for (const TRec& s : splitters)
            FCuts[b].push_back(std::size_t(std::lower_bound(recs.begin() + std::ptrdiff_t(FCuts[b].back()), recs.end(), s, less)
                                           - recs.begin()));
        FCuts[b].push_back(recs.size());
    }
}

// Sums the piece's share of every block; a k past the last piece gives 0.
std::size_t TKRSortKeys::TMergePlan::PieceSize(std::size_t k) const
{
    std::size_t n = 0;
    for (const auto& cuts : FCuts)
        n += k + 1 < cuts.size() ? cuts[k + 1] - cuts[k] : 0;
    return n;
}

// Calls put with the final place, the entry and its tag, in ascending order of places. Different
// pieces fill separate ranges of places and change nothing in the plan, so they can run side by
// side as far as put allows it.
void TKRSortKeys::TMergePlan::MergePiece(std::size_t k, const std::function<void(std::size_t, TKRFileItem*, quint32)>& put) const
{
    if (k >= FPieces)
        return;
    const TKRSortKeys* order = FParts.front();
    const bool keep = !order->FFolders && order->FType == qfstNone;
    auto less = [order, keep, words = FWords](const TRec& a, const TRec& b) {
        return keep ? a.Kind < b.Kind : words ? order->Ahead(a, b) : order->Less(a, b);
    };
    // A tournament over the blocks' heads (log2(blocks) comparisons an entry, nothing copied
    // on the way).  Equal records come in block order.
    const int blocks = int(FParts.size());
    // The tree needs a power of two; leaves without a block have equal null pointers for head and
    // end and count as used up.
    int leaves = 1;
    while (leaves < blocks)
        leaves <<= 1;
    // Everything before piece k comes first: with cuts of 100 and 40 in two blocks, its first
    // entry goes to place 140.
    std::size_t at = 0;
    for (std::size_t b = 0; b < FParts.size(); ++b)
        at += FCuts[b][k];
    std::vector<const TRec*> head(std::size_t(leaves), nullptr), end(std::size_t(leaves), nullptr);
    for (int b = 0; b < blocks; ++b) {
        const TRec* recs = FParts[std::size_t(b)]->FRecs.data();
        head[std::size_t(b)] = recs + FCuts[std::size_t(b)][k];
        end[std::size_t(b)] = recs + FCuts[std::size_t(b)][k + 1];
    }
    // Whether block i's head goes before block j's.
    auto first = [&](int i, int j) {
        const TRec* a = head[std::size_t(i)];
        const TRec* b = head[std::size_t(j)];
        if (a == end[std::size_t(i)])
            return false;
        if (b == end[std::size_t(j)])
            return true;
        // On a tie the lower block wins, whichever side it is asked from. This keeps equal records
        // in block order.
        return i < j ? !less(*b, *a) : less(*a, *b);
    };
    // Node 1 is the root, node n has the children 2n and 2n + 1, and leaf i sits at leaves + i.
    // Each inner node keeps the block that lost there, while the winner moves up.
    std::vector<int> loser(std::size_t(leaves), 0);
    auto play = [&](auto&& self, int node) -> int {
        if (node >= leaves)
            return node - leaves;
        const int a = self(self, 2 * node), b = self(self, 2 * node + 1);
        if (first(a, b)) {
            loser[std::size_t(node)] = b;
            return a;
        }
        loser[std::size_t(node)] = a;
        return b;
    };
    int winner = play(play, 1);
    // A used-up block loses to every other, so once the overall winner is used up, all of them
    // are.
    while (head[std::size_t(winner)] != end[std::size_t(winner)]) {
        const TRec& r = *head[std::size_t(winner)]++;
        put(at++, r.Item, r.Tag);
        // Only the matches on the path of the block just advanced can change. With 4 leaves and
        // winner 2 these are node 3 and then node 1.
        for (int node = (winner + leaves) >> 1; node >= 1; node >>= 1)
            if (first(loser[std::size_t(node)], winner))
                std::swap(loser[std::size_t(node)], winner);
    }
}

namespace {

// Sorts the places lo to hi - 1 in place; the entries themselves do not move, only their pointers.
void SortRange(std::vector<std::unique_ptr<TKRFileItem>>& items, int lo, int hi, bool folders, const TKRSortOrder& order)
{
    if (hi - lo < 2)
        return;
    TKRSortKeys keys(order, folders);
    std::size_t chars = 0;
    for (int i = lo; i < hi; ++i)
        chars += std::size_t(items[std::size_t(i)]->Name.size() + items[std::size_t(i)]->Ext.size());
    keys.Reserve(std::size_t(hi - lo), chars);
    for (int i = lo; i < hi; ++i) {
        // Two distances because the name's address lies inside the entry: the entry is fetched
        // first, and its text 8 steps later.
        if (i + 16 < hi)
            __builtin_prefetch(items[std::size_t(i) + 16].get());
        if (i + 8 < hi)
            __builtin_prefetch(items[std::size_t(i) + 8]->Name.constData());
        keys.Add(items[std::size_t(i)].get());
    }
    keys.Sort();
    // All places let go of their entries before any is filled. Otherwise reset would destroy an
    // entry that still has to go to another place.
    for (int i = lo; i < hi; ++i)
        (void)items[std::size_t(i)].release();
    for (std::size_t k = 0; k < keys.Count(); ++k)
        items[std::size_t(lo) + k].reset(keys.Item(k));
}

} // namespace

namespace {

// A file in a sort by name ranks: kind first whatever the direction (a stray entry of another
// kind stays after the files), then the order's own key, then the place in name order, which
// stands for the name, the extension and the exact name that break every tie.
struct TRankRec {
    quint64 Key;
    // In an order by colour the upper 32 bits hold the place of the extension and the lower 32 the
    // place in name order; in other orders it is the name place alone.
    quint64 Rank;
    TKRFileItem* Item;
    int Kind;
};

} // namespace

// Sorts by a total order (no two records equal): a big block in quarters on threads of its
// own, merged after; the result is the one a single sort gives.
template <class Less>
void SortRecsApart(std::vector<TRankRec>& recs, const Less& less)
{
    const std::size_t n = recs.size();
    // For a small block, or with fewer than four processors, starting threads and merging would
    // cost more than it gains.
    if (n < 32768 || std::thread::hardware_concurrency() < 4) {
        std::sort(recs.begin(), recs.end(), less);
        return;
    }
    const std::size_t cut[5] = {0, n / 4, n / 2, n * 3 / 4, n};
    auto part = [&](int k) { std::sort(recs.begin() + std::ptrdiff_t(cut[k]), recs.begin() + std::ptrdiff_t(cut[k + 1]), less); };
    {
        // The quarters have to be finished before the merges below read them, hence the block of
        // its own around the jobs.
        platform::TSideJob one([&] { part(1); }), two([&] { part(2); }), three([&] { part(3); });
        part(0);
    }
    using TRecs = std::vector<TRankRec>;
    TRecs halves = platform::TSpareBuffers<TRecs>::Shared().Take();
    halves.resize(n);
    auto at = [](auto& v, std::size_t i) { return v.begin() + std::ptrdiff_t(i); };
    {
        platform::TSideJob second([&] { std::merge(at(recs, cut[2]), at(recs, cut[3]), at(recs, cut[3]), at(recs, cut[4]), at(halves, cut[2]), less); });
        std::merge(at(recs, cut[0]), at(recs, cut[1]), at(recs, cut[1]), at(recs, cut[2]), at(halves, cut[0]), less);
    }
    // The last merge writes back into recs, so the result stands in the caller's buffer whichever
    // way was taken.
    std::merge(at(halves, cut[0]), at(halves, cut[2]), at(halves, cut[2]), at(halves, cut[4]), recs.begin(), less);
    platform::TSpareBuffers<TRecs>::Shared().Give(std::move(halves));
}

// Sorts without comparing file names and returns false, with nothing changed, when no name order
// is known for these contents and this kind of name comparison. Relies on the folders standing
// first and the files right after them.
bool TKRFileList::SortByRanks(const TKRSortOrder& order)
{
    if (order.SortType == qfstNone || FItems.size() < 2)
        return false;
    const bool ranked = FRanked.Held(FBlockContent, order.UseLogicalSort);
    if (!ranked && !FInNameOrder.Held(FBlockContent, order.UseLogicalSort))
        return false;
    const int folders = CountOfKind(fkFolder), files = CountOfKind(fkFile);
    if (folders > 1) {
        // A leading ".." stays on top in both directions.
        const int first = FItems[0]->Name == u".." ? 1 : 0;
        // Folders are sorted in the ordinary way with keys, as ranks are kept for files only.
        SortRange(FItems, first, folders, true, order);
    }
    const int lo = folders, hi = folders + files;
    if (files < 2)
        return true;

    using TRecs = std::vector<TRankRec>;
    TRecs recs = platform::TSpareBuffers<TRecs>::Shared().Take();
    recs.resize(std::size_t(hi - lo));
    const TKRFileSortType type = order.SortType;
    const bool byExt = type == qfstType || type == qfstColor;
    // Extensions are shared strings: the last few met, by their text's address, spare a lookup.
    std::vector<QString> exts;
    std::vector<std::pair<const QChar*, quint32>> recent;
    // Numbers the extensions in the order met: txt, jpg, txt gives 0, 1, 0. The numbers say
    // nothing of the alphabet yet; they are turned into places below.
    auto extId = [&](const QString& ext) -> quint32 {
        for (const auto& [at, id] : recent)
            if (at == ext.constData() && exts[id].size() == ext.size())
                return id;
        quint32 id = 0;
        while (id < exts.size() && exts[id] != ext)
            ++id;
        if (id == exts.size())
            exts.push_back(ext);
        if (recent.size() < 16)
            recent.emplace_back(ext.constData(), id);
        else
            recent[id % 16] = {ext.constData(), id};
        return id;
    };
    for (int i = lo; i < hi; ++i) {
        if (i + 16 < hi) {
            const TKRFileItem* at = FItems[std::size_t(i) + 16].get();
            __builtin_prefetch(&at->Ext);
            __builtin_prefetch(&at->Kind, 1);
            __builtin_prefetch(&at->Color);
        }
        TKRFileItem* it = FItems[std::size_t(i)].get();
        // Ranks always count in ascending name order. Five files standing in descending order get
        // 4, 3, 2, 1, 0, so the ranks serve any later direction.
        if (!ranked)
            it->NameRank = quint32(FInNameOrder.Descend ? hi - 1 - i : i - lo);
        TRankRec& r = recs[std::size_t(i - lo)];
        r.Item = it;
        r.Kind = it->Kind;
        r.Rank = it->NameRank;
        r.Key = byExt ? extId(it->Ext) : SortNumber(*it, type);
        // For colour, Key held the extension's number only until here; it moves into the upper
        // half of Rank, below the colour and above the name.
        if (type == qfstColor)
            r.Rank |= quint64(r.Key) << 32; // the extension's id until its place is known
        if (type == qfstColor)
            r.Key = it->ColorKey;
    }
    // From now on NameRank is stored in the entries themselves, so later changes of order need no
    // list that still stands in name order.
    FRanked = {FBlockContent, order.UseLogicalSort, false};
    if (byExt && exts.size() > 1) {
        // Extensions in their order (letter case ignored; alike ones share a place).
        std::vector<std::vector<char16_t>> keys(exts.size());
        for (std::size_t k = 0; k < exts.size(); ++k)
            AppendCaseInsensitiveSortKey(exts[k], keys[k]);
        std::vector<quint32> byKey(exts.size());
        for (quint32 k = 0; k < byKey.size(); ++k)
            byKey[k] = k;
        auto cmp = [&](quint32 a, quint32 b) {
            return CompareSortKeys(keys[a].data(), keys[a].size(), keys[b].data(), keys[b].size());
        };
        std::sort(byKey.begin(), byKey.end(), [&](quint32 a, quint32 b) { return cmp(a, b) < 0; });
        std::vector<quint64> place(exts.size());
        // Extensions that differ only in letter case take the place of the first of them: jpg,
        // JPG, txt get 0, 0, 2. Their files are then ordered by name together.
        for (std::size_t k = 0; k < byKey.size(); ++k)
            place[byKey[k]] = k > 0 && cmp(byKey[k - 1], byKey[k]) == 0 ? place[byKey[k - 1]] : k;
        for (TRankRec& r : recs) {
            if (type == qfstColor)
                r.Rank = (place[r.Rank >> 32] << 32) | (r.Rank & 0xFFFFFFFFu);
            else
                r.Key = place[r.Key];
        }
    } else if (byExt) {
        for (TRankRec& r : recs) {
            if (type == qfstColor)
                r.Rank &= 0xFFFFFFFFu;
            else
                r.Key = 0;
        }
    }
    if (NameLike(type))
        for (TRankRec& r : recs)
            r.Key = 0;
    const bool down = order.SortDescend;
    // When all records are of one kind, the kind can be left out of the comparison.
    const bool oneKind = std::all_of(recs.begin(), recs.end(), [&](const TRankRec& r) { return r.Kind == recs[0].Kind; });
    // Key and rank compared as one number, without a branch to mispredict.
    auto wide = [](const TRankRec& r) { return (static_cast<unsigned __int128>(r.Key) << 64) | r.Rank; };
    if (oneKind) {
        // Ranks within the block are all different, so no two records are equal, and a sort in
        // quarters gives the same result as a single one. Descending turns the ties as well, as
        // Less does.
        auto less = [&](const TRankRec& a, const TRankRec& b) { return down ? wide(b) < wide(a) : wide(a) < wide(b); };
        SortRecsApart(recs, less);
    } else
        std::sort(recs.begin(), recs.end(), [&](const TRankRec& a, const TRankRec& b) {
            if (a.Kind != b.Kind)
                return a.Kind < b.Kind;
            return down ? wide(b) < wide(a) : wide(a) < wide(b);
        });
    for (int i = lo; i < hi; ++i)
        (void)FItems[std::size_t(i)].release();
    for (std::size_t k = 0; k < recs.size(); ++k)
        FItems[std::size_t(lo) + k].reset(recs[k].Item);
    platform::TSpareBuffers<TRecs>::Shared().Give(std::move(recs));
    return true;
}

// Expects the folders at the front and the files behind them, and sorts each group within its own
// range; entries of other kinds after these stay put. With "..", two more folders and five files,
// places 1 to 2 and 3 to 7 are sorted.
void SortFileItems(std::vector<std::unique_ptr<TKRFileItem>>& items, const TKRSortOrder& order)
{
    const int count = int(items.size());
    if (count < 2 || (order.FolderSortType == qfstNone && order.SortType == qfstNone))
        return;
    int folders = 0, files = 0;
    for (const auto& item : items) {
        folders += item->Kind == fkFolder;
        files += item->Kind == fkFile;
    }
    if (folders > 1) {
        // A leading ".." stays on top in both directions.
        const int first = items[0]->Name == u".." ? 1 : 0;
        SortRange(items, first, folders, true, order);
    }
    if (files > 1)
        SortRange(items, folders, folders + files, false, order);
}

// --- TKRSelectedFiles --------------------------------------------------------------------------

void TKRSelectedFiles::Add(const QString& name, TKRFileItem* item)
{
    // A line added by hand means that the selection is no longer known to match the list it was
    // taken from.
    FTakenFrom = nullptr;
    // Size and folder mark are copied into the line, so the totals stay right after the entry
    // changes or leaves. A name without an entry counts with size 0 and as unheld.
    const quint64 size = item ? item->Size : 0;
    const bool folder = item && item->Kind == fkFolder;
    FLines.push_back({name, item, size, folder});
    FTotalSize += size;
    FFolders += folder;
    FUnheld += !item;
}

void TKRSelectedFiles::Add(TKRFileItem* item)
{
    FTakenFrom = nullptr;
    if (!item)
        return;
    const bool folder = item->Kind == fkFolder;
    // The empty name means "ask the entry", which saves building a text for each file when
    // thousands are selected.
    FLines.push_back({QString(), item, item->Size, folder});
    FTotalSize += item->Size;
    FFolders += folder;
}

// One counter for all lists, so a stamp never fits the contents of another list. Only uniqueness
// matters, hence the relaxed order; 0 is never given out and stands for no list.
quint64 TKRFileList::NewContentStamp()
{
    static std::atomic<quint64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// To be called after the lines are filled, since each Add clears the mark again.
void TKRSelectedFiles::TakenFrom(const TKRFileList* list)
{
    FTakenFrom = list;
    FTakenContent = list ? list->ContentGeneration() : 0;
}

// True only while the list has neither gained nor lost entries since TakenFrom and every line
// still holds its entry. Sorting gives no new stamp and so does not end it.
bool TKRSelectedFiles::StillIn(const TKRFileList* list) const
{
    return list && FTakenFrom == list && FTakenContent == list->ContentGeneration() && FUnheld == 0;
}

void TKRSelectedFiles::Clear()
{
    FTakenFrom = nullptr;
    FLines.clear();
    FTotalSize = 0;
    FFolders = 0;
    FUnheld = 0;
}

QString TKRSelectedFiles::NameOf(const TLine& line)
{
    return line.Name.isEmpty() && line.Item ? line.Item->GetFileName() : line.Name;
}

// Takes a line's share out of the totals and must come before the line is erased. It uses the
// values noted on adding, not the entry's present size, so the sum returns to exactly what it was.
void TKRSelectedFiles::Forget(const TLine& line)
{
    FTakenFrom = nullptr;
    FTotalSize -= line.Size;
    FFolders -= line.Folder;
    FUnheld -= !line.Item;
}

int TKRSelectedFiles::IndexOf(QStringView name) const
{
    for (int i = 0, n = GetCount(); i < n; ++i) {
        const TLine& line = FLines[std::size_t(i)];
        // A line without a text of its own is compared through its entry, which spares joining
        // name and extension for each line.
        if (line.Name.isEmpty() && line.Item ? line.Item->FileNameEquals(name) : line.Name == name)
            return i;
    }
    return -1;
}

void TKRSelectedFiles::Delete(QStringView name)
{
    const int i = IndexOf(name);
    if (i < 0)
        return;
    Forget(FLines[std::size_t(i)]);
    FLines.erase(FLines.begin() + i);
}

void TKRSelectedFiles::Delete(const TKRFileItem* item)
{
    if (!item)
        return;
    // From the end: the entry unmarked is most often the one marked last.
    for (std::size_t i = FLines.size(); i-- > 0;)
        if (FLines[i].Item == item) {
            Forget(FLines[i]);
            FLines.erase(FLines.begin() + std::ptrdiff_t(i));
            return;
        }
    // The entry may be present by name only, after KeepNames or when it was added as a text, so
    // the name is tried last.
    Delete(QStringView(item->GetFileName()));
}

void TKRSelectedFiles::RemoveUnselected()
{
    FTakenFrom = nullptr;
    // Lines without an entry have no mark to ask and stay. Each line is judged once and before
    // another is moved over it, so Forget reads its own values.
    const auto gone = std::remove_if(FLines.begin(), FLines.end(), [this](const TLine& line) {
        if (!line.Item || line.Item->Selected)
            return false;
        Forget(line);
        return true;
    });
    FLines.erase(gone, FLines.end());
}

// Makes lines independent of entries about to go: the name is stored as text and the pointer
// dropped. Size and folder mark stay, so the totals do not change. Null for only means every line.
void TKRSelectedFiles::KeepNames(const TKRFileItem* only)
{
    FTakenFrom = nullptr;
    for (TLine& line : FLines) {
        if (!line.Item || (only && line.Item != only))
            continue;
        if (line.Name.isEmpty())
            line.Name = line.Item->GetFileName();
        line.Item = nullptr;
        ++FUnheld;
    }
}

const TKRSelectedFiles::TLine& TKRSelectedFiles::Line(int index) const
{
    if (index < 0 || index >= GetCount())
        ThrowIndexError(index);
    return FLines[std::size_t(index)];
}

// Null for a line known by name alone; GetNames still answers for such a line.
TKRFileItem* TKRSelectedFiles::GetItems(int index) const { return Line(index).Item; }

QString TKRSelectedFiles::GetNames(int index) const { return NameOf(Line(index)); }

QStringList TKRSelectedFiles::NameList() const
{
    // The result holds texts only, so it stays usable after the entries are gone.
    QStringList names;
    names.reserve(GetCount());
    for (const TLine& line : FLines)
        names.append(NameOf(line));
    return names;
}

// --- TKRWorkingFileList ------------------------------------------------------------------------

QStringList TKRWorkingFileList::FileNames() const
{
    QStringList names;
    names.reserve(qsizetype(Files.size()));
    for (const TKRWorkingFile& f : Files)
        names.append(f.Name);
    return names;
}
