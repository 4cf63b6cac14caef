// The folder tree at the left of a pane's list: it follows the pane's folder, opens the
// folder chosen in it, and takes dropped files on its nodes by the list's drop rules.
#include "panels/View.h"
#include "panels/KeepFocus.h"

#include "controls/KRFileColorMap.h"
#include "controls/KRFileListView.h"
#include "controls/KRShellTreeView.h"
#include "panels/ListAdapter.h"
#include "platform/FileOps.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRColor.h"
#include "shell/KRDropTarget.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

// Builds the tree on demand and frees it again: showing it puts the list in a splitter beside a
// new tree, hiding it takes the list back out and deletes the splitter. A non-null FFolderTree is
// what marks the tree as shown, so the methods that use it test it first. Folder changes run both
// ways: SyncFolderTree hands the pane's folder to the tree, and the tree's OnChange calls
// GoToFolder. Drags over the tree ask TreeDropFolder for the folder under the pointer.
void TKorvandelView::ShowFolderTree(bool show)
{
    // Asking for the state the pane is already in builds and frees nothing; a tree already shown
    // is only brought up to date.
    if (show == (FFolderTree != nullptr)) {
        SyncFolderTree();
        return;
    }
    auto* inner = static_cast<QVBoxLayout*>(FClientPanel->layout());
    const int pane = FIndex == 1 ? 1 : 0;
    // The list moves into the splitter and out again: its pane keeps the keys (a tree that had
    // them and goes hands them to the list).
    const TKRKeepFocus keep(this, FListView);
    if (show) {
        // The list's slot is read before the list leaves the layout, so that the splitter can take
        // the same place.
        const int at = inner->indexOf(FListView);
        FTreeSplitter = new QSplitter(Qt::Horizontal, FClientPanel);
        FTreeSplitter->setObjectName(QStringLiteral("FTreeSplitter"));
        FTreeSplitter->setHandleWidth(3);
        FTreeSplitter->setChildrenCollapsible(false);
        FTreePanel = new TKRPaintPanel(FTreeSplitter);
        FTreePanel->setObjectName(QStringLiteral("FTreePanel"));
        FTreePanel->SetBevelOuter(bvNone);
        FTreePanel->SetCustomDraw(true);
        FTreePanel->OnPaint = &TKorvandelView::TreePanelPaint;
        FTreePanel->setMinimumWidth(50);
        auto* panelLayout = new QVBoxLayout(FTreePanel);
        panelLayout->setContentsMargins(0, 0, 1, 0); // the edge line's column
        FFolderTree = new TKRShellTreeView(FTreePanel);
        FFolderTree->setFrameShape(QFrame::NoFrame);
        FFolderTree->SetShowHidden(FAdapter->GetShowHidden());
        panelLayout->addWidget(FFolderTree);
        inner->removeWidget(FListView);
        FTreeSplitter->addWidget(FTreePanel);
        FTreeSplitter->addWidget(FListView);
        // Index 1 is the list: it takes the extra width when the pane grows, while the tree's
        // stretch stays 0.
        FTreeSplitter->setStretchFactor(1, 1);
        inner->insertWidget(at < 0 ? inner->count() : at, FTreeSplitter, 1);
        const int width = GlobalSetting ? GlobalSetting->TreeWidth[size_t(pane)] : 120;
        // The list is asked for at least 100 pixels: with a tree width of 120, a 600 pixel panel
        // gives 120 and 480, a 180 pixel one 120 and 100.
        FTreeSplitter->setSizes({width, std::max(100, FClientPanel->width() - width)});
        connect(FTreeSplitter, &QSplitter::splitterMoved, this, [this, pane] {
            if (GlobalSetting && FTreePanel)
                GlobalSetting->TreeWidth[size_t(pane)] = FTreePanel->width();
        });
        HookBarDrop(FFolderTree->viewport(), FTreeDropTarget, &TKorvandelView::TreeDropFolder);
        TKRDropFileTarget* t = FTreeDropTarget.get();
        t->OnLeave = [this](TKRDropTarget*) {
            if (FFolderTree)
                FFolderTree->DragEnded();
        };
        // The handler already on the target is copied first, since the new one replaces it and
        // must still call it to carry out the drop.
        auto drop = t->OnDrop;
        t->OnDrop = [this, drop](TKRDropTarget* s, unsigned shift, QPoint& point, DWORD& effect) {
            if (FFolderTree)
                FFolderTree->DragEnded();
            drop(s, shift, point, effect);
        };
        ApplyTreeColors();
        // Working in the tree makes its pane the active one.
        FFolderTree->OnEnter = [this](TKRShellTreeView*) {
            FHost->ViewActivated(this);
            FClientPanel->update();
        };
        // The list's key map holds in the tree too (function keys, favorites, drives, tabs ...).
        FFolderTree->OnKeyDown = [this](TKRShellTreeView*, WORD& key, TShiftState shift) {
            if (FListView->OnKeyDown)
                FListView->OnKeyDown(FListView, key, shift);
        };
        FFolderTree->OnKeyUp = [this](TKRShellTreeView*, WORD& key, TShiftState shift) {
            if (FListView->OnKeyUp)
                FListView->OnKeyUp(FListView, key, shift);
        };
        // A node's menu is the desktop's menu of that folder.
        FFolderTree->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FFolderTree->viewport(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
            const QString path = FFolderTree ? FFolderTree->FolderAt(p) : QString();
            if (!path.isEmpty() && LocationKind() == lkLocal)
                FHost->ShowFolderShellPopup(this, path, FFolderTree->viewport()->mapToGlobal(p));
        });
        // The first selection is the pane's own: it must not navigate.
        SyncFolderTree();
        // A path equal to the pane's folder is ignored, so a selection that merely follows the
        // pane does not read the folder again.
        FFolderTree->OnChange = [this](TKRShellTreeView*, const QString& path) {
            if (LocationKind() == lkLocal && path != FAdapter->GetCurrentPath())
                GoToFolder(path);
        };
        return;
    }
    FTreeDropTarget.reset();
    const int at = inner->indexOf(FTreeSplitter);
    // The list must leave the splitter before the delete below, which destroys the splitter's
    // children with it.
    FListView->setParent(FClientPanel);
    inner->insertWidget(at < 0 ? inner->count() : at, FListView, 1);
    // Qt hides a widget when its parent changes, so the list has to be shown again.
    FListView->show();
    delete FTreeSplitter; // and the tree in it
    FTreeSplitter = nullptr;
    FTreePanel = nullptr;
    FFolderTree = nullptr;
}

void TKorvandelView::TreePanelPaint(TKRPaintPanel*, QPainter* canvas, const QRect& rect)
{
    // The line falls in the one pixel right margin that the panel's layout leaves free of the
    // tree.
    canvas->setPen(KRColorToQColor(GlobalSkin ? GlobalSkin->LFrameTree : 0));
    canvas->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
}

void TKorvandelView::SyncFolderTree()
{
    if (!FFolderTree)
        return;
    // A remote site has no folders of this machine to show: the tree waits hidden.
    FFolderTree->setVisible(LocationKind() != lkFTP);
    // Inside an archive the tree stays visible and keeps the folder it last showed.
    if (LocationKind() != lkLocal)
        return;
    FFolderTree->SetShowHidden(FAdapter->GetShowHidden());
    FFolderTree->SetPath(FAdapter->GetCurrentPath());
}

void TKorvandelView::FolderRenamed(const QString& oldPath, const QString& newPath)
{
    // The tree's model takes the new name whatever the pane shows, even when the pane itself is in
    // an archive or on a remote site.
    if (FFolderTree)
        FFolderTree->Model()->RenameFolder(oldPath, newPath);
    if (LocationKind() != lkLocal)
        return;
    const QString current = FAdapter->GetCurrentPath();
    // The part below the renamed folder is kept: with /a/b renamed to /a/c, a pane in /a/b/d goes
    // to /a/c plus "/d". A pane showing the parent folder stays there and only reads its list
    // again.
    if (current == oldPath || platform::IsPathUnder(oldPath, current))
        GoToFolder(newPath + current.mid(oldPath.size()));
    else if (current == KRFileSys::ParentOf(oldPath))
        RefreshList(true, true);
}

void TKorvandelView::RefreshFolderTree()
{
    if (FFolderTree && LocationKind() == lkLocal)
        FFolderTree->RefreshEvent();
}

void TKorvandelView::FolderTreeChanged(const QStringList& paths)
{
    if (FFolderTree)
        FFolderTree->FoldersChanged(paths);
}

void TKorvandelView::ApplyTreeColors()
{
    if (!FFolderTree)
        return;
    // Starting from the tree's own palette leaves the roles not set here as they were.
    QPalette pal = FFolderTree->palette();
    if (const TKRFileColorMap* map = FListView->ColorMap()) {
        auto qc = [](TColor c) {
            c = Krfilelistview::ColorToRGB(c);
            return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
        };
        pal.setColor(QPalette::Base, qc(map->GetBasic(KRBACK)));
        pal.setColor(QPalette::Text, qc(map->GetBasic(KRFORE)));
    }
    FFolderTree->setPalette(pal);
    FFolderTree->setFont(FListView->font());
    if (const TKRFileColorMap* map = FListView->ColorMap())
        FTreePanel->SetColor(Krfilelistview::ColorToRGB(map->GetBasic(KRBACK)));
}

QString TKorvandelView::TreeDropFolder(QPoint point)
{
    if (!FFolderTree)
        return QString();
    // This marks the drag in the tree as well as finding the folder; the target's OnLeave and
    // OnDrop handlers end that state through DragEnded.
    FFolderTree->DragOverPoint(point);
    return FFolderTree->FolderAt(point);
}
