/*
 * Runs a modal window for picking a folder from a drive's folder tree, where folders can also be
 * created, renamed and deleted. Execute enters the event loop and returns FResult, which
 * AcceptPath fills just before it accepts the dialog. Menus, toolbar, function bar, drive strip
 * and keys act on the one TreeView, which answers through callbacks that update the address box,
 * the drive buttons and the scan window. Creating, renaming and deleting go to the disk first, and
 * the tree's nodes follow afterwards. Both ways of closing, done and closeEvent, just ask a
 * running scan to stop; otherwise they save the tree and window settings once.
 */
#include "panels/formFolderTree.h"

#include "controls/KRButtonBar.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRFolderTreeView.h"
#include "panels/Favorites.h"
#include "panels/formSearchFolder.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/Trash.h"
#include "settings/Setting.h"
#include "settings/SettingsHost.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/formTreeScan.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes the folder name of parentFd (at path) with everything in it through descriptors, links
// as links; a mount point met is another file system, never entered nor removed, and goes into
// mounts. The code of the first failure, or 0.
DWORD RemoveTreeAt(int parentFd, const QByteArray& name, const QString& path, QStringList& mounts)
{
    // Tested before anything is opened, for the top folder as well as for each subfolder reached
    // by recursion, so nothing inside a mounted file system is touched.
    if (KRFileSys::IsMountPointAt(parentFd, name)) {
        mounts << path;
        return ERROR_BUSY;
    }
    // O_NOFOLLOW with O_DIRECTORY makes the open fail if the name is a link or not a folder, even
    // when it was exchanged after the caller looked at it.
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ErrnoToWin32(errno);
    // From here the stream owns fd: closedir closes it too, and a separate close is right only
    // where fdopendir has failed.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return ErrnoToWin32(errno);
    }
    // Holds the first failure while the loop goes on, so one entry that cannot be removed does not
    // keep its siblings from being deleted.
    DWORD rc = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray child(e->d_name);
        // Without this skip the recursion would go into the folder itself and its parent.
        if (child == "." || child == "..")
            continue;
        struct stat st {};
        // An entry that cannot be examined is passed over. If it is still there, the removal of
        // the folder at the end fails and that code is reported, unless an earlier one is held.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The decoded path serves messages and the mounts list; the system calls get the raw bytes
        // in child, so a name that does not decode cleanly can still be removed.
        const QString full = platform::JoinPath(path, platform::DecodeName(child));
        DWORD r = 0;
        if (S_ISDIR(st.st_mode)) {
            // The stream of this level stays open during the recursion, so the descriptors in use
            // grow with the depth of the tree.
            r = RemoveTreeAt(::dirfd(dir), child, full, mounts);
        } else if (::unlinkat(::dirfd(dir), e->d_name, 0) != 0) {
            r = ErrnoToWin32(errno);
            if (errno == EBUSY && KRFileSys::IsMountPointAt(::dirfd(dir), child))
                mounts << full; // a file mounted over by a bind mount
        }
        if (r && !rc)
            rc = r;
    }
    ::closedir(dir);
    // Works only on an emptied folder. Take a folder holding a plain subfolder and a mount point:
    // the subfolder goes, the mount point sets rc to ERROR_BUSY, this call then fails as well, and
    // rc keeps ERROR_BUSY because it tells the real cause.
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && !rc)
        rc = ErrnoToWin32(errno);
    return rc;
}

QString Tr(const char* key, const char* text) { return LangText(QString::fromLatin1(key), QString::fromUtf8(text)); }

} // namespace

TfFolderTree::TfFolderTree(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("formFolderTree"));
    setWindowTitle(QStringLiteral("Folder Tree"));
    resize(657, 627);
    TreeView = new TKRFolderTreeView(this);
    TreeView->QuickSearchAll = true;
    TreeView->setFrameShape(QFrame::NoFrame);

    tbMainMenu = new QToolBar(this);
    tbMainMenu->setObjectName(QStringLiteral("tbMainMenu"));
    cbAddress = new QComboBox(this);
    cbAddress->setObjectName(QStringLiteral("cbAddress"));
    cbAddress->setEditable(true);
    cbAddress->setInsertPolicy(QComboBox::NoInsert);
    cbAddress->installEventFilter(this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    // Push buttons in a dialog are auto-default unless told otherwise. Enter in the address edit
    // would then press a button besides emitting returnPressed, which already calls AcceptPath.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { AcceptPath(cbAddress->currentText()); });
    connect(cbAddress->lineEdit(), &QLineEdit::returnPressed, this, [this] { AcceptPath(cbAddress->currentText()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    pDrives = new QWidget(this);
    pDrives->setObjectName(QStringLiteral("pDrives"));
    pDrives->setFixedWidth(43);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Shape1"));
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);

    bbFunctions = new TKRButtonBar(this);
    bbFunctions->setObjectName(QStringLiteral("bbFunctions"));
    // The position in this list is the index that OnClick receives, so the order must match the
    // switch below: F7 is the fifth item, index 4, and leads to NewFolder. Index 5, F9, is the one
    // enabled or disabled just after.
    bbFunctions->SetItems({QStringLiteral("F2=Rename"), QStringLiteral("F3=Find Next"), QStringLiteral("F5=Refresh"),
                           QStringLiteral("F6=Refresh Subfolders"), QStringLiteral("F7=New Folder"), QStringLiteral("F9=Properties")});
    bbFunctions->SetItemEnabled(5, quaneShell::CanShowFileProperties());
    bbFunctions->setMinimumHeight(22);
    bbFunctions->OnClick = [this](QWidget*, int index) {
        switch (index) {
        case 0: RenameFolder(); break;
        case 1: TreeView->FindNext(); break;
        case 2: TreeView->Refresh(); break;
        case 3: TreeView->PartRefresh(); break;
        case 4: NewFolder(); break;
        case 5: FolderProperties(); break;
        default: break;
        }
    };

    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 4, 6, 4);
    top->addWidget(new QLabel(QStringLiteral("Path:"), this));
    top->addWidget(cbAddress, 1);
    top->addWidget(ok);
    top->addWidget(cancel);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(pDrives);
    middle->addWidget(line);
    middle->addWidget(TreeView, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbMainMenu);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(bbFunctions);

    // Must run before the palette is set, because the separator's colour is taken from
    // ColorMap.Line, which the colour file may replace here.
    LoadTreeSettings();
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor(GetRValue(TreeView->ColorMap.Line), GetGValue(TreeView->ColorMap.Line), GetBValue(TreeView->ColorMap.Line)));
    line->setPalette(pal);
    pDrives->setStyleSheet(QStringLiteral("#pDrives { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #FFFFFF, stop:1 #F0F0F0); }"));

    TreeView->OnChange = [this](QObject*) {
        cbAddress->setEditText(TreeView->GetPath());
    };
    TreeView->OnSelect = [this](QObject*) { AcceptPath(TreeView->GetPath()); };
    TreeView->OnFindChange = [this](QObject*, const QString& text) { SetSearchText(text); };
    TreeView->OnNotice = [this](const QString& text) {
        ShowMsgBox(windowTitle(), QString(), text, MB_OK | MB_ICONINFORMATION);
    };
    // The dialog is disabled for the length of a scan, so the user cannot start another operation
    // on a tree that is still being filled.
    TreeView->OnBeforeScan = [this](QObject*) {
        setEnabled(false);
        // The window is made at the first scan and used again later, which is why its cancel flag
        // and counter have to be reset each time.
        if (!FScanWindow)
            FScanWindow = new TfTreeScan(this);
        FScanWindow->FCancelled = false;
        FScanWindow->lCount->SetCaption(QStringLiteral("0"));
        // Disabling the dialog also disables its children, the scan window among them. It is
        // enabled again afterwards, or it could not take the user's request to cancel.
        FScanWindow->setEnabled(true);
        FScanWindow->show();
    };
    TreeView->OnScan = [this](QObject*, const QString& folder, int count) {
        if (!FScanWindow)
            return;
        FScanWindow->lPath->SetCaption(platform::VisibleName(folder));
        FScanWindow->lCount->SetCaption(QString::number(count));
        // Cancelling is polled: the flag set in the scan window reaches the tree with the next
        // progress report, not at the moment of the click.
        if (FScanWindow->FCancelled)
            TreeView->ScanCancel = true;
    };
    TreeView->OnAfterScan = [this](QObject*) {
        if (FScanWindow)
            FScanWindow->close();
        // The dialog has to be enabled before the focus is set, since a disabled widget cannot
        // take it.
        setEnabled(true);
        TreeView->setFocus();
    };
    // Keeps the drive strip in step however the drive was changed, by button, key or path. The
    // button is found by its Root property, and its tooltip, the drive's name, becomes the label
    // of the tree's root. A drive without a button leaves both as they were.
    TreeView->OnChangeDrive = [this](QObject*, const QString& drive, int, unsigned) {
        for (QToolButton* b : FDriveButtons)
            if (b->property("Root").toString() == drive) {
                b->setChecked(true);
                TreeView->SetRootLabel(b->toolTip());
            }
    };
    BuildMenus();
    BuildDrives();
    // Comes after BuildMenus and BuildDrives, so the actions and buttons they create exist when
    // the form is translated.
    if (GlobalLangManager)
        TranslateForm(QStringLiteral("formFolderTree"), this);
}

TfFolderTree::~TfFolderTree()
{
    if (FScanWindow)
        delete FScanWindow.data();
}

void TfFolderTree::LoadTreeSettings()
{
    // Without a settings object the window keeps the size given in the constructor and the tree
    // keeps its own defaults.
    TKorvandelSetting* s = GlobalSetting;
    if (!s)
        return;
    // The main window's geometry comes first, then the maximized state, and the stored rectangle
    // is used only when neither applies.
    if (s->TreeMainWndSize && ApplicationMainForm())
        setGeometry(ApplicationMainForm()->geometry());
    else if (s->TreeWndMaximized)
        setWindowState(Qt::WindowMaximized);
    else
        setGeometry(s->TreeWndLeft, s->TreeWndTop, s->TreeWndWidth, s->TreeWndHeight);
    TreeView->TreeDataDir = platform::JoinPath(s->SettingFolder, QStringLiteral("treedata"));
    TreeView->FileInRoot = s->TreeFileInRoot;
    TreeView->SetShowHiddenFolder(s->TreeShowHidden);
    TreeView->SetUserColumnWidth(s->TreeItemWidth);
    TreeView->FullRefreshLevel = s->TreeFullRefreshLevel;
    TreeView->SetShowIcon(s->TreeShowIcon);
    QFont f = TreeView->font();
    // QFontInfo tells which font is really used. If the stored family is not installed, Qt puts
    // another in its place, the names differ, and the present family is kept.
    if (!s->TreeFont.Name.isEmpty() && QFontInfo(QFont(s->TreeFont.Name)).family() == s->TreeFont.Name)
        f.setFamily(s->TreeFont.Name);
    // A size of zero or less means none is set, and the view's current size stays.
    if (s->TreeFont.Size > 0)
        f.setPointSize(s->TreeFont.Size);
    f.setBold(s->TreeFont.Style & TKRFontSetting::fsBold);
    f.setItalic(s->TreeFont.Style & TKRFontSetting::fsItalic);
    TreeView->setFont(f);
    // Read with the first drive's cache, on the worker when long.
    // The user's own, else the shipped ones, as the panes take them.
    TreeView->ExcludeFile = CompanionFile(s->SettingFolder, HostProgramDir(), QStringLiteral("treeexcludes.ini"));
    TKRFileColorMap colors;
    // If the colour file cannot be loaded, the colours the view already has are left alone.
    if (colors.LoadFromFile(CompanionFile(s->SettingFolder, HostProgramDir(), QStringLiteral("korvandel.col"))) == ERROR_SUCCESS) {
        TreeView->ColorMap.Back = colors.GetBasic(KRTBACK);
        TreeView->ColorMap.Line = colors.GetBasic(KRTLINE);
        TreeView->ColorMap.Font = colors.GetBasic(KRTFORE);
        TreeView->ColorMap.Focused = colors.GetBasic(KRTFOCUSED);
        TreeView->ColorMap.Opened = colors.GetBasic(KRTOPENED);
        TreeView->ColorMap.Hint = colors.GetBasic(KRTHINT);
    }
}

void TfFolderTree::BuildMenus()
{
    // Makes one menu entry. An entry without a handler is added disabled, and one without a key
    // gets no shortcut.
    auto action = [this](QMenu* menu, const char* name, const char* caption, const QKeySequence& key, std::function<void()> run) {
        auto* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            // Adding the action to the dialog as well ties its shortcut to this window, so the key
            // works while the popup menu is closed.
            addAction(a);
        }
        if (run)
            connect(a, &QAction::triggered, this, [run] { run(); });
        else
            a->setEnabled(false);
        return a;
    };
    auto* folder = new QMenu(QStringLiteral("Fold&er"), this);
    folder->setObjectName(QStringLiteral("pmFolder"));
    // The Shift key is read when the entry is triggered, not when the menu is built: held down at
    // that moment, it asks for permanent deletion instead of the trash.
    action(folder, "miDelete", "&D. Delete", QKeySequence(Qt::ALT | Qt::Key_D),
           [this] { DeleteFolder(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    action(folder, "miRename", "&R. Rename", QKeySequence(Qt::ALT | Qt::Key_R), [this] { RenameFolder(); });
    action(folder, "miNewFolder", "&F. New Folder", QKeySequence(Qt::ALT | Qt::Key_K), [this] { NewFolder(); });
    QAction* properties = action(folder, "miProperties", "&E. Properties", QKeySequence(Qt::ALT | Qt::Key_Return),
                                 [this] { FolderProperties(); });
    properties->setEnabled(quaneShell::CanShowFileProperties());
    folder->addSeparator();
    action(folder, "miClose", "&C. Close", {}, [this] { reject(); });

    auto* tree = new QMenu(QStringLiteral("&Tree"), this);
    tree->setObjectName(QStringLiteral("pmTree"));
    auto focused = [this] { return TreeView->Focused(); };
    action(tree, "miExpand", "&E. Expand", QKeySequence(Qt::SHIFT | Qt::Key_Right), [focused] {
        if (focused())
            focused()->SetExpanded(true);
    });
    // The drive's root has no Parent and is left expanded here; collapsing it would hide the whole
    // tree.
    action(tree, "miCollapse", "&C. Collapse", QKeySequence(Qt::SHIFT | Qt::Key_Left), [focused] {
        if (focused() && focused()->Parent)
            focused()->SetExpanded(false);
    });
    action(tree, "miExpandAllSub", "&X. Expand All Subfolders", QKeySequence(Qt::CTRL | Qt::Key_Right), [focused] {
        if (focused())
            focused()->Expand(true);
    });
    action(tree, "miCollapseAllSub", "&A. Collapse All Subfolders", QKeySequence(Qt::CTRL | Qt::Key_Left), [focused] {
        if (focused() && focused()->FirstChild)
            focused()->Collapse(true);
    });
    action(tree, "miExpandAll", "&T. Expand All", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right), [this] { ExpandAll(true); });
    action(tree, "miCollapseAll", "&P. Collapse All", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left), [this] { ExpandAll(false); });
    auto* byLevel = tree->addMenu(QStringLiteral("&V. Expand by Level"));
    byLevel->setObjectName(QStringLiteral("miExpandByLevel"));
    for (int n = 1; n <= 5; ++n) {
        const QByteArray name = "miLevel" + QByteArray::number(n);
        const QByteArray caption = "&" + QByteArray::number(n) + " Level";
        // Digit keys follow one another in Qt, so n = 3 gives Alt+3, and n is captured by value
        // for ExpandByLevel. The two byte arrays live only for this pass of the loop, which
        // suffices because the action keeps its own strings.
        action(byLevel, name.constData(), caption.constData(), QKeySequence(Qt::ALT | (Qt::Key_0 + n)), [this, n] { ExpandByLevel(n); });
    }
    tree->addSeparator();
    action(tree, "miRefreshSub", "&S. Refresh Subfolders", QKeySequence(Qt::ALT | Qt::Key_S), [this] { TreeView->PartRefresh(); });
    action(tree, "miRefreshAll", "&F. Refresh All", QKeySequence(Qt::ALT | Qt::Key_F), [this] { TreeView->Refresh(); });
    QAction* hidden = action(tree, "miShowHidden", "&H. Show Hidden Folders", {}, [this] { SetShowHidden(!TreeView->ShowHiddenFolder()); });
    hidden->setCheckable(true);
    // The check mark is taken from the view each time the menu opens, so it is right even if the
    // setting was changed by other means than this entry.
    connect(tree, &QMenu::aboutToShow, this, [this, hidden] { hidden->setChecked(TreeView->ShowHiddenFolder()); });
    action(tree, "miFindNext", "&N. Find Next", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { TreeView->FindNext(); });

    auto button = [this](const QString& text, QMenu* menu) {
        auto* b = new QToolButton(tbMainMenu);
        b->setText(text);
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        tbMainMenu->addWidget(b);
        return b;
    };
    button(QStringLiteral("Fold&er"), folder);
    button(QStringLiteral("&Tree"), tree);
    pmFavorites = new QMenu(this);
    pmFavorites->setObjectName(QStringLiteral("pmFavorites"));
    QToolButton* fav = button(QStringLiteral("Fa&vorites"), pmFavorites);
    fav->setToolTip(QStringLiteral("F11"));
    BuildFavorites();
    tbMainMenu->addSeparator();
    // These three tables run in parallel, and their common index is the kind handed to
    // GoUserFolder. An entry added or moved in one must be added or moved in the others, and the
    // bounds adjusted.
    static const char* const hints[5] = {"Desktop (Ctrl+D)", "Documents (Ctrl+G)", "Pictures (Ctrl+Q)", "Music (Ctrl+S)", "Movie (Ctrl+O)"};
    static const char* const icons[5] = {"user-desktop", "folder-documents", "folder-pictures", "folder-music", "folder-videos"};
    static const Qt::Key keys[5] = {Qt::Key_D, Qt::Key_G, Qt::Key_Q, Qt::Key_S, Qt::Key_O};
    for (int kind = 0; kind < 5; ++kind) {
        // The button's text is the hint up to its first blank: "Desktop (Ctrl+D)" gives "Desktop".
        // Hints must therefore begin with a single word. If the icon theme lacks the icon, the
        // style's folder icon is shown.
        QAction* a = tbMainMenu->addAction(QIcon::fromTheme(QLatin1String(icons[kind]), style()->standardIcon(QStyle::SP_DirIcon)),
                                           QString::fromLatin1(hints[kind]).section(u' ', 0, 0));
        a->setToolTip(QString::fromLatin1(hints[kind]));
        a->setProperty("Tag", kind);
        a->setShortcut(QKeySequence(Qt::CTRL | keys[kind]));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, kind] { GoUserFolder(kind); });
    }
    QAction* search = tbMainMenu->addAction(QStringLiteral("Search"));
    search->setToolTip(QStringLiteral("Ctrl+F"));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    search->setShortcutContext(Qt::WindowShortcut);
    addAction(search);
    connect(search, &QAction::triggered, this, [this] { SearchFolder(); });
    // An expanding empty widget takes up the free width and so pushes the search text to the right
    // end of the toolbar.
    auto* spacer = new QWidget(tbMainMenu);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbMainMenu->addWidget(spacer);
    auto* searchLabel = new QLabel(tbMainMenu);
    // SetSearchText finds the label by this object name, so the two must stay the same.
    searchLabel->setObjectName(QStringLiteral("lSearchText"));
    searchLabel->setContentsMargins(0, 0, 10, 0);
    tbMainMenu->addWidget(searchLabel);
}

void TfFolderTree::BuildFavorites()
{
    // A menu that already has entries is not filled again; a second filling would double the
    // entries and make their shortcuts ambiguous.
    if (!pmFavorites->isEmpty() || !GlobalSetting || !GlobalSetting->Favorites)
        return;
    const TKRFolderFavorites& favorites = *GlobalSetting->Favorites;
    for (int slot = 0; slot < TKRFolderFavorites::SlotCount; ++slot) {
        const TKRFavoriteItem& item = favorites[slot];
        if (item.Path.isEmpty())
            continue;
        QAction* a = pmFavorites->addAction(item.Name);
        a->setToolTip(item.Path);
        a->setProperty("Tag", slot);
        // Slots 0 to 9 get Shift+F1 to Shift+F10, and later slots start again at F1 with Ctrl
        // added: slot 12 becomes Shift+Ctrl+F3. Empty slots are skipped without moving the others,
        // so a favorite's key depends on its slot and not on its place in the menu.
        a->setShortcut(slot < 10 ? QKeySequence(Qt::SHIFT | (Qt::Key_F1 + slot)) : QKeySequence(Qt::SHIFT | Qt::CTRL | (Qt::Key_F1 + slot - 10)));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        // The path is copied into the handler, so the entry goes to the folder it had when the
        // menu was built.
        const QString path = item.Path;
        connect(a, &QAction::triggered, this, [this, path] { TreeView->SetPath(path); });
    }
}

void TfFolderTree::BuildDrives()
{
    if (!GlobalDriveList)
        return;
    // Leaves room around the text but never goes below 24: a font 15 high gives 23 and so 24, one
    // 20 high gives 28.
    const int height = std::max(24, QFontMetrics(font()).height() + 8);
    for (int i = 0; i < GlobalDriveList->Count(); ++i) {
        const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i);
        if (!d)
            continue;
        auto* b = new QToolButton(pDrives);
        b->setCheckable(true);
        // Buttons with the same parent exclude one another, so checking one in OnChangeDrive
        // unchecks the button of the previous drive.
        b->setAutoExclusive(true);
        b->setAutoRaise(true);
        b->setText(d->ShortName.left(2));
        b->setToolTip(d->DriveName);
        b->setProperty("Root", d->RootPath);
        b->setIcon(style()->standardIcon(d->DriveType == DRIVE_REMOVABLE ? QStyle::SP_DriveFDIcon
                                         : d->DriveType == DRIVE_REMOTE  ? QStyle::SP_DriveNetIcon
                                         : d->DriveType == DRIVE_CDROM   ? QStyle::SP_DriveCDIcon
                                                                         : QStyle::SP_DriveHDIcon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The strip has no layout; buttons are placed by index with a gap of 2. At a height of 24
        // the third button starts at 52. A drive entry that is null leaves its place empty.
        b->setGeometry(1, i * (height + 2), pDrives->width() - 2, height);
        const QString root = d->RootPath;
        connect(b, &QToolButton::clicked, this, [this, root] { TreeView->SetDrive(root); });
        FDriveButtons << b;
    }
}

QString TfFolderTree::Execute(const QString& startPath)
{
    if (GlobalSetting)
        TreeView->LastPaths = GlobalSetting->DriveFolders;
    // The window shows first; a big cache is then read while it paints and answers its keys.
    QTimer::singleShot(0, this, [this, startPath] {
        TreeView->SetPath(startPath);
        // A folder that is gone opens its drive; a reading the user stopped is not started again.
        if (!TreeView->Items->Root && !startPath.isEmpty() && !TreeView->ScanCancel)
            TreeView->SetDrive(quaneShell::RootPath(startPath));
        TreeView->setFocus();
    });
    // Blocks until the dialog ends. The queued call above runs inside this event loop, after which
    // FResult is handed to the caller.
    exec();
    return FResult;
}

void TfFolderTree::SetSearchText(const QString& text)
{
    FSearchText = text;
    // The label shows the text in capitals, while FSearchText keeps it as it was typed.
    if (auto* l = tbMainMenu->findChild<QLabel*>(QStringLiteral("lSearchText")))
        l->setText(text.toUpper());
}

void TfFolderTree::AcceptPath(const QString& path)
{
    if (!path.isEmpty() && quaneShell::FolderExists(path)) {
        // FResult must be set before accept, which ends the loop in Execute, where it is then
        // read.
        FResult = platform::CleanPath(path);
        accept();
        return;
    }
    ShowMsgBox(windowTitle(), QString(), Tr("KRSTR_TREE_INVALIDPATH", "Invalid Path"), MB_OK | MB_ICONINFORMATION);
    if (TKRTreeItem* n = TreeView->Focused(); n && n->Parent)
        TreeView->Items->Delete(n);
}

void TfFolderTree::NewFolder()
{
    TKRTreeItem* parent = TreeView->Focused();
    if (!parent)
        return;
    // The short date of the user's locale, unless it holds the separator no name may hold.
    QString name = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    if (name.contains(u'/'))
        name = QDate::currentDate().toString(Qt::ISODate);
    // The name goes in as the suggestion and comes back as the user's entry. Any result other than
    // 1, or an empty name, ends the method before the disk is touched.
    if (InputTextDialog(this, Tr("TITLE_NEWFOLDER", "Create a new folder"), Tr("MSG_NEWFOLDER", "Type a folder name to be created."),
                        name, nullptr, qitCheckFileName) != 1 || name.isEmpty())
        return;
    const QString made = platform::JoinPath(parent->GetFullPath(), name);
    const DWORD rc = KRFileSys::CreateFolder(made);
    if (rc != ERROR_SUCCESS) {
        ShowSystemError(rc, QString(), false, made);
        return;
    }
    // The node is added only once the folder exists on disk, so a failed creation leaves the tree
    // as it was.
    if (TKRTreeItem* added = TreeView->Items->AddChildNamed(parent, name))
        TreeView->SetFocused(added);
}

void TfFolderTree::RenameFolder()
{
    TKRTreeItem* node = TreeView->Focused();
    // A drive's root has no parent folder in which it could be given another name.
    if (!node || !node->Parent)
        return;
    QString name = node->Name;
    const QString message = Tr("MSG_RENAME", "Type a new folder name.\n(A name cannot contain \"/\" or a NUL character,\nand cannot be \".\" or \"..\".)\n\n<b><c0000FF>%s</c></b> <c666666>(%d / %d)</c>");
    // Formatted in one pass: a "%d" in the name stays as it is.
    const QString text = LangFormat(message, MarkupEscape(node->Name), 1, 1);
    // An unchanged name ends here too, since there would be nothing to rename.
    if (InputTextDialog(this, Tr("RENAME", "Rename"), text, name, nullptr, qitCheckFileName) != 1 || name.isEmpty() || name == node->Name)
        return;
    // Both paths are worked out while the node still stands in the tree, because it is deleted
    // further down.
    const QString from = node->GetFullPath();
    const QString to = platform::JoinPath(node->Parent->GetFullPath(), name);
    const DWORD rc = KRFileSys::RenameNoReplace(from, to);
    if (rc != ERROR_SUCCESS) {
        ShowSystemError(rc, QString(), false, from);
        return;
    }
    TKRTreeItem* parent = node->Parent;
    // The tree takes the new name by copying the subtree under the same parent and then deleting
    // the old node. The expanded state must be read, and the copy finished, before that deletion;
    // node must not be used after it.
    TKRTreeItem* moved = TreeView->Items->CopySubtree(parent, node, name);
    if (moved) {
        moved->Expanded = node->Expanded;
        TreeView->Items->Delete(node);
        TreeView->SetFocused(moved);
    }
    TreeView->SaveTree();
    cbAddress->setEditText(to);
}

void TfFolderTree::DeleteFolder(bool permanently)
{
    TKRTreeItem* node = TreeView->Focused();
    if (!node || !node->Parent)
        return; // never a drive's root
    const QString path = node->GetFullPath();
    int mode = permanently ? qdmDelete : qdmRecycleBin;
    if (!ConfirmDelete(1, platform::LastComponent(path), mode))
        return;
    DWORD rc;
    QStringList mounts;
    QString why;
    // The name goes back to the bytes used on disk, and both ways of deleting take it relative to
    // the opened parent folder. A change to the path above that folder in the meantime does not
    // lead them elsewhere.
    const QByteArray name = platform::EncodeName(node->Name);
    const int parentFd = KRFileSys::OpenFolder(node->Parent->GetFullPath());
    // The error code must be read at once, before another call can change errno. Nothing is
    // deleted in this case, and parentFd is not closed below.
    if (parentFd < 0) {
        rc = ErrnoToWin32(errno);
    } else if (mode == qdmRecycleBin) {
        // The trash takes the folder by one rename: never one that would carry a mounted file
        // system along.
        const QString mp = KRFileSys::MountPointOf(parentFd, name, path, true);
        if (!mp.isEmpty()) {
            rc = ERROR_BUSY;
            why = KRFileSys::TrashMountRefusalText(path, mp);
        } else {
            rc = KRTrash::MoveToTrashAt(parentFd, name, path, nullptr, nullptr, nullptr, &why);
        }
    } else {
        rc = RemoveTreeAt(parentFd, name, path, mounts);
    }
    if (parentFd >= 0)
        ::close(parentFd);
    // One failure gives one message, the most telling first: mount points left behind, then the
    // reason for which the trash refused, then the plain error code.
    if (!mounts.isEmpty())
        ShowMsgBox(QString(), QString(), MarkupEscape(KRFileSys::MountPointsLeftText(mounts)), MB_OK | MB_ICONERROR);
    else if (!why.isEmpty())
        ShowMsgBox(QString(), QString(), MarkupEscape(why), MB_OK | MB_ICONERROR);
    else if (rc != ERROR_SUCCESS)
        ShowSystemError(rc, QString(), false, path);
    if (!quaneShell::FileExists(path))
        TreeView->Items->Delete(node);
}

void TfFolderTree::ExpandByLevel(int levels)
{
    TKRTreeItem* top = TreeView->Focused();
    if (!top)
        return;
    TKRTreeItems& items = *TreeView->Items;
    TKRTreeUpdate update(&items);
    // Visits the focused folder and what lies below it, and stops at the first node no deeper than
    // the start, which relies on GetNext going depth first. With the start on level 1 and levels =
    // 2, nodes on levels 1 and 2 are expanded and those from level 3 down are collapsed.
    for (TKRTreeItem* n = top; n && (n == top || n->Level > top->Level); n = items.GetNext(n))
        n->Expanded = n->Level < top->Level + levels;
}

void TfFolderTree::ExpandAll(bool expand)
{
    TKRTreeItems& items = *TreeView->Items;
    if (!items.Root || items.Count < 3)
        return;
    {
        // The inner block ends this object's life before the focus is moved, so the alignment
        // below works on a tree whose update is finished.
        TKRTreeUpdate update(&items);
        // Works on the subtrees of the root's children and leaves the root itself alone, so the
        // first level stays in view after collapsing.
        for (TKRTreeItem* n = items.Root->FirstChild; n; n = n->NextSibling)
            expand ? n->Expand(true) : n->Collapse(true);
    }
    if (expand)
        TreeView->AlignFocused(qamCenter);
    else
        TreeView->SetFocused(items.Root);
    TreeView->viewport()->update();
}

void TfFolderTree::SearchFolder()
{
    TfSearchFolder dialog(this);
    const QString chosen = dialog.Execute(TreeView);
    // The search text is taken over even when no folder was chosen; only the change of path
    // depends on a choice.
    TreeView->SearchText = dialog.SearchText();
    SetSearchText(dialog.SearchText());
    if (!chosen.isEmpty())
        TreeView->SetPath(chosen);
}

void TfFolderTree::GoUserFolder(int kind)
{
    const QString path = GetUserFolder(kind);
    if (!path.isEmpty())
        TreeView->SetPath(path);
}

void TfFolderTree::SetShowHidden(bool on)
{
    // The setting is changed along with the view, so the next window opens with the same choice.
    if (GlobalSetting)
        GlobalSetting->TreeShowHidden = on;
    TreeView->SetShowHiddenFolder(on);
}

void TfFolderTree::FolderProperties()
{
    const QString path = TreeView->GetPath();
    if (!path.isEmpty())
        quaneShell::ShowFileProperties(path);
}

void TfFolderTree::keyPressEvent(QKeyEvent* e)
{
    // Drops the keypad flag that Qt sets for number pad keys; with it, plus and minus from the pad
    // would not count as unmodified in the test below.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = e->key();
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Escape: reject(); return;
        case Qt::Key_Insert:
        case Qt::Key_F7: NewFolder(); return;
        case Qt::Key_Delete: DeleteFolder(true); return;
        case Qt::Key_F2: RenameFolder(); return;
        case Qt::Key_F3: TreeView->FindNext(); return;
        case Qt::Key_F5: TreeView->Refresh(); return;
        case Qt::Key_F6: TreeView->PartRefresh(); return;
        case Qt::Key_F9: FolderProperties(); return;
        case Qt::Key_F11:
            if (auto* b = tbMainMenu->findChildren<QToolButton*>().value(2))
                b->showMenu();
            return;
        case Qt::Key_Plus:
            if (TreeView->Focused())
                TreeView->Focused()->SetExpanded(true);
            return;
        case Qt::Key_Minus:
            if (TreeView->Focused() && TreeView->Focused()->Parent)
                TreeView->Focused()->SetExpanded(false);
            return;
        default: break;
        }
    }
    if (mods == Qt::ShiftModifier && key == Qt::Key_Delete) {
        DeleteFolder(true);
        return;
    }
    // Shift with a letter goes to a drive: Shift+C gives 'c', which matches a short name beginning
    // with C in either case. The key is used up even if no drive matches.
    if (mods == Qt::ShiftModifier && key >= Qt::Key_A && key <= Qt::Key_Z && GlobalDriveList) {
        // The first drive whose short name begins with the letter.
        const QChar letter = QChar(u'a' + (key - Qt::Key_A));
        for (int i = 0; i < GlobalDriveList->Count(); ++i)
            if (const quaneShell::TKRDriveInfo* d = GlobalDriveList->Items(i); d && d->ShortName.startsWith(letter, Qt::CaseInsensitive)) {
                TreeView->SetDrive(d->RootPath);
                return;
            }
        return;
    }
    if (mods == Qt::ControlModifier && (key == Qt::Key_QuoteLeft || key == Qt::Key_AsciiTilde)) {
        cbAddress->setFocus();
        cbAddress->lineEdit()->selectAll();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfFolderTree::eventFilter(QObject* watched, QEvent* e)
{
    // Escape in the address box is caught before the combo box handles it, and returning true
    // keeps it from being handled a second time.
    if (watched == cbAddress && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TfFolderTree::SaveOnClose()
{
    // QDialog::closeEvent calls reject, which comes back here through done. The flag makes the
    // second pass do nothing, so the tree and settings are saved once.
    if (FClosing)
        return;
    FClosing = true;
    if (TreeView->Modified)
        TreeView->SaveTree();
    if (TKorvandelSetting* s = GlobalSetting) {
        s->TreeWndMaximized = isMaximized();
        // A maximized window leaves the stored rectangle untouched, so the last normal size is not
        // overwritten with that of the full screen.
        if (!isMaximized()) {
            s->TreeWndLeft = geometry().left();
            s->TreeWndTop = geometry().top();
            s->TreeWndWidth = geometry().width();
            s->TreeWndHeight = geometry().height();
        }
    }
}

void TfFolderTree::done(int r)
{
    // Accepting and rejecting both end up here. During a scan the dialog stays open and the scan
    // is merely asked to stop, so the tree is not torn down while it is being filled; the user has
    // to close again afterwards.
    if (TreeView->Scanning()) {
        TreeView->ScanCancel = true;
        return;
    }
    SaveOnClose();
    QDialog::done(r);
}

void TfFolderTree::closeEvent(QCloseEvent* e)
{
    if (TreeView->Scanning()) {
        TreeView->ScanCancel = true;
        // Ignoring the event keeps the window open; an accepted close event would hide it in the
        // middle of the scan.
        e->ignore();
        return;
    }
    SaveOnClose();
    QDialog::closeEvent(e);
}
