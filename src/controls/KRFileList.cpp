#include "controls/KRFileList.h"

#include "platform/NaturalCompare.h"

#include <algorithm>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowIndexError(int index)
{
    throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

} // namespace

// --- TKRFileItem -------------------------------------------------------------------------------

TKRFileItem::TKRFileItem(TKRFileList* owner) : Owner(owner) {}

QString TKRFileItem::GetFileName() const
{
    if (Kind != fkFolder && Kind != fkDrive && !Ext.isEmpty())
        return Name + u'.' + Ext;
    return Name;
}

bool TKRFileItem::FileNameEquals(QStringView name, Qt::CaseSensitivity cs) const
{
    if (Kind == fkFolder || Kind == fkDrive || Ext.isEmpty())
        return name.compare(Name, cs) == 0;
    const qsizetype n = Name.size();
    return name.size() == n + 1 + Ext.size() && name[n] == u'.' && name.left(n).compare(Name, cs) == 0
        && name.mid(n + 1).compare(Ext, cs) == 0;
}

void SplitFileName(QStringView name, QStringView& base, QStringView& ext)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1) {
        base = name;
        ext = QStringView();
        return;
    }
    base = name.left(dot);
    ext = name.mid(dot + 1);
}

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

void TKRFileItem::CreateExtraInfo()
{
    if (!ExtraInfo)
        ExtraInfo = std::make_unique<QStringList>();
}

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
    ThumbTop = src->ThumbTop;
    ThumbLeft = src->ThumbLeft;
    AttrText = src->AttrText;
    UseAttrText = src->UseAttrText;
}

// --- TKRFileList: contents ---------------------------------------------------------------------

TKRFileList::TKRFileList(TKRCustomFileListView* view) : FView(view) {}

TKRFileList::~TKRFileList() = default;

TKRFileItem* TKRFileList::GetItems(int index) const
{
    if (index < 0 || index >= Count())
        ThrowIndexError(index);
    return FItems[std::size_t(index)].get();
}

void TKRFileList::SetCapacity(int n)
{
    if (n == FCapacity || n < Count())
        return;
    FItems.reserve(std::size_t(n));
    FCapacity = n;
}

void TKRFileList::Grow()
{
    const int delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
    SetCapacity(FCapacity + delta);
}

TKRFileItem* TKRFileList::Add(TKRFileItem* item)
{
    std::unique_ptr<TKRFileItem> owned(item);
    if (!owned)
        return nullptr;
    if (Count() == FCapacity)
        Grow();
    owned->Owner = this;
    owned->Index = Count();
    FItems.push_back(std::move(owned));
    Changed();
    return item;
}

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

TKRFileItem* TKRFileList::AddFile(const QString& fileName, DWORD attributes, quint64 size, FILETIME64 time)
{
    attributes &= ~DWORD(KR_ATTR_ENTRY_MARKERS);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return AddItem(fileName, QString(), 0, time, attributes, fkFolder);
    QStringView base, ext;
    SplitFileName(fileName, base, ext);
    // A name without a usable dot keeps sharing the caller's string.
    if (ext.isEmpty())
        return AddItem(fileName, QString(), size, time, attributes, fkFile);
    return AddItem(base.toString(), SharedExt(ext), size, time, attributes, fkFile);
}

QString TKRFileList::SharedExt(QStringView ext)
{
    constexpr std::size_t kSlots = 16;
    for (const QString& known : FRecentExts)
        if (known == ext)
            return known;
    QString s = ext.toString();
    if (FRecentExts.size() < kSlots)
        FRecentExts.push_back(s);
    else
        FRecentExts[FNextExtSlot++ % kSlots] = s;
    return s;
}

void TKRFileList::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0)
        Changed();
}

void TKRFileList::Clear()
{
    std::vector<std::unique_ptr<TKRFileItem>>().swap(FItems);
    FCapacity = 0;
}

void TKRFileList::Delete(int index)
{
    if (index < 0 || index >= Count())
        ThrowIndexError(index);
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

int TKRFileList::IndexOf(const TKRFileItem* item) const
{
    for (int i = 0, n = Count(); i < n; ++i)
        if (FItems[std::size_t(i)].get() == item)
            return i;
    return -1;
}

int TKRFileList::CountOfKind(int kind) const
{
    int n = 0;
    for (const auto& item : FItems)
        n += item->Kind == kind;
    return n;
}

quint64 TKRFileList::GetTotalSize() const
{
    quint64 total = 0;
    for (const auto& item : FItems)
        if (item->Kind == fkFile)
            total += item->Size;
    return total;
}

// --- TKRFileList: sorting ----------------------------------------------------------------------

void TKRFileList::SetUseLogicalSort(bool value)
{
    if (FUseLogicalSort == value)
        return;
    FUseLogicalSort = value;
    Changed();
}

void TKRFileList::SetSortType(TKRFileSortType value)
{
    if (FSortType == value)
        return;
    FSortType = value;
    Changed();
}

void TKRFileList::SetFolderSortType(TKRFileSortType value)
{
    if (FFolderSortType == value)
        return;
    FFolderSortType = value;
    Changed();
}

void TKRFileList::SetSortDescend(bool value)
{
    if (FSortDescend == value)
        return;
    FSortDescend = value;
    Changed();
}

TKRFileSortType TKRFileList::EffectiveFolderSortType() const
{
    if (FFolderSortType != qfstNone)
        return FFolderSortType;
    switch (FSortType) {
    case qfstType:
    case qfstSize:
    case qfstColor:
        return qfstName;
    default:
        return FSortType;
    }
}

void TKRFileList::Changed()
{
    if (FUpdateCount != 0)
        return;
    if (OnBeforeSort)
        OnBeforeSort(this);
    Sort();
    for (int i = 0, n = Count(); i < n; ++i)
        FItems[std::size_t(i)]->Index = i;
    if (OnChange)
        OnChange(this);
}

void TKRFileList::Sort()
{
    if (Count() < 2 || (FFolderSortType == qfstNone && FSortType == qfstNone))
        return;
    const int folders = CountOfKind(fkFolder);
    const int files = CountOfKind(fkFile);
    if (folders > 1) {
        // A leading ".." stays on top in both directions.
        const int first = FItems[0]->Name == u".." ? 1 : 0;
        SortBlock(first, folders, true, EffectiveFolderSortType());
    }
    if (files > 1)
        SortBlock(folders, folders + files, false, FSortType);
}

namespace {

// What the comparison of one entry needs, gathered once per sort so that each of the
// n log n comparisons reads a few flat arrays instead of folding the names again.
struct TSortRec {
    TKRFileItem* Item;
    quint64 Number; // size, time, attributes or colour key, as unsigned order
    quint32 NameOff, NameLen, ExtOff, ExtLen;
    int Kind;
};

quint64 SortNumber(const TKRFileItem& item, TKRFileSortType type)
{
    switch (type) {
    case qfstSize:
        return item.Size;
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

inline int CompareNumbers(quint64 a, quint64 b) { return (a > b) - (a < b); }

} // namespace

void TKRFileList::SortBlock(int lo, int hi, bool folders, TKRFileSortType type)
{
    const std::size_t n = std::size_t(hi - lo);
    if (hi - lo < 2)
        return;

    std::size_t chars = 0;
    for (int i = lo; i < hi; ++i)
        chars += std::size_t(FItems[std::size_t(i)]->Name.size() + FItems[std::size_t(i)]->Ext.size());
    std::vector<char16_t> keys;
    keys.reserve(chars + chars / 4 + 16);
    std::vector<TSortRec> recs;
    recs.reserve(n);
    const bool logical = FUseLogicalSort;
    for (int i = lo; i < hi; ++i) {
        TKRFileItem* item = FItems[std::size_t(i)].get();
        TSortRec r;
        r.Item = item;
        r.Number = SortNumber(*item, type);
        r.Kind = item->Kind;
        r.NameOff = quint32(keys.size());
        if (logical)
            AppendNaturalSortKey(item->Name, keys);
        else
            AppendCaseInsensitiveSortKey(item->Name, keys);
        r.NameLen = quint32(keys.size()) - r.NameOff;
        r.ExtOff = quint32(keys.size());
        if (!folders)
            AppendCaseInsensitiveSortKey(item->Ext, keys);
        r.ExtLen = quint32(keys.size()) - r.ExtOff;
        recs.push_back(r);
    }

    const char16_t* k = keys.data();
    auto byName = [k](const TSortRec& a, const TSortRec& b) {
        return CompareSortKeys(k + a.NameOff, a.NameLen, k + b.NameOff, b.NameLen);
    };
    auto byExt = [k](const TSortRec& a, const TSortRec& b) {
        return CompareSortKeys(k + a.ExtOff, a.ExtLen, k + b.ExtOff, b.ExtLen);
    };
    // Entries that are equal in every sort key still get a fixed order (the exact names), so a
    // refill of the same folder always shows the same order.
    auto exact = [](const TSortRec& a, const TSortRec& b) {
        int r = QStringView(a.Item->Name).compare(QStringView(b.Item->Name));
        return r ? r : QStringView(a.Item->Ext).compare(QStringView(b.Item->Ext));
    };
    const bool descend = FSortDescend;

    if (folders) {
        std::sort(recs.begin(), recs.end(), [&](const TSortRec& a, const TSortRec& b) {
            int r = 0;
            if (type == qfstTime || type == qfstAttr)
                r = CompareNumbers(a.Number, b.Number);
            if (!r) r = byName(a, b);
            if (!r) r = exact(a, b);
            return descend ? r > 0 : r < 0;
        });
    } else if (type == qfstNone) {
        // Files stay in the order added; only a stray entry of another kind moves.
        std::stable_sort(recs.begin(), recs.end(), [](const TSortRec& a, const TSortRec& b) { return a.Kind < b.Kind; });
    } else {
        std::sort(recs.begin(), recs.end(), [&](const TSortRec& a, const TSortRec& b) {
            // Kind first, whatever the direction: a stray drive entry stays after the files.
            if (a.Kind != b.Kind)
                return a.Kind < b.Kind;
            int r = 0;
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
            return descend ? r > 0 : r < 0;
        });
    }

    for (std::size_t i = 0; i < n; ++i)
        (void)FItems[std::size_t(lo) + i].release();
    for (std::size_t i = 0; i < n; ++i)
        FItems[std::size_t(lo) + i].reset(recs[i].Item);
}

// --- TKRSelectedFiles --------------------------------------------------------------------------

void TKRSelectedFiles::Add(const QString& name, TKRFileItem* item)
{
    const quint64 size = item ? item->Size : 0;
    FLines.push_back({name, item, size});
    FTotalSize += size;
}

void TKRSelectedFiles::Clear()
{
    FLines.clear();
    FTotalSize = 0;
}

int TKRSelectedFiles::IndexOf(QStringView name) const
{
    for (int i = 0, n = GetCount(); i < n; ++i)
        if (FLines[std::size_t(i)].Name == name)
            return i;
    return -1;
}

void TKRSelectedFiles::Delete(QStringView name)
{
    const int i = IndexOf(name);
    if (i < 0)
        return;
    FTotalSize -= FLines[std::size_t(i)].Size;
    FLines.erase(FLines.begin() + i);
}

const TKRSelectedFiles::TLine& TKRSelectedFiles::Line(int index) const
{
    if (index < 0 || index >= GetCount())
        ThrowIndexError(index);
    return FLines[std::size_t(index)];
}

TKRFileItem* TKRSelectedFiles::GetItems(int index) const { return Line(index).Item; }

QString TKRSelectedFiles::GetNames(int index) const { return Line(index).Name; }

QStringList TKRSelectedFiles::NameList() const
{
    QStringList names;
    names.reserve(GetCount());
    for (const TLine& line : FLines)
        names.append(line.Name);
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
