/*
 * Asks for a destination folder, offering a suggested path, recent folders, work folders and
 * drives in one list above an editable path box. SelectDestinationDialog copies what it needs from
 * the settings into the dialog and calls Execute; showing the window then runs BuildList, which
 * fills EntryList, EntryTexts and the list widget in the same order, so that a row number is an
 * index into all three. Picking a row copies its path into the box, and OK judges the text of the
 * box. Each way to an answer ends in Choose, which stores ResultPath and accepts; otherwise
 * Execute returns an empty string.
 */
#include "operations/formSelectDest.h"

#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "settings/Setting.h"
#include "settings/TabHistory.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using quaneShell::TKRDriveInfo;

namespace {

constexpr int kItemHeight = 18;
// Extra pixels above the first row of a group, except at the top of the list; they hold the
// separating line.
constexpr int kGroupGap = 3;

bool folderExists(const QString& path) { return platform::IsFolder(path); }

// The low byte is red and the third one blue, the reverse of the usual RGB notation: 0x0080FF is
// red 255, green 128, blue 0, an orange.
QColor fromTColor(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QIcon iconFor(const QString& path, bool drive)
{
    static QFileIconProvider provider;
    return drive ? provider.icon(QFileIconProvider::Drive) : provider.icon(platform::IsFolder(path) ? QFileIconProvider::Folder : QFileIconProvider::File);
}

// Draws the rows from the form's EntryList and EntryTexts, not from the model's data, which is why
// those lists must stay in step with the widget's rows. Rows outside EntryList are not painted.
class SelectDestDelegate : public QStyledItemDelegate {
public:
    explicit SelectDestDelegate(TfSelectDest* form) : QStyledItemDelegate(form), FForm(form) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        int h = kItemHeight;
        // A row that opens a group is 18 + 3 = 21 pixels high. The test must agree with groupStart
        // in paint, or the line and the gap would be drawn in a row that has no room for them.
        if (index.row() > 0 && index.row() < int(FForm->EntryList.size()) && FForm->EntryList[size_t(index.row())].GroupIndex == 0)
            h += kGroupGap;
        return QSize(option.rect.width(), h);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        if (row < 0 || row >= int(FForm->EntryList.size()))
            return;
        const TKRDestEntry& e = FForm->EntryList[size_t(row)];
        p->save();
        p->fillRect(option.rect, option.palette.base());
        QRect r = option.rect;
        const bool groupStart = row > 0 && e.GroupIndex == 0;
        if (groupStart) {
            p->setPen(QColor(Qt::lightGray));
            p->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
            // The rest of the row is laid out below the gap, so the selection colour does not
            // cover the separating line.
            r.setTop(r.top() + kGroupGap);
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, fromTColor(0x5A5A5A));
            g.setColorAt(1, fromTColor(0x323232));
            p->fillRect(r, g);
            p->setPen(fromTColor(0x323232));
            p->drawLine(r.topLeft(), r.topRight());
            p->setPen(fromTColor(0x787878));
            p->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
        }
        const QString text = FForm->EntryTexts.value(row);
        const bool drive = e.Kind == dkDrive;
        iconFor(text, drive).paint(p, QRect(r.left() + 4, r.top() + (r.height() - 16) / 2, 16, 16));
        const int x = r.left() + 28;
        const QFontMetrics fm(option.font);
        // Centres the text by its ascent and descent: in a row of 18 pixels with ascent 12 and
        // descent 4 the baseline is (18 + 12 - 4) / 2 = 13 pixels down.
        const int baseline = r.top() + (r.height() + fm.ascent() - fm.descent()) / 2;
        const QColor main = selected ? QColor(Qt::white) : QColor(Qt::black);
        // SourceIndex is the position in the drive list. It is checked against the present count,
        // and an entry beyond it is drawn as a plain path by the other branch.
        if (drive && FForm->Drives && e.SourceIndex < FForm->Drives->GetCount()) {
            const TKRDriveInfo* d = FForm->Drives->GetItems(e.SourceIndex);
            p->setPen(main);
            p->drawText(x, baseline, QStringLiteral("%1: %2").arg(d->ShortName, d->DriveName));
            if (d->DriveType == DRIVE_FIXED) {
                // The free space starts after the widest drive name that BuildList measured, so it
                // forms a column across the drives.
                const int fx = x + FForm->MaxDriveTextWidth + 4;
                // The size is padded on the left to ten characters, so "1.5 GB" gets four spaces
                // before it.
                const QString free = QStringLiteral("%1 %2").arg(
                    QLocale::system().formattedDataSize(qint64(d->FreeBytes), 1, QLocale::DataSizeTraditionalFormat), 10)
                    .arg(LangText(QStringLiteral("DISKFREE"), QStringLiteral("Free")));
                p->setPen(selected ? QColor(Qt::lightGray) : QColor(Qt::gray));
                p->drawText(fx, baseline, free);
                const int bx = fx + fm.horizontalAdvance(free) + 6;
                // The bar takes what is left of the row, at most 80 pixels; with 4 or fewer it is
                // left out.
                const int bw = std::min(80, std::max(0, r.right() - bx - 4));
                if (bw > 4) {
                    const QRect bar(bx, r.top() + 4, bw, r.height() - 8);
                    // Percent in use, rounded down: 125 free of 500 gives 75. A drive that reports
                    // no total size counts as full, which also avoids dividing by zero.
                    const int used = d->TotalBytes ? int((d->TotalBytes - d->FreeBytes) * 100 / d->TotalBytes) : 100;
                    // Up to 50 percent the bar keeps this grey; from 51 it is light blue, from 71
                    // orange and from 91 red.
                    QColor fill = option.palette.color(QPalette::Disabled, QPalette::Text);
                    if (used >= 91)
                        fill = QColor(Qt::red);
                    else if (used > 70)
                        fill = fromTColor(0x0080FF);
                    else if (used > 50)
                        fill = fromTColor(0xF0CAA6);
                    const QColor window = option.palette.color(QPalette::Window);
                    // Mixes 150 parts of the fill with 105 parts of the window colour, so 255 over
                    // 0 gives 150. This softens the coloured bars; the grey one is used as it is.
                    auto blend = [](int a, int b) { return (a * 150 + b * (255 - 150)) / 255; };
                    if (used > 50)
                        fill = QColor(blend(fill.red(), window.red()), blend(fill.green(), window.green()),
                                      blend(fill.blue(), window.blue()));
                    // The right edge moves in by the free share of the inner width. A bar of 80
                    // pixels at 75 percent moves by 78 * 25 / 100 = 19, plus 1 for the frame,
                    // which leaves 59 pixels filled.
                    p->fillRect(bar.adjusted(1, 1, -(bar.width() - 2) * (100 - used) / 100 - 1, -1), fill);
                    p->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
                    // A pen one pixel wide draws the right and bottom edges just outside the
                    // rectangle, so it is made one smaller to stay within the bar.
                    p->drawRect(bar.adjusted(0, 0, -1, -1));
                }
            }
        } else {
            const int avail = r.right() - x - 4;
            const QString shown = fm.elidedText(text, Qt::ElideMiddle, avail);
            const qsizetype slash = shown.lastIndexOf(QLatin1Char('/'));
            // The path is drawn in one colour when it is the root, which has no last part, or when
            // it was shortened, since the last slash still visible may then not be the one before
            // the folder's name.
            if (text == QLatin1String("/") || slash < 0 || shown != text) {
                p->setPen(main);
                p->drawText(x, baseline, shown);
            } else {
                // The parent is greyed and the folder's own name stands out: "/srv/data/in" is
                // drawn as "/srv/data/" and "in".
                const QString parent = shown.left(slash + 1), last = shown.mid(slash + 1);
                p->setPen(selected ? QColor(Qt::lightGray) : QColor(Qt::gray));
                p->drawText(x, baseline, parent);
                p->setPen(main);
                p->drawText(x + fm.horizontalAdvance(parent) + 2, baseline, last);
            }
            if (e.Kind == dkWorkFolder) {
                // The slot's badge over the icon.
                QFont f = option.font;
                f.setPixelSize(9);
                f.setBold(true);
                p->setFont(f);
                const QRect badge(r.left() + 12, r.bottom() - 9, 10, 9);
                p->fillRect(badge, QColor(0x30, 0x60, 0xC0));
                p->setPen(Qt::white);
                // Slots count from 0 and the badge from 1, so it shows the digit key that picks
                // the folder in lbListKeyDown.
                p->drawText(badge, Qt::AlignCenter, QString::number(e.SourceIndex + 1));
            }
        }
        p->restore();
    }

private:
    TfSelectDest* FForm;
};

} // namespace

// Works out the size for the list from its rows and texts. The limits are set so that the size
// does not jump where the formula takes over: 218 + 82 = 300 high and 322 + 28 = 350 wide. With 12
// items in 3 groups the rows need 216 + 9 = 225 pixels, which gives a height of 307.
QSize SelectDestClientSize(int items, int groups, int maxTextWidth, int screenHeight)
{
    int h = items * kItemHeight + kGroupGap * groups;
    h = h >= 218 ? std::min(h + 82, screenHeight - 50) : 300;
    const int w = maxTextWidth >= 322 ? std::min(maxTextWidth + 28, 800) : 350;
    return QSize(w, h);
}

QStringList GatherRecentDestinations(TKRDestPathHistory& history, const QString& suggested, int mufCount)
{
    QStringList out;
    // Sorts the caller's history in place, so its order is changed after this call.
    history.SortHistory(1);
    for (int i = 0; i < history.Count() && out.size() < mufCount; ++i) {
        const QString path = history.GetItem(i)->Path;
        // Folders that are gone are passed over without using up one of the mufCount places. The
        // suggested path has a row of its own and would otherwise appear twice.
        if (!folderExists(path) || path == suggested)
            continue;
        out << path;
    }
    return out;
}

TfSelectDest::TfSelectDest(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSelectDest"));
    setWindowTitle(QStringLiteral("Select Destination"));
    // May be null, which is why the uses of Drives test it first; the list then simply has no
    // drives.
    Drives = GlobalDriveList;
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    lbList = new QListWidget(this);
    lbList->setObjectName(QStringLiteral("lbList"));
    lbList->setItemDelegate(new SelectDestDelegate(this));
    // Rows that start a group are higher than the others, so the view has to ask for each height.
    lbList->setUniformItemSizes(false);
    lbList->setContextMenuPolicy(Qt::CustomContextMenu);
    lbList->installEventFilter(this);
    // Key presses arrive at the list itself but mouse presses at its viewport, so the filter is
    // needed on both.
    lbList->viewport()->installEventFilter(this);
    top->addWidget(lbList, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 4, 6, 6);
    cbPath = new QComboBox(this);
    cbPath->setObjectName(QStringLiteral("cbPath"));
    cbPath->setEditable(true);
    cbPath->setToolTip(QStringLiteral("Alt+D"));
    // Enter in the path box answers the dialog instead of adding the text to the box's items.
    cbPath->setInsertPolicy(QComboBox::NoInsert);
    // Room for a real path: about forty characters before the buttons.
    cbPath->setMinimumWidth(cbPath->fontMetrics().averageCharWidth() * 40);
    cbPath->lineEdit()->installEventFilter(this);
    btnTree = new QPushButton(QStringLiteral("&Folder Tree"), this);
    btnTree->setObjectName(QStringLiteral("btnTree"));
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(cbPath, 1);
    bottom->addWidget(btnTree);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    top->addLayout(bottom);
    // A minimum set on the window would stop the layout's own, and the buttons would squeeze the
    // path box to a few letters; the window takes whichever is wider.
    setMinimumWidth(std::max(350, top->minimumSize().width()));
    pmMUFolder = new QMenu(this);
    QAction* del = pmMUFolder->addAction(QStringLiteral("Remove From List(&D)"));
    pmMUFolder->addSeparator();
    QAction* clear = pmMUFolder->addAction(QStringLiteral("&Clear"));
    connect(del, &QAction::triggered, this, &TfSelectDest::pmiMUFDeleteClick);
    connect(clear, &QAction::triggered, this, &TfSelectDest::pmiClearMUFHistoryClick);
    connect(btnOk, &QPushButton::clicked, this, &TfSelectDest::btnOkClick);
    connect(btnTree, &QPushButton::clicked, this, &TfSelectDest::btnTreeClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Clicking the row that is already current changes no row, so this signal is needed as well to
    // bring its path back after the user has typed something else.
    connect(lbList, &QListWidget::itemClicked, this, [this] { lbListClick(); });
    connect(lbList, &QListWidget::currentRowChanged, this, [this] { lbListClick(); });
    connect(lbList, &QListWidget::itemDoubleClicked, this, [this] { btnOkClick(); });
    connect(lbList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu acts on the current row, not on the point clicked. The event filter has already
        // made the row under a right click the current one.
        if (GetItemKind(lbList->currentRow()) == dkRecent)
            pmMUFolder->popup(lbList->viewport()->mapToGlobal(pos));
    });
    TranslateForm(QStringLiteral("formSelectDest"), this);
}

TfSelectDest::~TfSelectDest() = default;

// The lists and settings the dialog shows must be filled in before this call, as the list is built
// when the window appears. Clearing ResultPath first keeps an earlier answer from coming back.
QString TfSelectDest::Execute(const QString& currentPath, const QString& suggestedPath)
{
    CurrentPath = currentPath;
    SuggestedPath = suggestedPath;
    ResultPath.clear();
    return exec() == QDialog::Accepted ? ResultPath : QString();
}

// Gives -1 for no row or a row out of range, which matches no kind, so callers can compare the
// result without checking the index.
int TfSelectDest::GetItemKind(int index) const
{
    return index >= 0 && index < int(EntryList.size()) ? EntryList[size_t(index)].Kind : -1;
}

QString TfSelectDest::EntryPath(int index) const
{
    if (index < 0 || index >= int(EntryList.size()))
        return QString();
    return EntryTexts.value(index);
}

// Looks up a drive's remembered folder among lines of the form "root=folder". The line is cut at
// its first "=", so the folder part may hold more of them. An unknown root gives an empty string.
QString TfSelectDest::DriveFolderOf(const QString& root) const
{
    for (const QString& line : DriveFolderList) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq) == root)
            return line.mid(eq + 1);
    }
    return QString();
}

void TfSelectDest::BuildList()
{
    lbList->clear();
    EntryList.clear();
    EntryTexts.clear();
    MaxTextWidth = MaxDriveTextWidth = 0;
    // Adds to both lists at once to keep their indexes equal. The source is the position in the
    // list the entry came from, and the group number is its position among the rows of its kind; 0
    // marks the start of a group.
    auto add = [&](int kind, int source, int group, const QString& text) {
        EntryList.push_back({kind, source, group});
        EntryTexts << text;
    };
    if (!SuggestedPath.isEmpty())
        add(dkSuggested, 0, 0, SuggestedPath);
    for (int i = 0; i < RecentList.size() && i < MufCount; ++i)
        add(dkRecent, i, i, RecentList[i]);
    // Counts the rows really added, apart from the slot number. If slot 0 has no existing folder
    // and slot 1 has one, that entry gets group number 0 and starts the group, yet keeps slot 1
    // and shows the badge 2.
    int n = 0;
    for (int slot = 0; slot < WorkFolderList.size() && slot < 5; ++slot)
        if (platform::PathExists(WorkFolderList[slot]))
            add(dkWorkFolder, slot, n++, WorkFolderList[slot]);
    n = 0;
    if (Drives) {
        for (int i = 0; i < Drives->GetCount(); ++i) {
            const TKRDriveInfo* d = Drives->GetItems(i);
            if (d->DriveType != DRIVE_CDROM)
                add(dkDrive, i, n++, d->RootPath);
        }
    }
    const QFontMetrics fm(lbList->font());
    int groups = 0;
    for (size_t i = 0; i < EntryList.size(); ++i) {
        const TKRDestEntry& e = EntryList[i];
        if (e.GroupIndex == 0)
            ++groups;
        // Drive names are measured apart from the paths, because their width places the column of
        // free space and does not enter into the width of the window.
        if (e.Kind == dkDrive && Drives) {
            const TKRDriveInfo* d = Drives->GetItems(e.SourceIndex);
            MaxDriveTextWidth = std::max(MaxDriveTextWidth, fm.horizontalAdvance(QStringLiteral("%1: %2").arg(d->ShortName, d->DriveName)));
        } else {
            MaxTextWidth = std::max(MaxTextWidth, fm.horizontalAdvance(EntryTexts[int(i)]));
        }
        lbList->addItem(EntryTexts[int(i)]);
    }
    if (!EntryList.empty()) {
        const QScreen* screen = this->screen();
        const int screenHeight = screen ? screen->availableGeometry().height() : 768;
        const QSize client = SelectDestClientSize(int(EntryList.size()), groups, MaxTextWidth, screenHeight);
        // The height the window needs besides the list, for the path box and the buttons. It is
        // added because the size worked out above is meant for the list alone.
        const int extra = height() - lbList->height();
        resize(std::max(client.width(), minimumWidth()), client.height() + std::max(0, extra));
        Select(0);
    }
}

// Sets the box directly as well, since the row signal does not come when the row is already
// current, and lbListClick ignores a row of -1. An index out of range empties the box.
void TfSelectDest::Select(int index)
{
    lbList->setCurrentRow(index);
    cbPath->setEditText(EntryPath(index));
}

void TfSelectDest::showEvent(QShowEvent* e)
{
    BuildList();
    // Only a folder the caller suggests is proposed: without one nothing is chosen, so that OK
    // never answers with a folder the user neither saw offered nor picked.
    if (SuggestedPath.isEmpty()) {
        // Needed because BuildList has just selected its first row, which here would be a recent
        // folder, a work folder or a drive.
        lbList->setCurrentRow(-1);
        lbList->clearSelection();
        cbPath->setEditText(QString());
    } else {
        Select(0);
    }
    // What the user types goes into the path box, replacing the proposal.
    cbPath->setFocus(Qt::OtherFocusReason);
    // With the whole text selected, the first key typed replaces it.
    cbPath->lineEdit()->selectAll();
    EnableAutoComplete(cbPath, false);
    // The completion list closes on a click outside it; that click still reaches its target.
    if (QCompleter* c = cbPath->completer(); c && c->popup())
        c->popup()->installEventFilter(this);
    QDialog::showEvent(e);
}

void TfSelectDest::lbListClick()
{
    const int i = lbList->currentRow();
    // Without a current row, as after the list is cleared, the text in the box is left alone.
    if (i >= 0)
        cbPath->setEditText(EntryPath(i));
}

void TfSelectDest::Choose(const QString& path)
{
    // Stored before accept(), as Execute reads it once the dialog has ended.
    ResultPath = path;
    accept();
}

void TfSelectDest::btnOkClick()
{
    const int i = lbList->currentRow();
    const QString text = cbPath->currentText();
    // The caller has declared that this path need not be a folder here, so it is answered
    // untested. This must come before the checks below, which would otherwise offer to create it
    // or refuse it.
    if (SuggestionElsewhere && !SuggestedPath.isEmpty() && text == SuggestedPath) {
        Choose(text);
        return;
    }
    // Applies only while the box still shows the root of the selected drive. Any other text typed
    // over it goes on to the folder checks.
    if (GetItemKind(i) == dkDrive && text == EntryPath(i)) {
        btnTreeClick(); // a drive's root means "show me that drive", not "copy to its root"
        return;
    }
    if (folderExists(text)) {
        Choose(text);
        return;
    }
    if (text.isEmpty())
        return;
    // A folder that is not there yet is made after asking; what cannot be a folder is refused.
    if (!text.startsWith(u'/') || platform::PathExists(text)) {
        // Two cases end here: a path that does not start at the root, and one that exists but is
        // no folder. The name is escaped because the message is markup.
        ShowMsgBox(QString(), QString(),
                   LangFormat(LangText(QStringLiteral("SELDEST_NOFOLDER"), QStringLiteral("\"%s\" is no folder.")), MarkupEscape(text)),
                   MB_OK | MB_ICONWARNING);
        return;
    }
    if (!Confirm(LangFormat(LangText(QStringLiteral("SELDEST_CREATEFOLDER"),
                                     QStringLiteral("The folder \"%s\" does not exist. Do you want to create it?")),
                            MarkupEscape(text))))
        return;
    // Empty parts are dropped, so doubled or trailing slashes do no harm: "/srv//new/" gives "srv"
    // and "new".
    const QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        // Makes the missing folders from the top down, as each needs its parent. For "/srv/new/in"
        // with just "/srv" there, it makes "/srv/new" and then "/srv/new/in".
        path += u'/' + part;
        if (folderExists(path))
            continue;
        const DWORD err = KRFileSys::CreateFolder(path);
        if (err != ERROR_SUCCESS) {
            ShowSystemError(err, path, false);
            // The dialog stays open with the text in the box. Folders made before the failing one
            // are not removed.
            return;
        }
    }
    Choose(text);
}

// Opens the folder tree where the path box points, or at CurrentPath when the box holds no folder.
// A folder picked there ends the whole dialog; cancelling the tree returns to it.
void TfSelectDest::btnTreeClick()
{
    const QString text = cbPath->currentText();
    QString chosen;
    if (folderExists(text)) {
        QString start = text;
        // Only the exact root of a drive is swapped for the folder remembered for that drive, and
        // only if that is still a folder. A path further down opens as it is.
        if (Drives && Drives->GetDrive(text) && Drives->GetDrive(text)->RootPath == text) {
            const QString remembered = DriveFolderOf(text);
            if (folderExists(remembered))
                start = remembered;
        }
        chosen = PickFolderFromTree(start, windowTitle());
    } else {
        chosen = PickFolderFromTree(CurrentPath, QString());
    }
    if (!chosen.isEmpty())
        Choose(chosen);
}

bool TfSelectDest::Confirm(const QString& text)
{
    // AskYesNo, when set, answers in place of the message box. Anything but IDYES counts as a no.
    const int r = AskYesNo ? AskYesNo(text) : ShowMsgBox(QString(), QString(), text, MB_YESNO | MB_ICONQUESTION);
    return r == IDYES;
}

void TfSelectDest::pmiMUFDeleteClick()
{
    const int i = lbList->currentRow();
    // Checked here too, because the period key calls this with whatever row is current.
    if (GetItemKind(i) != dkRecent)
        return;
    if (!Confirm(LangText(QStringLiteral("SELDEST_DELMUFOLDER"), QStringLiteral("Are you sure you want to delete a selected item from history?"))))
        return;
    // The path is read first, since removing the item shifts the list and BuildList then refills
    // EntryList, after which row i stands for another entry.
    const QString path = RecentList.value(EntryList[size_t(i)].SourceIndex);
    RecentList.removeAt(EntryList[size_t(i)].SourceIndex);
    BuildList();
    // The entry that moved up into the row is selected, or the new last one if the last was
    // removed: row 4 of 5 becomes min(4, 3) = 3.
    Select(std::min(i, int(EntryList.size()) - 1));
    if (Settings) {
        // Removed by its path and not by position, because RecentList leaves out some of the
        // history's entries and so numbers them differently.
        Settings->DestPathHistory.RemovePath(path);
        Settings->SaveSettings(sfDestHistory);
    }
}

void TfSelectDest::pmiClearMUFHistoryClick()
{
    if (!Confirm(LangText(QStringLiteral("SELDEST_CLEARMUFOLDER"), QStringLiteral("Are you sure you want to clear history?"))))
        return;
    RecentList.clear();
    BuildList();
    Select(0);
    if (Settings) {
        // Empties the whole history, including entries that were not listed because their folder
        // is gone or the limit was reached.
        Settings->DestPathHistory.Clear();
        Settings->SaveSettings(sfDestHistory);
    }
}

// Handles the keys that act on the list and returns true for a key it has used up. With false,
// eventFilter may pass the key on to the path box as typed text.
bool TfSelectDest::lbListKeyDown(QKeyEvent* e)
{
    // Other modifier flags are dropped, so the digits of the numeric keypad, which carry a flag of
    // their own, work like the upper row.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        // A letter names the first drive whose short name starts with it.
        const QChar letter = QChar('a' + (key - Qt::Key_A));
        for (size_t i = 0; Drives && i < EntryList.size(); ++i) {
            if (EntryList[i].Kind != dkDrive)
                continue;
            const TKRDriveInfo* d = Drives->GetItems(EntryList[i].SourceIndex);
            if (d->ShortName.startsWith(letter, Qt::CaseInsensitive)) {
                const int keep = lbList->currentRow();
                // btnTreeClick starts from the text of the path box, so the drive's root has to be
                // put there first.
                cbPath->setEditText(d->RootPath);
                btnTreeClick();
                lbList->setCurrentRow(keep);
                return true;
            }
        }
        // A letter that matches no drive is not used up, so it becomes the first letter of a typed
        // path.
        return false;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && (mods == Qt::NoModifier || mods == Qt::AltModifier)) {
        // The keys count from 1 and the slots from 0. A number beyond the list gives an empty path
        // and chooses nothing, but the key still counts as used and is not typed into the box.
        const QString path = WorkFolderList.value(key - Qt::Key_1);
        if (!path.isEmpty())
            Choose(path);
        return true;
    }
    if (key == Qt::Key_0 && mods == Qt::NoModifier) {
        // A suggestion that lies elsewhere is taken without a folder test, the same exception as
        // in btnOkClick.
        if (folderExists(SuggestedPath) || (SuggestionElsewhere && !SuggestedPath.isEmpty()))
            Choose(SuggestedPath);
        return true;
    }
    if (key == Qt::Key_Period && mods == Qt::NoModifier) {
        pmiMUFDeleteClick();
        return true;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && mods == Qt::ControlModifier) {
        // Ctrl with a digit counts through the recent folders in the order of RecentList, so
        // Ctrl+1 takes the first.
        const QString path = RecentList.value(key - Qt::Key_1);
        if (!path.isEmpty())
            Choose(path);
        return true;
    }
    if (key == Qt::Key_Delete && mods == Qt::ShiftModifier) {
        pmiClearMUFHistoryClick();
        return true;
    }
    return false;
}

void TfSelectDest::keyPressEvent(QKeyEvent* e)
{
    // The modifiers must be Ctrl alone; with Shift added the key goes on to the base class.
    if (e->modifiers() == Qt::ControlModifier) {
        int kind = -1;
        switch (e->key()) {
        case Qt::Key_D: kind = qufDesktop; break;
        case Qt::Key_G: kind = qufDocuments; break;
        case Qt::Key_Q: kind = qufPictures; break;
        case Qt::Key_S: kind = qufMusic; break;
        case Qt::Key_O: kind = qufVideos; break;
        default: break;
        }
        if (kind >= 0) {
            const QString folder = GetUserFolder(kind);
            // A user folder that is not known leaves the box as it was. The key is used up either
            // way.
            if (!folder.isEmpty()) {
                cbPath->setEditText(folder);
                cbPath->setFocus();
                cbPath->lineEdit()->selectAll();
            }
            return;
        }
    }
    if (e->modifiers() == Qt::AltModifier && e->key() == Qt::Key_D) {
        cbPath->setFocus();
        cbPath->lineEdit()->selectAll();
        return;
    }
    // The base class still has to see the other keys, among them Escape, which closes the dialog.
    QDialog::keyPressEvent(e);
}

bool TfSelectDest::eventFilter(QObject* o, QEvent* e)
{
    const QCompleter* completer = cbPath->completer();
    if (o == cbPath->lineEdit() && e->type() == QEvent::KeyPress) {
        // Enter in the path box is OK, once; while the completion list is open it takes the entry.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(completer && completer->popup()->isVisible())) {
            btnOkClick();
            // Stops the key here, since it would otherwise reach the dialog and press its default
            // button, OK, as well.
            return true;
        }
    }
    if (completer && o == completer->popup() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint global = me->globalPosition().toPoint();
        if (!completer->popup()->rect().contains(completer->popup()->mapFromGlobal(global))) {
            completer->popup()->hide();
            // The completer would swallow the click that closes its list: hand it on.
            if (QWidget* target = QApplication::widgetAt(global); target && target->window() == this) {
                const QPointF local = target->mapFromGlobal(me->globalPosition());
                // Posted, not sent, so the click is delivered after this event is finished. The
                // event queue owns the new event and deletes it.
                QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, me->globalPosition(),
                                                                    me->button(), me->buttons(), me->modifiers()));
            }
            return true;
        }
    }
    if (o == lbList && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (lbListKeyDown(ke))
            return true;
        // Text that no list key takes is typed into the path box; the list does not jump to an
        // entry that Enter would then answer with.
        const bool plain = !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Leaves the arrow keys, Enter, Tab and Backspace to the list, since they give no text or
        // only a control character.
        if (plain && !ke->text().isEmpty() && ke->text().at(0).isPrint()) {
            cbPath->setFocus(Qt::OtherFocusReason);
            cbPath->lineEdit()->selectAll();
            // The same key event is sent on after the old text was selected, so the first letter
            // typed is not lost and replaces what stood in the box.
            QCoreApplication::sendEvent(cbPath->lineEdit(), e);
            return true;
        }
    }
    if (o == lbList->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            const int row = lbList->indexAt(me->position().toPoint()).row();
            // A right click on empty space leaves the current row as it is. The press is not held
            // back, so the view still handles it afterwards.
            if (row >= 0)
                lbList->setCurrentRow(row);
        }
    }
    return QDialog::eventFilter(o, e);
}

QString SelectDestinationDialog(QWidget* owner, const QString& caption, const QString& currentPath,
                                const QString& suggestedPath, TKorvandelSetting* settings, bool suggestionElsewhere)
{
    // Both may be null; the dialog then opens without recent folders, work folders or remembered
    // drive folders.
    if (!settings)
        settings = GlobalSetting;
    TfSelectDest dlg(owner);
    dlg.setWindowTitle(caption);
    dlg.Settings = settings;
    dlg.SuggestionElsewhere = suggestionElsewhere;
    if (settings) {
        dlg.MufCount = settings->MufCount;
        dlg.RecentList = GatherRecentDestinations(settings->DestPathHistory, suggestedPath, settings->MufCount);
        // All five slots are added, empty ones too, so that the position in the list stays the
        // slot number used by the badges and the digit keys.
        for (int slot = 0; slot < 5; ++slot)
            dlg.WorkFolderList << settings->GetWorkFolder(slot);
        for (int i = 0; dlg.Drives && i < dlg.Drives->GetCount(); ++i) {
            const TKRDriveInfo* d = dlg.Drives->GetItems(i);
            // Leaves out the same drives as BuildList, so each drive row has its line for
            // DriveFolderOf.
            if (d->DriveType != DRIVE_CDROM)
                dlg.DriveFolderList << d->RootPath + QLatin1Char('=') + settings->GetDriveFolder(d->RootPath);
        }
    }
    return dlg.Execute(currentPath, suggestedPath);
}
