// The pane's optional bars: drive buttons, folder and disk information, the focused item's
// line, the remote site's log; and the drive entries at the end of the list.
#include "panels/View.h"
#include "panels/KeepFocus.h"

#include "controls/KRDateSizeText.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageButton.h"
#include "shell/KRLabel.h"
#include "controls/KRPathLabel.h"
#include "controls/KRTabSet.h"
#include "panels/ArchiveSource.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRDropTarget.h"
#include "shell/KRDriveList.h"
#include "shell/KRShellUtils.h"
#include "shell/KRSysImageList.h"
#include "shell/LangManager.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Builds the pane's optional bars, fills them from the file list, the drive list and the skin, and
// puts the remote log under the list in a splitter. A null member pointer means the bar is not
// shown, so the update and skin methods here test it before they touch a label. Showing a bar
// creates it, stores its pointer, places it through PlaceInClient and then applies the skin;
// hiding deletes the widget and nulls the pointers into it. Captions carry colours and translated
// words inside their markup, so a new skin or language means building them again, not just
// repainting.
QColor rgbOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The default formats write 000000 where the skin's secondary colour belongs. It is put in after
// formatting, so the format strings stay free of any skin value.
QString withSubColor(QString text, TColor sub)
{
    return text.replace(QStringLiteral("000000"), Krfilelistview::ColorToRGBStr(sub));
}

// These names are fixed English and do not pass through LangText. A type outside the five cases
// gives an empty string, so callers can use the result without a check.
const char* driveTypeName(int type)
{
    switch (type) {
    case DRIVE_REMOVABLE: return "Removable Disk";
    case DRIVE_FIXED: return "Hard Disk";
    case DRIVE_REMOTE: return "Network Drive";
    case DRIVE_CDROM: return "CD/DVD";
    case DRIVE_RAMDISK: return "RAM Disk";
    default: return "";
    }
}

// A bottom line across a bar in a skin colour.
void paintBottomLine(QPainter* p, const QRect& r, TColor back, TColor line)
{
    // The fill has to come first or it would cover the line. bottom() of a QRect is its last row
    // inside, so in a bar 22 high the line lies on row 21, just below the drive buttons, which end
    // at row 19.
    p->fillRect(r, rgbOf(back));
    p->setPen(rgbOf(line));
    p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}

// Calls back when the watched widget changes its size.
class TKRResizeWatch : public QObject {
public:
    // The watched widget is also the parent, so it owns the watcher and both go away together. The
    // constructor does not install the filter; the caller must do that.
    TKRResizeWatch(QObject* parent, std::function<void()> onResize) : QObject(parent), FOnResize(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && o == parent())
            FOnResize();
        // False lets the event travel on, so the widget still handles its own resize.
        return false;
    }

private:
    std::function<void()> FOnResize;
};

// The bar owns the label, which is why hiding a bar deletes the bar alone. Automatic sizing
// matters to the folder bar: PlaceDiskLabels works from the labels' widths after their captions
// change.
TKRLabel* newBarLabel(QWidget* bar, const char* name)
{
    auto* l = new TKRLabel(bar);
    l->setObjectName(QLatin1String(name));
    l->SetLayout(tlCenter);
    l->SetAutoSize(true);
    return l;
}

} // namespace

// The English locale is fixed on purpose of the format, not taken from the system: 1234567 gives
// "1,234,567" on every machine.
QString ThousandsText(quint64 n)
{
    QLocale c(QLocale::English);
    return c.toString(qulonglong(n));
}

QString FolderInfoText(int folders, int files, quint64 bytes, TColor sub)
{
    const QString format = LangText(QStringLiteral("FOLDERINFO"),
        QStringLiteral("<c000000><b>%d</b></c> Folder, <c000000><b>%d</b></c> File (<b>%s</b>)"));
    return withSubColor(LangFormat(format, folders, files, ByteSizeToStr(bytes, QLocale(QLocale::English))), sub);
}

QString DiskFreeText(quint64 free, TColor sub)
{
    const QString format = LangText(QStringLiteral("DISKINFO_SHORT"), QStringLiteral("<c000000><b>%s</b></c> Free"));
    return withSubColor(LangFormat(format, ByteSizeToStr(free, QLocale(QLocale::English))), sub);
}

// The placeholder colour stays in this text, unlike in DiskFreeText, because UpdateDiskInfo passes
// it through GetTextOnly and uses it just for tooltips.
QString DiskLongText(quint64 free, quint64 total)
{
    const QString format =
        LangText(QStringLiteral("DISKINFO_LONG"), QStringLiteral("<c000000><b>%s</b></c> Free (Total <b>%s</b>)"));
    const QLocale c(QLocale::English);
    return LangFormat(format, ByteSizeToStr(free, c), ByteSizeToStr(total, c));
}

// An empty result means that nothing is selected, and UpdateSelectionInfo hides its label on it.
// With the default format, 3 objects of 1536 bytes that include a folder give "Selected: <b>3</b>
// objects (<b>1,536+</b> bytes)".
QString SelectionInfoText(int count, quint64 bytes, bool withFolder)
{
    if (count <= 0)
        return QString();
    const QString format =
        LangText(QStringLiteral("SELECTED_INFO"), QStringLiteral("Selected: <b>%d</b> objects (<b>%s</b> bytes)"));
    // The plus sign tells the user that a folder is among the selected objects. The cut to 256
    // characters counts the markup too.
    return LangFormat(format, count, ThousandsText(bytes) + (withFolder ? QStringLiteral("+") : QString())).left(256);
}

// Returns markup, so names, attributes and descriptions are escaped before they go in; otherwise a
// file name with a tag in it would change the look of the line. A null item gives an empty line,
// which is how the bar is cleared when nothing is focused.
QString FileInfoLine(const TKRFileItem* item, bool remote)
{
    if (!item)
        return QString();
    if (item->Kind == fkDrive) {
        const QString root = item->DriveRoot();
        // "label (short name)", or the short name alone when the drive has no label of its own.
        const QString name = MarkupEscape(DriveEntryCaption(root, item->Ext, true));
        const quaneShell::TKRDriveInfo* d = GlobalDriveList ? GlobalDriveList->GetDrive(root) : nullptr;
        // The record must be for this very root. If the list has none, or hands back another
        // drive's, the line falls back to the name alone rather than showing foreign sizes.
        if (!d || d->RootPath != root)
            return name;
        // Free and total space appear for fixed disks; the other types end after the type name.
        if (d->DriveType == DRIVE_FIXED) {
            const QLocale c(QLocale::English);
            // The strings go into one arg call, which replaces the markers in a single pass. With
            // chained calls, a drive label containing "%2" would itself be filled in.
            return QStringLiteral("%1  |  %2  |  %3 %4 / %5")
                .arg(name, QLatin1String(driveTypeName(d->DriveType)), ByteSizeToStr(d->FreeBytes, c),
                     LangText(QStringLiteral("DISKFREE"), QStringLiteral("Free")), ByteSizeToStr(d->TotalBytes, c));
        }
        return QStringLiteral("%1  |  %2").arg(name, QLatin1String(driveTypeName(d->DriveType)));
    }
    const bool folder = item->Kind == fkFolder;
    // A folder without a file count and without a finished size shows the word for folder. Once
    // there is something to show, a partial sum gets a leading ">", so 1048576 bytes counted so
    // far read ">1,048,576". Files go straight to the number.
    const QString size = folder && item->FolderFileCount < 0 && !item->FolderSizeDone ? LangText(QStringLiteral("FOLDER"), QStringLiteral("Folder"))
                                                         : (folder && item->FolderSizePartial ? QStringLiteral(">") : QString()) + ThousandsText(item->Size);
    const QString time = quaneShell::FormatFileTime(item->Time, 2);
    // Remote items, and items that ask for it through UseAttrText, bring their attributes as ready
    // text; for the rest the text is made from the attribute bits.
    const QString attrs = remote || item->UseAttrText ? item->AttrText : quaneShell::GetAttrString(item->Attributes);
    QString line = QStringLiteral("%1  |  %2  |  %3").arg(size, time, MarkupEscape(attrs));
    // The last field is the file name, or the description in its place when the item has one.
    if (item->Description.isEmpty())
        line += QStringLiteral("  |  ") + MarkupEscape(platform::VisibleName(item->GetFileName())); // as the list shows it
    else
        line += QStringLiteral("  |  <c6B9FFF>") + MarkupEscape(item->Description) + QStringLiteral("</c>");
    return line;
}

// Finds the bar's slot by counting what already stands above it, so bars can be switched on in any
// order. The caller must have stored the bar in its member first: the loop stops at that pointer,
// and without a match the bar would land after everything else.
void TKorvandelView::PlaceInClient(QWidget* bar)
{
    auto* layout = static_cast<QVBoxLayout*>(FClientPanel->layout());
    // Everything that sits above this bar counts.
    const QWidget* order[] = {FDriveBar, FAddressBar, FFolderInfoBar, FListView, FFileInfoBar};
    int index = 0;
    for (const QWidget* w : order) {
        if (w == bar)
            break;
        // Bars that do not exist are null, and a widget outside the layout has index -1; neither
        // takes up a slot. With a drive bar but no address bar, the folder bar gets index 1 and
        // the list moves down.
        if (w && layout->indexOf(w) >= 0)
            ++index;
    }
    layout->insertWidget(index, bar);
    bar->show();
}

// ---- drive bar ----------------------------------------------------------------------------

void TKorvandelView::DrivesChanged()
{
    // Buttons and disk texts are refreshed before the check below, since the drive bar can be
    // shown on a remote pane as well.
    UpdateDriveButtons();
    UpdateDiskInfo();
    if (!FListView || LocationKind() == lkFTP)
        return;
    TKRFileList* list = FListView->FileList();
    const int focus = FListView->ItemIndex();
    // A null drive list is passed when the user has switched the drive entries off. Without
    // settings the entries are shown.
    AddDriveEntries(list, GlobalSetting && !GlobalSetting->ShowDriveList ? nullptr : GlobalDriveList);
    // The drive entries are the tail of the list, so a removed drive can leave the focus past the
    // end. It then moves to the last item, or to -1 if the list is empty.
    if (focus >= list->Count())
        FListView->SetItemIndex(list->Count() - 1);
    FListView->UpdateDisplay(false);
    FListView->update();
}

// Calling it again with the same value changes nothing: a second show returns early, and a second
// hide works on null pointers.
void TKorvandelView::ShowDriveBar(bool show)
{
    if (!show) {
        // The drop target is registered on the bar, so it goes first, while the bar still exists.
        // The buttons are children of the bar and die with it; the vector merely has to forget
        // them.
        FDriveDropTarget.reset();
        delete FDriveBar;
        FDriveBar = nullptr;
        FDriveButtons.clear();
        return;
    }
    if (FDriveBar)
        return;
    FDriveBar = new TKRPaintPanel(FClientPanel);
    FDriveBar->setObjectName(QStringLiteral("DriveBar"));
    FDriveBar->SetBevelOuter(bvNone);
    FDriveBar->SetCustomDraw(true);
    FDriveBar->setFixedHeight(22);
    FDriveBar->OnPaint = [](TKRPaintPanel* bar, QPainter* p, const QRect& r) {
        paintBottomLine(p, r, bar->Color(), GlobalSkin ? GlobalSkin->LDrivesFrame : 0);
    };
    PlaceInClient(FDriveBar);
    ApplyDriveBarSkin(GlobalSkin);
    // DriveDropFolder tells the drop target which drive lies under the pointer, or gives an empty
    // string between buttons.
    HookBarDrop(FDriveBar, FDriveDropTarget, &TKorvandelView::DriveDropFolder);
}

void TKorvandelView::ApplyDriveBarSkin(TKRFileSkin* skin)
{
    if (!FDriveBar || !skin)
        return;
    FDriveBar->SetColor(skin->GetColor(QStringLiteral("ldrivesback"), 0x00202020));
    // The buttons receive their text colours when they are made, so a skin change builds them
    // anew.
    UpdateDriveButtons();
    FDriveBar->update();
}

// Throws the old buttons away and makes one for each entry of the global drive list, in its order.
// Button pointers must therefore not be kept across a call.
void TKorvandelView::UpdateDriveButtons()
{
    if (!FDriveBar || !FListView)
        return;
    for (TKRImageButton* b : FDriveButtons)
        delete b;
    // Cleared before the next check, so that a missing drive list does not leave pointers to
    // deleted buttons for DriveDropFolder to walk over.
    FDriveButtons.clear();
    if (!GlobalDriveList)
        return;
    const TColor text = GlobalSkin ? GlobalSkin->GetColor(QStringLiteral("ldrivestext"), 0x00CCCCCC) : 0x00CCCCCC;
    const TColor hot = GlobalSkin ? GlobalSkin->LDrivesHot : 0x00FFFFFF;
    quaneShell::TKRShellImageList* icons = FListView->ShellImageList();
    for (int i = 0; i < GlobalDriveList->Count(); ++i) {
        const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i);
        auto* b = new TKRImageButton(FDriveBar);
        b->setObjectName(QStringLiteral("DriveButton"));
        // Clicks and drops both read the root from this property, so neither depends on the drive
        // list still having the same order.
        b->setProperty("root", d->RootPath);
        b->SetAutoSize(false);
        // Each button takes 36 pixels, so the third one starts at x = 72. Automatic sizing is off
        // to keep this grid.
        b->setGeometry(36 * i, 0, 36, 20);
        b->SetCaption(d->ShortName);
        b->setToolTip(d->DriveName);
        b->SetShowText(true);
        b->SetTextLayout(qtlRight);
        b->SetFontColor(text);
        b->SetTextHotColor(hot);
        if (icons)
            b->SetImage(icons->IconPixmap(icons->GetIconIndex(d->RootPath, FILE_ATTRIBUTE_DIRECTORY, true), 16).toImage());
        b->OnClick = [this, b](QObject*) { DriveButtonClick(b); };
        // A child added to a parent that is already visible stays hidden until it is shown.
        b->show();
        FDriveButtons.push_back(b);
    }
}

void TKorvandelView::DriveButtonClick(TKRImageButton* button)
{
    const QString root = button ? button->property("root").toString() : QString();
    if (!root.isEmpty())
        GoToDrive(root);
}

// ---- folder-information bar ---------------------------------------------------------------

void TKorvandelView::ShowFolderInfoBar(bool show)
{
    if (!show) {
        delete FFolderInfoBar;
        FFolderInfoBar = nullptr;
        // The labels were deleted along with the bar. Other methods test the bar and then use the
        // labels freely, so the pointers must go to null and come back together.
        FLocationLabel = FHiddenLabel = FDiskNameLabel = FDiskFreeLabel = FSelectionLabel = nullptr;
        return;
    }
    if (FFolderInfoBar)
        return;
    FFolderInfoBar = new TKRPaintPanel(FClientPanel);
    FFolderInfoBar->setObjectName(QStringLiteral("FolderInfoBar"));
    FFolderInfoBar->SetBevelOuter(bvNone);
    FFolderInfoBar->SetCustomDraw(true);
    FFolderInfoBar->setFixedHeight(20);
    FFolderInfoBar->OnPaint = [](TKRPaintPanel* bar, QPainter* p, const QRect& r) {
        paintBottomLine(p, r, bar->Color(), GlobalSkin ? GlobalSkin->LFolderDivider : 0);
    };
    FLocationLabel = newBarLabel(FFolderInfoBar, "LocationLabel");
    FLocationLabel->setCursor(Qt::PointingHandCursor);
    FLocationLabel->OnClick = [this](TKRLabel*) {
        // The location can change while the bar stays, so its kind is asked at the click and not
        // when the handler is set.
        if (LocationKind() == lkLocal)
            quaneShell::ShowFileProperties(FAdapter->GetCurrentPath());
    };
    FHiddenLabel = newBarLabel(FFolderInfoBar, "HiddenLabel");
    FHiddenLabel->setToolTip(LangText(QStringLiteral("HIDDENSHOWN"), QStringLiteral("Hidden files are shown")));
    FHiddenLabel->SetFontColor(clRed);
    QFont bold = FHiddenLabel->font();
    bold.setBold(true);
    FHiddenLabel->setFont(bold);
    FDiskNameLabel = newBarLabel(FFolderInfoBar, "DiskNameLabel");
    FDiskFreeLabel = newBarLabel(FFolderInfoBar, "DiskFreeLabel");
    for (TKRLabel* l : {FDiskNameLabel, FDiskFreeLabel}) {
        l->setCursor(Qt::PointingHandCursor);
        l->OnClick = [this](TKRLabel*) {
            if (LocationKind() == lkLocal)
                quaneShell::ShowFileProperties(quaneShell::RootPath(FAdapter->GetCurrentPath()));
        };
    }
    FSelectionLabel = newBarLabel(FFolderInfoBar, "SelectionLabel");
    FSelectionLabel->SetAlignment(taRightJustify);
    // The selection text is painted on a solid background and, being created last, lies above its
    // siblings. In a narrow bar it covers the labels beneath instead of mixing with them.
    FSelectionLabel->SetTransparent(false);
    // Installed after the labels exist, because the callback uses them. PlaceDiskLabels is called
    // here as well since UpdateDiskInfo returns early on a remote pane or while files are
    // selected, and the right-hand labels must still follow the edge.
    FFolderInfoBar->installEventFilter(new TKRResizeWatch(FFolderInfoBar, [this] { UpdateDiskInfo(); PlaceDiskLabels(); }));
    PlaceInClient(FFolderInfoBar);
    ApplyFolderInfoSkin(GlobalSkin);
    UpdatePathAndStatus();
}

void TKorvandelView::ApplyFolderInfoSkin(TKRFileSkin* skin)
{
    if (!FFolderInfoBar || !skin)
        return;
    const TColor back = skin->GetColor(QStringLiteral("lfolderback"), 0);
    const TColor text = skin->GetColor(QStringLiteral("lfoldertext"), 0x00C0C0C0);
    FFolderInfoBar->SetColor(back);
    // The hidden mark is left out and keeps its red.
    for (TKRLabel* l : {FLocationLabel, FDiskNameLabel, FDiskFreeLabel})
        l->SetFontColor(text);
    FSelectionLabel->SetFontColor(skin->GetColor(QStringLiteral("lselinfotext"), text));
    FSelectionLabel->SetColor(back);
    // The secondary colour is written into the captions themselves, so they are built again here.
    UpdateFolderInfo();
    FFolderInfoBar->update();
}

void TKorvandelView::UpdateFolderInfo()
{
    if (!FFolderInfoBar || !FListView)
        return;
    const TKRFileList* list = FListView->FileList();
    const TColor sub = GlobalSkin ? GlobalSkin->LFolderSubText1 : 0;
    FLocationLabel->SetCaption(FolderInfoText(list->CountOfKind(fkFolder),
                                              list->CountOfKind(fkFile), list->GetTotalSize(), sub));
    FHiddenLabel->SetCaption(FAdapter->GetShowHidden() ? QStringLiteral(" H") : QString());
    // UpdateDiskInfo measures the free room from label widths, so the counts and the hidden mark
    // must have their new captions before it runs.
    PlaceDiskLabels();
    UpdateDiskInfo();
    UpdateSelectionInfo();
}

// Shows the drive of the current local folder. While something is selected it leaves the labels
// alone, because the selection text has their place; UpdateSelectionInfo calls it again once the
// count is back to zero.
void TKorvandelView::UpdateDiskInfo()
{
    if (!FFolderInfoBar || !FListView || LocationKind() != lkLocal)
        return;
    if (FListView->SelectedFiles() && FListView->SelectedFiles()->Count() > 0)
        return;
    const QString path = FAdapter->GetCurrentPath();
    if (path.isEmpty())
        return;
    const QString root = quaneShell::RootPath(path);
    const quaneShell::TKRDriveInfo* listed = GlobalDriveList ? GlobalDriveList->GetDrive(root) : nullptr;
    // Built in either case, so that the reference below can bind to it and stay valid to the end
    // of the method when the drive list has no record for this root.
    quaneShell::TKRDriveInfo own(root, true);
    const quaneShell::TKRDriveInfo& d = listed && listed->RootPath == root ? *listed : own;
    std::uint64_t total = d.TotalBytes, free = d.FreeBytes;
    // The numbers start from the drive record, and the query is then made for the current folder
    // rather than for the root.
    quaneShell::GetDiskFreeSpaceW(path, &total, &free);
    const QString name = MarkupEscape((d.DriveType == DRIVE_REMOTE ? d.DriveName : DriveEntryCaption(root, d.DriveName, true)) + u' ');
    const QString longText = DiskLongText(free, total);
    const QString shortText = DiskFreeText(free, GlobalSkin ? GlobalSkin->LDiskSubText1 : 0);
    FDiskNameLabel->setToolTip(FDiskNameLabel->GetTextOnly(longText));
    FDiskFreeLabel->setToolTip(FDiskFreeLabel->GetTextOnly(longText));
    // A narrow bar keeps the free space and drops the drive's name.
    const int room = FFolderInfoBar->width() - FHiddenLabel->width() - FLocationLabel->width() -
                     FDiskFreeLabel->TextWidth(shortText) - 18;
    // The widths are measured from the texts, as the captions are not set yet. In a bar 600 wide
    // with 12 for the mark, 200 for the counts and 90 for the free space, room is 280: a name 279
    // wide is shown, one of 280 is dropped.
    FDiskNameLabel->SetCaption(FDiskNameLabel->TextWidth(name) >= room ? QString() : name);
    FDiskFreeLabel->SetCaption(shortText);
    PlaceDiskLabels();
}

// Each side is a chain, so the order counts: the hidden mark starts where the counts end, and the
// drive name ends where the free space begins. Run it after any caption change, because the labels
// resize themselves.
void TKorvandelView::PlaceDiskLabels()
{
    if (!FFolderInfoBar)
        return;
    // Left: the counts, then the hidden mark; right: the disk texts or the selection.
    const int h = FFolderInfoBar->height() - 1;
    // The last row is left to the divider. In a bar 20 high, a label of 15 sits at (19 - 15) / 2 =
    // 2, and one taller than the bar starts at 0 instead of above it.
    auto place = [h](TKRLabel* l, int x) { l->move(x, std::max(0, (h - l->height()) / 2)); };
    place(FLocationLabel, 6);
    place(FHiddenLabel, FLocationLabel->x() + FLocationLabel->width() + 1);
    const int right = FFolderInfoBar->width() - 6;
    place(FDiskFreeLabel, right - FDiskFreeLabel->width());
    place(FDiskNameLabel, FDiskFreeLabel->x() - FDiskNameLabel->width());
    place(FSelectionLabel, right - FSelectionLabel->width());
}

// Switches the right side of the bar between disk texts and selection text. On a remote pane the
// disk labels are left as they are.
void TKorvandelView::UpdateSelectionInfo()
{
    const TKRSelectedFiles* sel = FListView ? FListView->SelectedFiles() : nullptr;
    const int count = sel ? sel->Count() : 0;
    const bool folder = sel && sel->FolderCount() > 0;
    const QString text = SelectionInfoText(count, sel ? sel->TotalSize() : 0, folder);
    if (!FFolderInfoBar)
        return;
    if (LocationKind() != lkFTP) {
        FDiskNameLabel->setVisible(count == 0);
        FDiskFreeLabel->setVisible(count == 0);
        // Disk texts are not updated during a selection, so they may be out of date at the moment
        // they reappear.
        if (count == 0)
            UpdateDiskInfo();
    }
    FSelectionLabel->SetCaption(text);
    FSelectionLabel->setVisible(!text.isEmpty());
    PlaceDiskLabels();
}

// ---- file-information bar -----------------------------------------------------------------

void TKorvandelView::ShowFileInfoBar(bool show, bool twoLines)
{
    if (!show) {
        delete FFileInfoBar;
        FFileInfoBar = nullptr;
        FFileInfoLabel = FFileInfoLabel2 = nullptr;
        return;
    }
    if (!FFileInfoBar) {
        FFileInfoBar = new TKRPaintPanel(FClientPanel);
        FFileInfoBar->setObjectName(QStringLiteral("FileInfoBar"));
        FFileInfoBar->SetBevelOuter(bvNone);
        FFileInfoBar->SetCustomDraw(true);
        FFileInfoBar->OnPaint = [](TKRPaintPanel* bar, QPainter* p, const QRect& r) { p->fillRect(r, rgbOf(bar->Color())); };
        FFileInfoLabel = newBarLabel(FFileInfoBar, "FileInfoLabel");
        FFileInfoLabel->move(6, 3);
        FFileInfoLabel2 = newBarLabel(FFileInfoBar, "FileInfoLabel2");
        // This label begins at y = 22, below the edge of a bar 20 high, so the one-line form needs
        // no code to hide it.
        FFileInfoLabel2->move(6, 22);
        FFileInfoLabel2->setCursor(Qt::PointingHandCursor);
        PlaceInClient(FFileInfoBar);
        ApplyFileInfoSkin(GlobalSkin);
        // Without this the new bar would stay empty until the focus next moved.
        if (FListView && FListView->ItemFocused())
            UpdateFileInfo(FListView->ItemFocused());
    }
    // Outside the creation block, so a call for a bar that already exists switches it between one
    // line and two.
    FFileInfoBar->setFixedHeight(twoLines ? 40 : 20);
}

void TKorvandelView::ApplyFileInfoSkin(TKRFileSkin* skin)
{
    if (!FFileInfoBar || !skin)
        return;
    FFileInfoBar->SetColor(skin->GetColor(QStringLiteral("lfileback"), 0));
    const TColor text = skin->GetColor(QStringLiteral("lfiletext"), 0);
    FFileInfoLabel->SetFontColor(text);
    FFileInfoLabel2->SetFontColor(text);
    FFileInfoBar->update();
}

// Null is allowed and clears the line.
void TKorvandelView::UpdateFileInfo(TKRFileItem* item)
{
    if (!FFileInfoBar)
        return;
    FFileInfoLabel->SetCaption(FileInfoLine(item, LocationKind() == lkFTP));
    FFileInfoLabel2->SetCaption(QString());
}

// ---- remote site's log --------------------------------------------------------------------

void TKorvandelView::ApplyFtpLogSkin(TKRFileSkin* skin)
{
    if (!FFtpLog)
        return;
    const TColor back = skin ? skin->GetColor(QStringLiteral("ftplogback"), 0) : 0;
    const TColor text = skin ? skin->GetColor(QStringLiteral("ftplogtext"), 0x00C0C0C0) : 0x00C0C0C0;
    QPalette pal = FFtpLog->palette();
    // An item view paints its background with the Base role and its items with Text. Unlike the
    // bars, the log gets default colours when there is no skin.
    pal.setColor(QPalette::Base, rgbOf(back));
    pal.setColor(QPalette::Text, rgbOf(text));
    FFtpLog->setPalette(pal);
}

void TKorvandelView::ShowFtpLog(bool show)
{
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // The splitter's existence is the state, so asking for what is already there ends here.
    if (show == (FFtpLogSplitter != nullptr))
        return;
    // The client panel (and the list in it) moves into the splitter and out again: the pane
    // keeps the keys.
    const TKRKeepFocus keep(this, FListView);
    if (!show) {
        // The client panel goes back to where it was before the log came.
        FClientPanel->setParent(this);
        // The panel must leave the splitter before the splitter is deleted, or it would be
        // destroyed with it. The index is read while the splitter is still in the layout, so the
        // panel takes exactly its place.
        outer->insertWidget(outer->indexOf(FFtpLogSplitter), FClientPanel);
        // Changing the parent hides a widget in Qt, so it has to be shown again.
        FClientPanel->show();
        delete FFtpLogSplitter; // and the log inside it
        FFtpLogSplitter = nullptr;
        FFtpLog = nullptr;
        return;
    }
    // Read before the panel moves into the splitter, which takes it out of this layout.
    const int at = outer->indexOf(FClientPanel);
    FFtpLogSplitter = new QSplitter(Qt::Vertical, this);
    FFtpLogSplitter->setObjectName(QStringLiteral("FtpLogSplitter"));
    FFtpLogSplitter->setChildrenCollapsible(false);
    FFtpLogSplitter->setHandleWidth(3);
    outer->insertWidget(at, FFtpLogSplitter);
    FFtpLogSplitter->addWidget(FClientPanel);
    FFtpLog = new QListWidget(FFtpLogSplitter);
    FFtpLog->setObjectName(QStringLiteral("FtpLog"));
    FFtpLog->setFocusPolicy(Qt::NoFocus);
    FFtpLog->setMinimumHeight(30);
    FFtpLogSplitter->addWidget(FFtpLog);
    // Extra height goes to the list; the log keeps its size when the pane grows.
    FFtpLogSplitter->setStretchFactor(0, 1);
    // In a pane 500 high the list gets 440 and the log 60. In one 80 high the list would get 20,
    // so the lower bound of 30 applies and the splitter shares out what there is.
    FFtpLogSplitter->setSizes({std::max(30, height() - 60), 60});
    ApplyFtpLogSkin(GlobalSkin);
    FFtpLog->setFrameShape(QFrame::NoFrame);
    FFtpLogSplitter->show();
}

// Lines that arrive while the log is not shown are dropped, not kept for later.
void TKorvandelView::AddFtpLogLine(const QString& line)
{
    if (!FFtpLog)
        return;
    FFtpLog->addItem(line);
    FFtpLog->scrollToBottom();
}

void TKorvandelView::ApplyBarSkins(TKRFileSkin* skin)
{
    ApplyTabSkin(skin);
    ApplyDriveBarSkin(skin);
    ApplyAddressBarSkin(skin);
    ApplyFolderInfoSkin(skin);
    ApplyFileInfoSkin(skin);
}

// Renews the texts that were built from language strings. Those made on demand, such as the drop
// menu, pick up the new language by themselves.
void TKorvandelView::Retranslate()
{
    if (FHiddenLabel)
        FHiddenLabel->setToolTip(LangText(QStringLiteral("HIDDENSHOWN"), QStringLiteral("Hidden files are shown")));
    if (FRemoteCancel)
        FRemoteCancel->setText(LangText(QStringLiteral("CANCEL"), QStringLiteral("Cancel")));
    if (FListView) {
        FListView->LangManager = GlobalLangManager;
        FListView->UpdateDisplay(true);
        FListView->update();
    }
    UpdatePathAndStatus();
    if (FFileInfoBar && FListView)
        UpdateFileInfo(FListView->ItemFocused());
}
