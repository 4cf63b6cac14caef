// The favorites and work-folder commands of the main window: the favorites menu with Add and
// Organize, the Favorites command, and the five work folders on the vertical bar and in the
// Folder menu.  Main thread.
#include "main/formMain.h"

#include "controls/KRPngButton.h"
#include "panels/Favorites.h"
#include "panels/formOrgFavorites.h"
#include "platform/Paths.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "settings/ToolBar.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

namespace {

// Qt reads a single ampersand in menu text as the mark of an access key, so a folder named R&D has
// to go in as R&&D to be shown as R&D.
QString escapeAmpersands(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

// The key text of a favorite slot in the menus.
QString favoriteKeyText(int slot)
{
    // Slots count from 0 and keys from 1: slot 0 gives Shift+F1 and slot 9 Shift+F10, then slot 10
    // gives Shift+Ctrl+F1 (10 - 9) and slot 19 Shift+Ctrl+F10.
    return slot < 10 ? QStringLiteral("Shift+F%1").arg(slot + 1) : QStringLiteral("Shift+Ctrl+F%1").arg(slot - 9);
}

// Null while there are no settings or they hold no favorites object; the callers test for it.
TKRFolderFavorites* favorites() { return GlobalSetting ? GlobalSetting->Favorites.get() : nullptr; }

// Restores the cursor however the scope is left.
struct TWaitCursor {
    // Qt keeps override cursors on a stack, so each set must be matched by exactly one restore;
    // the pair also nests inside another wait cursor.
    TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

QAction* TfMain::AddToFavoritesAction() const { return MenuItem(QStringLiteral("miAddToFavorites")); }
QAction* TfMain::OrganizeFavoritesAction() const { return MenuItem(QStringLiteral("miOrgFavorites")); }

// Builds only the fixed tail of the menu: the separator, Add and Organize, in that order.
// RebuildFavoritesMenu counts on exactly these three actions standing last, so an action added
// here means changing the 3 in its two tests as well.
void TfMain::CreateFavoritesMenu()
{
    pmFavorites->setObjectName(QStringLiteral("pmFavorites"));
    pmFavorites->addSeparator();
    auto add = [this](const char* name, const char* caption, void (TfMain::*handler)()) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QLatin1String(name));
        a->setProperty("Caption", a->text());
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        pmFavorites->addAction(a);
    };
    add("miAddToFavorites", "Add to Favorites", &TfMain::miAddToFavoritesClick);
    add("miOrgFavorites", "Organize Favorites", &TfMain::miOrgFavoritesClick);
    // However the menu is opened, it is brought up to date just before it shows; without force
    // this costs nothing when the count still fits.
    connect(pmFavorites, &QMenu::aboutToShow, this, [this] { RebuildFavoritesMenu(false); });
}

// Replaces the favorites above the fixed tail with one action for each filled slot. Without force
// only the number of items is compared, so a rename or a swap that keeps the count goes unnoticed:
// code that changes favorites has to pass true.
void TfMain::RebuildFavoritesMenu(bool force)
{
    TKRFolderFavorites* f = favorites();
    const int count = f ? f->Count() : 0;
    QList<QAction*> items = pmFavorites->actions();
    // With 4 favorites the menu is current at 7 actions: 4 items, the separator, Add and Organize.
    if (!force && items.size() == count + 3)
        return;
    // Everything above the separator and the two fixed items goes.
    for (qsizetype i = 0; i + 3 < items.size(); ++i) {
        pmFavorites->removeAction(items[i]);
        // The deletion waits for the event loop, so an action that is still delivering its own
        // signal is not destroyed under it.
        items[i]->deleteLater();
    }
    if (!f)
        return;
    // Only the tail is left now, so the first action is the separator. Inserting each item before
    // it keeps the items in slot order.
    QAction* before = pmFavorites->actions().value(0);
    for (int slot = 0; slot < TKRFolderFavorites::SlotCount; ++slot) {
        // An empty slot leaves no gap in the menu, but the others keep their own numbers: with
        // slots 0 and 2 filled, the second item shows Shift+F3 and opens slot 2.
        if (f->IsEmpty(slot))
            continue;
        // QMenu sets the text after a tab in the shortcut column. It is display only; no shortcut
        // is registered on the action here.
        auto* a = new QAction(escapeAmpersands(platform::VisibleName((*f)[slot].Name)) + u'\t' + favoriteKeyText(slot), pmFavorites);
        a->setObjectName(QStringLiteral("miFavoriteItem"));
        a->setData(slot);
        connect(a, &QAction::triggered, this, [this, slot] { FavoriteItemClick(slot); });
        pmFavorites->insertAction(before, a);
    }
}

// The slot is tested again here, since the call carries only a number and the slot may be empty by
// the time it arrives.
void TfMain::FavoriteItemClick(int slot)
{
    TKRFolderFavorites* f = favorites();
    if (!FActiveView || !f || f->IsEmpty(slot))
        return;
    TWaitCursor wait;
    FActiveView->GoToFavorite(slot); // says so when the folder is gone
}

// Opened from a key or a menu item, the menu starts on its first item, so Enter takes it at once.
static void StartOnFirstItemWhenShown(QMenu* menu)
{
    // Showing the menu can block until it closes, so the selection is queued beforehand and runs
    // from the menu's own event loop. With the menu as the timer's context, the call is dropped if
    // the menu is destroyed first.
    QTimer::singleShot(0, menu, [menu] {
        if (!menu->isVisible() || menu->activeAction())
            return;
        // With no favorites the separator comes first and is passed over, so the start falls on
        // the first enabled fixed item.
        for (QAction* a : menu->actions())
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                menu->setActiveAction(a);
                return;
            }
    });
}

// Opens the menu from a key or menu item. The rebuild comes first because PopupHook receives the
// menu without it being shown, and then aboutToShow would not fill it.
void TfMain::FavoritesCommand()
{
    RebuildFavoritesMenu(false);
    // Under the first toolbar button that runs this command, else at the mouse.
    if (FToolBar) {
        for (int i = 0; i < FToolBar->ButtonCount(); ++i) {
            TKRToolButton* b = FToolBar->GetButton(i);
            const TKRToolButtonInfo* info = b->Info.get();
            if (info->Type == tbtInternalCommand && info->Command.compare(QLatin1String("favorites"), Qt::CaseInsensitive) == 0
                && b->isVisible()) {
                // The button's lower left corner in screen coordinates, where a drop-down menu
                // belongs.
                const QPoint at = b->mapToGlobal(QPoint(0, b->height()));
                if (PopupHook) {
                    PopupHook(pmFavorites, at);
                } else {
                    // Queued before the click, which may not return until the menu has closed.
                    StartOnFirstItemWhenShown(pmFavorites);
                    b->Click();
                }
                return;
            }
        }
    }
    if (PopupHook) {
        PopupHook(pmFavorites, QCursor::pos());
    } else {
        StartOnFirstItemWhenShown(pmFavorites);
        pmFavorites->exec(QCursor::pos());
    }
}

// Writes only the favorites part of the settings and shows one warning for each file that failed.
// The favorites in memory stay as they are after a failure.
void TfMain::SaveFavorites()
{
    if (!GlobalSetting)
        return;
    const QList<TKRFileError> errors = GlobalSetting->SaveSettings(sfFavorites);
    for (const TKRFileError& e : errors)
        ShowMsgBox(QString(), QString(), LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(e.Path), Win32ErrorText(e.Code)),
                   MB_OK | MB_ICONWARNING);
}

// Adds the active pane's folder under a name the user gives. The checks run before the question,
// and the menu and the file are touched only after SetFavorite has accepted the name.
void TfMain::miAddToFavoritesClick()
{
    TKRFolderFavorites* f = favorites();
    if (!f || !FActiveView || FActiveView->LocationKind() != lkLocal)
        return;
    const QString title = LangText(QStringLiteral("TITLE_ADDFAV"), QStringLiteral("Add to Favorites"));
    // Twenty favorites fill every slot: said before a name is asked for.
    if (f->Count() >= TKRFolderFavorites::SlotCount) {
        ShowMsgBox(title, QString(),
                   LangText(QStringLiteral("MSG_FAVFULL"),
                            QStringLiteral("There are 20 favorites already. Delete one in Organize Favorites to add another.")),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Read once, before the name is asked for, so the folder stored is the one the question
    // showed.
    const QString path = FActiveView->FAdapter->GetCurrentPath();
    QFont bold = font();
    bold.setBold(true);
    // Measured in bold because the message sets the path in bold, and cut in the middle to 340
    // pixels. Only this display text is shortened; the full path is stored.
    const QString shown = QFontMetrics(bold).elidedText(platform::VisibleName(path), Qt::ElideMiddle, 340);
    // The path is escaped after it was shortened, so the cut cannot fall inside an escape
    // sequence.
    const QString message = LangFormat(LangText(QStringLiteral("MSG_ADDFAV"),
                                                QStringLiteral("Adding a following folder to favorites.\nType a name for this folder.\n<b><c0000FF>%s</c></b>")),
                                       MarkupEscape(shown));
    // The last folder name is proposed: /home/work gives work. A path without a last component
    // proposes the whole path instead.
    QString name = platform::LastComponent(path);
    if (name.isEmpty())
        name = path;
    const bool ok = AskText ? AskText(title, message, name) : InputTextDialog(this, title, message, name) == 1;
    if (!ok || name.isEmpty())
        return;
    // A full list was ruled out above, so a refusal here is put down to the characters of the
    // name.
    if (f->SetFavorite(-1, name, path) < 0) {
        ShowMsgBox(title, QString(),
                   LangText(QStringLiteral("MSG_FAVNAMECHARS"), QStringLiteral("A favorite's name cannot hold a tab or a line break.")),
                   MB_OK | MB_ICONWARNING);
        return;
    }
    // Forced, and done before saving, so the new favorite is in the menu even when the file cannot
    // be written.
    RebuildFavoritesMenu(true);
    SaveFavorites();
}

// The dialog, or the hook in its place, works on the live favorites. The menu is therefore rebuilt
// whatever the result, while the file is written only when the result says so.
void TfMain::miOrgFavoritesClick()
{
    TKRFolderFavorites* f = favorites();
    if (!f)
        return;
    bool saved = false;
    if (OrganizeHook) {
        saved = OrganizeHook(*f);
    } else {
        TfOrgFavorites dialog(this);
        saved = dialog.Execute(f);
    }
    RebuildFavoritesMenu(true);
    if (saved)
        SaveFavorites();
}

// A notice left from loading the favorites joins the start-up problems here instead of opening a
// message of its own.
void TfMain::NoteFavoritesLoad()
{
    if (TKRFolderFavorites* f = favorites(); f && !f->LoadNotice.isEmpty())
        FStartUpProblems << f->LoadNotice;
}

// ---- work folders ------------------------------------------------------------------------------

void TfMain::SetWorkFolderClick(int index)
{
    // Only a local folder can be assigned. An occupied work folder is replaced after a yes; a no
    // leaves it untouched.
    if (!GlobalSetting || !FActiveView || FActiveView->LocationKind() != lkLocal)
        return;
    const QString old = GlobalSetting->GetWorkFolder(index);
    if (!old.isEmpty()) {
        const QString text = LangFormat(LangText(QStringLiteral("MSG_UNSETWORKFOLDER"),
                                                 QStringLiteral("A following folder is already assigned to this work folder. You want to replace this with current folder?\n%s")),
                                        platform::VisibleName(old));
        if (!AskToolYesNo(LangText(QStringLiteral("WORKFOLDER"), QStringLiteral("Work Folder")), text))
            return;
        GlobalSetting->SetWorkFolder(index, QString());
    }
    GlobalSetting->SetWorkFolder(index, FActiveView->FAdapter->GetCurrentPath());
    UpdateWorkFolderButtons(false);
}

// An unassigned work folder is passed over in silence; an assigned one that cannot be reached gets
// a notice.
void TfMain::GoToWorkFolderClick(int index)
{
    if (!GlobalSetting || !FActiveView)
        return;
    const QString path = GlobalSetting->GetWorkFolder(index);
    if (path.isEmpty())
        return;
    // A folder on a drive that is not mounted now (or removed) is said so; the work folder stays.
    if (!path.startsWith(u'/') || !quaneShell::FolderExists(path)) {
        // A stored path that does not begin with a slash also ends here, without the disk being
        // asked.
        ShowNotice(FActiveView, LangFormat(LangText(QStringLiteral("MSG_WORKFOLDERGONE"),
                                                    QStringLiteral("The work folder \"%s\" is not available: it does not exist or its drive is not mounted.")),
                                           platform::VisibleName(path)));
        return;
    }
    FActiveView->GoToFolder(path);
}

// One click has two meanings: an assigned button goes to its folder, an unassigned one takes the
// pane's current folder. Nothing can be overwritten this way, so no question is needed.
void TfMain::WorkFolderButtonClick(int index)
{
    if (!GlobalSetting || !FActiveView)
        return;
    if (!GlobalSetting->GetWorkFolder(index).isEmpty()) {
        GoToWorkFolderClick(index);
        return;
    }
    // Only a local folder can be gone back to later.
    if (FActiveView->LocationKind() != lkLocal)
        return;
    GlobalSetting->SetWorkFolder(index, FActiveView->FAdapter->GetCurrentPath());
    UpdateWorkFolderButtons(false);
}

// Unsets at once, without a question; on an unassigned button it does nothing.
void TfMain::WorkFolderButtonRightUp(int index)
{
    if (!GlobalSetting || GlobalSetting->GetWorkFolder(index).isEmpty())
        return;
    GlobalSetting->SetWorkFolder(index, QString());
    UpdateWorkFolderButtons(false);
}

// With reload the buttons are made where missing, given their hover images and laid out; without
// it only the images and hints follow the assignments. The first call must reload, since buttons
// that do not exist yet are skipped.
void TfMain::UpdateWorkFolderButtons(bool reload)
{
    if (!pVertBar || !GlobalSetting)
        return;
    // Cuts the 16 by 16 cell of button i from a strip. Button 4 starts at x = 64 and needs a strip
    // at least 80 wide; a shorter strip gives a null image rather than a partly empty one.
    auto cell = [](const QImage& strip, int i) {
        return strip.width() >= 16 * (i + 1) ? strip.copy(16 * i, 0, 16, 16).convertToFormat(QImage::Format_RGBA8888) : QImage();
    };
    // The strips come with the skin (ApplySkin): unset, set, hovered.
    if (reload) {
        for (int i = 0; i < 5; ++i) {
            // A reference into the array, so a button made below is kept there and the next reload
            // reuses it. The bar is its parent and deletes it.
            TKRPngButton*& b = FWorkFolderButtons[std::size_t(i)];
            if (!b) {
                b = new TKRPngButton(pVertBar);
                b->setObjectName(QStringLiteral("bWorkFolder%1").arg(i + 1));
                b->setProperty("Tag", i);
                b->SetCenter(true);
                b->resize(16, 16);
                b->OnClick = [this, i](QWidget*) { WorkFolderButtonClick(i); };
                b->OnMouseUp = [this, i](QWidget*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
                    if (button == Qt::RightButton)
                        WorkFolderButtonRightUp(i);
                };
                b->show();
            }
            b->SetOverImage(cell(FWorkFolderStrips[2], i));
        }
        LayoutWorkFolderButtons();
    }
    for (int i = 0; i < 5; ++i) {
        TKRPngButton* b = FWorkFolderButtons[std::size_t(i)];
        if (!b)
            continue;
        const QString path = GlobalSetting->GetWorkFolder(i);
        if (!path.isEmpty()) {
            b->SetNormalImage(cell(FWorkFolderStrips[1], i));
            b->setToolTip(platform::VisibleName(path) + QStringLiteral("\n(")
                          + LangText(QStringLiteral("WORKFOLDER_UNSETHINT"), QStringLiteral("Click right button to unset an work folder."))
                          + u')');
        } else {
            b->SetNormalImage(cell(FWorkFolderStrips[0], i));
            b->setToolTip(LangText(QStringLiteral("WORKFOLDER_SETHINT"), QStringLiteral("Click to set a current folder as an work folder.")));
        }
        b->update();
    }
    ScheduleCommandStates(); // an unset button is off outside a local pane
}

// Starts 13 below the bottom edge of bColCount, or at 50 without it, when the five tops are 50,
// 68, 86, 104 and 122. A step of 18 leaves 2 pixels between buttons 16 high.
void TfMain::LayoutWorkFolderButtons()
{
    // Below the bar's own buttons, 18 pixels apart.
    int y = bColCount ? bColCount->geometry().bottom() + 13 : 50;
    for (TKRPngButton* b : FWorkFolderButtons) {
        if (!b)
            continue;
        b->move(1, y);
        y += 18;
    }
}
