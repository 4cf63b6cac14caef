// The file list control: one widget that lays out, paints and drives a panel's file list in
// four styles (newspaper columns with fitted fields, names only, details under a header, and
// thumbnail cells), with the program's own scroll bars, selection, keyboard model, quick
// search and name tooltip.  Icons and thumbnails come from a loader thread that works on a
// snapshot of the entries (see KRFileListLoader.h).
//
// Everything here runs on the main thread.  Entry pointers held by the control (RangeAnchor,
// RangeEnd, the selection set) are rebuilt or cleared after every change of the list.
#pragma once

#include "controls/KRDateSizeText.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRFileList.h"
#include "controls/KRScrollBar.h"
#include "controls/KRToolTipWnd.h"
#include "platform/Win32.h"

#include <QFont>
#include <QHash>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class TKRFileColorMap;
class TKRScrollBar;
class TKRToolTipWnd;
class TKRLangManager;
class TKRImageLoader;
struct TKRImageResult;
namespace quaneShell { class TKRShellImageList; }

enum TKRListStyle { qlsAuto, qlsNames, qlsDetails, qlsThumbnails, qlsPreview1, qlsPreview2 };
enum TKRCharCase { qccNormal, qccLower, qccUpper, qccCapital };
enum TKRScrollStep { qssLine = 1, qssPage = 2 };
enum TKRFileInfoField {
    qfifName = 0, qfifExt = 1, qfifLocation = 2, qfifSize = 3, qfifModified = 4, qfifAttr = 5,
    qfifDesc = 6, qfifCustom = 7,
};
enum TFormBorderStyle { bsNone, bsSingle };

// Shift state of an input event, as the key and mouse model uses it.
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The key word (virtual-key code) of a Qt key, 0 for a key the key maps give no word; and the
// shift state of keyboard modifiers.  Shared by the controls that hand keys to the pane's map.
WORD VirtualKeyOfQtKey(int key);
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods);

class TKRCustomFileListView;
using TKRFLVSenderEvent = std::function<void(TKRCustomFileListView* Sender)>;
using TKRFLVNotifyEvent = std::function<void(TKRCustomFileListView* Sender, TKRFileItem* Item)>;
using TKRFLVGetThumbEvent = std::function<void(TKRCustomFileListView* Sender, TKRFileItem* Item, QImage& Bitmap, bool& Succeeded)>;
using TKRFLVGetAttrTextEvent = std::function<void(TKRCustomFileListView* Sender, TKRFileItem* Item, QString& AttrText)>;
using TKRFLGetFieldTextEvent = std::function<void(TKRCustomFileListView* Sender, int FieldIndex, int Index, QString& Text, bool IsCalcWidth, bool IsLast)>;
using TKRFLVColumnClickEvent = std::function<void(TKRCustomFileListView* Sender, TKRFileInfoField Field)>;
using TKRFLVKeyEvent = std::function<void(TKRCustomFileListView* Sender, WORD& Key, TShiftState Shift)>;
using TKRFLVMouseEvent = std::function<void(TKRCustomFileListView* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TKRFLVMouseMoveEvent = std::function<void(TKRCustomFileListView* Sender, TShiftState Shift, int X, int Y)>;
using TKRFLVContextEvent = std::function<void(TKRCustomFileListView* Sender, QPoint MousePos, bool& Handled)>;

struct TKRFileListField {
    int Id = qfifName;
    int Width = 0;
    int MaxWidth = -1;   // widest cell text; -1 = not measured yet
    int FixedWidth = -1; // -1 = automatic
    TColor BackColor = clWindow;
    TColor FontColor = clWindowText;
    bool AlignRight = false;
    bool Visible = true;
    bool Shown = true;   // set by the layout
    QString Name;
};

class TKRFileListFields {
public:
    int Count() const { return int(FItems.size()); }
    // std::out_of_range outside the list.
    TKRFileListField* GetItems(int index) const;
    TKRFileListField* Items(int index) const { return GetItems(index); }
    TKRFileListField* FindById(int id) const;
    int IndexOfId(int id) const;
    TKRFileListField* AddField();
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TKRFileListField>> FItems;
};

// Free space of a drive entry's root for its usage bar: false when unknown (the bar is then
// left out).  Installed by whoever owns the drive list; only fixed local drives should answer,
// so that painting never waits on a network mount.
using TKRDriveSpaceQuery = std::function<bool(const QString& root, quint64& total, quint64& free)>;

// Measures text on the control's font quickly: per-character advances are cached for the
// Latin ranges, other text goes through QFontMetrics.
class TKRTextMeasure {
public:
    void SetFont(const QFont& font);
    int Width(QStringView text) const;
    int Width(const QString& text) const { return Width(QStringView(text)); }
    // Fills the cached advances of Latin-1 (with those Width has already cached), so that a
    // copy measures most names on any thread through TryWidth.
    void Prepare() const;
    // The width from cached advances alone; false for text with other characters.
    bool TryWidth(QStringView text, int& width) const;
    // The lines BreakThumbnailText makes of the parts joined, from cached advances alone; -1
    // for text with other characters or with control characters, which are never drawn as
    // they are.
    int TryLineCount(std::initializer_list<QStringView> parts, int maxWidth, int maxLines) const;
    int Height() const { return FHeight; }
    const QFont& Font() const { return FFont; }

private:
    QFont FFont;
    int FHeight = 0;
    mutable std::array<int, 0x250> FAdvance{};
};

// What a refill made on another thread needs of a control, copied when the refill starts:
// the sort order, the colours, and how cells are measured.  Any thread may use a copy.
struct TKRRefillSpec {
    TKRSortOrder Order;
    TKRFileColorMap Colors;
    TColor Fore = clBlack, Folder = clBlack, Drive = clBlack;
    TKRTextMeasure Measure; // prepared
    QString MeasureKey;
    TKRCharCase CharCase = qccNormal;
    bool AttachExtension = false;
    bool ShowFileType = true;
    TKRFileSizeFormat SizeFormat = qfsfAuto;
    bool UseSizeComma = true;
    QLocale Locale;

    // Colour and colour key of an entry, as the control assigns them before a sort.
    void ColorItem(TKRFileItem& item) const;
    // Adds an entry's NAME, EXT, SIZE and DESC widths to m.
    // Without `comment` the entry is measured as a new one, whose comment is not read yet.
    void MeasureItem(const TKRFileItem& item, TKRListMeasures& m, bool comment = true) const;
    // Folds the widths of another part of the refill into m.
    static void MergeMeasures(TKRListMeasures& m, TKRListMeasures&& part);
};

// Free functions of the painting.
TColor ColorBlend(TColor a, TColor b, float t);
// The leading digits, "." and "," of a size text ("1.50" of "1.50 GB").
QString NumberPrefix(const QString& text);
// Breaks text by characters into at most maxLines lines of at most maxWidth pixels; the last
// allowed line gets "..." when the rest does not fit (cut is then set).  The layout and the
// painting share it, so cells are measured as they are drawn.
QStringList BreakThumbnailText(const TKRTextMeasure& m, const QString& text, int maxWidth, int maxLines, bool& cut);
// How many lines BreakThumbnailText makes of text, without making them.
int ThumbnailLineCount(const TKRTextMeasure& m, QStringView text, int maxWidth, int maxLines);
// A drive entry's caption (root path and display name): its short name, then its label when the
// drive has one of its own ("/" alone, "usb  Photos"); thumbnails put the label first,
// "Photos (usb)".
QString DriveEntryCaption(const QString& root, const QString& label, bool thumbnail);
// The lightness step of the focus colours, on the 0..240 scale of the HLS colour model.
TColor ColorAdjustLuma(TColor c, int delta);
// Colours of the selection and focus fill: the pure part of DrawFocus.
struct TKRFocusColors {
    TColor Top, Bottom, Pen;
    bool Lines; // the focused entry gets a line along its top and bottom edge
};
TKRFocusColors ListFocusColors(TColor brush, TColor text, TColor select, TColor back, bool focusedItem,
                               bool selected, bool controlFocused);
TKRFocusColors ThumbFocusColors(TColor select, TColor back, bool focusedItem, bool selected,
                                bool controlFocused, bool dropTarget);

class TKRCustomFileListView : public QFrame {
    Q_OBJECT
public:
    explicit TKRCustomFileListView(QWidget* parent = nullptr);
    ~TKRCustomFileListView() override;

    // --- owned objects ----------------------------------------------------------------------
    TKRFileList* FileList() const { return FFileList.get(); }
    TKRSelectedFiles* SelectedFiles() const { return FSelectedFiles.get(); }
    TKRFileColorMap* ColorMap() const { return FColorMap.get(); }
    TKRFileListFields* GetFields() const { return FFields.get(); }
    TKRFileListFields* Fields() const { return FFields.get(); }
    quaneShell::TKRShellImageList* ShellImageList() const { return FShellImageList.get(); }
    TKRScrollBar* VScrollBar() const { return FVScrollBar; }
    TKRScrollBar* HScrollBar() const { return FHScrollBar; }
    // The vertical bar's width and the horizontal bar's height (a skin's bar image sets it).
    int ScrollBarSize() const { return FScrollBarSize; }
    void SetScrollBarSize(int pixels);
    TKRToolTipWnd* ToolTip() const { return FToolTip; }

    // --- events -----------------------------------------------------------------------------
    TKRFLVSenderEvent OnChange;
    TKRFLVNotifyEvent OnData;
    TKRFLVNotifyEvent OnGetImageIndex; // stored, never raised
    TKRFLVGetThumbEvent OnGetThumbnail; // stored, never raised
    TKRFLVSenderEvent OnSelectChange;
    TKRFLGetFieldTextEvent OnGetFieldText; // stored, never raised
    TKRFLVGetAttrTextEvent OnGetAttrText;  // stored, never raised
    TKRFLVColumnClickEvent OnColumnClick;
    TKRFLVSenderEvent OnSearchChange;
    TKRFLVNotifyEvent OnFocusedChange;
    TKRFLVKeyEvent OnKeyDown;   // after the control's own handling; zeroing Key stops Enter
    TKRFLVKeyEvent OnKeyUp;
    TKRFLVMouseEvent OnMouseDown;
    TKRFLVMouseEvent OnMouseUp;
    TKRFLVMouseMoveEvent OnMouseMove;
    TKRFLVSenderEvent OnDblClick;
    TKRFLVContextEvent OnContextPopup;
    TKRFLVSenderEvent OnEnter;
    TKRFLVSenderEvent OnExit;

    TKRDriveSpaceQuery DriveSpace;

    // --- properties -------------------------------------------------------------------------
    TKRLangManager* LangManager = nullptr;
    int ToolTipDelay = 600;

    bool AttachExtension() const { return FAttachExtension; }
    void SetAttachExtension(bool v);
    TKRCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TKRCharCase v);
    bool ShowFileType() const { return FShowFileType; }
    void SetShowFileType(bool v);
    bool ShowIcon() const { return FShowIcon; }
    void SetShowIcon(bool v);
    int CustomColCount() const { return FCustomColCount; }
    void SetCustomColCount(int v);
    TKRListStyle ListStyle() const { return FListStyle; }
    void SetListStyle(TKRListStyle v);
    const QImage& BackImage() const { return FBackImage; }
    void SetBackImage(const QImage& img) { FBackImage = img; }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle v);

    TKRFileSortType GetSortType() const;
    bool GetSortDescend() const;
    TKRFileSortType FolderSortType() const;
    bool UseLogicalSort() const;
    void SetSortType(TKRFileSortType v);
    void SetSortDescend(bool v);
    void SetFolderSortType(TKRFileSortType v);
    void SetUseLogicalSort(bool v);

    const QString& DateFormat() const { return FDateFormat; }
    void SetDateFormat(const QString& v);
    const QString& TimeFormat() const { return FTimeFormat; }
    void SetTimeFormat(const QString& v);
    bool UseDateAge() const { return FUseDateAge; }
    void SetUseDateAge(bool v);
    bool UseSizeComma() const { return FUseSizeComma; }
    void SetUseSizeComma(bool v);
    TKRFileSizeFormat SizeFormat() const { return FSizeFormat; }
    void SetSizeFormat(TKRFileSizeFormat v);
    TKRScrollStep ScrollStep() const { return FScrollStep; }
    void SetScrollStep(TKRScrollStep v);
    bool AlwaysShowSize() const { return FAlwaysShowSize; }
    void SetAlwaysShowSize(bool v);
    bool ShowGridColumn() const { return FShowGridColumn; }
    void SetShowGridColumn(bool v);
    bool ShowGridRow() const { return FShowGridRow; }
    void SetShowGridRow(bool v);
    int LineSpace() const { return FLineSpace; }
    void SetLineSpace(int v);
    const QString& ColorMapFile() const { return FColorMapFile; }
    // Loads the file when it exists (its errors reach the caller); otherwise changes nothing.
    void SetColorMapFile(const QString& path);
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    TKRFileItem* GetItemFocused() const;
    TKRFileItem* ItemFocused() const { return GetItemFocused(); }
    void SetItemFocused(TKRFileItem* item);
    int TopIndex() const { return FTopIndex; }
    void SetTopIndex(int v);
    int DropTargetIndex() const { return FDropTargetIndex; }
    void SetDropTargetIndex(int v);
    int ShiftDownIndex() const { return FShiftDownIndex; }
    void SetShiftDownIndex(int v) { FShiftDownIndex = v; }
    int ThumbSize() const { return FThumbSize; }
    void SetThumbSize(int v);
    const QString& Path() const { return FPath; }
    void SetPath(const QString& v);
    int ScrollTop() const { return FScrollTop; }
    void SetScrollTop(int v);
    int ScrollLeft() const { return FScrollLeft; }
    const QString& SearchText() const { return FSearchText; }
    bool Composing() const { return FComposing; }
    int GetSelCount() const;

    // Layout results, read by painting, hit testing and the panel.
    int RowHeight() const { return FRowHeight; }
    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    int ItemWidth() const { return FItemWidth; }
    int HeaderHeight() const { return FHeaderHeight; }
    int ContentWidth() const { return FContentWidth; }
    int ContentHeight() const { return FContentHeight; }
    int DriveLabelWidth() const { return FDriveLabelWidth; }
    // The thumbnail edge the layout uses: ThumbSize clamped to the current width.
    int EffectiveThumbSize() const;

    // --- operations -------------------------------------------------------------------------
    void ColorMapChanged();
    void ResetFields();
    void ClearSearchText();
    void UpdateDisplay(bool refit);
    // An entry's size changed (a folder's computed size arrived): the size column grows to
    // hold its text when that is wider than the column fitted so far, and the entry repaints.
    void ItemSizeChanged(const TKRFileItem* item);
    void AdjustPage();
    void UpdateScrollBar();
    QRect GetItemRect(const TKRFileItem* item) const;
    TKRFileItem* GetItemAt(int x, int y) const;
    TKRFileItem* GetSelAreaAt(int x, int y) const;
    QRect GetTextRectOf(const TKRFileItem*) const { return QRect(); } // never had a use
    int GetListHeaderWidth() const;
    int GetBasicItemWidth() const;
    int GetTextWidth(const QString& text) const;
    QString StrCharCase(const QString& text) const;
    static QString StrCharCase(const QString& text, TKRCharCase cc);
    int GetFieldMaxWidth(int index, bool refit);
    int GetAdjustedNameWidth() const;
    int GetAdjustedExtWidth() const;
    int GetThumbnailTextHeight(const TKRFileItem* item, int maxWidth, int maxLines, int lineGap) const;
    int GetThumbnailRowHeight(int index) const;
    // An entry's cell in the thumbnail layout, in content coordinates (not scrolled).
    int ThumbnailTop(int index) const;
    int ThumbnailLeft(int index) const;
    // Whether every thumbnail row is laid out; until then the rows below those shown so far
    // count with the mean height of the rows laid out, and idle turns lay out the rest.
    bool ThumbnailLayoutDone() const;
    int GetPageEndIndex() const;
    QString GetFieldTitle(int index) const;
    int GetRealClientWidth() const;
    int GetRealClientHeight() const;
    // Client area size (inside the frame).
    int ClientWidth() const;
    int ClientHeight() const;

    QString SizeToStr(quint64 size) const;
    QString DateToStr(FILETIME64 time) const;
    QString TimeToStr(FILETIME64 time) const;
    QString GetString(const QString& key, const QString& defaultText) const;
    // The SIZE text of an entry: its size, the DIR word for a folder not yet computed, or
    // nothing for drive and special entries.
    QString SizeCellText(const TKRFileItem* item) const;
    // The NAME and EXT cell texts before the letter case.  A name that is all extension
    // (".profile") shows whole in NAME, so that no row has an empty name.
    QString NameCellText(const TKRFileItem* item) const;
    QString ExtCellText(const TKRFileItem* item) const;

    void Select(int index, bool on);
    void SelectCurrAndMove();
    void ClearSelection();
    void SelectAll(bool withFolders);
    void FixSelection();
    void CopySelection(TKRSelectedFiles* dest) const;
    void RestoreSelection(const TKRSelectedFiles* src);
    // Sets the selection of every selectable entry for which `want` answers 0 (off) or 1 (on);
    // -1 leaves it.  One pass and one change report, so that a rule over a big folder costs a
    // pass; entries newly selected join the selection set in list order.
    void SetSelectionWhere(const std::function<int(const TKRFileItem&)>& want);
    // Finds the entry for a search text: prefix matches first, then substrings, each from the
    // focus down and wrapping to the top.
    int QuickSearch(const QString& text, bool includeCurrent) const;
    void QuickSearchTyped(const QString& typed);
    // One typed character of the quick search (the WM_CHAR step); capsLock as the keyboard
    // reports it.
    void WMChar(QChar ch, bool capsLock);

    void StartImageThread();
    void ClearImageThreads(bool = true);
    void ClearThumbnails();
    // Stamp of the entries the loader may fill; a change of the list makes every older result
    // stale.
    quint64 ImageGeneration() const { return FImageGeneration; }
    TKRImageLoader* ImageLoader() const { return FImageLoader.get(); }
    // Repaints one entry (after the loader filled it).
    void DrawItem(TKRFileItem* item);

    // A copy of what a refill made on another thread needs (see TKRRefillSpec).
    std::shared_ptr<const TKRRefillSpec> RefillSpec() const;
    // The key measured widths of cells hold for: font and the settings that shape cell texts.
    QString MeasureKey() const;
    // While a refill is read: the pane shows a reading sign once it takes longer than a moment.
    void SetReading(bool reading);
    bool Reading() const { return FReading; }

    // The list's callbacks.
    void FileListChangedBeforeSort();
    void FileListChanged();

    // Input steps, also called by tests and the panel.
    virtual void ArrowKey(WORD key, TShiftState shift);
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void ColumnClick(int x, int y);
    void VScrollBarScroll(int pos);
    void HScrollBarScroll(int pos);
    void WheelScroll(int delta);
    void ShowToolTip(TKRFileItem* item);
    void ToolTipTimer();
    // The list is about to be refilled (its first open bracket): the frame as it stands is kept,
    // to be shown until the refill ends.
    void ListUpdateStarting();

protected:
    virtual void DoChange();
    virtual void DoSelectChange();
    virtual void DoGetData(TKRFileItem* item);
    virtual void DoGetImageIndex(TKRFileItem* item);
    virtual void DoGetExtraInfo(TKRFileItem*, bool) {}
    virtual void DrawItems(QPainter& p);
    virtual void DoSearchChange(const QString& text);
    virtual void DoFocusedChange(TKRFileItem* item);
    virtual void DblClick();
    // Client position of the last double click.
    QPoint DblClickPos() const { return FDblClickPos; }

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool event(QEvent*) override;

private:
    friend class TKRImageLoader;
    void UpdateDisplayAuto(bool refit);
    void UpdateDisplayNames(bool refit);
    void UpdateDisplayDetails(bool refit);
    void UpdateDisplayThumbnails();
    int FitVisibleFields(int used, int firstIndex, int available, bool refit);
    void FitFileNameFields(int available);
    // The thumbnail rows are laid out as they are needed (painting, keys, hit tests) and in
    // idle turns, so that a big folder switches to thumbnails at the cost of a screen.
    void ResetThumbnailRows(int cols, int width);
    int ThumbnailRows() const;
    int ThumbnailRowsLaid() const { return int(FThumbTops.size()) - 1; }
    void LayThumbnailRow() const;
    void LayThumbnailRowsTo(int row) const;
    void LayThumbnailRowsBelow(int y) const;
    int ThumbnailContentHeight() const;
    // Sets the content height and scroll range to the rows laid out so far.
    void SyncThumbnailRange();
    void LayThumbnailsIdle();
    int RowsFor(int height) const;
    void LayoutScrollBars();
    void FontChanged();
    void SortSetterFollow(const std::function<void()>& set);
    TKRFileListField* Field(int id) const { return FFields->FindById(id); }
    // The list's measured widths when they hold for this control's cells, else null.
    const TKRListMeasures* ListMeasures() const;
    void RefreshRows(int a, int b);
    void HideToolTip();
    void ApplyImageResults(const std::vector<TKRImageResult>& results, quint64 generation);
    void RequestVisibleImages();
    int CountDrives() const;
    int CountFolders() const;
    void SelectRange(int a, int b, bool on);
    bool IsSelectable(const TKRFileItem* item) const;
    // Selects the entries of these exact names that are listed (flags and set), in this order.
    void SelectNames(const QStringList& names);
    // Selects these listed entries (null ones skipped) that are not yet, in this order.
    void MarkEntries(const std::vector<TKRFileItem*>& entries);
    TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton) const;
    QPoint ToClient(const QPointF& p) const;
    bool ControlFocused() const;

    // Painting (KRFileListPaint.cpp).
    void PaintItems(QPainter& p, const QRect& clip);
    void DrawItem(QPainter& p, int x, int y, int index);
    void DrawListItem(QPainter& p, int x, int y, int index);
    void DrawThumbnailItem(QPainter& p, int x, int y, int index);
    void DrawThumbnailText(QPainter& p, int x, int y, const QString& text, int maxWidth, int maxLines, int lineGap, bool& cut);
    void DrawListHeader(QPainter& p);
    void DrawBackground(QPainter& p, const QRect& r);
    void DrawFocus(QPainter& p, const QRect& r, const TKRFileItem* item, TColor brush, TColor text);
    void DrawThumbFocus(QPainter& p, const QRect& r, const TKRFileItem* item);
    void InitSelMarkBitmap(TColor color);
    QString ElideText(const QString& text, int width, bool& cut) const;
    TColor Basic(int key) const;
    TColor AttrColorOf(const TKRFileItem* item) const;

    std::unique_ptr<TKRFileList> FFileList;
    std::unique_ptr<TKRSelectedFiles> FSelectedFiles;
    std::unique_ptr<TKRFileColorMap> FColorMap;
    QString FColorMapFile;
    std::unique_ptr<TKRFileListFields> FFields;
    QPixmap FSelMark;
    std::unique_ptr<quaneShell::TKRShellImageList> FShellImageList;
    QPointer<TKRScrollBar> FVScrollBar;
    QPointer<TKRScrollBar> FHScrollBar;
    int FScrollBarSize = 12;
    QPointer<TKRToolTipWnd> FToolTip;
    std::unique_ptr<QTimer> FTipTimer;
    std::unique_ptr<TKRImageLoader> FImageLoader;
    QTimer FVisibleTimer; // asks the loader for the rows on screen after a paint
    quint64 FImageGeneration = 1;
    // Thumbnail rows laid out: the top of each and, last, the bottom of the last one.
    mutable std::vector<int> FThumbTops = std::vector<int>(1, 0);
    int FThumbCount = 0; // entries and columns the rows are laid out for
    int FThumbCols = 1;
    int FThumbEdge = 0;  // the thumbnail edge they are laid out with
    QTimer FThumbTimer;  // lays out the rest in idle turns

    TKRScrollStep FScrollStep = qssLine;
    TKRFileSizeFormat FSizeFormat = qfsfAuto;
    bool FUseSizeComma = true;
    QString FDateFormat = QStringLiteral("yyyy-MM-dd");
    QString FTimeFormat = QStringLiteral("HH:mm");
    bool FUseDateAge = true;
    QLocale FLocale = QLocale::system();
    int FRowCount = 1, FColCount = 1;
    int FRowHeight = 18;
    int FItemWidth = 100;
    int FMaxNameWidth = 0, FTotalNameWidth = 0, FMaxExtWidth = 0, FTotalExtWidth = 0, FAvgExtWidth = 0;
    int FLineSpace = 0;
    int FDriveLabelWidth = 0;
    int FContentHeight = 0, FContentWidth = 0;
    int FScrollTop = 0, FScrollLeft = 0;
    bool FAttachExtension = false;
    TKRCharCase FCharCase = qccNormal;
    bool FShowFileType = true;
    bool FShowIcon = true;
    bool FShowGridColumn = true;
    bool FShowGridRow = false;
    int FCustomColCount = 0;
    TKRListStyle FListStyle = qlsAuto;
    bool FAlwaysShowSize = false;
    QImage FBackImage;
    QPixmap FBuffer; // the frame as a refill began, shown while the list is updating; else none
    QSize FFrameSize; // of the last frame painted; invalid: none
    bool FReading = false;
    QTimer FReadingTimer; // shows the reading sign after a moment
    int FThumbSize = 120;
    int FHeaderHeight = 0;
    TFormBorderStyle FBorderStyle = bsSingle;
    int FItemIndex = -1;
    int FTopIndex = -1;
    int FDropTargetIndex = -1;
    int FShiftDownIndex = -1;
    TKRFileItem* FRangeAnchor = nullptr;
    TKRFileItem* FRangeEnd = nullptr;
    bool FGutterDrag = false;
    bool FComposing = false;
    QString FSearchText;
    QString FComposeBase; // the search text before the running input-method composition
    QString FPath;
    int FWheelRemainder = 0;
    QPoint FDblClickPos;
    TKRTextMeasure FMeasure;
    QDate FToday; // the day the date texts were last made for
    // Date and time texts by local day and local minute (second when the picture shows
    // seconds), so that a paint or a measurement formats each distinct value once.
    qint64 LocalSecs(FILETIME64 ft) const;
    void CheckTextCache() const;
    // The local zone's offset from UTC over the spans between its transitions, as looked up:
    // a few spans cover years of entries, and each entry's lookup stays in the cache lines.
    struct TOffsetSpan {
        qint64 From, To; // UTC seconds, To excluded
        int Offset;
    };
    mutable std::vector<TOffsetSpan> FOffsetSpans; // sorted by From, apart
    mutable std::size_t FLastSpan = 0;
    mutable QHash<qint64, QString> FDateCache;
    mutable QHash<qint64, QString> FTimeCache;
    mutable QDate FCacheDay;
    mutable QString FCacheDateFormat, FCacheTimeFormat;
    mutable bool FCacheDateAge = true;
    mutable const void* FCacheLang = nullptr;
};

class TKRFileListView : public TKRCustomFileListView {
    Q_OBJECT
public:
    explicit TKRFileListView(QWidget* parent = nullptr) : TKRCustomFileListView(parent) {}

    TKRFLVNotifyEvent OnExecute;

    void KeyDown(WORD& key, TShiftState shift) override;

protected:
    virtual void DoExecute(TKRFileItem* item);
    void DblClick() override;
};
