// The pane's tabs: several locations kept above the list, the current one following the pane.
#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageFile.h"
#include "controls/KRPngButton.h"
#include "controls/KRTabSet.h"
#include "panels/FileSystemEnumerator.h"
#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRDropTarget.h"
#include "shell/LangManager.h"

#include <QMenu>
#include <QVBoxLayout>

namespace {

// The caption of a tab: the folder's last component, a root its whole text.
QString tabCaption(const QString& path)
{
    const QString last = platform::LastComponent(path);
    return last.endsWith(u'/') && last.size() > 1 ? last.chopped(1) : last;
}

} // namespace

QString TabTargetOf(const QString& value)
{
    QString p = platform::CleanPath(value);
    while (!p.isEmpty() && !platform::PathExists(p) && p != u"/")
        p = KRFileSys::ParentOf(p);
    return platform::PathExists(p) ? p : QString();
}

void TKorvandelView::ShowTabBar(bool show)
{
    if (!show) {
        FTabDropTarget.reset();
        delete FTabSet;
        FTabSet = nullptr;
        return;
    }
    if (FTabSet)
        return;
    FTabSet = new TKRTabSet(this);
    FTabSet->setFixedHeight(24);
    FTabSet->SetMinTabWidth(60);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, FTabSet);
    ApplyTabSkin(GlobalSkin);
    HookBarDrop(FTabSet, FTabDropTarget, &TKorvandelView::TabDropFolder);

    const QString current = FAdapter->GetCurrentPath();
    QStringList tabs;
    if (GlobalSetting && FIndex < GlobalSetting->TabSetting.Count()) {
        // A line that names no place (no TAB, a relative or empty folder) is no tab: a damaged
        // tab file still gives the pane its good tabs and its own folder.
        for (const QString& line : GlobalSetting->TabSetting.GetTabList(FIndex)) {
            const qsizetype tab = line.indexOf(u'\t');
            const QString value = tab < 0 ? QString() : line.mid(tab + 1);
            if (value.startsWith(u'/') || value.startsWith(QLatin1String("ftp://")))
                tabs << line;
        }
    }
    const QString own = tabCaption(current) + u'\t' + current;
    int currentIndex = 0;
    if (!tabs.isEmpty()) {
        currentIndex = -1;
        for (int i = 0; i < tabs.size(); ++i) {
            const qsizetype tab = tabs[i].indexOf(u'\t');
            if (tab >= 0 && platform::PathsEqual(tabs[i].mid(tab + 1), current)) {
                currentIndex = i;
                break;
            }
        }
        if (currentIndex < 0) {
            const size_t i = FIndex == 1 ? 1 : 0;
            if (tabs.size() == 1 && GlobalSetting && GlobalSetting->UseStartPath[i]) {
                tabs[0] = own;
                currentIndex = 0;
            } else {
                tabs << own;
                currentIndex = int(tabs.size()) - 1;
            }
        }
    } else if (!current.isEmpty()) {
        tabs << own;
    }
    FTabSet->SetTabs(tabs);
    FTabSet->SetTabIndex(currentIndex);
    FTabSet->setVisible(FTabSet->Tabs().size() > 1);
    // Handlers only now: filling the bar never navigates.
    FTabSet->OnClickTab = [this](QWidget*, int index) { TabClick(index); };
    FTabSet->OnCloseTab = [this](QWidget*, int index, bool& canClose) { TabClose(index, canClose); };
    FTabSet->OnContextPopup = [this](QWidget*, QPoint point, bool& handled) { TabContextPopup(point, handled); };
}

void TKorvandelView::ApplyTabSkin(TKRFileSkin* skin)
{
    if (!FTabSet || !skin)
        return;
    FTabSet->SetColor(skin->GetColor(QStringLiteral("tabback"), 0));
    FTabSet->SetFontColor(skin->GetColor(QStringLiteral("tabtext"), 0x00666666));
    FTabSet->SetHotColor(skin->GetColor(QStringLiteral("tabhot"), 0x00CCCCCC));
    FTabSet->SetActiveColor(skin->GetColor(QStringLiteral("tabactive"), 0x00FFFFFF));
    const QString tabImage = skin->ImagePath(QStringLiteral("tabimgs"));
    if (platform::IsFile(tabImage))
        FTabSet->SetTabImage(LoadImageFile(tabImage));
    // A grid of 4 x 2 cells: menu, left, right, close; normal above, under the mouse below.
    const QString buttons = skin->ImagePath(QStringLiteral("tabbtnimgs"));
    const QImage grid = platform::IsFile(buttons) ? LoadImageFile(buttons) : QImage();
    if (grid.width() >= 4 && grid.height() >= 2) {
        const int w = grid.width() / 4, h = grid.height() / 2;
        TKRPngButton* cells[4] = {FTabSet->MenuButton(), FTabSet->LeftScrollButton(), FTabSet->RightScrollButton(),
                                  FTabSet->CloseButton()};
        for (int c = 0; c < 4; ++c) {
            if (!cells[c])
                continue;
            cells[c]->SetNormalImage(grid.copy(c * w, 0, w, h));
            cells[c]->SetOverImage(grid.copy(c * w, h, w, h));
        }
    }
    FTabSet->update();
}

void TKorvandelView::TabClick(int index)
{
    if (!FTabSet || index < 0 || index >= FTabSet->Tabs().size())
        return;
    const QString value = FTabSet->TabData(index);
    if (value.startsWith(u"ftp://")) {
        OpenRemoteTab(index);
        return;
    }
    const QString target = TabTargetOf(value);
    if (target.isEmpty()) {
        // Nothing left to open: the tab goes.
        FTabSet->DeleteTab(index);
        FTabSet->setVisible(FTabSet->Tabs().size() > 1);
        UpdateCurrentTab();
        return;
    }
    if (platform::IsFolder(target)) {
        // GoToFolder says why when the folder cannot be entered.
        if (!SwitchTabFolder(target))
            GoToFolder(target);
    } else {
        // A file (an archive tab whose inner part is gone): its folder, the file focused.
        GoToFolder(KRFileSys::ParentOf(target), {}, KRFileSys::FileNameOf(target));
    }
    if (FListView->isVisible())
        FListView->setFocus();
}

bool TKorvandelView::SwitchTabFolder(const QString& folder)
{
    // A list still being read is kept as it is: coming back reads the folder again anyway.
    if (LocationKind() != lkLocal || !FAdapter->SetMode(lmFileSystem))
        return false;
    // Only tabs that still exist keep a list.
    for (auto it = FTabLists.begin(); it != FTabLists.end();) {
        bool used = false;
        for (int i = 0; FTabSet && i < FTabSet->Tabs().size() && !used; ++i)
            used = FTabSet->TabData(i) == it->first;
        it = used ? std::next(it) : FTabLists.erase(it);
    }
    auto* fs = static_cast<TKRFileSystemEnumerator*>(FAdapter->Enumerator());
    TKRFileList* list = FListView->FileList();

    // What the pane shows now stays with the tab it leaves.
    TKRTabList leaving;
    const QString current = FAdapter->GetCurrentPath();
    if (TKRFileItem* f = FListView->ItemFocused())
        leaving.Focus = f->GetFileName();
    leaving.Scroll = FListView->ScrollTop();
    if (TKRSelectedFiles* sel = FListView->SelectedFiles())
        leaving.Selected = sel->NameList();
    leaving.Listing.Order = list->Order();
    leaving.Listing.Measures = list->SharedMeasures();

    auto kept = FTabLists.find(folder);
    const bool hasKept = kept != FTabLists.end();
    TKRTabList back;
    if (hasKept) {
        back = std::move(kept->second);
        FTabLists.erase(kept);
    }
    bool swapped = false;
    const bool moved = FAdapter->ChangePathFilled(folder, [&](TKRFileListEnumerator*) {
        if (hasKept) {
            leaving.Listing.Items = fs->ExchangeListing(list, std::move(back.Listing));
        } else {
            leaving.Listing.Items = list->Adopt({}, list->Order());
            fs->GetList(list);
        }
        swapped = true;
    });
    if (!moved) {
        if (hasKept)
            FTabLists[folder] = std::move(back);
        return false;
    }
    if (swapped && !current.isEmpty() && current != folder)
        FTabLists[current] = std::move(leaving);
    else if (swapped)
        FreeItemsLater(std::move(leaving.Listing.Items));
    if (!hasKept)
        return true;
    for (const QString& name : back.Selected) {
        const int i = list->IndexOfName(name);
        if (i >= 0)
            FListView->Select(i, true);
    }
    const int focus = back.Focus.isEmpty() ? -1 : list->IndexOfName(back.Focus);
    if (focus >= 0)
        FListView->SetItemIndex(focus);
    FListView->SetScrollTop(back.Scroll);
    UpdatePathAndStatus();
    FListView->update();
    // The folder may have changed while its tab was away: read it again behind the list.
    RefreshList(true, true);
    return true;
}

void TKorvandelView::TabClose(int index, bool&)
{
    if (!FTabSet)
        return;
    const int n = int(FTabSet->Tabs().size());
    if (n <= 1) {
        FTabSet->hide();
        return;
    }
    FTabSet->setVisible(n > 2);
    (void)index;
}

void TKorvandelView::UpdateCurrentTab()
{
    if (!FTabSet || !GlobalSetting || !GlobalSetting->UseTab)
        return;
    const int i = FTabSet->TabIndex();
    if (i < 0)
        return;
    if (LocationKind() == lkFTP) {
        UpdateRemoteTab(i);
        return;
    }
    // Inside an archive the tab holds the archive's path joined with the inner folder.
    const QString shown = DisplayPath();
    if (shown.isEmpty())
        return;
    auto click = std::move(FTabSet->OnClickTab);
    FTabSet->OnClickTab = nullptr;
    FTabSet->SetTab(i, tabCaption(shown), shown);
    FTabSet->OnClickTab = std::move(click);
}

void TKorvandelView::UpdateRemoteTab(int index)
{
    TKRRemoteTabSite site;
    if (!FHost->RemoteTabSite(this, site))
        return;
    // The tab shows the place as the path label does: "/host/folder".
    const QString shown = u'/' + site.Host + (site.RemoteDir.startsWith(u'/') ? QString() : QStringLiteral("/")) + site.RemoteDir;
    const QString value = QStringLiteral("ftp:/") + shown;
    auto click = std::move(FTabSet->OnClickTab);
    FTabSet->OnClickTab = nullptr;
    FTabSet->SetTab(index, tabCaption(shown), value);
    FTabSet->OnClickTab = std::move(click);
    FTabSites[value] = site;
    // Records whose value no tab holds any longer go.
    for (auto it = FTabSites.begin(); it != FTabSites.end();) {
        bool used = false;
        for (int t = 0; t < FTabSet->Tabs().size() && !used; ++t)
            used = FTabSet->TabData(t) == it->first;
        it = used ? std::next(it) : FTabSites.erase(it);
    }
}

void TKorvandelView::OpenRemoteTab(int index)
{
    StopLocalRead(); // a folder still being read would take this tab over when it arrives
    const QString value = FTabSet->TabData(index);
    const auto it = FTabSites.find(value);
    // A tab read from the tab file has no record (no password is kept there).
    // A tab whose site does not let us in (now or once the connection fails) goes.
    auto drop = [this, value] {
        if (!FTabSet)
            return;
        FTabSites.erase(value);
        const QStringList tabs = FTabSet->Tabs();
        int at = -1;
        for (int i = 0; i < int(tabs.size()) && at < 0; ++i)
            if (FTabSet->TabData(i) == value)
                at = i;
        if (at < 0)
            return;
        FTabSet->DeleteTab(at);
        FTabSet->setVisible(FTabSet->Tabs().size() > 1);
        UpdateCurrentTab();
    };
    if (it != FTabSites.end() && FHost->ConnectRemoteTab(this, it->second, drop)) {
        if (FTabSet && FListView->isVisible())
            FListView->setFocus();
        return;
    }
    drop();
}

void TKorvandelView::NewTab(const QString& path)
{
    if (!FTabSet)
        return;
    const QString target = path.isEmpty() ? NewTabPath(false) : path;
    if (target.isEmpty())
        return;
    // A tab for the folder already shown needs no move: the list stays as it is.
    const bool here = LocationKind() == lkLocal && target == FAdapter->GetCurrentPath();
    auto click = std::move(FTabSet->OnClickTab);
    FTabSet->OnClickTab = nullptr;
    FTabSet->AddTab(tabCaption(target), target);
    if (!here)
        FTabSet->OnClickTab = std::move(click);
    FTabSet->SetTabIndex(int(FTabSet->Tabs().size()) - 1);
    if (here)
        FTabSet->OnClickTab = std::move(click);
    FTabSet->setVisible(FTabSet->Tabs().size() > 1);
}

QString TKorvandelView::NewTabPath(bool fromTabMenu) const
{
    switch (LocationKind()) {
    case lkFTP: return QStringLiteral("/");
    case lkArchive: return fromTabMenu ? QStringLiteral("/") : DisplayPath();
    default: return FAdapter->GetCurrentPath();
    }
}

void TKorvandelView::CloseTab(int index)
{
    if (!FTabSet || FTabSet->isHidden())
        return;
    if (index < 0)
        index = FTabSet->TabIndex();
    if (index < 0 || index >= FTabSet->Tabs().size())
        return;
    // The tab set would raise its click on its own only when the index number moved; the pane
    // shows the tab that is current afterwards in every case, once.
    auto click = std::move(FTabSet->OnClickTab);
    FTabSet->OnClickTab = nullptr;
    FTabSet->DeleteTab(index);
    FTabSet->OnClickTab = std::move(click);
    FTabSet->setVisible(FTabSet->Tabs().size() > 1);
    const int current = FTabSet->TabIndex();
    if (current >= 0 && FTabSet->TabData(current) != DisplayPath())
        TabClick(current);
}

void TKorvandelView::CloseOtherTabs(int index)
{
    if (!FTabSet || index < 0 || index >= FTabSet->Tabs().size())
        return;
    const QString kept = FTabSet->Tabs()[index];
    const bool wasCurrent = index == FTabSet->TabIndex();
    auto click = std::move(FTabSet->OnClickTab);
    FTabSet->OnClickTab = nullptr;
    FTabSet->SetTabs({kept});
    FTabSet->SetTabIndex(0);
    FTabSet->OnClickTab = std::move(click);
    FTabSet->hide();
    if (!wasCurrent)
        TabClick(0);
}

void TKorvandelView::OpenInNewTab()
{
    if (!FTabSet || LocationKind() != lkLocal)
        return;
    const TKRFileItem* f = FListView->ItemFocused();
    if (!f || f->Kind != fkFolder)
        return;
    const QString current = FAdapter->GetCurrentPath();
    NewTab(f->FileNameEquals(u"..") ? KRFileSys::ParentOf(current) : FullPathOf(f->GetFileName()));
}

void TKorvandelView::TabContextPopup(QPoint point, bool& handled)
{
    if (!FTabSet)
        return;
    handled = true;
    const int at = point == QPoint(-1, -1) ? FTabSet->TabIndex() : FTabSet->IndexOfTabAt(point.x(), point.y());
    if (!FTabMenu) {
        FTabMenu = new QMenu(this);
        FTabMenu->setObjectName(QStringLiteral("pmTab"));
    }
    FTabMenu->clear();
    auto add = [this](const char* name, const char* key, const char* text, bool enabled, std::function<void()> run) {
        QAction* a = FTabMenu->addAction(LangText(QString::fromLatin1(key), QString::fromUtf8(text)));
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [run] { run(); });
    };
    add("pmiNewTab", "TAB_NEW", "New &Tab", true, [this] { NewTab(NewTabPath(true)); });
    FTabMenu->addSeparator();
    add("pmiCloseTab", "TAB_CLOSE", "&Close Tab", at >= 0, [this, at] { CloseTab(at); });
    add("pmiCloseAllTab", "TAB_CLOSEOTHERS", "Close &All Other Tabs", at >= 0, [this, at] { CloseOtherTabs(at); });
    const QPoint local = point == QPoint(-1, -1) ? QPoint(0, FTabSet->height()) : point;
    FHost->PopupMenu(this, FTabMenu, FTabSet->mapToGlobal(local));
}

void TKorvandelView::CycleTab(bool backwards)
{
    if (!FTabSet || FTabSet->Tabs().size() < 2)
        return;
    const int n = int(FTabSet->Tabs().size());
    FTabSet->SetTabIndex((FTabSet->TabIndex() + (backwards ? n - 1 : 1)) % n);
}

QStringList TKorvandelView::TabLines() const
{
    QStringList lines;
    for (int i = 0; FTabSet && i < FTabSet->Tabs().size(); ++i)
        if (!FTabSet->TabData(i).contains(QLatin1String("ftp://")))
            lines << FTabSet->Tabs()[i];
    return lines;
}
