// The main window's layout: commands that change it keep the active pane and its keys, the
// windows it opens stay on the screen, the menus' drawing and the update button's place.
#include "WindowWait.h"

#include "controls/KRControlTypes.h"
#include "controls/KRShellTreeView.h"
#include "main/formMainParts.h"
#include "main/formProperties.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "settings/formShortcut.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTreeWidget>

namespace {

// The release goes where the keys are by then, as the window system sends it: the press may
// have closed its target (Alt+F3 in the tree it hides).
void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    if (QWidget* now = QApplication::focusWidget())
        QCoreApplication::sendEvent(now, &release);
}

// A window of a test's own, shown and active (the keyboard focus exists only in an active one),
// with both panes listed.
struct TShownWindow {
    TWindowTestEnv env;
    std::unique_ptr<TfMain> w;
    TShownWindow()
    {
        for (const char* name : {"left/a", "left/b", "left/c", "right/d", "right/e", "right/f"})
            env.t.createFile(name, 1);
        w = std::make_unique<TfMain>(env.args(), KORV_DATA_DIR);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        waitListed(*w);
    }
    ~TShownWindow()
    {
        if (w)
            w->close();
    }
    void activate(int pane)
    {
        w->GetView(pane)->FListView->setFocus();
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == w->GetView(pane)->FListView; }));
        EXPECT_EQ(w->FActiveView, w->GetView(pane));
    }
};

// The desktop's work area, as the main window sees it, replaced by a rectangle of the test's.
struct TSimulatedScreen {
    explicit TSimulatedScreen(const QRect& r) { TfMain::WorkAreaHook = [r] { return r; }; }
    ~TSimulatedScreen() { TfMain::WorkAreaHook = {}; }
};

::testing::AssertionResult framedInside(const QWidget* window, const QRect& area)
{
    if (area.contains(window->frameGeometry()))
        return ::testing::AssertionSuccess();
    const QRect f = window->frameGeometry();
    return ::testing::AssertionFailure() << window->objectName().toStdString() << " frame " << f.x() << "," << f.y()
                                         << " " << f.width() << "x" << f.height() << " is not inside " << area.x()
                                         << "," << area.y() << " " << area.width() << "x" << area.height();
}

} // namespace

// Each command that changes the layout, from each pane: the pane stays the active one, its list
// keeps the keyboard (also when the pane's tree had it and goes), the title names its folder,
// and the next key moves its cursor, not the other pane's. Each case is set to the state it
// starts from (the tree shown or not, the list or the tree holding the keys) before it runs.
TEST(WindowLayout, LayoutCommandsKeepTheActivePaneAndItsKeys)
{
    TShownWindow s;
    TfMain& w = *s.w;
    auto trigger = [&w](const char* item) {
        return [&w, item] { w.MenuItem(QLatin1String(item))->trigger(); };
    };
    auto keyOnFocus = [](Qt::Key key, Qt::KeyboardModifiers mods) {
        return [key, mods] {
            if (QWidget* f = QApplication::focusWidget())
                pressKey(f, key, mods);
        };
    };
    auto toggleSetting = [&w](bool TKorvandelSetting::*setting) {
        return [&w, setting] {
            GlobalSetting->*setting = !(GlobalSetting->*setting);
            w.ApplySettings(nullptr);
        };
    };
    auto ftpLog = [&w](bool show) { return [&w, show] { w.FActiveView->ShowFtpLog(show); }; };
    enum TTree { kAsLeft, kNoTree, kTree, kTreeFocused };
    const struct {
        const char* name;
        std::function<void()> run;
        bool toSingle;      // the right pane goes; the left one takes over when it was active
        TTree from = kAsLeft; // the pane's tree at the start: as the case before left it, or set
    } cases[] = {
        {"Show Folders (Alt+F3)", keyOnFocus(Qt::Key_F3, Qt::AltModifier), false, kNoTree},
        {"Hide Folders (Alt+F3)", keyOnFocus(Qt::Key_F3, Qt::AltModifier), false, kTree},
        {"Hide Folders (Alt+F3) from the tree", keyOnFocus(Qt::Key_F3, Qt::AltModifier), false, kTreeFocused},
        {"Show Folders (menu)", trigger("miShowFolders"), false, kNoTree},
        {"Hide Folders (menu)", trigger("miShowFolders"), false, kTree},
        {"Hide Folders (menu) from the tree", trigger("miShowFolders"), false, kTreeFocused},
        {"Tab bar", toggleSetting(&TKorvandelSetting::UseTab), false},
        {"Tab bar again", toggleSetting(&TKorvandelSetting::UseTab), false},
        {"Drive bar", trigger("miShowDriveButtons"), false},
        {"Drive bar again", trigger("miShowDriveButtons"), false},
        {"Address bar", toggleSetting(&TKorvandelSetting::ShowAddressBar), false},
        {"Address bar again", toggleSetting(&TKorvandelSetting::ShowAddressBar), false},
        {"FTP log shown", ftpLog(true), false},
        {"FTP log hidden", ftpLog(false), false},
        {"Vertical toolbar", trigger("miVertToolbar"), false},
        {"Vertical toolbar again", trigger("miVertToolbar"), false},
        {"Toolbar", trigger("miToolbar"), false},
        {"Toolbar again", trigger("miToolbar"), false},
        {"Function bar", trigger("miFunctionBar"), false},
        {"Function bar again", trigger("miFunctionBar"), false},
        {"Transfer panel", trigger("miResults"), false},
        {"Transfer panel again", trigger("miResults"), false},
        {"Swap Panes", [&w] { w.ExecuteInternalCommand(QStringLiteral("ExchangePath"), {}); }, false},
        {"Equalize Width", trigger("miEqualizeWidth"), false},
        {"Single Pane", trigger("miDualView"), true, kNoTree},
        {"Show Folders, one pane", trigger("miShowFolders"), false, kNoTree},
        {"Hide Folders, one pane", trigger("miShowFolders"), false, kTree},
        {"Hide Folders, one pane, from the tree", trigger("miShowFolders"), false, kTreeFocused},
        {"Dual Pane", trigger("miDualView"), false, kNoTree},
    };
    // The pane's tree shown or hidden as the View menu would, without the command under test.
    auto setTree = [](TKorvandelView* v, bool shown) {
        GlobalSetting->ShowTree[size_t(v->FIndex == 1 ? 1 : 0)] = shown;
        v->ShowFolderTree(shown);
    };
    for (int pane = 0; pane < 2; ++pane) {
        s.activate(pane);
        int expected = pane;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " from pane " + std::to_string(pane));
            // Each case starts from the state it names: the pane active, its tree as named, and the
            // keys with the list or the tree (a failed case does not carry on).
            TKorvandelView* start = w.GetView(expected);
            ASSERT_NE(start, nullptr);
            if (c.from != kAsLeft)
                setTree(start, c.from != kNoTree);
            QWidget* keys = c.from == kTreeFocused ? static_cast<QWidget*>(start->FFolderTree) : start->FListView;
            ASSERT_NE(keys, nullptr);
            if (QApplication::focusWidget() != keys) {
                keys->setFocus(Qt::OtherFocusReason);
                ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == keys; }));
            }
            ASSERT_EQ(w.FActiveView, start);
            const bool treeBefore = start->FFolderTree != nullptr;
            c.run();
            waitListed(w);
            if (c.toSingle)
                expected = 0;
            TKorvandelView* v = w.GetView(expected);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(w.FActiveView, v);
            EXPECT_EQ(QApplication::focusWidget(), v->FListView);
            EXPECT_TRUE(w.windowTitle().startsWith(v->DisplayPath())) << w.windowTitle().toStdString();
            if (QString(c.name).contains("Folders")) {
                EXPECT_NE(v->FFolderTree != nullptr, treeBefore);
            }
            // The next key acts in that pane.
            TKorvandelView* other = w.GetView(1 - expected);
            v->FListView->SetItemIndex(0);
            const int otherIndex = other ? other->FListView->ItemIndex() : -1;
            if (QWidget* f = QApplication::focusWidget())
                pressKey(f, Qt::Key_Down);
            EXPECT_EQ(v->FListView->ItemIndex(), 1);
            if (other) {
                EXPECT_EQ(other->FListView->ItemIndex(), otherIndex);
            }
        }
        // The second round starts again from two panes.
        ASSERT_EQ(w.FViewCount, 2);
    }
}

// The windows the main window opens keep their frames (title bar, close button) on the screen:
// the main window itself at the start, the Shortcut Keys window beside a window as wide as the
// screen, and the Properties window over a main window in the screen's corner.
TEST(WindowLayout, WindowsOpenWithTheirFramesOnTheScreen)
{
    // An offset area: what lies left of or above it is off the screen, also where the platform's
    // own screen would still have room.
    const QRect screen(100, 60, 1000, 640);
    const TSimulatedScreen simulated(screen);
    TShownWindow s; // 800 x 600 at (10, 10) by default: partly outside
    TfMain& w = *s.w;
    EXPECT_TRUE(framedInside(&w, screen));

    // The main window fills the screen: the Shortcut Keys window cannot stand beside it.
    const QMargins m = w.FrameMargins(&w);
    w.setGeometry(screen.marginsRemoved(m));
    ASSERT_TRUE(WaitUntil([&] { return w.frameGeometry() == screen; })) << w.frameGeometry().x();
    w.miShortcutClick();
    auto* keys = qobject_cast<TfShortcut*>(w.fShortcut.data());
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(keys));
    QCoreApplication::processEvents();
    EXPECT_TRUE(framedInside(keys, screen));
    EXPECT_GT(keys->lvShortCut->topLevelItemCount(), 50);

    // Shown again, the window starts with every row and an empty filter box.
    const int all = keys->lvShortCut->topLevelItemCount();
    keys->eSearch->setText(QStringLiteral("ctrl+r"));
    ASSERT_LT(keys->lvShortCut->topLevelItemCount(), all);
    keys->hide();
    keys->show();
    EXPECT_EQ(keys->eSearch->text(), QString());
    EXPECT_EQ(keys->lvShortCut->topLevelItemCount(), all);

    // Escape closes it, from the filter box and from the list.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "filter box" : "list");
        if (round == 1) {
            w.miShortcutClick();
            keys = qobject_cast<TfShortcut*>(w.fShortcut.data());
            ASSERT_NE(keys, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(keys));
        }
        // The key as the focused control gets it (it goes on to the window when not taken).
        QWidget* target = round == 0 ? static_cast<QWidget*>(keys->eSearch) : keys->lvShortCut;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return w.fShortcut.isNull(); }));
    }

    // The Properties window over a small main window in the screen's top-left corner.
    w.activateWindow();
    w.setGeometry(QRect(screen.topLeft(), QSize(250, 250)).marginsRemoved(m));
    ASSERT_TRUE(WaitUntil([&] { return w.frameGeometry().topLeft() == screen.topLeft(); }));
    bool shown = false;
    w.ShowPropertiesHook = [&](TfProperties* dlg) {
        dlg->show();
        shown = QTest::qWaitForWindowExposed(dlg);
        EXPECT_GT(dlg->width(), 250);
        EXPECT_TRUE(framedInside(dlg, screen));
    };
    w.ShowProperties(s.env.t.filePath("left"), {QStringLiteral("a")});
    EXPECT_TRUE(shown);

    // A name and a path far wider than the screen: the rows scroll, the window and its Close
    // button stay on it.
    const QString deep = QStringLiteral("left/") + QString(200, u'd') + u'/' + QString(200, u'e');
    const QString longName = QString(240, u'n');
    ASSERT_TRUE(QDir().mkpath(s.env.t.filePath(deep)));
    s.env.t.createFile(deep + u'/' + longName, 1);
    shown = false;
    w.ShowPropertiesHook = [&](TfProperties* dlg) {
        dlg->show();
        shown = QTest::qWaitForWindowExposed(dlg);
        EXPECT_TRUE(framedInside(dlg, screen));
        auto* close = dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
        ASSERT_NE(close, nullptr);
        const QRect button(close->mapToGlobal(QPoint(0, 0)), close->size());
        EXPECT_TRUE(screen.contains(button)) << button.x() << "," << button.y();
        EXPECT_TRUE(close->isVisible());
        auto* name = dlg->findChild<QLabel*>(QStringLiteral("Name"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), longName); // whole, to be scrolled to and selected
    };
    w.ShowProperties(s.env.t.filePath(deep), {longName});
    EXPECT_TRUE(shown);
}

// A window that stood against the top of the work area comes back where it stood at every
// start: a frame only guessed at before the first show never moves it sideways.
TEST(WindowLayout, TheWindowComesBackWhereItStood)
{
    const QRect screen(100, 60, 1000, 640);
    const TSimulatedScreen simulated(screen);
    TWindowTestEnv env;
    const QRect stood(300, screen.top() + 2, 600, 400);
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        TfMain w(env.args(), KORV_DATA_DIR);
        if (start == 0)
            w.setGeometry(stood);
        w.show();
        waitListed(w);
        EXPECT_EQ(w.geometry().left(), stood.left());
        EXPECT_EQ(w.size(), stood.size());
        w.close();
    }
}

namespace {

// A menu drawn into an image, with the rectangles of its items.
QImage renderMenu(QMenu* menu)
{
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    return menu->grab().toImage();
}

// Whether any pixel of `r` in the image differs from `c`.
bool anyPixelOtherThan(const QImage& image, const QRect& r, const QColor& c)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y).rgb() != c.rgb())
                return true;
    return false;
}

} // namespace

// The menus are drawn as the skin says: the shortcut column as wide as the widest key text; the
// ">" of a submenu on every item that has one, on any skin's column, in the column's text colours;
// the separator's line four pixels down with the column going on through it; the tick picture of
// a ticked item in the text colour.
TEST(WindowLayout, MenusDrawTheirMarksWhereTheItemsAskForThem)
{
    TShownWindow s;
    TfMain& w = *s.w;
    QMenu* view = w.FMainMenus[3];
    QAction* sub = w.MenuItem("miListStyle");
    QAction* plain = w.MenuItem("miResults"); // no key, no submenu, not ticked
    QAction* ticked = w.MenuItem("miDualView");
    ASSERT_TRUE(sub && sub->menu() && plain && ticked);
    ticked->setChecked(true);
    plain->setChecked(false);
    const TKRFileSkin old = *GlobalSkin;
    struct TColumn {
        QString name;
        TColor column, text, over;
    };
    // A black column, and the columns of the skins the program ships.
    std::vector<TColumn> skins{{"black column", 0x000000, old.MRText, old.MROver}};
    for (const QString& name : QDir(QStringLiteral(KORV_DATA_DIR "/skin")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        TKRFileSkin shipped;
        ASSERT_TRUE(shipped.LoadFromFile(QStringLiteral(KORV_DATA_DIR "/skin/") + name + "/conf.ini"));
        skins.push_back({name, shipped.MRBack, shipped.MRText, shipped.MROver});
    }
    ASSERT_GE(skins.size(), 3u);
    // Whether the room holds a mark, every pixel of it a blend of the column and the mark's colour.
    auto markIn = [](const QImage& image, const QRect& room, const QColor& column, const QColor& mark) {
        int drawn = 0;
        for (int y = room.top(); y <= room.bottom(); ++y)
            for (int x = room.left(); x <= room.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.rgb() == column.rgb())
                    continue;
                ++drawn;
                for (auto part : {&QColor::red, &QColor::green, &QColor::blue}) {
                    const int v = (p.*part)(), a = (column.*part)(), b = (mark.*part)();
                    if (v < std::min(a, b) - 2 || v > std::max(a, b) + 2)
                        return false;
                }
            }
        return drawn > 0;
    };
    for (const auto& skin : skins) {
        SCOPED_TRACE(skin.name.toStdString());
        GlobalSkin->MRBack = skin.column;
        GlobalSkin->MRText = skin.text;
        GlobalSkin->MROver = skin.over;
        const QImage image = renderMenu(view);
        if (qEnvironmentVariableIsSet("KORV_MENU_SHOT")) {
            image.save(qEnvironmentVariable("KORV_MENU_SHOT") + QString::number(skin.column) + ".png");
            w.TickViewItems();
            renderMenu(w.MenuItem("miColumns")->menu()).save(qEnvironmentVariable("KORV_MENU_SHOT") + "columns.png");
        }
        const QColor column = KRColorToQColor(skin.column);
        // Where a submenu's mark goes: the right end of the item, inside the shortcut column.
        auto arrowRoom = [&](QAction* a) {
            const QRect r = view->actionGeometry(a);
            return QRect(r.right() - 18, r.top() + 2, 14, r.height() - 4);
        };
        EXPECT_TRUE(markIn(image, arrowRoom(sub), column, KRColorToQColor(skin.text)));
        EXPECT_FALSE(anyPixelOtherThan(image, arrowRoom(plain), column));
        // Lit, the mark takes the column's lit text colour on the highlight.
        view->setActiveAction(sub);
        const QImage lit = renderMenu(view);
        if (sub->menu()->isVisible())
            sub->menu()->hide();
        view->setActiveAction(nullptr);
        EXPECT_TRUE(markIn(lit, arrowRoom(sub), column, KRColorToQColor(skin.over)));
        // The shortcut column is as wide as the widest key text and 14 pixels.
        int widest = 8;
        for (QAction* a : view->actions())
            if (!a->isSeparator() && a->isVisible())
                widest = std::max(widest, QFontMetrics(view->font()).horizontalAdvance(SplitMenuCaption(a->text()).Shortcut));
        const QRect item = view->actionGeometry(plain);
        EXPECT_EQ(image.pixelColor(item.right() - widest - 14, item.center().y()).rgb(), KRColorToQColor(GlobalSkin->MBack).rgb());
        EXPECT_EQ(image.pixelColor(item.right() - widest - 13, item.center().y()).rgb(), column.rgb());
        // A separator: its line four pixels below its top; the column is unbroken through it.
        for (QAction* a : view->actions()) {
            if (!a->isSeparator() || !a->isVisible())
                continue;
            const QRect r = view->actionGeometry(a);
            EXPECT_EQ(image.pixelColor(r.left() + 20, r.top() + 4).rgb(), KRColorToQColor(GlobalSkin->MDivider).rgb());
            EXPECT_EQ(image.pixelColor(r.left() + 20, r.top() + 6).rgb(), KRColorToQColor(GlobalSkin->MBack).rgb());
            EXPECT_EQ(image.pixelColor(r.right() - 2, r.top() + 1).rgb(), column.rgb());
        }
        // The tick: the picture's white pixels in the item's text colour at its left edge.
        const QImage tick = MenuTickImage(false, KRColorToQColor(GlobalSkin->MText));
        const QRect r = view->actionGeometry(ticked);
        const int top = r.top() + (r.height() - 16) / 2;
        int marked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (qAlpha(tick.pixel(x, y)) == 255) {
                    ++marked;
                    EXPECT_EQ(image.pixelColor(r.left() + x, top + y).rgb(), tick.pixelColor(x, y).rgb());
                }
        EXPECT_GT(marked, 10);
        const QRect untickedRoom = view->actionGeometry(plain);
        EXPECT_FALSE(anyPixelOtherThan(image, QRect(untickedRoom.left() + 1, untickedRoom.top() + 2, 13, untickedRoom.height() - 4),
                                       KRColorToQColor(GlobalSkin->MBack)));
    }
    *GlobalSkin = old;

    // See-through as the setting stands when a menu opens, also after the options changed it.
    for (const bool alpha : {false, true}) {
        GlobalSetting->UseMenuAlpha = alpha;
        view->popup(w.mapToGlobal(QPoint(20, 20)));
        EXPECT_DOUBLE_EQ(view->windowOpacity(), alpha ? 240.0 / 255.0 : 1.0);
        view->hide();
    }
}

// The "New Update Available" button is the menu bar's last button: after Help, as high as the
// bar, wide enough for its text, off the toolbar.
TEST(WindowLayout, TheUpdateButtonStandsInTheMenuBarAfterItsButtons)
{
    TShownWindow s;
    TfMain& w = *s.w;
    QPushButton* b = w.tbNewUpdateAvailable;
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isVisible());
    w.UpdateCheckDone(true, true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(b->isVisible());
    EXPECT_EQ(b->parentWidget(), w.tbMainMenu);
    const QRect help = w.tbMainMenu->ButtonRect(w.tbMainMenu->ButtonCount() - 1);
    EXPECT_GT(b->x(), help.right());
    EXPECT_EQ(b->y(), 0);
    EXPECT_EQ(b->height(), w.tbMainMenu->height());
    EXPECT_LE(b->geometry().right(), w.tbMainMenu->width());
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width());
    // A longer text (a language file's) gets its room too.
    b->setText(QStringLiteral(" A new build of the program is ready "));
    QCoreApplication::processEvents();
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width());
    if (qEnvironmentVariableIsSet("KORV_MENU_SHOT"))
        w.grab().save(qEnvironmentVariable("KORV_MENU_SHOT") + "window.png");
}

// The transfer panel opens under the panes, 100 pixels high, with a three-pixel splitter above
// it that goes with it; the splitter sizes it down to 22 pixels.
TEST(WindowLayout, TheTransferPanelHasItsSplitterAboveIt)
{
    TShownWindow s;
    TfMain& w = *s.w;
    auto* splitter = w.findChild<QSplitter*>(QStringLiteral("splBottom"));
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->indexOf(w.pBottom), 1);
    QSplitterHandle* handle = splitter->handle(1);
    EXPECT_FALSE(handle->isVisible());
    w.MenuItem("miResults")->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.pBottom->isVisible());
    EXPECT_TRUE(handle->isVisible());
    EXPECT_EQ(w.pBottom->height(), 100);
    // The handle's grip reaches a little over its neighbours; the room between them is 3 pixels.
    EXPECT_EQ(splitter->handleWidth(), 3);
    EXPECT_EQ(w.pBottom->y() - w.pClient->geometry().bottom() - 1, 3);
    splitter->setSizes({splitter->height(), 1});
    EXPECT_EQ(w.pBottom->height(), 22);
    w.MenuItem("miResults")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(handle->isVisible());
    EXPECT_EQ(w.pClient->height(), splitter->height());
}
