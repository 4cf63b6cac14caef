// Construction, properties, events and the reaction to list changes of the file list control.
#include "controls/KRFileListView.h"

#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"

#include "controls/KRControlTypes.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRFileListLoader.h"
#include "controls/KRScrollBar.h"
#include "controls/KRToolTipWnd.h"
#include "shell/KRSysImageList.h"
#include "shell/LangManager.h"

#include <QHash>
#include <QTimeZone>
#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

// --- column records -------------------------------------------------------------------------

TKRFileListField* TKRFileListFields::GetItems(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("field index out of range: " + std::to_string(index));
    return FItems[size_t(index)].get();
}

TKRFileListField* TKRFileListFields::FindById(int id) const
{
    for (const auto& f : FItems)
        if (f->Id == id)
            return f.get();
    return nullptr;
}

int TKRFileListFields::IndexOfId(int id) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->Id == id)
            return i;
    return -1;
}

TKRFileListField* TKRFileListFields::AddField()
{
    FItems.push_back(std::make_unique<TKRFileListField>());
    return FItems.back().get();
}

// --- construction ---------------------------------------------------------------------------

TKRCustomFileListView::TKRCustomFileListView(QWidget* parent)
    : QFrame(parent),
      FFileList(std::make_unique<TKRFileList>(this)),
      FSelectedFiles(std::make_unique<TKRSelectedFiles>(this)),
      FColorMap(std::make_unique<TKRFileColorMap>()),
      FFields(std::make_unique<TKRFileListFields>()),
      FShellImageList(std::make_unique<quaneShell::TKRShellImageList>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    resize(350, 350);
    FShellImageList->ThumbnailSize = FThumbSize;
    FMeasure.SetFont(font());
    FHeaderHeight = FMeasure.Height() + 8;
    ResetFields();
    InitSelMarkBitmap(clBlack);

    FFileList->OnBeforeSort = [this](TKRFileList*) { FileListChangedBeforeSort(); };
    FFileList->OnChange = [this](TKRFileList*) { FileListChanged(); };

    FToolTip = new TKRToolTipWnd(this);
    FToolTip->HideDelay = 3000;
    FToolTip->Tag = -1;

    FVScrollBar = new TKRScrollBar(this);
    FVScrollBar->SetKind(sbVertical);
    FVScrollBar->ButtonSize = 12;
    FVScrollBar->SetButtonSize(12);
    FVScrollBar->SetSmallChange(1);
    FVScrollBar->hide();
    FVScrollBar->OnScroll = [this](TKRScrollBar*, TScrollCode, int& pos) { VScrollBarScroll(pos); };
    FHScrollBar = new TKRScrollBar(this);
    FHScrollBar->SetKind(sbHorizontal);
    FHScrollBar->ButtonSize = 12;
    FHScrollBar->SetButtonSize(12);
    FHScrollBar->SetSmallChange(1);
    FHScrollBar->hide();
    FHScrollBar->OnScroll = [this](TKRScrollBar*, TScrollCode, int& pos) { HScrollBarScroll(pos); };
    LayoutScrollBars();

    FImageLoader = std::make_unique<TKRImageLoader>(
        std::make_unique<TKRDefaultImageProvider>(FShellImageList.get()),
        [this](const std::vector<TKRImageResult>& r, quint64 g) { ApplyImageResults(r, g); });
    FVisibleTimer.setSingleShot(true);
    FVisibleTimer.setInterval(0);
    connect(&FVisibleTimer, &QTimer::timeout, this, [this] { RequestVisibleImages(); });
    FThumbTimer.setInterval(0);
    connect(&FThumbTimer, &QTimer::timeout, this, [this] { LayThumbnailsIdle(); });
    // A listing that is done within a moment shows no sign.
    FReadingTimer.setSingleShot(true);
    FReadingTimer.setInterval(150);
    connect(&FReadingTimer, &QTimer::timeout, this, [this] { update(); });
}

TKRCustomFileListView::~TKRCustomFileListView()
{
    LangManager = nullptr;
    FTipTimer.reset();
    // The worker finishes the entry in hand before anything it may use goes away.
    FImageLoader.reset();
    FFileList->OnChange = nullptr;
    FFileList->OnBeforeSort = nullptr;
}

int TKRCustomFileListView::ClientWidth() const { return qMax(0, contentsRect().width()); }
int TKRCustomFileListView::ClientHeight() const { return qMax(0, contentsRect().height()); }

int TKRCustomFileListView::GetRealClientWidth() const
{
    return qMax(0, ClientWidth() - (FVScrollBar && FVScrollBar->isVisibleTo(this) ? FVScrollBar->width() : 0));
}

int TKRCustomFileListView::GetRealClientHeight() const
{
    return qMax(0, ClientHeight() - (FHScrollBar && FHScrollBar->isVisibleTo(this) ? FHScrollBar->height() : 0));
}

void TKRCustomFileListView::SetScrollBarSize(int pixels)
{
    pixels = qBound(4, pixels, 64);
    if (pixels == FScrollBarSize)
        return;
    FScrollBarSize = pixels;
    LayoutScrollBars();
    UpdateDisplay(false);
}

void TKRCustomFileListView::LayoutScrollBars()
{
    const QRect c = contentsRect();
    const int v = FScrollBarSize, h = FScrollBarSize;
    const bool hv = FHScrollBar->isVisibleTo(this);
    const bool vv = FVScrollBar->isVisibleTo(this);
    FVScrollBar->setGeometry(c.right() + 1 - v, c.top(), v, qMax(0, c.height() - (hv ? h : 0)));
    FHScrollBar->setGeometry(c.left(), c.bottom() + 1 - h, qMax(0, c.width() - (vv ? v : 0)), h);
}

QPoint TKRCustomFileListView::ToClient(const QPointF& p) const
{
    return p.toPoint() - contentsRect().topLeft();
}

bool TKRCustomFileListView::ControlFocused() const { return hasFocus(); }

// --- colours and fields ---------------------------------------------------------------------

TColor TKRCustomFileListView::Basic(int key) const
{
    return KRQColorToColor(KRColorToQColor(FColorMap->GetBasic(TKRBasicColor(key)), palette()));
}

void TKRCustomFileListView::ResetFields()
{
    static const char* const names[] = {"NAME", "EXT", "LOCATION", "SIZE", "DATEMODIFIED", "ATTR", "DESC"};
    FFields->Clear();
    for (int id = 0; id <= qfifDesc; ++id) {
        TKRFileListField* f = FFields->AddField();
        f->Id = id;
        f->Width = 0;
        f->MaxWidth = -1;
        f->FixedWidth = -1;
        f->BackColor = Basic(KRBACK);
        f->FontColor = Basic(KRFORE);
        f->AlignRight = id == qfifSize;
        f->Visible = id != qfifLocation;
        f->Shown = true;
        f->Name = QLatin1String(names[id]);
    }
}

void TKRCustomFileListView::ColorMapChanged()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, KRColorToQColor(Basic(KRBACK)));
    pal.setColor(QPalette::Base, KRColorToQColor(Basic(KRBACK)));
    pal.setColor(QPalette::Text, KRColorToQColor(Basic(KRFORE)));
    pal.setColor(QPalette::WindowText, KRColorToQColor(Basic(KRFORE)));
    setPalette(pal);
    InitSelMarkBitmap(Basic(KRSELECT));
    update();
}

void TKRCustomFileListView::SetColorMapFile(const QString& path)
{
    if (!platform::PathExists(path))
        return;
    FColorMapFile = path;
    FColorMap->LoadFromFile(path);
    ColorMapChanged();
}

void TKRCustomFileListView::FileListChangedBeforeSort()
{
    const TColor fore = FColorMap->GetBasic(KRFORE);
    const TColor folder = FColorMap->GetBasic(KRFOLDER);
    const TColor drive = FColorMap->GetBasic(KRDRIVE);
    const int n = FFileList->Count();
    // Many entries, few extensions: each extension's colour is looked up once here, as the map
    // folds the case and reads the colour's text again on every lookup.
    QHash<QString, TColor> byExt;
    for (int i = FFileList->ColorFrom(); i < n; ++i) {
        TKRFileItem* it = FFileList->GetItems(i);
        if (it->Kind == fkFolder) {
            it->Color = folder;
            it->ColorKey = DWORD(folder);
        } else if (it->Kind == fkFile) {
            auto known = byExt.constFind(it->Ext);
            if (known == byExt.cend())
                known = byExt.insert(it->Ext, FColorMap->GetExtension(it->Ext));
            it->Color = *known;
            it->ColorKey = it->Color == fore ? 0xFFFFFFFFu : DWORD(it->Color);
        } else {
            it->Color = drive;
            it->ColorKey = DWORD(drive);
        }
    }
}

// --- refills made elsewhere -----------------------------------------------------------------

void TKRRefillSpec::ColorItem(TKRFileItem& it) const
{
    if (it.Kind == fkFolder) {
        it.Color = Folder;
        it.ColorKey = DWORD(Folder);
    } else if (it.Kind == fkFile) {
        it.Color = Colors.GetExtension(it.Ext);
        it.ColorKey = it.Color == Fore ? 0xFFFFFFFFu : DWORD(it.Color);
    } else {
        it.Color = Drive;
        it.ColorKey = DWORD(Drive);
    }
}

void TKRRefillSpec::MeasureItem(const TKRFileItem& it, TKRListMeasures& m, bool comment) const
{
    if (it.Kind != fkFile && it.Kind != fkFolder)
        return;
    // The cell texts as the control makes them (NameCellText, ExtCellText, SizeCellText).
    const bool whole = AttachExtension || (it.Name.isEmpty() && it.Kind == fkFile);
    const QString name = TKRCustomFileListView::StrCharCase(whole ? it.GetFileName() : it.Name, CharCase);
    int w = 0;
    if (Measure.TryWidth(name, w)) {
        m.NameMax = qMax(m.NameMax, w);
        m.NameTotal += w;
    } else
        m.Names.push_back(name);
    if (it.Kind == fkFile && !it.Name.isEmpty() && !it.Ext.isEmpty()) {
        const QString ext = TKRCustomFileListView::StrCharCase(it.Ext, CharCase);
        if (Measure.TryWidth(ext, w)) {
            m.ExtMax = qMax(m.ExtMax, w);
            if (w > 0) {
                m.ExtTotal += w;
                ++m.ExtCount;
            }
        } else
            m.Exts.push_back(ext);
    }
    // A folder's own size from the listing is not shown: its cell holds "[DIR]" until its
    // content's size is computed, which the layout measures then.
    if (it.Kind == fkFile && it.Size != 0) {
        const QString size = SizeToFormatStr(it.Size, SizeFormat, UseSizeComma, Locale);
        if (Measure.TryWidth(size, w))
            m.SizeMax = qMax(m.SizeMax, w);
    }
    static const QString none;
    const QString& desc = comment && !it.Description.isEmpty() ? it.Description : (ShowFileType ? it.FileType : none);
    if (!desc.isEmpty()) {
        if (Measure.TryWidth(desc, w))
            m.DescMax = qMax(m.DescMax, w);
        else if (m.Descs.empty() || m.Descs.back() != desc)
            m.Descs.push_back(desc);
    }
}

void TKRRefillSpec::MergeMeasures(TKRListMeasures& m, TKRListMeasures&& part)
{
    m.NameMax = qMax(m.NameMax, part.NameMax);
    m.NameTotal += part.NameTotal;
    m.ExtMax = qMax(m.ExtMax, part.ExtMax);
    m.ExtTotal += part.ExtTotal;
    m.ExtCount += part.ExtCount;
    m.SizeMax = qMax(m.SizeMax, part.SizeMax);
    m.DescMax = qMax(m.DescMax, part.DescMax);
    for (auto list : {&TKRListMeasures::Names, &TKRListMeasures::Exts, &TKRListMeasures::Descs})
        std::move((part.*list).begin(), (part.*list).end(), std::back_inserter(m.*list));
}

QString TKRCustomFileListView::MeasureKey() const
{
    return FMeasure.Font().key() + QLatin1Char('|') + QString::number(int(FCharCase)) + QLatin1Char('|')
         + QString::number(int(FAttachExtension)) + QString::number(int(FShowFileType)) + QLatin1Char('|')
         + QString::number(int(FSizeFormat)) + QString::number(int(FUseSizeComma)) + QLatin1Char('|') + FLocale.name();
}

std::shared_ptr<const TKRRefillSpec> TKRCustomFileListView::RefillSpec() const
{
    auto spec = std::make_shared<TKRRefillSpec>();
    spec->Order = FFileList->Order();
    spec->Colors = *FColorMap;
    spec->Fore = FColorMap->GetBasic(KRFORE);
    spec->Folder = FColorMap->GetBasic(KRFOLDER);
    spec->Drive = FColorMap->GetBasic(KRDRIVE);
    FMeasure.Prepare(); // once per font: the next read finds the widths made
    spec->Measure = FMeasure;
    spec->MeasureKey = MeasureKey();
    spec->CharCase = FCharCase;
    spec->AttachExtension = FAttachExtension;
    spec->ShowFileType = FShowFileType;
    spec->SizeFormat = FSizeFormat;
    spec->UseSizeComma = FUseSizeComma;
    spec->Locale = FLocale;
    return spec;
}

const TKRListMeasures* TKRCustomFileListView::ListMeasures() const
{
    const TKRListMeasures* m = FFileList->Measures();
    return m && m->Key == MeasureKey() ? m : nullptr;
}

void TKRCustomFileListView::SetReading(bool reading)
{
    if (reading == FReading)
        return;
    FReading = reading;
    if (reading) {
        FReadingTimer.start();
    } else {
        const bool shown = !FReadingTimer.isActive();
        FReadingTimer.stop();
        if (shown)
            update();
    }
}

// --- list changes ---------------------------------------------------------------------------

void TKRCustomFileListView::HideToolTip()
{
    if (FToolTip) {
        FToolTip->Hide();
        FToolTip->Tag = -1;
    }
}

void TKRCustomFileListView::FileListChanged()
{
    HideToolTip();
    ClearImageThreads(true);
    // Entry pointers from before the change are gone.
    FRangeAnchor = FRangeEnd = nullptr;
    FGutterDrag = false;
    const int n = FFileList->Count();
    if (n == 0) {
        FItemIndex = -1;
        FTopIndex = -1;
        UpdateScrollBar();
    } else {
        FItemIndex = qBound(0, FItemIndex, n - 1);
        UpdateDisplay(true);
        AdjustPage();
    }
    FixSelection();
    StartImageThread();
    DoSearchChange(QString());
    DoChange();
    // A handler above may have changed the list again: take the focus afresh.
    DoFocusedChange(GetItemFocused());
}

void TKRCustomFileListView::DoChange()
{
    update();
    if (OnChange)
        OnChange(this);
}

void TKRCustomFileListView::DoSelectChange()
{
    update();
    if (OnSelectChange && !FSelectedFiles->GetIsUpdating())
        OnSelectChange(this);
}

void TKRCustomFileListView::DoGetData(TKRFileItem* item)
{
    if (OnData)
        OnData(this, item);
}

void TKRCustomFileListView::DoGetImageIndex(TKRFileItem* item)
{
    if (OnGetImageIndex)
        OnGetImageIndex(this, item);
}

void TKRCustomFileListView::DoSearchChange(const QString& text)
{
    FSearchText = text;
    if (OnSearchChange)
        OnSearchChange(this);
}

void TKRCustomFileListView::DoFocusedChange(TKRFileItem* item)
{
    if (OnFocusedChange)
        OnFocusedChange(this, item);
}

void TKRCustomFileListView::ClearSearchText()
{
    FComposing = false;
    DoSearchChange(QString());
}

TKRFileItem* TKRCustomFileListView::GetItemFocused() const
{
    if (FItemIndex < 0 || FItemIndex >= FFileList->Count())
        return nullptr;
    return FFileList->GetItems(FItemIndex);
}

int TKRCustomFileListView::GetSelCount() const { return FSelectedFiles->Count(); }

QString TKRCustomFileListView::GetString(const QString& key, const QString& defaultText) const
{
    return LangManager ? LangManager->LookupString(key, defaultText) : defaultText;
}

// --- texts ----------------------------------------------------------------------------------

QString TKRCustomFileListView::SizeToStr(quint64 size) const
{
    return SizeToFormatStr(size, FSizeFormat, FUseSizeComma, FLocale);
}

qint64 TKRCustomFileListView::LocalSecs(FILETIME64 ft) const
{
    const qint64 utc = FileTimeToUnix(ft);
    if (FLastSpan < FOffsetSpans.size()) {
        const TOffsetSpan& last = FOffsetSpans[FLastSpan];
        if (utc >= last.From && utc < last.To)
            return utc + last.Offset;
    }
    auto at = std::upper_bound(FOffsetSpans.begin(), FOffsetSpans.end(), utc,
                               [](qint64 t, const TOffsetSpan& span) { return t < span.From; });
    if (at != FOffsetSpans.begin() && utc < std::prev(at)->To) {
        FLastSpan = std::size_t(std::prev(at) - FOffsetSpans.begin());
        return utc + std::prev(at)->Offset;
    }
    if (FOffsetSpans.size() > 4096) { // a list spanning centuries of some odd zone
        FOffsetSpans.clear();
        at = FOffsetSpans.end();
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    TOffsetSpan span;
    if (zone.hasTransitions()) {
        // The offset holds from the last transition at or before the moment to the next one.
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc());
        const QTimeZone::OffsetData before = zone.previousTransition(moment.addSecs(1));
        const QTimeZone::OffsetData after = zone.nextTransition(moment);
        span.From = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        span.To = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        span.Offset = zone.offsetFromUtc(moment);
    } else {
        // A zone without a list of transitions: offsets change at most at quarter hours (DST
        // starts and ends on them), so a quarter hour holds one.
        span.From = utc >= 0 ? utc / 900 * 900 : (utc - 899) / 900 * 900;
        span.To = span.From + 900;
        span.Offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(span.From, QTimeZone::utc()));
    }
    // Spans come from one zone and do not overlap; a span that would (the zone changed under
    // the program) is kept alone.
    at = std::upper_bound(FOffsetSpans.begin(), FOffsetSpans.end(), span.From,
                          [](qint64 t, const TOffsetSpan& s) { return t < s.From; });
    if ((at != FOffsetSpans.begin() && std::prev(at)->To > span.From) || (at != FOffsetSpans.end() && at->From < span.To)) {
        FOffsetSpans.clear();
        at = FOffsetSpans.end();
    }
    FLastSpan = std::size_t(FOffsetSpans.insert(at, span) - FOffsetSpans.begin());
    return utc + span.Offset;
}

void TKRCustomFileListView::CheckTextCache() const
{
    const QDate today = FToday.isValid() ? FToday : QDate::currentDate();
    if (today != FCacheDay || FDateFormat != FCacheDateFormat || FTimeFormat != FCacheTimeFormat
        || FUseDateAge != FCacheDateAge || FCacheLang != LangManager || FDateCache.size() > 20000
        || FTimeCache.size() > 90000) {
        FDateCache.clear();
        FTimeCache.clear();
        FCacheDay = today;
        FCacheDateFormat = FDateFormat;
        FCacheTimeFormat = FTimeFormat;
        FCacheDateAge = FUseDateAge;
        FCacheLang = LangManager;
    }
}

QString TKRCustomFileListView::DateToStr(FILETIME64 time) const
{
    if (time == 0)
        return QString(); // unknown (a remote "..", a server that gave none): no 1601 date
    CheckTextCache();
    const qint64 local = LocalSecs(time);
    const qint64 day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    auto it = FDateCache.constFind(day);
    if (it != FDateCache.constEnd())
        return it.value();
    const QString text = FormatFileDate(time, FUseDateAge, FDateFormat, FCacheDay,
                                        [this](const QString& k, const QString& d) { return GetString(k, d); }, FLocale);
    FDateCache.insert(day, text);
    return text;
}

QString TKRCustomFileListView::TimeToStr(FILETIME64 time) const
{
    if (time == 0)
        return QString(); // before the cache: it is keyed by the time of day alone
    CheckTextCache();
    const qint64 local = LocalSecs(time);
    // The text depends on the time of day alone: at most 1440 (or 86400) entries.
    const bool seconds = FTimeFormat.isEmpty() || FTimeFormat.contains(QLatin1Char('s'));
    const qint64 tod = ((local % 86400) + 86400) % 86400;
    const qint64 key = seconds ? tod : tod / 60;
    auto it = FTimeCache.constFind(key);
    if (it != FTimeCache.constEnd())
        return it.value();
    const QString text = FormatFileTime(time, FTimeFormat, FLocale);
    FTimeCache.insert(key, text);
    return text;
}

// Names are shown in their visible form: invalid bytes as "\xNN" and control characters as
// escapes, so a name can be told from its look-alike and a line break is never a blank.
QString TKRCustomFileListView::NameCellText(const TKRFileItem* item) const
{
    if (FAttachExtension || (item->Name.isEmpty() && item->Kind == fkFile))
        return platform::VisibleName(item->GetFileName());
    return platform::VisibleName(item->Name);
}

QString TKRCustomFileListView::ExtCellText(const TKRFileItem* item) const
{
    return item->Kind == fkFile && !item->Name.isEmpty() ? platform::VisibleName(item->Ext) : QString();
}

QString TKRCustomFileListView::SizeCellText(const TKRFileItem* item) const
{
    if (item->Kind == fkFile)
        return SizeToStr(item->Size);
    if (item->Kind == fkFolder)
        return item->FolderFileCount != -1 ? (item->FolderSizePartial ? QStringLiteral(">") : QString()) + SizeToStr(item->Size)
                                           : GetString(QStringLiteral("DIR"), QStringLiteral("[DIR]"));
    return QString();
}

// --- property setters -----------------------------------------------------------------------

void TKRCustomFileListView::SetAttachExtension(bool v)
{
    if (v == FAttachExtension)
        return;
    FAttachExtension = v;
    UpdateDisplay(true);
}

void TKRCustomFileListView::SetCharCase(TKRCharCase v)
{
    if (v == FCharCase)
        return;
    FCharCase = v;
    UpdateDisplay(true);
}

void TKRCustomFileListView::SetShowFileType(bool v)
{
    if (v == FShowFileType)
        return;
    FShowFileType = v;
    UpdateDisplay(true);
}

void TKRCustomFileListView::SetShowIcon(bool v)
{
    if (v == FShowIcon)
        return;
    FShowIcon = v;
    UpdateDisplay(false);
}

void TKRCustomFileListView::SetCustomColCount(int v)
{
    if (v < 0 || v > 19 || v == FCustomColCount)
        return;
    FCustomColCount = v;
    UpdateDisplay(true);
}

void TKRCustomFileListView::SetListStyle(TKRListStyle v)
{
    if (v == FListStyle)
        return;
    FListStyle = v;
    ClearImageThreads(true);
    for (int i = 0; i < FFileList->Count(); ++i) {
        FFileList->PrefetchAhead(i);
        FFileList->GetItems(i)->IconIndex = -1;
    }
    FScrollTop = 0;
    FScrollLeft = 0;
    UpdateDisplay(true);
    AdjustPage();
    StartImageThread();
}

void TKRCustomFileListView::SetBorderStyle(TFormBorderStyle v)
{
    if (v == FBorderStyle)
        return;
    FBorderStyle = v;
    setFrameStyle(v == bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    LayoutScrollBars();
    UpdateDisplay(false);
}

TKRFileSortType TKRCustomFileListView::GetSortType() const { return FFileList->SortType(); }
bool TKRCustomFileListView::GetSortDescend() const { return FFileList->SortDescend(); }
TKRFileSortType TKRCustomFileListView::FolderSortType() const { return FFileList->FolderSortType(); }
bool TKRCustomFileListView::UseLogicalSort() const { return FFileList->UseLogicalSort(); }

void TKRCustomFileListView::SortSetterFollow(const std::function<void()>& set)
{
    const TKRFileItem* f = GetItemFocused();
    const QString name = f ? f->GetFileName() : QString();
    const quint64 content = FFileList->ContentGeneration();
    set();
    if (name.isEmpty())
        return;
    // A new order moves the entries without freeing them: the focused one tells its new place
    // itself, unless a handler changed the entries meanwhile.
    const int i = FFileList->ContentGeneration() == content ? f->Index : FFileList->IndexOfName(name);
    if (i >= 0)
        SetItemIndex(i);
}

void TKRCustomFileListView::SetSortType(TKRFileSortType v) { SortSetterFollow([&] { FFileList->SetSortType(v); }); }
void TKRCustomFileListView::SetSortDescend(bool v) { SortSetterFollow([&] { FFileList->SetSortDescend(v); }); }
void TKRCustomFileListView::SetFolderSortType(TKRFileSortType v) { SortSetterFollow([&] { FFileList->SetFolderSortType(v); }); }
void TKRCustomFileListView::SetUseLogicalSort(bool v) { SortSetterFollow([&] { FFileList->SetUseLogicalSort(v); }); }

void TKRCustomFileListView::SetDateFormat(const QString& v)
{
    if (v == FDateFormat)
        return;
    FDateFormat = v;
    if (FListStyle != qlsThumbnails)
        UpdateDisplay(true);
}

void TKRCustomFileListView::SetTimeFormat(const QString& v)
{
    if (v == FTimeFormat)
        return;
    FTimeFormat = v;
    if (FListStyle != qlsThumbnails)
        UpdateDisplay(true);
}

void TKRCustomFileListView::SetUseDateAge(bool v)
{
    if (v == FUseDateAge)
        return;
    FUseDateAge = v;
    if (FListStyle != qlsThumbnails)
        UpdateDisplay(true);
}

void TKRCustomFileListView::SetUseSizeComma(bool v)
{
    if (v == FUseSizeComma)
        return;
    FUseSizeComma = v;
    if (FListStyle != qlsThumbnails)
        UpdateDisplay(true);
}

void TKRCustomFileListView::SetSizeFormat(TKRFileSizeFormat v)
{
    if (v == FSizeFormat)
        return;
    FSizeFormat = v;
    if (FListStyle != qlsThumbnails)
        UpdateDisplay(true);
}

void TKRCustomFileListView::SetScrollStep(TKRScrollStep v)
{
    if (v == FScrollStep)
        return;
    FScrollStep = v;
    if (FListStyle == qlsAuto || FListStyle == qlsNames)
        UpdateDisplay(false);
}

void TKRCustomFileListView::SetAlwaysShowSize(bool v)
{
    if (v == FAlwaysShowSize)
        return;
    FAlwaysShowSize = v;
    if (FListStyle == qlsAuto)
        UpdateDisplay(false);
}

void TKRCustomFileListView::SetShowGridColumn(bool v)
{
    if (v == FShowGridColumn)
        return;
    FShowGridColumn = v;
    update();
}

void TKRCustomFileListView::SetShowGridRow(bool v)
{
    if (v == FShowGridRow)
        return;
    FShowGridRow = v;
    update();
}

void TKRCustomFileListView::SetLineSpace(int v)
{
    if (v == FLineSpace || v < 0)
        return;
    FLineSpace = v;
    UpdateDisplay(false);
    AdjustPage();
}

void TKRCustomFileListView::SetTopIndex(int v)
{
    // The old native bar this fed is not shown: store and repaint; the next paint sets it.
    if (v < 0 || v >= FFileList->Count() || v == FTopIndex)
        return;
    FTopIndex = v;
    update();
}

void TKRCustomFileListView::SetDropTargetIndex(int v)
{
    if (v == FDropTargetIndex)
        return;
    FDropTargetIndex = v;
    update();
}

// --- the image loader's side on the main thread -----------------------------------------------

int TKRCustomFileListView::EffectiveThumbSize() const
{
    // The user's value stays; only the edge used is clamped, so a pane that widens recovers.
    return qBound(48, FThumbSize, qMax(48, ClientWidth() - 20));
}

void TKRCustomFileListView::SetThumbSize(int v)
{
    v = qMax(48, v);
    if (v == FThumbSize)
        return;
    FThumbSize = v;
    FShellImageList->ThumbnailSize = EffectiveThumbSize();
    ClearThumbnails();
    if (FListStyle == qlsThumbnails) {
        UpdateDisplay(true);
        StartImageThread();
    }
}

void TKRCustomFileListView::SetPath(const QString& v)
{
    if (v == FPath)
        return;
    FPath = v;
    ClearThumbnails();
}

void TKRCustomFileListView::ClearImageThreads(bool)
{
    ++FImageGeneration;
    FImageLoader->Stop();
}

void TKRCustomFileListView::ClearThumbnails()
{
    ClearImageThreads(true);
    FShellImageList->ClearThumbnails();
    if (FListStyle == qlsThumbnails)
        for (int i = 0; i < FFileList->Count(); ++i)
            FFileList->GetItems(i)->ThumbIndex = -1;
}

void TKRCustomFileListView::StartImageThread()
{
    if (FListStyle != qlsThumbnails && !FShowIcon)
        return;
    ClearImageThreads(true);
    if (FFileList->Count() == 0)
        return;
    FImageLoader->Restart(FImageGeneration, FFileList->Count());
    FVisibleTimer.start();
}

void TKRCustomFileListView::RequestVisibleImages()
{
    const int n = FFileList->Count();
    if (n == 0 || FFileList->IsUpdating() || FImageLoader->Generation() != FImageGeneration)
        return;
    const bool thumbs = FListStyle == qlsThumbnails;
    if (!thumbs && (!FShowIcon || FListStyle == qlsPreview1 || FListStyle == qlsPreview2))
        return;
    // The rows on screen first, then one page on either side.  The top row may lie past a list
    // that has just become shorter (a refill that arrived) until the next layout.
    int first = qBound(0, FTopIndex, n - 1);
    int last;
    if (thumbs) {
        last = first;
        const int bottom = FScrollTop + GetRealClientHeight();
        while (last + 1 < n && ThumbnailTop(last + 1) < bottom)
            ++last;
    } else
        last = qMin(n - 1, first + FRowCount * FColCount);
    const int page = qMax(1, last - first + 1);
    std::vector<int> order;
    for (int i = first; i <= last; ++i)
        order.push_back(i);
    for (int i = last + 1; i <= qMin(n - 1, last + page); ++i)
        order.push_back(i);
    for (int i = first - 1; i >= qMax(0, first - page); --i)
        order.push_back(i);
    const int edge = EffectiveThumbSize();
    std::vector<TKRImageJobItem> jobs;
    for (int i : order) {
        TKRFileItem* it = FFileList->GetItems(i);
        if (thumbs ? it->ThumbIndex != -1 : it->IconIndex != -1)
            continue;
        const QString name = it->GetFileName();
        QString path;
        if (it->Kind == fkDrive)
            path = it->Name;
        else if (!FPath.isEmpty())
            path = FPath.endsWith(QLatin1Char('/')) ? FPath + name : FPath + QLatin1Char('/') + name;
        else if (!it->Location.isEmpty())
            path = it->Location.endsWith(QLatin1Char('/')) ? it->Location + name : it->Location + QLatin1Char('/') + name;
        else
            path = name;
        if (it->Kind == fkFolder && name == QLatin1String("..")) {
            // ".." stands for the parent folder itself.
            const QString base = !FPath.isEmpty() ? FPath : it->Location;
            path = base.isEmpty() ? name : KRFileSys::ParentOf(base);
        }
        const bool missing = !path.startsWith(QLatin1Char('/'));
        if (thumbs && (missing || it->Kind != fkFile || IsSharedThumbnailExt(QLatin1Char('.') + it->Ext))) {
            // Pictures shared by a whole type are made here once and found in the cache after.
            const QString key = it->Kind == fkFolder ? QStringLiteral("<:FOLDER:>")
                                                      : QLatin1Char('.') + it->Ext.toLower();
            int t = FShellImageList->GetThumbnailIndex(key);
            if (t < 0) {
                const int icon = it->Kind == fkFolder ? FShellImageList->FolderIndex()
                                                      : FShellImageList->GetIconIndex(name, it->Attributes & ~FILE_ATTRIBUTE_DIRECTORY, false);
                t = FShellImageList->AddThumbnail(key, FShellImageList->IconPixmap(icon, qMin(edge, 256)));
            }
            it->ThumbIndex = t;
            continue;
        }
        if (!FImageLoader->MarkRequested(i))
            continue;
        TKRImageJobItem job;
        job.Index = i;
        job.Path = path;
        job.Name = name;
        job.Kind = it->Kind;
        job.Attributes = it->Attributes;
        job.Missing = missing;
        job.Thumbnail = thumbs && it->ThumbIndex == -1;
        jobs.push_back(std::move(job));
    }
    FImageLoader->Enqueue(FImageGeneration, std::move(jobs), edge);
}

void TKRCustomFileListView::ApplyImageResults(const std::vector<TKRImageResult>& results, quint64 generation)
{
    if (generation != FImageGeneration || FFileList->IsUpdating())
        return;
    const int n = FFileList->Count();
    const int edge = EffectiveThumbSize();
    for (const TKRImageResult& r : results) {
        if (r.Index < 0 || r.Index >= n)
            continue;
        TKRFileItem* it = FFileList->GetItems(r.Index);
        it->IconIndex = r.IconIndex;
        it->OverlayIndex = r.OverlayIndex;
        if (FListStyle == qlsThumbnails && it->ThumbIndex == -1) {
            if (!r.Image.isNull())
                it->ThumbIndex = FShellImageList->AddThumbnail(r.Path, r.Image);
            else if (r.IconIndex >= 0) {
                const QString key = QLatin1Char('.') + it->Ext.toLower();
                int t = r.OverlayIndex > 0 ? -1 : FShellImageList->GetThumbnailIndex(key);
                if (t < 0)
                    t = FShellImageList->AddThumbnail(r.OverlayIndex > 0 ? r.Path : key,
                                                      FShellImageList->IconPixmap(r.IconIndex, qMin(edge, 256), r.OverlayIndex));
                it->ThumbIndex = t;
            }
        }
        DrawItem(it);
    }
}

// --- TKRFileListView --------------------------------------------------------------------------

void TKRFileListView::DoExecute(TKRFileItem*)
{
    if (OnExecute)
        OnExecute(this, GetItemFocused());
}

void TKRFileListView::KeyDown(WORD& key, TShiftState shift)
{
    TKRCustomFileListView::KeyDown(key, shift);
    if (FileList()->Count() > 0 && shift == 0 && key == VK_RETURN)
        DoExecute(GetItemFocused());
}
