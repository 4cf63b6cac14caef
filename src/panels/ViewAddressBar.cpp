// The pane's address bar: the path as clickable levels with drop-down lists of drives and
// sub-folders, an entry field for typing an address, the folder history and a refresh button.
#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageButton.h"
#include "controls/KRImageFile.h"
#include "controls/KRPathLabel.h"
#include "panels/ArchiveSource.h"
#include "panels/Favorites.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/History.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRShellUtils.h"
#include "shell/KRSysImageList.h"
#include "shell/LangManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// The entry field: Enter and Esc are the pane's, and leaving the field in any way ends typing.
class TKRAddressEdit : public QLineEdit {
public:
    explicit TKRAddressEdit(QWidget* parent) : QLineEdit(parent) {}
    // Each callback may be left unset; the handlers below test it before calling.
    std::function<void()> OnEnter, OnExit;
    std::function<void(int key)> OnKey;

protected:
    // With OnKey set, the three keys stop here and the base class doesn't see them, so QLineEdit
    // sends no returnPressed. Without it they take the normal route like the rest of the keys.
    void keyPressEvent(QKeyEvent* e) override
    {
        const int key = e->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) && OnKey) {
            OnKey(key);
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        if (OnEnter)
            OnEnter();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        // The base class finishes its own focus work first, because OnExit may go on to hide this
        // field.
        QLineEdit::focusOutEvent(e);
        if (OnExit)
            OnExit();
    }
};

// Menus take a single "&" as the mark of a shortcut letter, so it is doubled to be shown as text:
// "R&D" becomes "R&&D".
QString escapeAmpersands(QString s) { return s.replace(u'&', QStringLiteral("&&")); }

} // namespace

void TKRViewHost::PopupMenu(TKorvandelView* view, QMenu* menu, const QPoint& globalPos)
{
    KRExecPopupMenu(view, menu, globalPos, 0);
}

// The leading "&" makes the number or letter the entry's key in the menu, so ampersands in the
// path itself are doubled. Entry 3 starts with "&3. "; entry 10 gives character 75, "K", and entry
// 25 gives "Z", the last letter.
QString HistoryCaption(int i, const QString& entry)
{
    const QString number = i <= 9 ? QString::number(i) : QString(QChar(char16_t(65 + i)));
    return u'&' + number + QStringLiteral(". ") + escapeAmpersands(entry);
}

// PathLabelClick finds a chosen drive by building this caption again and comparing, so the list
// and the search must both use this function. Both values go in with one arg call, so a "%2"
// inside a drive's name is not filled in by mistake.
QString DriveMenuCaption(const QString& name, const QString& root)
{
    return QStringLiteral("%1 (%2)").arg(escapeAmpersands(name), escapeAmpersands(root));
}

// Builds the bar or takes it down. Asking for the state it is already in does nothing, and
// FAddressBar being null is what the other methods read as "no bar".
void TKorvandelView::ShowAddressBar(bool show)
{
    if (!show) {
        if (!FAddressBar)
            return;
        // The focus moves while the field and its callbacks still exist: losing it runs OnExit,
        // which uses FPathEdit and FPathLabel.
        if (FPathEdit && FPathEdit->hasFocus() && FListView)
            FListView->setFocus();
        delete FAddressBar; // its children: the label, the buttons, the entry field
        // The menu's parent is the pane, not the bar, so deleting the bar does not take it along.
        delete FHistoryMenu;
        FAddressBar = nullptr;
        FPathLabel = nullptr;
        FPathEdit = nullptr;
        FHistoryButton = nullptr;
        FRefreshButton = nullptr;
        FHistoryMenu = nullptr;
        return;
    }
    if (FAddressBar)
        return;
    FAddressBar = new TKRPaintPanel(FClientPanel);
    FAddressBar->setObjectName(QStringLiteral("AddressBar"));
    FAddressBar->SetBevelOuter(bvNone);
    FAddressBar->SetCustomDraw(true);
    FAddressBar->setFixedHeight(19);
    auto* row = new QHBoxLayout(FAddressBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    FPathLabel = new TKRPathLabel(FAddressBar);
    FPathLabel->SetAutoSize(false);
    FPathLabel->SetLayout(tlCenter);
    FPathLabel->SetAntiAlias(false);
    // The label reports clicks and asks for its lists through these callbacks; what a path means
    // for the current source is decided in the methods they call.
    FPathLabel->OnPathClick = [this](QWidget*, const QString& p) { PathLabelClick(p); };
    FPathLabel->OnGetDropDownList = [this](QWidget*, int i, const QString& p, std::vector<TKRPathMenuEntry>& l) {
        PathLabelGetDropDown(i, p, l);
    };
    FPathLabel->OnMouseDown = [this](QWidget*, Qt::MouseButton b, int x, int y) { PathLabelMouseDown(b, x, y); };
    FPathLabel->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the label's own coordinates, while the menu is placed in screen
    // coordinates.
    connect(FPathLabel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ShowAddressBarMenu(FPathLabel->mapToGlobal(p)); });

    auto* edit = new TKRAddressEdit(FAddressBar);
    edit->setObjectName(QStringLiteral("PathEdit"));
    edit->setFrame(false);
    // Label and field share one place in the row with the same stretch, and EditAddress and
    // LeaveAddressEdit swap which of them is shown.
    edit->hide();
    edit->OnEnter = [this] { FHost->SetShortcutsOff(true); };
    // Gives the window its shortcuts back even if the field is already hidden; the visibility test
    // then keeps LeaveAddressEdit from running a second time.
    edit->OnExit = [this] {
        FHost->SetShortcutsOff(false);
        if (FPathEdit && FPathEdit->isVisible())
            LeaveAddressEdit();
    };
    edit->OnKey = [this](int key) {
        if (key == Qt::Key_Escape)
            LeaveAddressEdit();
        else
            OpenTypedAddress(FPathEdit->text());
    };
    EnableAutoComplete(edit, true);
    FPathEdit = edit;

    FHistoryMenu = new QMenu(this);
    FHistoryMenu->setObjectName(QStringLiteral("HistoryMenu"));
    // The entries are made just before the menu opens, so nothing has to update it when the
    // history changes.
    connect(FHistoryMenu, &QMenu::aboutToShow, this, [this] { HistoryMenuPopup(); });
    FHistoryButton = new TKRImageButton(FAddressBar);
    FHistoryButton->setObjectName(QStringLiteral("HistoryButton"));
    FHistoryButton->SetDropDownMenu(FHistoryMenu);
    FRefreshButton = new TKRImageButton(FAddressBar);
    FRefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    FRefreshButton->OnClick = [this](QObject*) { RefreshButtonClick(); };
    for (TKRImageButton* b : {FHistoryButton, FRefreshButton}) {
        b->SetAutoSize(false);
        b->setFixedWidth(20);
        // Each button's picture is two images stacked one above the other, which is why
        // ApplyAddressBarSkin cuts the strip by width and keeps its full height.
        b->SetNumImages(2);
        b->SetImagesLayout(qilVertical);
    }
    row->addWidget(FPathLabel, 1);
    row->addWidget(FPathEdit, 1);
    row->addWidget(FHistoryButton);
    row->addWidget(FRefreshButton);
    PlaceInClient(FAddressBar);
    ApplyAddressBarSkin(GlobalSkin);
    UpdatePathAndStatus();
}

// Can be called again whenever the skin changes; without a bar or a skin it leaves everything as
// it is.
void TKorvandelView::ApplyAddressBarSkin(TKRFileSkin* skin)
{
    if (!FAddressBar || !skin)
        return;
    const TColor back = skin->GetColor(QStringLiteral("laback"), 0x00141414);
    FAddressBar->SetColor(back);
    FPathLabel->SetColor(back);
    FPathLabel->SetFontColor(skin->GetColor(QStringLiteral("latext"), 0x00646464));
    FPathLabel->SetHighlightColor(skin->GetColor(QStringLiteral("laover"), 0x00969696));
    FPathLabel->SetLastFolderColor(skin->GetColor(QStringLiteral("lacurr"), 0x009696B4));
    FPathLabel->SetDividerColor(skin->GetColor(QStringLiteral("ladivider"), 0x00141414));
    FPathLabel->SetFocusBackColor(skin->GetColor(QStringLiteral("lafocus"), 0x00323232));
    QPalette pal = FPathEdit->palette();
    // A TColor keeps red in the lowest byte, then green, then blue: 0x009696B4 gives red 180,
    // green 150, blue 150.
    pal.setColor(QPalette::Base, QColor(int(back & 0xFF), int((back >> 8) & 0xFF), int((back >> 16) & 0xFF)));
    // The typed text takes the same colour as the label's last folder.
    const TColor text = skin->GetColor(QStringLiteral("lacurr"), 0x009696B4);
    pal.setColor(QPalette::Text, QColor(int(text & 0xFF), int((text >> 8) & 0xFF), int((text >> 16) & 0xFF)));
    FPathEdit->setPalette(pal);
    // The left half of the strip is the history button's, the right half the refresh button's.
    const QString file = skin->ImagePath(QStringLiteral("labtnimgs"));
    // A missing or unreadable file gives an empty image of width 0, and the buttons then keep the
    // images they have.
    const QImage strip = !file.isEmpty() && platform::IsFile(file) ? LoadImageFile(file) : QImage();
    if (strip.width() >= 2) {
        // An odd width loses its last column: 41 gives two halves of 20.
        const int half = strip.width() / 2;
        FHistoryButton->SetImage(strip.copy(0, 0, half, strip.height()).convertToFormat(QImage::Format_ARGB32));
        FRefreshButton->SetImage(strip.copy(half, 0, half, strip.height()).convertToFormat(QImage::Format_ARGB32));
    }
    FAddressBar->update();
}

void TKorvandelView::EditAddress()
{
    if (!FAddressBar)
        return;
    // If the field is already open and has the focus, this closes it through OnExit, and the steps
    // below open it anew.
    if (FListView->isVisible())
        FListView->setFocus();
    // The field starts with the label's full path, including the archive's path or the site's
    // name, which OpenTypedAddress takes off again.
    FPathEdit->setText(FPathLabel->GetPath());
    FPathLabel->hide();
    FPathEdit->show();
    FPathEdit->setFocus();
    FPathEdit->selectAll();
    // Off-screen the field may not get the focus at once: the window's keys stand aside anyway.
    FHost->SetShortcutsOff(true);
}

// Shared end of typing for Enter, Esc and loss of focus. The visibility test makes repeated calls
// harmless, and the typed text is not applied here.
void TKorvandelView::LeaveAddressEdit()
{
    if (!FAddressBar || !FPathEdit->isVisible())
        return;
    // Hidden before the list gets the focus, so that a focus-out event finds the field invisible
    // and does not come back here.
    FPathEdit->hide();
    FPathLabel->show();
    FHost->SetShortcutsOff(false);
    if (FListView->isVisible())
        FListView->setFocus();
}

void TKorvandelView::OpenTypedAddress(const QString& typed)
{
    const QString text = typed.trimmed();
    // The field closes before the text is looked at, so empty text just ends typing;
    // TypedAddressFailed opens it again when needed.
    LeaveAddressEdit();
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1String("http://"))) {
        quaneShell::ExecuteFile(text, QString(), QString(), false);
        return;
    }
    if (text.startsWith(QLatin1String("ftp://"))) {
        // A false result means the host did not take up the connection, and the user is told so.
        if (!FHost->QuickConnectFTP(this, text))
            FHost->ShowNotice(this, LangText("MSG_NOFTP", "Remote sites cannot be opened from the address bar yet."));
        return;
    }
    // Inside an archive or on a site the label's own path begins with the archive's path or
    // "/" and the site's name: such a text, and a relative one, stay in that source; any other
    // absolute path is a local folder, which the pane leaves the archive or the site for.
    QString prefix;
    if (LocationKind() == lkArchive)
        prefix = ArchiveSource() ? ArchiveSource()->GetArchiveName() : QString();
    else if (LocationKind() == lkFTP)
        prefix = u'/' + FHost->RemoteSiteName(this);
    if (LocationKind() != lkLocal) {
        const QString clean = text.startsWith(u'/') ? platform::CleanPath(text) : QString();
        // With the archive "/home/a.zip", "/home/a.zip/docs" stays inside it, while
        // "/home/a.zipped" does not, because a slash must follow the prefix. An empty clean marks
        // a relative text.
        if (clean.isEmpty() || clean == prefix || clean.startsWith(prefix + u'/')) {
            // "/home/a.zip/docs" leaves "/docs". The archive's path alone leaves an empty string,
            // which is opened as the root "/".
            const QString inner = clean.isEmpty() ? text : clean.mid(prefix.size());
            if (!FAdapter->ChangePath(inner.isEmpty() ? QStringLiteral("/") : inner, true))
                TypedAddressFailed(text, ERROR_PATH_NOT_FOUND, text);
            return;
        }
    }
    // A relative text is taken from the shown folder.
    const QString path = platform::CleanPath(text.startsWith(u'/') ? text : platform::JoinPath(FAdapter->GetCurrentPath(), text));
    // Checked by the read, in the background: a folder that cannot be entered is said so then.
    // A site is left only for a folder that is there.
    MoveToLocalFolder(path, [this, path, text](DWORD error) { TypedAddressFailed(path, error, text); });
}

void TKorvandelView::TypedAddressFailed(const QString& path, DWORD error, const QString& typed)
{
    // Said at once, and the text stays in the field to be put right.
    FHost->ShowFolderError(this, path, error);
    // The error can arrive after a background read, when the bar may have been closed in the
    // meantime.
    if (!FAddressBar)
        return;
    EditAddress();
    // Must follow EditAddress, which fills the field with the label's path.
    FPathEdit->setText(typed);
}

// Opens the level or list entry chosen in the label. The path comes in the label's form, so the
// site or archive prefix is removed before the adapter gets it.
void TKorvandelView::PathLabelClick(const QString& path)
{
    if (GlobalSetting && GlobalSetting->PathClick == 2) {
        ShowAddressBarMenu(QCursor::pos());
        return;
    }
    switch (LocationKind()) {
    case lkLocal: {
        // A drive chosen from the first divider's list: the folder last shown on it when the
        // pane is elsewhere, else its root.
        if (!path.startsWith(u'/')) {
            // Drive entries are listed without a path, so what arrives for them is the caption. If
            // no drive matches, nothing happens.
            for (int i = 0; GlobalDriveList && i < GlobalDriveList->Count(); ++i) {
                const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i);
                if (DriveMenuCaption(d->DriveName, d->RootPath) == path) {
                    GoToDrive(d->RootPath);
                    return;
                }
            }
            return;
        }
        FAdapter->ChangePath(path, true);
        break;
    }
    case lkFTP: {
        // The label's path begins with the site.
        const qsizetype slash = path.indexOf(u'/', path.startsWith(u'/') ? 1 : 0);
        FAdapter->ChangePath(slash < 0 ? QStringLiteral("/") : path.mid(slash), true);
        break;
    }
    case lkArchive: {
        TKRArchiveSource* a = ArchiveSource();
        if (!a)
            return;
        const QString archive = a->GetArchiveName();
        // A level above the archive, such as "/home" for "/home/a.zip", leads out of it. The path
        // is changed only if the switch to the file system succeeds.
        if (path.size() < archive.size() || !path.startsWith(archive)) {
            if (FAdapter->SetMode(lmFileSystem))
                FAdapter->ChangePath(path, true);
        } else if (path.size() == archive.size()) {
            FAdapter->ChangePath(QStringLiteral("/"), true);
        } else {
            FAdapter->ChangePath(path.mid(archive.size()), true);
        }
        break;
    }
    }
}

// Fills the list for the divider at index; path is the folder whose sub-folders are wanted. When a
// context menu is shown instead, the list stays empty.
void TKorvandelView::PathLabelGetDropDown(int index, const QString& path, std::vector<TKRPathMenuEntry>& list)
{
    if (GlobalSetting && GlobalSetting->PathClick == 2) {
        ShowAddressBarMenu(QCursor::pos());
        return;
    }
    quaneShell::TKRShellImageList* icons = FListView ? FListView->ShellImageList() : nullptr;
    auto iconOf = [&](const QString& p) {
        return icons ? icons->GetIcon(icons->GetIconIndex(p, FILE_ATTRIBUTE_DIRECTORY, true), quaneShell::qsisSmall, 0)
                     : QIcon();
    };
    switch (LocationKind()) {
    case lkLocal:
        if (index == 0) {
            for (int i = 0; GlobalDriveList && i < GlobalDriveList->Count(); ++i) {
                const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i);
                // The empty path marks a drive entry, which PathLabelClick then recognises by its
                // caption.
                list.push_back({DriveMenuCaption(d->DriveName, d->RootPath), iconOf(d->RootPath), QString()});
            }
            return;
        }
        // Hidden folders are listed according to the pane's own setting, so the list agrees with
        // the files shown.
        for (const QString& name : platform::Subfolders(path, FAdapter->GetShowHidden()))
            list.push_back({escapeAmpersands(name), iconOf(platform::JoinPath(path, name)), platform::JoinPath(path, name)});
        return;
    case lkFTP:
        // The first divider has no list on a site.
        if (index > 0)
            RemoteDropDown(path, iconOf(QStringLiteral("/")), list);
        return;
    case lkArchive:
        // An archive's list stays empty.
        return;
    }
}

void TKorvandelView::RemoteDropDown(const QString& path, const QIcon& folderIcon, std::vector<TKRPathMenuEntry>& list)
{
    // The label's path begins with the site: "/host/folder".
    const qsizetype slash = path.indexOf(u'/', path.startsWith(u'/') ? 1 : 0);
    // The host is asked with the path on the site, without its name: "/host/pub" asks for "/pub".
    const QString folder = slash < 0 ? QStringLiteral("/") : path.mid(slash);
    QStringList names = FHost->RemoteFolderNames(this, folder);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The entries keep the site's name, because PathLabelClick strips it: "www" under "/host/pub"
    // is listed as "/host/pub/www" and opened as "/pub/www".
    const QString base = path.endsWith(u'/') ? path : path + u'/';
    for (const QString& name : names)
        list.push_back({escapeAmpersands(name), folderIcon, base + name});
}

// Handles a press on the bare part of the label. The list takes the focus for whichever button was
// pressed; the rest is for the left one.
void TKorvandelView::PathLabelMouseDown(Qt::MouseButton button, int x, int y)
{
    if (FListView->isVisible())
        FListView->setFocus();
    if (button != Qt::LeftButton || !FPathLabel)
        return;
    // Folders and dividers answer through OnPathClick and OnGetDropDownList, so a press on them
    // must not also start typing.
    if (FPathLabel->GetFolderIndexAt(x, y) >= 0 || FPathLabel->GetDividerIndexAt(x, y) >= 0)
        return;
    // Values 1 and 2 open the menu here; other values, or no settings at all, start typing. Value
    // 2 also replaces folder clicks and drop-down lists with the menu.
    const int mode = GlobalSetting ? GlobalSetting->PathClick : 0;
    if (mode == 1 || mode == 2)
        ShowAddressBarMenu(FPathLabel->mapToGlobal(QPoint(x, y)));
    else
        EditAddress();
}

void TKorvandelView::RefreshButtonClick()
{
    RefreshList(true, true);
}

void TKorvandelView::HistoryMenuPopup()
{
    if (!FHistoryMenu)
        return;
    FHistoryMenu->clear();
    // LastIndex is itself a valid entry, hence "<=".
    for (int i = 0; i <= FHistory->LastIndex(); ++i) {
        const QString entry = FHistory->Get(i);
        QAction* a = FHistoryMenu->addAction(HistoryCaption(i, entry));
        a->setCheckable(true);
        a->setChecked(i == FHistory->CurrentIndex());
        // The path travels beside the caption, which escapes "&".
        connect(a, &QAction::triggered, this, [this, entry] {
            // History entries are opened as file system paths, so the pane must first leave an
            // archive or a site.
            if (FAdapter->SetMode(lmFileSystem))
                FAdapter->ChangePath(entry, true);
        });
    }
}

// Rebuilt for each showing, so that favorites and the enabled state of the items are up to date.
void TKorvandelView::FillAddressBarMenu(QMenu* menu)
{
    menu->clear();
    QAction* copy = menu->addAction(LangText("COPYADDRESS", "Copy Address"));
    // The path is read when the item is chosen, not when the menu is filled.
    connect(copy, &QAction::triggered, this, [this] { CopyTextToClipboard(DisplayPath()); });
    QAction* edit = menu->addAction(LangText("EDITADDRESS", "Edit Address"));
    edit->setEnabled(FAddressBar != nullptr);
    connect(edit, &QAction::triggered, this, [this] { EditAddress(); });
    menu->addSeparator();
    if (GlobalSetting && GlobalSetting->Favorites) {
        for (int slot = 0; slot < 20; ++slot) {
            // Empty slots are skipped but the numbers are kept: with slots 0 and 3 in use, the
            // second item still opens slot 3.
            if (GlobalSetting->Favorites->IsEmpty(slot))
                continue;
            QAction* a = menu->addAction(escapeAmpersands((*GlobalSetting->Favorites)[slot].Name));
            a->setData(slot);
            connect(a, &QAction::triggered, this, [this, slot] { GoToFavorite(slot); });
        }
    }
    menu->addSeparator();
    // The window's own items where it has them; disabled until their commands are built.
    QAction* add = FHost->AddToFavoritesAction();
    QAction* organise = FHost->OrganizeFavoritesAction();
    QAction* a = menu->addAction(add ? add->text() : LangText("ADDTOFAVORITES", "Add to Favorites"));
    a->setEnabled(add && add->isEnabled());
    if (add)
        connect(a, &QAction::triggered, add, &QAction::trigger);
    QAction* o = menu->addAction(organise ? organise->text() : LangText("ORGFAVORITES", "Organize Favorites"));
    o->setEnabled(organise && organise->isEnabled());
    if (organise)
        connect(o, &QAction::triggered, organise, &QAction::trigger);
}

void TKorvandelView::ShowAddressBarMenu(const QPoint& globalPos)
{
    // Made on first use and then kept, with the pane as its parent, so it works without the
    // address bar and outlasts it.
    if (!FAddressBarMenu) {
        FAddressBarMenu = new QMenu(this);
        FAddressBarMenu->setObjectName(QStringLiteral("AddressBarMenu"));
    }
    FillAddressBarMenu(FAddressBarMenu);
    FHost->PopupMenu(this, FAddressBarMenu, globalPos);
}
