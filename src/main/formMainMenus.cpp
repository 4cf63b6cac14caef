// The main window's controls and menus: the bars, the vertical bar between the panes, the nine
// main menus with their items, the skin menu and the skin applied to the window's own parts.
#include "main/formMain.h"
#include "main/formMainRename.h"
#include "main/formMainFTP.h"

#include "controls/KRButtonBar.h"
#include "controls/KRControlTypes.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageFile.h"
#include "controls/KRPaintPanel.h"
#include "controls/KRPngButton.h"
#include "controls/KRShellTreeView.h"
#include "main/formMainParts.h"
#include "settings/Setting.h"
#include "shell/formMsgBox.h"
#include "settings/ShortCut.h"
#include "settings/Skin.h"
#include "settings/ToolBar.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "platform/PathInfo.h"

#include <QActionGroup>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Turns a picture name from the skin's settings into an image from the skin's folder. Without a
// skin, or when the key was absent and the name is empty, it returns a null image of width 0.
// Callers rely on that: they test isNull() or compare the width before they use the result.
QImage skinImage(const QString& name)
{
    if (!GlobalSkin || name.isEmpty())
        return {};
    return LoadImageFile(GlobalSkin->SkinDir + u'/' + name);
}

} // namespace

// Builds the window from top to bottom: menu bar, toolbar, the splitter with the panes' area and
// the transfer panel, then the function bar. It has to run before CreateMenus, which adds its
// buttons to tbMainMenu. The handlers here name menus that CreateMenus makes later (pmVertBar,
// pmSort, pmColCount). That works because they read the members through this at the click, so the
// menus need to exist only by then.
void TfMain::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbMainMenu = new TKRMainMenuBar(this);
    // The bar gets a function instead of a number, so it sees the index as MainMenuPopup and
    // MainMenuHidden last set it.
    tbMainMenu->HotMenuIndex = [this] { return FHotMenuIndex; };
    // The search text is fetched from the active pane's list when the bar asks for it, so nothing
    // has to be passed on when the active pane changes. Without an active pane or a list it is
    // empty.
    tbMainMenu->QuickSearchText = [this] {
        return FActiveView && FActiveView->FListView ? FActiveView->FListView->SearchText() : QString();
    };
    layout->addWidget(tbMainMenu);

    pToolbar = new TKRPaintPanel(this);
    pToolbar->setObjectName(QStringLiteral("pToolbar"));
    pToolbar->SetBevelOuter(bvNone);
    pToolbar->SetCustomDraw(true);
    // A starting height; ApplySkin replaces it with the skin's "tbheight", which falls back to the
    // same 51.
    pToolbar->setFixedHeight(51);
    // Fills the area with the skin's main colour and lays the background picture over it in tiles.
    // With a toolbar 1000 wide and a picture 300 wide the tiles start at 0, 300, 600 and 900, the
    // last one cut off by the edge. The isNull test also keeps the loop finite: a null picture has
    // width 0 and x would not advance.
    pToolbar->OnPaint = [this](TKRPaintPanel*, QPainter* p, const QRect& r) {
        if (FShuttingDown)
            return;
        p->fillRect(r, KRColorToQColor(GlobalSkin ? GlobalSkin->MMainBack : 0));
        if (!FToolbarBackground.isNull())
            for (int x = 0; x < pToolbar->width(); x += FToolbarBackground.width())
                p->drawImage(x, 0, FToolbarBackground);
    };
    // Events of the toolbar pass through the window's eventFilter before the panel handles them;
    // pClient and pVertBar are hooked up the same way below.
    pToolbar->installEventFilter(this);
    lQuickSearch = new QLabel(pToolbar);
    lQuickSearch->hide();
    // The last button of the main-menu bar, after Help.
    tbNewUpdateAvailable = new QPushButton(QStringLiteral(" New Update Available "), tbMainMenu);
    tbNewUpdateAvailable->setObjectName(QStringLiteral("tbNewUpdateAvailable"));
    tbNewUpdateAvailable->setFlat(true);
    // A click on the button leaves the keyboard focus where it was, so typing goes on in the pane.
    tbNewUpdateAvailable->setFocusPolicy(Qt::NoFocus);
    tbNewUpdateAvailable->hide(); // shown by a silent update check that found a newer build
    tbMainMenu->SetTrailingWidget(tbNewUpdateAvailable);
    connect(tbNewUpdateAvailable, &QPushButton::clicked, this, [this] { OpenWebPage(QStringLiteral("/")); });
    layout->addWidget(pToolbar);

    // The panes' area and, under it, the transfer panel, sized by the splitter between them
    // (whose handle hides with the panel).
    auto* splBottom = new QSplitter(Qt::Vertical, this);
    splBottom->setObjectName(QStringLiteral("splBottom"));
    splBottom->setHandleWidth(3);
    // Dragging the handle cannot squeeze a part down to nothing, so the panel's minimum height of
    // 22 set below holds while it is shown.
    splBottom->setChildrenCollapsible(false);
    // The stretch of 1 gives the splitter the height that the bars above and below it do not use;
    // the toolbar and the function bar have fixed heights.
    layout->addWidget(splBottom, 1);
    pClient = new QWidget(splBottom);
    pClient->setObjectName(QStringLiteral("pClient"));
    pClient->installEventFilter(this);
    splBottom->addWidget(pClient);

    // The vertical bar and the splitter bar lie in pClient without a Qt layout. The sizes given
    // here are placeholders, and LayoutClient has to be called whenever widths change, as the drag
    // handler and ApplySkin do.
    pVertBar = new TKRPaintPanel(pClient);
    pVertBar->setObjectName(QStringLiteral("pVertBar"));
    pVertBar->SetBevelOuter(bvNone);
    pVertBar->SetColor(0x000000);
    pVertBar->resize(18, 200);
    // With this policy a right click arrives as the signal connected below, in the bar's own
    // coordinates, hence the mapToGlobal before the menu pops up.
    pVertBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pVertBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmVertBar->popup(pVertBar->mapToGlobal(p)); });
    pVertBar->installEventFilter(this);

    // Makes one 16 by 16 button of the vertical bar; the bar owns it as its Qt parent. The click
    // function is captured by value because the button keeps its handler long after this local
    // helper is gone.
    auto button = [this](const char* name, const QString& hint, std::function<void()> click) {
        auto* b = new TKRPngButton(pVertBar);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->resize(16, 16);
        b->OnClick = [click](QWidget*) { click(); };
        return b;
    };
    bSyncPathToRight = button("bSyncPathToRight", QStringLiteral("Left Path => Right Path"), [this] { SyncPath(true); });
    bSyncPathToLeft = button("bSyncPathToLeft", QStringLiteral("Left Path <= Right Path"), [this] { SyncPath(false); });
    bSelectAll = button("bSelectAll", QStringLiteral("Select All"), [this] { bSelectAllClick(); });
    bClearSelection = button("bClearSelection", QStringLiteral("Deselect All"), [this] { ExecuteInternalCommand(QStringLiteral("DeselectAll"), {}); });
    // Shift held on the arrows moves instead of copying.
    bCopyToRight = button("bCopyToRight", QStringLiteral("Copy to Right"), [this] {
        // The modifier is read at the click and picks the command name, so the arrow and the menu
        // or key command of the same name go through ExecuteInternalCommand alike.
        const bool move = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
        ExecuteInternalCommand(move ? QStringLiteral("MoveToRight") : QStringLiteral("CopyToRight"), {});
    });
    bCopyToLeft = button("bCopyToLeft", QStringLiteral("Copy to Left"), [this] {
        const bool move = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
        ExecuteInternalCommand(move ? QStringLiteral("MoveToLeft") : QStringLiteral("CopyToLeft"), {});
    });
    // The menu opens at the button's top right corner, beside the bar and not over it. pmSort
    // holds the same entries as View, Sort by, and is filled at the end of CreateMenus.
    bSort = button("bSort", QStringLiteral("Sort"), [this] { pmSort->popup(bSort->mapToGlobal(QPoint(bSort->width(), 0))); });
    bColCount = button("bColCount", QStringLiteral("Columns"), [this] { pmColCount->popup(bColCount->mapToGlobal(QPoint(bColCount->width(), 0))); });
    // The buttons are stacked 22 pixels apart from 8 down: 8, 30, 52 and so on to 162 for the
    // eighth, which ends at 178. ApplySkin walks the same buttons in the same order to hand out
    // their pictures, so a button added here needs an entry there and in its table of cells.
    int y = 8;
    for (TKRPngButton* b : {bSyncPathToRight, bSyncPathToLeft, bSelectAll, bClearSelection, bCopyToRight, bCopyToLeft,
                            bSort, bColCount}) {
        b->move(1, y);
        y += 22;
    }

    iVertThumb = new TKRDragBar(pVertBar);
    iVertThumb->setObjectName(QStringLiteral("iVertThumb"));
    iVertThumb->resize(12, 22);
    iVertThumb->Color = 0x606060;
    VertSplitter = new TKRDragBar(pClient);
    VertSplitter->setObjectName(QStringLiteral("VertSplitter"));
    VertSplitter->resize(4, 100);
    VertSplitter->Color = 0x303030;
    VertSplitter->hide();
    // The thumb on the vertical bar and the separate splitter bar share one drag logic; the
    // handlers differ just in the width hint, which VertSplitter alone shows.
    for (TKRDragBar* bar : {iVertThumb, VertSplitter}) {
        // Remembers the right pane's width as the drag begins. OnDrag works from this fixed value,
        // and 0 stands in when there is no second pane.
        bar->OnDragStart = [this] { FDragStartWidth = FViews[1] ? FViews[1]->width() : 0; };
        // Dragging to the right narrows the right pane.
        bar->OnDrag = [this, bar](int dx) {
            // With a single pane there is no border to move, so the drag has no effect and the
            // stored width stays as it was.
            if (FViewCount != 2)
                return;
            // The new width is the starting width less dx, so dx has to be the whole distance
            // since the drag began, not the step since the last event. A right pane of 500 dragged
            // 40 to the right becomes 460, dragged 40 to the left 540, before ClampPaneWidth fits
            // it to the available width.
            FPane1Width = ClampPaneWidth(FDragStartWidth - dx, AvailablePaneWidth());
            LayoutClient();
            StorePaneWidths();
            // The hint shows the left pane's width in pixels. It comes after LayoutClient so that
            // it reads the width the pane has just been given.
            if (bar == VertSplitter)
                QToolTip::showText(QCursor::pos(), QString::number(FViews[0]->width()), bar);
        };
        bar->OnDragEnd = [this] { StorePaneWidths(); };
    }

    pBottom = new TKRPaintPanel(splBottom);
    pBottom->setObjectName(QStringLiteral("pBottom"));
    pBottom->setMinimumHeight(22);
    pBottom->hide();
    splBottom->addWidget(pBottom);
    // Index 0 is the panes' area and 1 the panel, by the order in which they joined the splitter.
    // When the window grows, the extra height goes to the panes and the panel keeps its own.
    splBottom->setStretchFactor(0, 1);
    splBottom->setStretchFactor(1, 0);
    // A window 700 high starts with 600 for the panes and 100 for the panel. The max keeps the
    // first size positive while the window is still 100 high or less.
    splBottom->setSizes({std::max(1, height() - 100), 100}); // the panel's first height

    bbFunctions = new TKRButtonBar(this);
    bbFunctions->setObjectName(QStringLiteral("bbFunctions"));
    bbFunctions->setFixedHeight(20);
    bbFunctions->OnClick = [this](QWidget*, int index) { FunctionBarClick(index); };
    // A right press runs the same action as a click, but at the press and only while FHintMode is
    // 0. The position has to be turned into an item first; a negative index means that no item was
    // hit, and nothing happens.
    bbFunctions->OnMouseDown = [this](QWidget*, Qt::MouseButton b, int x, int yy) {
        if (b == Qt::RightButton && FHintMode == 0) {
            const int i = bbFunctions->GetItemAt(x, yy);
            if (i >= 0)
                FunctionBarClick(i);
        }
    };
    layout->addWidget(bbFunctions);
}

// Looks through the window's children at any depth, so an item is found whichever menu it sits in.
// The search is by type as well as name: a submenu and its action share a name, and this returns
// the action. The result is null for an unknown name, which callers have to check, and with a
// repeated name just one of the items would be found, so names must stay unique.
QAction* TfMain::MenuItem(const QString& name) const
{
    return findChild<QAction*>(name);
}

// Has to be called for each menu, submenus included, because a style set on a Qt widget is not
// passed on to its children.
void TfMain::ApplyMenuStyle(QMenu* menu)
{
    // setStyle does not take ownership. FMenuStyle keeps the style and has to live as long as the
    // menus that point to it.
    menu->setStyle(FMenuStyle.get());
    // Slightly see-through as the setting stands when the menu opens (the options may change it).
    connect(menu, &QMenu::aboutToShow, menu, [menu] {
        // 240 of 255 is about 94 percent opaque. Without settings the menu is fully opaque.
        menu->setWindowOpacity(GlobalSetting && GlobalSetting->UseMenuAlpha ? 240.0 / 255.0 : 1.0);
    });
}

// Makes the nine main menus and fills them, then the pop-up menus that are not on the bar. Items
// are addressed later by object name through MenuItem, so renaming one breaks its lookups without
// a compile error. The order inside matters in two places: the style comes before the first menu,
// and the Sort by and Columns submenus are filled before the drop-downs that borrow their entries.
void TfMain::CreateMenus()
{
    // Needed before the first ApplyMenuStyle call, which hands the raw pointer to the menu.
    FMenuStyle = std::make_unique<TKRMenuStyle>();
    static const char* const names[9] = {"pmFile", "pmFolder", "pmEdit", "pmView", "pmSystem",
                                         "pmArchive", "pmConnect", "pmTools", "pmHelp"};
    static const char* const captions[9] = {" &File ", " F&older ", " &Edit ", " Vie&w ", " &System ",
                                            " &Archive ", " &Network ", " &Tools ", " &Help "};
    // The loop index is at once the place in FMainMenus, the "Tag" property and the order on the
    // bar. MainMenuPopup relies on this when it takes the Tag as the hot index and treats menu 5
    // as the archive menu, so a menu inserted in the middle shifts both.
    for (int i = 0; i < 9; ++i) {
        auto* m = new QMenu(this);
        m->setObjectName(QLatin1String(names[i]));
        m->setProperty("Tag", i);
        ApplyMenuStyle(m);
        // This connection is made before those that some menus get further down for their own
        // updates. Qt calls slots in the order they were connected, so MainMenuPopup runs first.
        connect(m, &QMenu::aboutToShow, this, [this, m] { MainMenuPopup(m); });
        connect(m, &QMenu::aboutToHide, this, [this, m] { MainMenuHidden(m); });
        FMainMenus[size_t(i)] = m;
        tbMainMenu->AddButton(QLatin1String(captions[i]), m);
    }
    QMenu* const pmFile = FMainMenus[0];
    QMenu* const pmFolder = FMainMenus[1];
    QMenu* const pmEdit = FMainMenus[2];
    QMenu* const pmView = FMainMenus[3];
    QMenu* const pmSystem = FMainMenus[4];
    QMenu* const pmArchive = FMainMenus[5];
    QMenu* const pmConnect = FMainMenus[6];
    QMenu* const pmTools = FMainMenus[7];
    QMenu* const pmHelp = FMainMenus[8];

    // An item without a handler belongs to a command that is not part of this build yet: it
    // is shown, disabled, under its name so that key bindings still find it.
    auto add = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> handler = {},
                      int tag = 0) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QLatin1String(name));
        // Keeps the caption as given here: a later setText changes the action's text but not this
        // property.
        a->setProperty("Caption", a->text());
        a->setProperty("Tag", tag);
        // Keeps a key set on the action from working as a shortcut of the whole window.
        a->setShortcutContext(Qt::WidgetShortcut);
        if (handler)
            connect(a, &QAction::triggered, this, [handler] { handler(); });
        else
            a->setEnabled(false);
        menu->addAction(a);
        return a;
    };
    // Makes a submenu with one name on two objects: the QMenu itself and the action that stands
    // for it in the parent menu. The name on the action lets MenuItem find the entry, for instance
    // to hide or disable it.
    auto sub = [this](QMenu* menu, const char* name, const char* caption) {
        auto* m = new QMenu(QString::fromUtf8(caption), menu);
        m->setObjectName(QLatin1String(name));
        ApplyMenuStyle(m);
        m->menuAction()->setObjectName(QLatin1String(name));
        menu->addMenu(m);
        return m;
    };
    // Wraps a command name into a handler. The pointer is captured, not the text, so the argument
    // has to be a string literal or something else that lives as long as the menus; a temporary
    // buffer would be gone by the time of the click.
    auto internal = [this](const char* command) {
        return [this, command] { ExecuteInternalCommand(QLatin1String(command), {}); };
    };

    add(pmFile, "miOpen", "&Q. Open/Execute\\tEnter", internal("Open"));
    add(pmFile, "miParameterOpen", "&P. Open with Parameters...", internal("OpenWithParam"));
    add(pmFile, "miOpenAllSelectedFiles", "&L. Open All Selected Files", [this] { miOpenAllSelectedFilesClick(); });
    pmFile->addSeparator();
    add(pmFile, "miCopyTo", "&C. Copy To...", internal("CopyTo"));
    add(pmFile, "miMoveTo", "&V. Move To...", internal("MoveTo"));
    // Shift held deletes at once instead of sending to the trash.
    const auto miDeleteClick = [this] {
        // A null file list stands for the pane's selection. The modifier is read when the item is
        // chosen: without Shift the mode is 0, the trash, with it 1, a real delete. The
        // confirmation is requested in both cases. The pop-up menu's Delete below uses this same
        // handler.
        if (FActiveView)
            DeleteFiles(FActiveView->FIndex, nullptr, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier ? 1 : 0, 0, true);
    };
    add(pmFile, "miDelete", "&D. Send to Trash...", miDeleteClick);
    add(pmFile, "miShred", "&S. Shred and Delete...", internal("Shred"));
    pmFile->addSeparator();
    add(pmFile, "miRename", "&R. Rename...", internal("Rename"));
    add(pmFile, "miAdvRename", "&N. Advanced Rename...", internal("AdvRename"));
    add(pmFile, "miChangeAttributes", "&Z. Change Attributes/Time...", internal("ChangeAttr"));
    add(pmFile, "miCalculateSelectedFolderSize", "&F. Calculate Selected Folder Size", [this] {
        if (FActiveView)
            FActiveView->CalculateSelectedFolderSizes();
    });
    add(pmFile, "miDescription", "&T. Add/Edit Comment...", internal("EditDescription"));
    add(pmFile, "miProperties", "&E. Properties", [this] { miPropertiesClick(); });
    add(pmFile, "miFileInfo", "&I. What is this file?", [this] { miFileInfoClick(); });
    pmFile->addSeparator();
    add(pmFile, "miCreateEmptyFile", "&B. Create an empty file...", [this] { miCreateEmptyFileClick(); });
    add(pmFile, "miShortcutOnDesktop", "&K. Create link(s) on Desktop", [this] { miCreateShortcutClick(0); });
    add(pmFile, "miShortcutOnQuickLaunch", "&U. Create shortcut(s) on Quick Launch");
    pmFile->addSeparator();
    add(pmFile, "miExit", "&X. Exit", [this] { miExitClick(); });

    add(pmFolder, "miFolderTree", "&T. Folder Tree...", internal("FolderTree"));
    add(pmFolder, "miFavorites", "&V. Favorites", internal("Favorites"));
    add(pmFolder, "miNewFolder", "&C. New Folder...", internal("NewFolder"));
    pmFolder->addSeparator();
    add(pmFolder, "miHistoryBack", "&B. Back", internal("Back"));
    add(pmFolder, "miHistoryForward", "&F. Forward", internal("Forward"));
    add(pmFolder, "miToParent", "&P. Go to Parent", internal("GoToParent"));
    add(pmFolder, "miToRoot", "&R. Go to Root", internal("GoToRoot"));
    add(pmFolder, "miToLastDest", "&D. Go to Last Destination", internal("GoToLastDest"));
    pmFolder->addSeparator();
    QMenu* setWork = sub(pmFolder, "miSetWorkFolder", "&W. Set Work Folder");
    QMenu* goWork = sub(pmFolder, "miGoToWorkFolder", "&G. Go to Work Folder");
    // Setting and going to a work folder have separate item names but share the captions; the
    // submenu tells the user which is meant. Captions count from 1 and handlers from 0, so "Work
    // Folder 3" calls its handler with 2.
    static const char* const setNames[5] = {"miWorkFolder1", "miWorkFolder2", "miWorkFolder3", "miWorkFolder4", "miWorkFolder5"};
    static const char* const goNames[5] = {"miGoToWorkFolder1", "miGoToWorkFolder2", "miGoToWorkFolder3",
                                           "miGoToWorkFolder4", "miGoToWorkFolder5"};
    static const char* const workCaptions[5] = {"Work Folder &1", "Work Folder &2", "Work Folder &3", "Work Folder &4",
                                                "Work Folder &5"};
    for (int i = 0; i < 5; ++i) {
        add(setWork, setNames[i], workCaptions[i], [this, i] { SetWorkFolderClick(i); });
        add(goWork, goNames[i], workCaptions[i], [this, i] { GoToWorkFolderClick(i); });
    }
    pmFolder->addSeparator();
    add(pmFolder, "miToDesktop", "&K. Desktop", [this] { GoToSpecialFolder(qufDesktop); });
    add(pmFolder, "miToDocuments", "&M. Documents", [this] { GoToSpecialFolder(qufDocuments); });
    add(pmFolder, "miToPictures", "&I. Pictures", [this] { GoToSpecialFolder(qufPictures); });
    add(pmFolder, "miToMusic", "&U. Music", [this] { GoToSpecialFolder(qufMusic); });
    add(pmFolder, "miToVideos", "&O. Videos", [this] { GoToSpecialFolder(qufVideos); });
    add(pmFolder, "miToDownloads", "&L. Downloads", [this] { GoToSpecialFolder(qufDownloads); });
    add(pmFolder, "miNetwork", "&E. Network", [this] { miNetworkClick(); });
    pmFolder->addSeparator();
    add(pmFolder, "miRefresh", "&A. Refresh", internal("Refresh"));
    // Comes on top of the general MainMenuPopup connection, so opening this menu runs both.
    connect(pmFolder, &QMenu::aboutToShow, this, [this] { FolderMenuPopup(); });

    add(pmEdit, "miEditCopy", "&C. Copy");
    add(pmEdit, "miEditCut", "&X. Cut", {}, 1);
    add(pmEdit, "miEditPaste", "&V. Paste");
    add(pmEdit, "miPasteAsShortcut", "&S. Paste as Link");
    pmEdit->addSeparator();
    // The number picks what is copied: 0 the full path, 1 the name, 2 the folder path. The handler
    // uses its captured number; the Tag given to the item repeats it but is not read by the
    // handler.
    add(pmEdit, "miCopyFullPath", "&F. Copy Full Path Name", [this] { CopyPathToClipboard(0); });
    add(pmEdit, "miCopyFileName", "&A. Copy File Name", [this] { CopyPathToClipboard(1); }, 1);
    add(pmEdit, "miCopyPath", "&R. Copy Path", [this] { CopyPathToClipboard(2); }, 2);
    pmEdit->addSeparator();
    add(pmEdit, "miSelect", "&B. Select\\tSpacebar", internal("SelectCurrAndMove"));
    add(pmEdit, "miSelectAll", "&U. Select All", internal("SelectAll"));
    add(pmEdit, "miInvertSelection", "&I. Invert Selection\\tNum *", internal("InvertSelection"));
    add(pmEdit, "miSelectSameExt", "&T. Select All Same File Type\\tNum /", internal("SelectSameExt"));
    add(pmEdit, "miSelectSameName", "&N. Select All Same Name\\tCtrl+Num /", internal("SelectSameName"));
    add(pmEdit, "miAdvSelect", "&G. Advanced Selection...\\tNum +", [this] { miAdvSelectionClick(1); }, 1);
    add(pmEdit, "miAdvDeselect", "&W. Advanced Deselection...\\tNum -", [this] { miAdvSelectionClick(0); }, 0);
    add(pmEdit, "miRestoreLastSel", "&Q. Restore Last Selection", [this] { miRestoreLastSelClick(); });
    pmEdit->addSeparator();
    add(pmEdit, "miFind", "&D. Find...", [this] { miFindClick(); });
    add(pmEdit, "miFindNext", "&E. Find Next", internal("FindNext"));
    // Restore Last Selection and Find Next follow what the last commands left.
    connect(pmEdit, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });

    add(pmView, "miShowHidden", "&H. Show Hidden Files", [this] {
        if (!FActiveView)
            return;
        // Hidden files are a setting of each side: pane 1 uses entry 1, any other index entry 0,
        // so the two-entry array is not overrun.
        const int i = FActiveView->FIndex == 1 ? 1 : 0;
        GlobalSetting->ShowHidden[size_t(i)] = !GlobalSetting->ShowHidden[size_t(i)];
        // The adapter has to learn the new value before RefreshList reads the folder again, or the
        // list would come back filtered the old way.
        FActiveView->FAdapter->SetShowHidden(GlobalSetting->ShowHidden[size_t(i)]);
        // A folder or a site is read again, the cursor kept and the marks dropped; an archive's
        // list stays, its side tree follows.
        if (FActiveView->LocationKind() != lkArchive)
            FActiveView->RefreshList(true, false);
        // The side tree exists only when the pane has one, hence the check.
        if (FActiveView->FFolderTree)
            FActiveView->FFolderTree->SetShowHidden(GlobalSetting->ShowHidden[size_t(i)]);
        FActiveView->UpdateFolderInfo();
    })->setCheckable(true);
    pmView->addSeparator();
    // A checkable action flips its own tick when chosen. ViewMenuPopup sets the tick from the
    // bar's real state at the next opening, so it stays right even when the bar was shown or
    // hidden some other way.
    add(pmView, "miToolbar", "&T. Toolbar", [this] { miToolbarClick(); })->setCheckable(true);
    add(pmView, "miFunctionBar", "&U. Function Bar", [this] { miFunctionBarClick(); })->setCheckable(true);
    add(pmView, "miVertToolbar", "&V. Vertical Toolbar", [this] { miVertToolbarClick(); })->setCheckable(true);
    // Asks isHidden, not isVisible: the latter is also false while the window itself is not shown,
    // and the toggle would then go the wrong way.
    add(pmView, "miResults", "&R. Results", [this] { pBottom->setVisible(pBottom->isHidden()); })->setCheckable(true);
    // The pane bars: the setting toggles and every pane follows it.
    auto paneBar = [this](bool TKorvandelSetting::*setting) {
        // The pointer to member lets one handler serve three settings. It flips its own, then
        // passes the current values to all the bars of both kinds and the drive bar; those whose
        // setting did not change just get the value they already had. ShowExtInfoBar goes along
        // with the file info bar and has no item of its own here.
        return [this, setting] {
            GlobalSetting->*setting = !(GlobalSetting->*setting);
            for (TKorvandelView* v : FViews) {
                if (!v)
                    continue;
                v->ShowDriveBar(GlobalSetting->ShowDriveBtns);
                v->ShowFolderInfoBar(GlobalSetting->ShowFolderInfoBar);
                v->ShowFileInfoBar(GlobalSetting->ShowFileInfoBar, GlobalSetting->ShowExtInfoBar);
            }
        };
    };
    add(pmView, "miShowFolderInfo", "&O. Show Folder/Disk Info", paneBar(&TKorvandelSetting::ShowFolderInfoBar))->setCheckable(true);
    add(pmView, "miShowFileInfo", "&L. Show File Info", paneBar(&TKorvandelSetting::ShowFileInfoBar))->setCheckable(true);
    add(pmView, "miShowDriveButtons", "&I. Show Drive Buttons", paneBar(&TKorvandelSetting::ShowDriveBtns))->setCheckable(true);
    pmView->addSeparator();
    add(pmView, "miDualView", "&D. Dual Pane", [this] { miDualViewClick(); })->setCheckable(true);
    add(pmView, "miShowFolders", "&S. Show Folders", [this] {
        if (!FActiveView)
            return;
        // Like hidden files, the folder tree is remembered by side, so switching it in one pane
        // leaves the other alone.
        const size_t i = FActiveView->FIndex == 1 ? 1 : 0;
        GlobalSetting->ShowTree[i] = !GlobalSetting->ShowTree[i];
        FActiveView->ShowFolderTree(GlobalSetting->ShowTree[i]);
    })->setCheckable(true);
    add(pmView, "miNewTab", "&B. New Tab", internal("NewTab"));
    pmView->addSeparator();
    QMenu* styleMenu = sub(pmView, "miListStyle", "&Y. List Style");
    static const char* const styleNames[4] = {"miListStyleAuto", "miListStyleNames", "miListStyleDetails", "miListStyleThumbs"};
    static const char* const styleCaptions[4] = {"&A. Auto", "&N. Names", "&D. Details", "&T. Thumbnails"};
    // Action groups are exclusive by default, so choosing a style unticks the one before. The
    // column and sort groups work the same way.
    auto* styleGroup = new QActionGroup(this);
    for (int i = 0; i < 4; ++i) {
        QAction* a = add(styleMenu, styleNames[i], styleCaptions[i], [this, i] { ListStyleClick(i); }, i);
        a->setCheckable(true);
        styleGroup->addAction(a);
    }
    QMenu* colMenu = sub(pmView, "miColumns", "&C. Columns");
    // The index is the number of columns, with 0 for automatic: "miCol3" is entry 3 and calls
    // miColCountClick(3). Putting an entry in front of these would change what the others ask for.
    static const char* const colNames[7] = {"miColAuto", "miCol1", "miCol2", "miCol3", "miCol4", "miCol5", "miCol6"};
    static const char* const colCaptions[7] = {"&A. Auto", "&1. 1 Column", "&2. 2 Columns", "&3. 3 Columns",
                                               "&4. 4 Columns", "&5. 5 Columns", "&6. 6 Columns"};
    auto* colGroup = new QActionGroup(this);
    for (int i = 0; i < 7; ++i) {
        QAction* a = add(colMenu, colNames[i], colCaptions[i], [this, i] { miColCountClick(i); }, i);
        a->setCheckable(true);
        colGroup->addAction(a);
        if (i == 0)
            colMenu->addSeparator();
    }
    QMenu* sortMenu = sub(pmView, "miSortBy", "&N. Sort by");
    static const char* const sortNames[7] = {"miSortByNone", "miSortByName", "miSortByExt", "miSortBySize",
                                             "miSortByTime", "miSortByAttr", "miSortByColor"};
    static const char* const sortCaptions[7] = {"&O. None", "&N. Name", "&E. Type", "&S. Size", "&T. Time",
                                                "&B. Attributes", "&C. Colour"};
    auto* sortGroup = new QActionGroup(this);
    for (int i = 0; i < 7; ++i) {
        QAction* a = add(sortMenu, sortNames[i], sortCaptions[i], [this, i] { miSortByClick(i); }, i);
        a->setCheckable(true);
        sortGroup->addAction(a);
    }
    sortMenu->addSeparator();
    // Left out of the sort group on purpose of its meaning: the direction can be ticked together
    // with a sort key, while in the group it would untick that key.
    add(sortMenu, "miSortDescend", "&D. Descend", [this] { miSortDescendClick(); })->setCheckable(true);
    QMenu* filterMenu = sub(pmView, "miFilter", "&F. Filter");
    add(filterMenu, "miFilterCustom", "&C. Custom...", [this] { miFilterCustomClick(); });
    pmView->addSeparator();
    // This submenu and the language one start empty and are kept as members, because BuildSkinMenu
    // and BuildLanguageMenu fill them.
    miSkin = sub(pmView, "miSkin", "&K. Skin");
    miLanguage = sub(pmView, "miLanguage", "&G. Language");
    connect(pmView, &QMenu::aboutToShow, this, [this] { ViewMenuPopup(); });

    add(pmSystem, "miCommandLine", "&C. Command Line...", internal("CommandLine"));
    pmSystem->addSeparator();
    add(pmSystem, "miToTemp", "&T. Go to Temp Folder", [this] { miToTempClick(); });
    add(pmSystem, "miEmptyTemp", "&W. Empty Temp Folder...", [this] { miEmptyTempClick(); });
    add(pmSystem, "miRecycleBin", "&R. Trash...", [this] { miRecycleBinClick(); });
    add(pmSystem, "miEmptyRecycleBin", "&E. Empty Trash...", [this] { miEmptyRecycleBinClick(); });
    pmSystem->addSeparator();
    add(pmSystem, "miControlPanel", "&P. Control Panel...");
    add(pmSystem, "miAddRemoveProg", "&A. Add/Remove Programs...");
    pmSystem->addSeparator();
    add(pmSystem, "miShortcut", "&S. Shortcut Keys...", [this] { miShortcutClick(); });
    add(pmSystem, "miOptions", "&O. Options...", [this] { miOptionsClick(); });

    // One handler serves the extract items, told apart by mode: 0 for the plain Extract, 1 into
    // the current folder, 2 into a new folder, 3 automatic. The pop-up menu's Auto Extract passes
    // the same 3, so the numbers have to change together.
    auto extract = [this](int mode) { return [this, mode] { miArcExtractClick(mode); }; };
    add(pmArchive, "miArcAdd", "&A. Add to Archive(Copy)...", [this] { miArcAddToArchiveClick(0); });
    // Hidden and without a handler, but it exists, so a lookup by name still finds it.
    add(pmArchive, "miArcMove", "&V. Add to Archive(Move)...", {}, 1)->setVisible(false);
    add(pmArchive, "miArcExtract", "&E. Extract...", extract(0));
    add(pmArchive, "miArcExtractToCurr", "&C. Extract into Current Folder", extract(1), 1);
    add(pmArchive, "miArcExtractToFolder", "&F. Extract into New Folder", extract(2), 2)->setVisible(false);
    add(pmArchive, "miArcExtractAuto", "&X. Auto Extract", extract(3), 3);

    add(pmConnect, "miFTPQuickConnect", "&Q. FTP Quick Connect...", [this] { FFTPCmds->QuickConnectFTP(nullptr, QString()); });
    pmConnect->addSeparator();
    QMenu* sites = sub(pmConnect, "miFTPConnect", "&C. FTP Connect");
    sites->addSeparator();
    add(sites, "miFTPManageSites", "&Z. FTP Site Manager...", [this] { FFTPCmds->ManageSites(); });
    // The menu is handed to FillSiteMenu each time it is about to open, not once at start-up. At
    // the first opening it holds the separator and the Site Manager item added above.
    connect(sites, &QMenu::aboutToShow, this, [this, sites] { FFTPCmds->FillSiteMenu(sites); });
    add(pmConnect, "miFTPDisconnect", "&D. FTP Disconnect", [this] { FFTPCmds->Disconnect(FActiveView); });
    pmConnect->addSeparator();
    // Transfers are always binary: the mode menu stays hidden, as do its items' handlers.
    QMenu* mode = sub(pmConnect, "miFTPTransferMode", "&T. FTP Transfer Mode");
    add(mode, "miFTPModeASCII", "&T. ASCII");
    add(mode, "miFTPModeBinary", "&B. BINARY");
    mode->addSeparator()->setVisible(false);
    add(mode, "miFTPModeAuto", "A. Auto")->setVisible(false);
    // A submenu's entry is hidden through its action; hiding the QMenu would leave the entry in
    // the parent menu.
    mode->menuAction()->setVisible(false);
    // Acts on the active pane and does nothing when that pane is not on a site. Upload below looks
    // at both panes instead, whichever is active.
    add(pmConnect, "miFTPGet", "&G. FTP Download", [this] {
        if (TKRFTPCommands::OnSite(FActiveView))
            FFTPCmds->FTPDownload(FActiveView, QString());
    });
    add(pmConnect, "miFTPPut", "&T. FTP Upload", [this] {
        if (!FViews[0] || !FViews[1])
            return;
        // The direction follows from where the panes are: with the site on the left and a local
        // folder on the right, the right pane is the source and the left the target; the next
        // branch is the mirror image. Two local panes, or two on sites, match neither and end in
        // the message. With a pane missing, the check above has already returned without one.
        if (TKRFTPCommands::OnSite(FViews[0]) && FViews[1]->LocationKind() == lkLocal)
            FFTPCmds->FTPUpload(FViews[1], FViews[0]);
        else if (FViews[0]->LocationKind() == lkLocal && TKRFTPCommands::OnSite(FViews[1]))
            FFTPCmds->FTPUpload(FViews[0], FViews[1]);
        else
            ShowMsgBox(QString(), QString(),
                       LangText(QStringLiteral("FTP_PUTCRITERIA"),
                                QStringLiteral("One pane should be in Computer mode and the other should be in FTP mode.")),
                       MB_ICONINFORMATION);
    });
    // Disconnect, Download and Upload follow the panes.
    connect(pmConnect, &QMenu::aboutToShow, this, [this] { UpdateFTPMenuStates(); });
    pmConnect->addSeparator();
    add(pmConnect, "miMapNetworkDrive", "&N. Connect Network Drive...");
    add(pmConnect, "miUnmapNetworkDrive", "&U. Disconnect Network Drive...");

    add(pmTools, "miTextViewer", "&V. View", internal("View"));
    add(pmTools, "miTextEditor", "&E. Edit", internal("Edit"));
    pmTools->addSeparator();
    add(pmTools, "miSaveList", "&Z. Save File List...", [this] { miSaveListClick(); });
    add(pmTools, "miClearDescriptions", "&C. Clear All Comments", [this] { FRenameCmds->ClearComments(); });
    pmTools->addSeparator();
    add(pmTools, "miSplitFile", "&S. Split File...", [this] { miSplitFileClick(); });
    add(pmTools, "miJoinFile", "&A. Join Files...", [this] { miJoinFileClick(); });
    add(pmTools, "miCompareFolder", "&R. Compare Folders...", [this] { miCompareFolderClick(); });
    QMenu* checksum = sub(pmTools, "miChecksum", "&H. Checksum");
    // The number chooses the method: 0 CRC, 1 MD5, 2 SHA1.
    add(checksum, "miCRC", "&C. CRC", [this] { ChecksumClick(0); });
    add(checksum, "miMD5", "&M. MD5", [this] { ChecksumClick(1); }, 1);
    add(checksum, "miSHA1", "&S. SHA1", [this] { ChecksumClick(2); }, 2);
    add(pmTools, "miCleanupDisk", "&X. Disk Clean-up...", [this] { miCleanupDiskClick(); });

    add(pmHelp, "miHelp", "&H. Help", [this] { OpenWebPage(QStringLiteral("/help/korvandel/")); });
    add(pmHelp, "miMoreLanguages", "&M. More Languages...", [this] { OpenWebPage(QStringLiteral("/languages/#Korvandel")); });
    add(pmHelp, "miCheckUpdate", "&U. Check Update", [this] { CheckForUpdate(false); });
    add(pmHelp, "miHomepage", "&W. Homepage", [this] { OpenWebPage(QStringLiteral("/")); });
    add(pmHelp, "miEmail", "&E. Email", [this] { miEmailClick(); });
    pmHelp->addSeparator();
    add(pmHelp, "miAbout", "&A. About...", [this] { miAboutClick(); });

    // A pop-up menu that repeats frequent commands. Its items have names of their own, beginning
    // with "mip": sharing a name with a main menu item would make MenuItem ambiguous. It is not
    // among FMainMenus, so opening it does not highlight a button on the bar.
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    ApplyMenuStyle(pmMain);
    add(pmMain, "mipOpen", "&Q. Open/Execute\\tEnter", internal("Open"));
    add(pmMain, "mipOpenWith", "&W. Open With", [this] { mipOpenWithClick(); });
    add(pmMain, "mipView", "&F. View", internal("View"));
    add(pmMain, "mipEdit", "&B. Edit", internal("Edit"));
    add(pmMain, "mipOpenInNewTab", "&N. Open in New Tab", [this] {
        if (FActiveView)
            FActiveView->OpenInNewTab();
    });
    pmMain->addSeparator();
    add(pmMain, "mipCopyTo", "&Y. Copy To...", internal("CopyTo"));
    add(pmMain, "mipMoveTo", "&M. Move To...", internal("MoveTo"));
    add(pmMain, "mipDelete", "&D. Delete", miDeleteClick);
    add(pmMain, "mipRename", "&R. Rename...", internal("Rename"));
    add(pmMain, "mipChangeAttributes", "&Z. Change Time/Attr...", internal("ChangeAttr"));
    pmMain->addSeparator();
    add(pmMain, "mipEditCut", "&X. Cut", {}, 1);
    add(pmMain, "mipEditCopy", "&C. Copy");
    add(pmMain, "mipEditPaste", "&V. Paste");
    pmMain->addSeparator();
    add(pmMain, "mipAddToArchive", "&A. Add To Archive...", [this] { miArcAddToArchiveClick(0); });
    add(pmMain, "mipArcExtractAuto", "&E. Auto Extract", [this] { miArcExtractClick(3); }, 3);
    pmMain->addSeparator();
    add(pmMain, "mipDescription", "&G. Edit Comment...", internal("EditDescription"));
    add(pmMain, "mipExplorerMenu", "&S. Desktop Menu", [this] { ShowShellPopup(FActiveView, FMainPopupPos); });
    add(pmMain, "mipProperties", "&T. Properties", [this] { miPropertiesClick(); });
    // Shown for entries of a trash only.
    add(pmMain, "mipRestore", "&U. Restore from Trash", [this] {
        // The selection is tested again at the click, and the same call collects the paths to
        // restore. The item's visibility is therefore not relied on, and with entries that are not
        // in a trash nothing happens.
        QStringList paths;
        if (ChosenAreTrashed(FActiveView, &paths))
            RestoreFromTrash(FActiveView, paths);
    })->setVisible(false);

    pmVertBar = new QMenu(this);
    pmVertBar->setObjectName(QStringLiteral("pmVertBar"));
    ApplyMenuStyle(pmVertBar);
    // The argument is the index of the pane whose width is taken over, 0 for the left and 1 for
    // the right, or -1 to make both equal.
    add(pmVertBar, "miEqualizeWidth", "&E. Equalize Width", [this] { EqualizeWidths(-1); });
    add(pmVertBar, "miLeftToRightWidth", "&L. Left Width => Right Width", [this] { EqualizeWidths(0); });
    add(pmVertBar, "miRightToLeftWidth", "&R. Left Width <= Right Width", [this] { EqualizeWidths(1); }, 1);

    pmToolBar = new QMenu(this);
    pmToolBar->setObjectName(QStringLiteral("pmToolBar"));
    ApplyMenuStyle(pmToolBar);
    pmFavorites = new QMenu(this);
    ApplyMenuStyle(pmFavorites);
    CreateFavoritesMenu();

    // The sort and column drop-downs of the vertical bar show the View menu's entries.
    pmSort = new QMenu(this);
    pmSort->setObjectName(QStringLiteral("pmSort"));
    ApplyMenuStyle(pmSort);
    // These are the same QAction objects as in the View menu, not copies: a tick, a text or an
    // enabled state changed in one place shows in both, and so do the separator and Descend. They
    // are collected at this moment, so an entry added to the Sort by menu later would be missing
    // here.
    pmSort->addActions(sortMenu->actions());
    pmColCount = new QMenu(this);
    pmColCount->setObjectName(QStringLiteral("pmColCount"));
    ApplyMenuStyle(pmColCount);
    pmColCount->addActions(colMenu->actions());
    // Opening a drop-down does not open the View menu, so ViewMenuPopup does not run and the ticks
    // have to be brought up to date here.
    connect(pmSort, &QMenu::aboutToShow, this, [this] { TickViewItems(); });
    connect(pmColCount, &QMenu::aboutToShow, this, [this] { TickViewItems(); });
}

// Runs just before a main menu shows. It makes that menu's button the hot one and has the bar
// repainted; MainMenuHidden undoes this.
void TfMain::MainMenuPopup(QMenu* menu)
{
    // Menu 5 is the archive menu by its place in the tables of CreateMenus, and its items are
    // updated before it becomes visible.
    if (menu == FMainMenus[5])
        pmArchivePopup();
    const int tag = menu->property("Tag").toInt();
    // Tags outside 0 to 8 leave the hot index alone. A menu without the property would read as 0,
    // which is File, so a menu connected to this slot needs a Tag.
    if (tag >= 0 && tag <= 8)
        FHotMenuIndex = tag;
    tbMainMenu->update();
}

void TfMain::MainMenuHidden(QMenu*)
{
    // No button is hot while this is -1. The reset comes before MenuClosed, so the bar finds no
    // hot button if it asks during that call.
    FHotMenuIndex = -1;
    tbMainMenu->Tag = 1;
    tbMainMenu->MenuClosed();
}

void TfMain::FolderMenuPopup()
{
    UpdateCommandStates();
}

// Sets the ticks from the present state just before the menu shows, so code that changes a bar or
// a setting elsewhere need not touch the menu.
void TfMain::ViewMenuPopup()
{
    // setChecked does not emit triggered, which the handlers are connected to, so ticking an item
    // here does not run its command. A name that is not found is passed over.
    auto tick = [this](const char* name, bool on) {
        if (QAction* a = MenuItem(QLatin1String(name)))
            a->setChecked(on);
    };
    // The two settings kept by side are shown for the active pane; without one the left side's
    // values are shown.
    const int i = FActiveView && FActiveView->FIndex == 1 ? 1 : 0;
    tick("miShowHidden", GlobalSetting->ShowHidden[size_t(i)]);
    tick("miShowFolders", GlobalSetting->ShowTree[size_t(i)]);
    tick("miToolbar", !pToolbar->isHidden());
    tick("miFunctionBar", !bbFunctions->isHidden());
    tick("miVertToolbar", !pVertBar->isHidden());
    tick("miResults", !pBottom->isHidden());
    tick("miShowFolderInfo", GlobalSetting->ShowFolderInfoBar);
    tick("miShowFileInfo", GlobalSetting->ShowFileInfoBar);
    tick("miShowDriveButtons", GlobalSetting->ShowDriveBtns);
    tick("miDualView", IsDualPane());
    TickViewItems();
}

// Fills the menu with one entry for each subfolder of the program's skin folder, the folder name
// being the skin's name. clear() comes first so that a second call replaces the entries instead of
// adding to them.
void TfMain::BuildSkinMenu()
{
    miSkin->clear();
    auto* group = new QActionGroup(miSkin);
    int n = 0;
    for (const QString& name : platform::Subfolders(FProgramDir + QStringLiteral("/skin"), false)) {
        // The first nine skins get a digit as access key: n = 0 gives "&1. name" and n = 8 "&9.
        // name", while the tenth shows the bare name. The number is filled in before the name, so
        // a percent sign in a folder name is not taken for a placeholder.
        const QString caption = n < 9 ? QStringLiteral("&%1. %2").arg(n + 1).arg(name) : name;
        auto* a = miSkin->addAction(caption);
        a->setObjectName(QStringLiteral("miSkinItem"));
        a->setCheckable(true);
        // Compared without regard to case, so a setting written in other letter case than the
        // folder still ticks its entry.
        a->setChecked(name.compare(GlobalSetting->Skin, Qt::CaseInsensitive) == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            // The name is captured by value, since the loop variable is gone by the click. The
            // window is repainted with the skin only if its conf.ini could be loaded.
            GlobalSetting->Skin = name;
            if (GlobalSkin->LoadFromFile(FProgramDir + QStringLiteral("/skin/") + name + QStringLiteral("/conf.ini")))
                ApplySkin();
        });
        ++n;
    }
}

void TfMain::BuildLanguageMenu()
{
    // Cleared before the check, so without a language manager the menu ends up empty instead of
    // keeping old entries.
    miLanguage->clear();
    if (!GlobalLangManager)
        return;
    auto* group = new QActionGroup(miLanguage);
    for (int i = 0; i < GlobalLangManager->GetLanguageCount(); ++i) {
        const TKRLanguageInfo* l = GlobalLangManager->GetLanguage(i);
        const int id = int(l->LanguageId);
        QAction* a = miLanguage->addAction(l->DisplayName);
        a->setObjectName(QStringLiteral("miLanguageItem"));
        a->setCheckable(true);
        a->setChecked(id == GlobalLangManager->LanguageId);
        // The id is stored with the entry because LanguageMenuClick finds the entry to tick by
        // this value, not by its position or name.
        a->setData(id);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, id] { LanguageMenuClick(id); });
    }
}

// Switches the language first and then renews the texts: the window's own, the function bar and
// toolbar, which are rebuilt, and last the panes. The order matters, because the rebuilt parts
// would otherwise take their texts from the language before.
void TfMain::LanguageMenuClick(int languageId)
{
    if (!GlobalLangManager)
        return;
    GlobalLangManager->SetLanguage(languageId);
    // The id is read back from the manager instead of taking the argument, so the stored setting
    // and the ticks below show the language in force even if it is not the one asked for.
    GlobalSetting->Lang = GlobalLangManager->LanguageId;
    for (QAction* a : miLanguage->actions())
        a->setChecked(a->data().toInt() == GlobalLangManager->LanguageId);
    TranslateForm(QStringLiteral("formMain"), this);
    FillFunctionBar();
    BuildToolbar();
    for (TKorvandelView* v : FViews)
        if (v)
            v->Retranslate();
    tbMainMenu->update();
}

// Hands the loaded skin to the window's parts. GlobalSkin must not be null here, and the controls
// and the toolbar object must exist. Pictures, colours and margins are set first, then the parts
// built from them are renewed, and the layout comes last. With panes false, the panes are left as
// they are.
void TfMain::ApplySkin(bool panes)
{
    const TKRFileSkin& s = *GlobalSkin;
    tbMainMenu->Color = s.MMainBack;
    tbMainMenu->MainText = s.MMainText;
    tbMainMenu->MainOver = s.MMainOver;
    tbMainMenu->MainOverBack = s.MMainOverBack;
    tbMainMenu->SearchText = s.MText;
    tbMainMenu->update();
    {
        // The palette is copied, changed in two roles and set back, so the other colours of the
        // button stay as they were.
        QPalette pal = tbNewUpdateAvailable->palette();
        pal.setColor(QPalette::ButtonText, KRColorToQColor(s.MMainText));
        pal.setColor(QPalette::Button, KRColorToQColor(s.MMainOverBack));
        tbNewUpdateAvailable->setPalette(pal);
    }
    // The toolbar: its height, text colour, tiled background and the buttons' top edge.
    pToolbar->setFixedHeight(std::max(0, s.GetInteger(QStringLiteral("tbheight"), 51)));
    FToolbarTextColor = s.GetColor(QStringLiteral("tbtext"), 0xC0C0C0);
    {
        QPalette pal = lQuickSearch->palette();
        pal.setColor(QPalette::WindowText, KRColorToQColor(FToolbarTextColor));
        lQuickSearch->setPalette(pal);
    }
    // Null when the skin names no picture; the toolbar's OnPaint then shows the plain colour, not
    // the previous skin's picture.
    FToolbarBackground = skinImage(s.GetString(QStringLiteral("tbbackimg"), QString()));
    // Set before BuildToolbar is called further down, so the rebuilt buttons can use the new
    // margin.
    FToolBar->TopMargin = s.GetInteger(QStringLiteral("tbtopoffset"), 4);
    pToolbar->update();
    // The vertical bar: its colour (the splitter's too), the thumb and the button cells.
    const TColor vbBack = s.GetColor(QStringLiteral("vbback"), 0x000000);
    pVertBar->SetColor(vbBack);
    VertSplitter->Color = vbBack;
    VertSplitter->update();
    // Both pictures are strips of 16 by 16 cells, one for the normal look and one for the mouse
    // over a button.
    const QImage btn = skinImage(s.GetString(QStringLiteral("vbbtnimgs"), QString()));
    const QImage over = skinImage(s.GetString(QStringLiteral("vbbtnoverimgs"), QString()));
    // The cell in the strip for each button, in the order of the loop below. Cell 7 is left out:
    // the Columns button uses cell 8, which starts at 8 times 16 = 128.
    static const int cells[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    int i = 0;
    for (TKRPngButton* b : {bSyncPathToRight, bSyncPathToLeft, bSelectAll, bClearSelection, bCopyToRight, bCopyToLeft,
                            bSort, bColCount}) {
        const int x = 16 * cells[i++];
        // A cell is used only if it lies wholly within the strip. A strip 112 wide covers cells 0
        // to 6, so the Columns button, needing 144, keeps its present picture. A missing strip has
        // width 0 and changes no button. The two strips are checked apart, so one may be shorter
        // than the other.
        if (btn.width() >= x + 16)
            b->SetNormalImage(btn.copy(x, 0, 16, 16).convertToFormat(QImage::Format_RGBA8888));
        if (over.width() >= x + 16)
            b->SetOverImage(over.copy(x, 0, 16, 16).convertToFormat(QImage::Format_RGBA8888));
    }
    const char* const workFolderKeys[3] = {"vbwfimgunset", "vbwfimgset", "vbwfimgover"};
    // The strips end up as 0 unset, 1 set and 2 mouse over. They have to be in place before
    // UpdateWorkFolderButtons is called below.
    for (int k = 0; k < 3; ++k)
        FWorkFolderStrips[k] = skinImage(s.GetString(QLatin1String(workFolderKeys[k]), QString()));
    const QImage thumb = skinImage(s.GetString(QStringLiteral("vbthumb"), QStringLiteral("vertthumb.png")));
    // The thumb takes the size of its picture. If none could be loaded, it keeps the picture and
    // size it had.
    if (!thumb.isNull()) {
        iVertThumb->Image = thumb;
        iVertThumb->resize(thumb.size());
    }
    // The function bar: pictures, caption text, key-name ("head") colour and hot colour. A
    // skin without a picture leaves the bar plain rather than keeping the last skin's.
    bbFunctions->SetColor(s.MMainBack);
    bbFunctions->SetFontColor(s.GetColor(QStringLiteral("bbtext"), 0x000000));
    bbFunctions->SetHeadColor(s.GetColor(QStringLiteral("bbkeytext"), 0x000000));
    bbFunctions->SetHotColor(s.GetColor(QStringLiteral("bbover"), 0x000000));
    bbFunctions->SetBackImage(skinImage(s.GetString(QStringLiteral("bbbackimg"), QString())));
    bbFunctions->SetDividerImage(skinImage(s.GetString(QStringLiteral("bbdividerimg"), QString())));
    // These two calls follow the loading above because they renew the work folder buttons and the
    // toolbar with the new pictures, colour and margin.
    UpdateWorkFolderButtons(true);
    BuildToolbar();
    // The panes and their bars re-read their keys.
    for (TKorvandelView* v : FViews)
        if (v && panes)
            v->ApplySkin(GlobalSkin, false);
    // Last, because the thumb may have a new size and the panes' bars may have changed with the
    // skin.
    LayoutClient();
}
