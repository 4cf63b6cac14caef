// The favorites menu, Add and Organize, the Favorites command and the work folders of the main window.
#include "controls/KRPngButton.h"
#include "main/formMain.h"
#include "panels/Favorites.h"
#include "settings/Setting.h"
#include "settings/ToolBar.h"
#include "shell/Common.h"
#include "shell/MarkupText.h"
#include "shell/formMessage.h"
#include "../settings/SettingTestText.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A window with a home and user-data folder of its own; message boxes are recorded and answered
// with `answer` (for a question) or OK.
struct FavEnv : TWindowTestEnv {
    QString user;
    explicit FavEnv(const QString& userFolder = QStringLiteral("user")) : user(userFolder)
    {
        t.createDir(user);
        t.createDir("left/sub");
    }
    QStringList args() const
    {
        return {"/userdir:" + t.filePath(user), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")};
    }
    QString favoritesFile() { return Utf16Text(t.readFile("user/favorits.save")); }
};

QStringList menuTexts(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The window on the environment's folders, its left pane active.
std::unique_ptr<TfMain> openWindow(const FavEnv& env)
{
    auto w = std::make_unique<TfMain>(env.args(), KORV_DATA_DIR);
    w->show();
    waitListed(*w);
    w->FActiveView = w->GetView(0);
    return w;
}

QString noticeText() { return fMessage ? fMessage->FText : QString(); }

} // namespace

TEST(FavoritesCommands, MenuAddOrganizeAndTheFile)
{
    FavEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKRFolderFavorites& f = *GlobalSetting->Favorites;
    f.SetFavorite(0, "Left & more", env.t.filePath("left"));
    f.SetFavorite(12, "Right", env.t.filePath("right"));
    w.RebuildFavoritesMenu(false);
    EXPECT_EQ(menuTexts(w.pmFavorites), (QStringList{"Left && more\tShift+F1", "Right\tShift+Ctrl+F3", "-",
                                                     "Add to Favorites", "Organize Favorites"}));

    // Add: the pane's folder under the name typed, into the first free slot, and the file at once.
    w.FActiveView = w.GetView(1);
    ASSERT_TRUE(w.GetView(1)->GoToFolder(env.t.filePath("left/sub")));
    EXPECT_TRUE(WaitForPane(w.GetView(1)));
    QString proposed;
    w.AskText = [&](const QString&, const QString&, QString& text) {
        proposed = text;
        text = "Sub folder";
        return true;
    };
    w.MenuItem("miAddToFavorites")->trigger();
    EXPECT_EQ(proposed, "sub");
    EXPECT_EQ(f[1].Name, "Sub folder");
    EXPECT_EQ(env.favoritesFile(), "KORVANDELFAV.VER2.1\r\n00Left & more\t" + env.t.filePath("left") + "\r\n01Sub folder\t"
                                       + env.t.filePath("left/sub") + "\r\n12Right\t" + env.t.filePath("right") + "\r\n");
    EXPECT_EQ(w.pmFavorites->actions().size(), 6);

    // A full list says so before it asks, and nothing changes.
    for (int i = 0; i < 20; ++i)
        if (f.IsEmpty(i))
            f.SetFavorite(i, QString::number(i), "/");
    proposed.clear();
    w.MenuItem("miAddToFavorites")->trigger();
    EXPECT_TRUE(proposed.isEmpty());
    ASSERT_FALSE(env.boxes.isEmpty());
    EXPECT_TRUE(env.boxes.last().contains("20 favorites"));

    // Organize: what the dialog saves is written and the menu follows; a cancel writes nothing.
    w.OrganizeHook = [](TKRFolderFavorites& favs) {
        const TKRFavoriteItem keep = favs[12];
        favs.Clear();
        favs.SetFavorite(4, keep.Name, keep.Path);
        return true;
    };
    w.MenuItem("miOrgFavorites")->trigger();
    EXPECT_EQ(env.favoritesFile(), "KORVANDELFAV.VER2.1\r\n04Right\t" + env.t.filePath("right") + "\r\n");
    EXPECT_EQ(menuTexts(w.pmFavorites).first(), "Right\tShift+F5");
    w.OrganizeHook = [](TKRFolderFavorites& favs) {
        favs.Clear();
        return false;
    };
    w.MenuItem("miOrgFavorites")->trigger();
    EXPECT_EQ(env.favoritesFile(), "KORVANDELFAV.VER2.1\r\n04Right\t" + env.t.filePath("right") + "\r\n");

    // Add needs a local pane.
    TKorvandelView* active = w.FActiveView;
    w.FActiveView = nullptr;
    w.UpdateCommandStates();
    EXPECT_FALSE(w.MenuItem("miAddToFavorites")->isEnabled());
    w.FActiveView = active;
    w.UpdateCommandStates();
    EXPECT_TRUE(w.MenuItem("miAddToFavorites")->isEnabled());

    // The address bar's menu reaches the same commands.
    QMenu bar;
    w.GetView(0)->FillAddressBarMenu(&bar);
    QStringList enabled;
    for (QAction* a : bar.actions())
        if (a->isEnabled() && !a->isSeparator())
            enabled << a->text();
    EXPECT_TRUE(enabled.contains("Add to Favorites"));
    EXPECT_TRUE(enabled.contains("Organize Favorites"));
}

// Folder names that look like markup show as they are written in the boxes that name them: the
// question of Add to Favorites and the box that says the favorites file could not be written.
TEST(FavoritesCommands, NamesThatLookLikeMarkupShowAsWritten)
{
    const QString hostile = QStringLiteral("<c0000FF>r<b>x&lt;");
    FavEnv env("u" + hostile + "&amp;"); // the user-data folder
    env.t.createDir("left/" + hostile);
    auto window = openWindow(env);
    TfMain& w = *window;
    ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("left/" + hostile)));
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    env.t.createDir(env.user + "/favorits.save"); // a folder in the file's place: saving fails
    QString asked;
    w.AskText = [&](const QString&, const QString& message, QString& text) {
        asked = message;
        text = "x";
        return true;
    };
    env.boxes.clear();
    w.MenuItem("miAddToFavorites")->trigger();
    ASSERT_EQ(env.boxes.size(), 1);
    const struct {
        QString caption, name;
    } shown[] = {{asked, hostile}, {env.boxes[0], env.t.filePath(env.user + "/favorits.save")}};
    for (const auto& c : shown) {
        EXPECT_TRUE(MarkupPlainText(c.caption).contains(c.name)) << c.caption.toStdString();
        EXPECT_TRUE(MarkupTextOnly(c.caption).contains(c.name)) << c.caption.toStdString();
    }
}

TEST(FavoritesCommands, AFavoriteOrWorkFolderThatIsGoneIsReported)
{
    FavEnv env;
    env.t.createDir("left/soon");
    auto window = openWindow(env);
    TfMain& w = *window;
    GlobalSetting->Favorites->SetFavorite(2, "Soon gone", env.t.filePath("left/soon"));
    GlobalSetting->SetWorkFolder(1, env.t.filePath("left/soon"));
    ASSERT_TRUE(QDir(env.t.filePath("left/soon")).removeRecursively());
    w.FavoriteItemClick(2);
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    EXPECT_EQ(w.GetView(0)->FAdapter->GetCurrentPath(), env.t.filePath("left"));
    EXPECT_TRUE(noticeText().contains(env.t.filePath("left/soon"))) << noticeText().toStdString();
    EXPECT_FALSE(GlobalSetting->Favorites->IsEmpty(2)); // kept: the drive may come back
    // Its key in the list says the same.
    fMessage->FText.clear();
    WORD key = VK_F3;
    w.GetView(0)->ListKeyDown(w.GetView(0)->FListView, key, ssShift);
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    EXPECT_TRUE(noticeText().contains(env.t.filePath("left/soon"))) << noticeText().toStdString();
    w.UpdateCommandStates(); // as the menu does when it opens
    w.MenuItem("miGoToWorkFolder2")->trigger();
    EXPECT_EQ(w.GetView(0)->FAdapter->GetCurrentPath(), env.t.filePath("left"));
    EXPECT_TRUE(noticeText().contains("work folder")) << noticeText().toStdString();
    EXPECT_EQ(GlobalSetting->GetWorkFolder(1), env.t.filePath("left/soon"));

    // A favorite that exists is gone to.
    GlobalSetting->Favorites->SetFavorite(3, "Right", env.t.filePath("right"));
    w.FavoriteItemClick(3);
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    EXPECT_EQ(w.GetView(0)->FAdapter->GetCurrentPath(), env.t.filePath("right"));
}

TEST(FavoritesCommands, WorkFoldersAskBeforeReplacingAndFollowTheirButtons)
{
    FavEnv env;
    auto window = openWindow(env);
    TfMain& w = *window;
    TKRPngButton* button = w.FWorkFolderButtons[0];
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().contains("Click to set"));

    QStringList asked;
    bool answer = false;
    w.AskYesNoHook = [&](const QString&, const QString& text) {
        asked << text;
        return answer;
    };
    w.MenuItem("miWorkFolder1")->trigger();
    EXPECT_TRUE(asked.isEmpty()); // an empty one is set without a question
    EXPECT_EQ(GlobalSetting->GetWorkFolder(0), env.t.filePath("left"));
    EXPECT_TRUE(button->toolTip().startsWith(env.t.filePath("left") + "\n("));

    ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("right")));
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    w.MenuItem("miWorkFolder1")->trigger(); // No keeps the old one
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(env.t.filePath("left")));
    EXPECT_EQ(GlobalSetting->GetWorkFolder(0), env.t.filePath("left"));
    answer = true;
    w.MenuItem("miWorkFolder1")->trigger();
    EXPECT_EQ(GlobalSetting->GetWorkFolder(0), env.t.filePath("right"));

    // Left click on a set button goes there; a right-button release clears it; on an unset one
    // the release leaves it unset and a click sets it.
    ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("left")));
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    auto click = [](QWidget* b, Qt::MouseButton which) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 8), b->mapToGlobal(QPointF(8, 8)), which, which, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(8, 8), b->mapToGlobal(QPointF(8, 8)), which, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(b, &release);
    };
    click(button, Qt::LeftButton);
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    EXPECT_EQ(w.GetView(0)->FAdapter->GetCurrentPath(), env.t.filePath("right"));
    click(button, Qt::RightButton);
    EXPECT_TRUE(GlobalSetting->GetWorkFolder(0).isEmpty());
    click(button, Qt::RightButton);
    EXPECT_TRUE(GlobalSetting->GetWorkFolder(0).isEmpty());
    click(button, Qt::LeftButton);
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    EXPECT_EQ(GlobalSetting->GetWorkFolder(0), env.t.filePath("right"));
}

TEST(FavoritesCommands, TheCommandDropsTheMenuUnderItsToolbarButton)
{
    FavEnv env;
    auto window = openWindow(env);
    TfMain& w = *window;
    QMenu* shown = nullptr;
    QPoint at;
    w.PopupHook = [&](QMenu* m, const QPoint& p) {
        shown = m;
        at = p;
    };
    ASSERT_TRUE(w.MenuItem("miFavorites")->isEnabled());
    w.ExecuteInternalCommand("Favorites", {});
    ASSERT_EQ(shown, w.pmFavorites);
    TKRToolButton* button = nullptr;
    for (int i = 0; i < w.FToolBar->ButtonCount() && !button; ++i)
        if (w.FToolBar->GetButton(i)->Info->Command.compare("Favorites", Qt::CaseInsensitive) == 0)
            button = w.FToolBar->GetButton(i);
    ASSERT_NE(button, nullptr); // the shipped toolbar has one
    EXPECT_EQ(at, button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_EQ(button->DropDownMenu(), w.pmFavorites);
}

// F11 opens the menu on its first item, so Enter right after it takes that item.
TEST(FavoritesCommands, TheMenuOpensOnItsFirstItem)
{
    FavEnv env;
    auto window = openWindow(env);
    TfMain& w = *window;
    w.PopupHook = nullptr;
    bool shown = false;
    QAction* active = nullptr;
    QAction* first = nullptr;
    QTimer::singleShot(300, [&] {
        shown = w.pmFavorites->isVisible();
        active = w.pmFavorites->activeAction();
        for (QAction* a : w.pmFavorites->actions())
            if (!first && a->isVisible() && a->isEnabled() && !a->isSeparator())
                first = a;
        w.pmFavorites->close();
    });
    w.ExecuteInternalCommand("Favorites", {});
    ASSERT_TRUE(shown);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(active, first) << (active ? active->text().toStdString() : std::string("none"));
}
