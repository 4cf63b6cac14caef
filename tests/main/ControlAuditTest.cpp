// Every control of the main window, in a few pane states (one test each, local, archive and FTP
// site panes, one pane, the folder tree shown): the enabled ones are triggered with every window
// and question answered by cancelling, and none may crash, hang, leave a modal window open, change
// the other pane or a file where that is not what it is for; each must leave the sign of its own
// effect (the question or window it opens, the change of the pane, the clipboard or the window
// it is for), or be listed with the reason why it shows nothing in that state.
#include "archive/Archive.h"
#include "controls/KRButtonBar.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPngButton.h"
#include "main/formMain.h"
#include "main/formMainFileOps.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "settings/ToolBar.h"
#include "shell/Common.h"
#include "shell/KRLabel.h"
#include "shell/KRShellUtils.h"
#include "TestSupport.h"
#include "FtpTestSupport.h"
#include "SftpTestSupport.h"
#include "network/formHostKey.h"
#include "main/formMainFTP.h"
#include "WindowWait.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace {

struct Control {
    QString path;
    std::function<bool()> enabled;
    std::function<void()> fire;
};

QString plain(const QString& text)
{
    QString s = text.section(u'\t', 0, 0);
    s.remove(u'&');
    return s;
}

void collectMenu(QMenu* menu, const QString& prefix, std::vector<Control>& out)
{
    if (!menu)
        return;
    emit menu->aboutToShow(); // the states a user sees when the menu opens
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QString path = prefix + QStringLiteral(" > ") + plain(a->text());
        if (a->menu()) {
            collectMenu(a->menu(), path, out);
            continue;
        }
        QPointer<QAction> p(a);
        QPointer<QMenu> m(menu);
        out.push_back({path + QStringLiteral(" [") + a->objectName() + u']',
                       [p] { return p && p->isEnabled(); },
                       [p, m] {
                           if (m)
                               emit m->aboutToShow();
                           if (p && p->isEnabled())
                               p->trigger();
                       }});
    }
}

// Names and sizes of everything below a folder: what a command changed.
QStringList tree(const QString& root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        names << it.filePath().mid(root.size()) + u' ' + QString::number(it.fileInfo().size());
    }
    names.sort();
    return names;
}

struct Audit : TWindowTestEnv {
    QStringList events; // what the current command asked or started
    // No program of the machine is found: nothing is started outside the sandbox.
    EnvGuard path{"PATH", QFile::encodeName(t.createDir("bin"))};
    Audit()
    {
        t.createFile("left/a.txt", 3);
        t.createFile("left/b.txt", 5);
        t.createFile("left/sub/inner.txt", 2);
        BoxAnswer = [this](const QString& text, UINT flags) {
            events << QStringLiteral("box: ") + QString(text).left(80).replace(u'\n', u' ');
            const UINT kind = flags & 0x0F;
            return kind == MB_YESNO ? IDNO : kind == MB_OK ? IDOK : IDCANCEL;
        };
        quaneShell::SetOpenUrlHook([this](const QUrl& u) {
            events << QStringLiteral("url: ") + u.toString();
            return true;
        });
    }
    ~Audit() { quaneShell::SetOpenUrlHook({}); }
    void hook(TfMain& w)
    {
        auto note = [this](const QString& s) { events << s; };
        w.StartProgramHook = [note](const QString& program, const QStringList&, const QString&) {
            note(QStringLiteral("start: ") + program);
            return true;
        };
        w.LaunchApplicationHook = [note](const QString& app, const QStringList&) {
            note(QStringLiteral("launch: ") + app);
            return true;
        };
        w.ChooseApplication = [note](const QString&) {
            note(QStringLiteral("choose application"));
            return QString();
        };
        w.PopupTempMenu = [note](QMenu*) { note(QStringLiteral("temp menu")); };
        w.PopupShellMenu = [note](QMenu*) { note(QStringLiteral("shell menu")); };
        w.PopupHook = [note](QMenu*, const QPoint&) { note(QStringLiteral("popup")); };
        w.AskCommandLine = [note](QString&) {
            note(QStringLiteral("command line"));
            return false;
        };
        w.AskYesNoHook = [note](const QString&, const QString& text) {
            note(QStringLiteral("ask: ") + text.left(60));
            return false;
        };
        w.ToolMessageHook = [note](const QString&, const QString& text) { note(QStringLiteral("message: ") + text.left(60)); };
        w.OrganizeHook = [note](TKRFolderFavorites&) {
            note(QStringLiteral("organize"));
            return false;
        };
        if (w.FFileOps) {
            w.FFileOps->AskDestination = [note](const QString& caption, const QString&, const QString&, bool) {
                note(QStringLiteral("destination: ") + caption);
                return QString();
            };
            w.FFileOps->AskDelete = [note](int, const QString&, int&) {
                note(QStringLiteral("delete?"));
                return false;
            };
            w.FFileOps->AskYesNo = [note](const QString&, const QString& text) {
                note(QStringLiteral("ask: ") + text.left(60));
                return false;
            };
            w.FFileOps->StartProgram = [note](const QString& program, const QStringList&) {
                note(QStringLiteral("start: ") + program);
                return true;
            };
        }
    }
};

// Closes every modal window and popup as it comes up, as a user pressing Escape would.
struct ModalCloser {
    QTimer timer;
    QStringList* events;
    explicit ModalCloser(QStringList* e) : events(e)
    {
        timer.setInterval(30);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* p = QApplication::activePopupWidget()) {
                *events << QStringLiteral("popup closed: ") + QString::fromLatin1(p->metaObject()->className());
                p->close();
            }
            if (QWidget* m = QApplication::activeModalWidget()) {
                *events << QStringLiteral("modal closed: ") + QString::fromLatin1(m->metaObject()->className()) + u' ' + m->windowTitle();
                m->close();
            }
        });
        timer.start();
    }
};

// The controls of the menu bar, or the others: the popups, the toolbar, the function bar and
// the buttons.
std::vector<Control> controlsOf(TfMain& w, bool menuBar)
{
    std::vector<Control> out;
    if (menuBar) {
        for (QMenu* m : w.FMainMenus)
            if (m)
                collectMenu(m, m->objectName(), out);
        return out;
    }
    for (QMenu* m : {w.pmMain, w.pmVertBar, w.pmToolBar, w.pmSort, w.pmColCount})
        if (m)
            collectMenu(m, m->objectName(), out);
    for (int i = 0; w.FToolBar && i < w.FToolBar->ButtonCount(); ++i) {
        TKRToolButton* b = w.FToolBar->GetButton(i);
        if (!b->Info || b->Info->Type == tbtSeparator)
            continue;
        const QString name = QStringLiteral("toolbar ") + QString::number(i) + u' ' + b->Info->Name + QStringLiteral(" (") + b->Info->Command + u')';
        // A new skin or toolbar makes new buttons: each is looked up when it is used.
        auto button = [&w, i]() -> TKRToolButton* {
            return w.FToolBar && i < w.FToolBar->ButtonCount() ? w.FToolBar->GetButton(i) : nullptr;
        };
        if (b->Info->Type == tbtContainer) {
            // The drop-down is filled afresh each time it opens.
            auto item = [button](int k) -> QAction* {
                QMenu* m = button() ? button()->DropDownMenu() : nullptr;
                if (!m)
                    return nullptr;
                emit m->aboutToShow();
                return k < m->actions().size() ? m->actions()[k] : nullptr;
            };
            const QList<QAction*> items = b->DropDownMenu() ? (emit b->DropDownMenu()->aboutToShow(), b->DropDownMenu()->actions()) : QList<QAction*>();
            for (int k = 0; k < items.size(); ++k)
                if (!items[k]->isSeparator())
                    out.push_back({name + QStringLiteral(" > ") + plain(items[k]->text()),
                                   [item, k] { return item(k) && item(k)->isEnabled(); },
                                   [item, k] {
                                       if (QAction* a = item(k); a && a->isEnabled())
                                           a->trigger();
                                   }});
            continue;
        }
        out.push_back({name, [button] { return button() && button()->isEnabled(); }, [button] {
                           if (TKRToolButton* p = button(); p && p->isEnabled() && p->OnClick)
                               p->OnClick(p);
                       }});
    }
    for (int i = 0; i < w.bbFunctions->Items().size(); ++i) {
        TKRButtonBar* bar = w.bbFunctions;
        out.push_back({QStringLiteral("function bar ") + QString::number(i + 1) + u' ' + bar->Items()[i] + QStringLiteral(" (")
                           + GlobalSetting->GetFuncKeyCommand(i) + u')',
                       [bar, i] { return bar->ItemEnabled(i); },
                       [bar, i] {
                           if (bar->ItemEnabled(i) && bar->OnClick)
                               bar->OnClick(bar, i);
                       }});
    }
    // With Alt or Ctrl held the bar shows the hint commands.
    for (int mode : {1, 2})
        for (int i = 0; i < 8; ++i) {
            TKRButtonBar* bar = w.bbFunctions;
            out.push_back({QStringLiteral("function bar (%1) %2 (%3)")
                               .arg(mode == 1 ? "Alt" : "Ctrl").arg(i + 1).arg(QLatin1String(mode == 1 ? AltFunctionCommands[i] : CtrlFunctionCommands[i])),
                           [&w, bar, mode, i] {
                               w.ShowKeyHint(mode);
                               const bool on = i < bar->Items().size() && bar->ItemEnabled(i);
                               w.ShowKeyHint(0);
                               return on;
                           },
                           [&w, bar, mode, i] {
                               w.ShowKeyHint(mode);
                               if (bar->ItemEnabled(i) && bar->OnClick)
                                   bar->OnClick(bar, i);
                               w.ShowKeyHint(0);
                           }});
        }
    const std::pair<const char*, TKRPngButton*> buttons[] = {
        {"sync to right", w.bSyncPathToRight}, {"sync to left", w.bSyncPathToLeft}, {"select all", w.bSelectAll},
        {"clear selection", w.bClearSelection}, {"copy to right", w.bCopyToRight}, {"copy to left", w.bCopyToLeft},
        {"sort", w.bSort}, {"column count", w.bColCount}};
    for (const auto& [name, button] : buttons) {
        QPointer<TKRPngButton> p(button);
        out.push_back({QStringLiteral("button ") + QLatin1String(name), [p] { return p && p->isEnabled() && p->isVisible(); }, [p] {
                           if (p && p->isEnabled() && p->OnClick)
                               p->OnClick(p);
                       }});
    }
    for (size_t i = 0; i < w.FWorkFolderButtons.size(); ++i) {
        QPointer<TKRPngButton> p(w.FWorkFolderButtons[i]);
        out.push_back({QStringLiteral("work folder button ") + QString::number(i + 1), [p] { return p && p->isEnabled() && p->isVisible(); }, [p] {
                           if (p && p->isEnabled() && p->OnClick)
                               p->OnClick(p);
                       }});
    }
    return out;
}

struct PaneState {
    const char* name;
    const char* focused; // null: the first drive entry
    const char* marked = nullptr;
    bool archive = false; // the pane shows c.zip
    bool right = false;   // the right pane (an empty folder) is the active one
    bool site = false;    // the left pane shows an FTP site holding what the left folder holds
    bool sftp = false;    // the site is an SFTP one
    bool single = false;  // one pane is shown
    bool tree = false;    // the pane shows its folder tree
};

void PrintTo(const PaneState& s, std::ostream* os)
{
    *os << s.name;
}

const PaneState kStates[] = {
    {.name = "file", .focused = "a.txt"},
    {.name = "folder", .focused = "sub"},
    {.name = "marks", .focused = "..", .marked = "b.txt"},
    {.name = "parent", .focused = ".."},
    {.name = "zip", .focused = "c.zip"},
    {.name = "archive_pane", .focused = "a.txt", .archive = true},
    {.name = "drive_entry", .focused = nullptr},
    {.name = "empty_right", .focused = "..", .right = true},
    {.name = "site_file", .focused = "a.txt", .site = true},
    {.name = "site_marks", .focused = "a.txt", .marked = "b.txt", .site = true},
    {.name = "sftp_file", .focused = "a.txt", .site = true, .sftp = true},
    {.name = "single", .focused = "a.txt", .single = true},
    {.name = "tree", .focused = "a.txt", .tree = true},
};

// What a user can see of the window and its panes: the panes' places, lists, cursors, marks and
// looks ("pane0:", "pane1:"), every widget's visibility, place and text, every action's check
// mark, the focus ("look:"), the clipboard ("clipboard:"). The disk's free space is left out:
// it changes whenever anything on the shared disk is written, by this program or not.
QStringList lookOf(TfMain& w)
{
    QStringList out;
    out << QStringLiteral("look: window %1 %2 dual %3").arg(int(w.windowState())).arg(w.isVisible()).arg(w.IsDualPane());
    QSet<const QWidget*> diskLabels;
    for (int i = 0; i < 2; ++i) {
        TKorvandelView* v = w.GetView(i);
        if (!v)
            continue;
        diskLabels << v->FDiskNameLabel << v->FDiskFreeLabel;
        TKRFileListView* l = v->FListView;
        if (w.FActiveView == v)
            out << QStringLiteral("look: active pane %1").arg(i);
        out << QStringLiteral("pane%1: kind %2 path %3 tabs %4").arg(i).arg(int(v->LocationKind()))
                   .arg(v->FAdapter ? v->FAdapter->GetCurrentPath() : QString(), v->TabLines().join(u'|'));
        out << QStringLiteral("pane%1: list style %2 sort %3/%4%5 cols %6 item %7 top %8 count %9 marked %10")
                   .arg(i).arg(int(l->ListStyle())).arg(int(l->GetSortType())).arg(int(l->FolderSortType()))
                   .arg(l->GetSortDescend() ? QStringLiteral(" descending") : QString()).arg(l->CustomColCount())
                   .arg(l->ItemIndex()).arg(l->TopIndex()).arg(l->FileList()->Count()).arg(MarkedNames(l).join(u','));
    }
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w) || diskLabels.contains(c))
            continue;
        QString line = QStringLiteral("look: ") + QString::fromLatin1(c->metaObject()->className()) + u' ' + c->objectName() + u' ';
        const QRect g = c->geometry();
        line += QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        if (auto* label = qobject_cast<QLabel*>(c))
            line += u' ' + label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(c))
            line += u' ' + edit->text();
        if (!c->toolTip().isEmpty())
            line += QStringLiteral(" tip ") + c->toolTip();
        out << line;
    }
    for (int i = 0; GlobalSetting && i < 5; ++i)
        out << QStringLiteral("look: work folder %1 %2").arg(i).arg(GlobalSetting->GetWorkFolder(i));
    for (QAction* a : w.findChildren<QAction*>())
        if (a->isCheckable())
            out << QStringLiteral("look: action %1 %2").arg(a->objectName(), a->text()) + (a->isChecked() ? QStringLiteral(" on") : QString());
    if (QWidget* f = QApplication::focusWidget())
        out << QStringLiteral("look: focus ") + QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName();
    if (const QMimeData* m = QGuiApplication::clipboard()->mimeData())
        for (const QString& format : m->formats())
            out << QStringLiteral("clipboard: ") + format + u' ' + QString::fromUtf8(m->data(format)).left(200);
    return out;
}

// What each control does when it runs, as the signs it must leave (a pattern over the signs:
// "box:", "ask:", "destination:", "delete?" and the other hooks' notes, "modal closed:" and
// "window:" for the windows it opened, "pane:" for the active pane's place and list, "other
// pane:" for the other one's, "look:" and "clipboard:" for the rest of the window, "fs:" for a
// file changed and "settings:" for the settings folder), or, with no pattern, the reason it
// shows nothing. A control changes the other pane or a file only where its pattern names that.
// The first row whose states (null: all of them) and control pattern match is the control's.
struct Effect {
    const char* states;
    const char* control;
    const char* sign;
    const char* reason = nullptr;
};
// clang-format off
const Effect kEffects[] = {
    // Inert in a state, with the reason.
    {nullptr, R"(\[miExit\])", nullptr, "ends the window: not triggered"},
    {nullptr, R"(\[miRefresh\]|\(Refresh\))", nullptr, "reads the folder again, which has not changed"},
    {"parent empty_right", R"(\[miGoToWorkFolder)", nullptr, "the work folders were set to the folder shown, whose first entry has the cursor"},
    {"empty_right", R"(\[miSelectAll\]|\[miSelectSameExt\]|\[miInvertSelection\]|\(SelectAll\)|button select all)", nullptr, "the folder is empty"},
    {"file folder parent zip archive_pane drive_entry empty_right site_file sftp_file single tree", "button clear selection", nullptr, "nothing is marked"},
    {"marks", R"(\[miRestoreLastSel\])", nullptr, "the last selection is the one shown"},
    {"drive_entry", R"(\[miSelect\])", nullptr, "a drive entry takes no mark"},
    {"archive_pane", R"(\[miToRoot\])", nullptr, "the pane shows the archive's root"},
    {nullptr, R"(\[miListStyleAuto\])", nullptr, "the list's style already"},
    {nullptr, R"(A\. Auto \[miColAuto\])", nullptr, "the list's column count already"},
    {nullptr, R"(1\. black \[miSkinItem\])", nullptr, "the skin in use, loaded again"},
    {nullptr, R"(\[miLanguageItem\])", nullptr, "the language in use, loaded again"},
    {nullptr, R"(\[miClearDescriptions\])", nullptr, "the folder has no comments to clear"},
    {nullptr, R"(\[miEqualizeWidth\]|\[miLeftToRightWidth\]|\[miRightToLeftWidth\])", nullptr, "the panes are of one width already"},

    // Opening: a file goes to its program, a folder or an archive into the pane.
    {nullptr, R"(\[mi(p)?Open\])", "^url: |^start: |^launch: |^pane: kind \\d path"},
    {nullptr, R"(\[mipOpenWith\])", "^choose application"},
    {nullptr, R"(\[mipOpenInNewTab\])", "^pane: kind .* tabs .*\\|"},
    {nullptr, R"(\[miOpenAllSelectedFiles\])", "^url: |^start: |^launch: "},
    // Into the folder here, and into the one of the same name in the other pane.
    {"folder marks parent empty_right", R"(\[miParameterOpen\])", "^pane: kind \\d path|^other pane: kind \\d path"},
    {nullptr, R"(\[miParameterOpen\])", "^modal closed: TfGetText Open with parameter"},
    {nullptr, R"(\[mi(p|Text)?(View|Viewer|Edit|Editor)\]|\((#)?(View|Edit)\))", "^box: .* could not be opened|^start: |^launch: "},

    // Copy, move, delete and the other commands on the chosen entries ask first.
    {nullptr, R"(\[mi(p)?(CopyTo|MoveTo)\]|\((#)?(CopyTo|MoveTo|Extract)\)|\[miArcExtract\]|\[miFTPGet\])", "^destination: |TfSelectDest"},
    {nullptr, R"(\[mi(p)?Delete\]|\[miShred\]|\((#)?(RecycleBin|Delete)\))", "^delete\\?|^box: Delete .* from the server\\?"},
    {nullptr, R"(\[mi(p)?Rename\]|\((#)?Rename\))", "^modal closed: TfRename "},
    {nullptr, R"(\[miAdvRename\])", "^modal closed: TfAdvRename "},
    {nullptr, R"(\[mi(p)?ChangeAttributes\]|\(ChangeAttr\))", "^modal closed: Tf(ChangeAttr|FTPAttributes) "},
    {nullptr, R"(\[mi(p)?AddToArchive\]|\[miArcAdd\]|\(AddToArchive\))", "^modal closed: TfAddToArc "},
    {nullptr, R"(\[mi(p)?Description\])", "^modal closed: TfGetText File Comment"},
    {nullptr, R"(\[miCreateEmptyFile\])", "^modal closed: TfGetText Create an empty file"},
    {nullptr, R"(\[miNewFolder\]|\((#)?NewFolder\))", "^modal closed: TfGetText New Folder"},
    {nullptr, R"(\(CopyToRight\)|button copy to right)", "^ask: Do you want to Copy to the right\\?"},
    {nullptr, R"(\(CopyToLeft\)|button copy to left)", "^ask: Do you want to Copy to the left\\?"},
    // Extracting into the current folder, in a folder named after the archive, is what these are.
    {nullptr, R"(\[mi(p)?ArcExtractAuto\]|\(AutoExtract\))", "^fs: \\+/left/c "},
    {nullptr, R"(\[miArcExtractToCurr\])", "^modal closed: TfFileExists "},
    {nullptr, R"(\[mi(p)?EditCut\]|\[mi(p)?EditCopy\])", "^clipboard: text/uri-list "},
    {nullptr, R"(\[miCopyFullPath\]|\[miCopyFileName\]|\[miCopyPath\])", "^clipboard: text/plain"},
    {nullptr, R"(\[mipExplorerMenu\])", "^shell menu$"},
    {nullptr, R"(\[mi(p)?Properties\])", "^modal closed: TfProperties "},
    {nullptr, R"(\[miFileInfo\])", "^box: <b>"},
    {nullptr, R"(\[miCalculateSelectedFolderSize\])", "^look: TKRLabel FileInfoLabel"},

    // Marks.
    {nullptr, R"(\[miSelect\]|\[miSelectAll\]|\[miInvertSelection\]|\[miSelectSameExt\]|\[miSelectSameName\]|\[miRestoreLastSel\]|\(SelectAll\)|button select all|button clear selection)", "^pane: list .* marked"},
    {nullptr, R"(\[miAdvSelect\])", "^modal closed: TfGetText Advanced Selection"},
    {nullptr, R"(\[miAdvDeselect\])", "^modal closed: TfGetText Advanced Deselection"},
    {nullptr, R"(\[miFind\])", "^modal closed: TfGetText Find"},

    // Places.
    {nullptr, R"(\[miToParent\]|\(GoToParent\)|\[miHistoryBack\]|\(Back\)|\[miToRoot\])", "^pane: kind \\d path "},
    // Forward after the menu's Forward just before may only move along the history.
    {nullptr, R"(\[miHistoryForward\]|\(Forward\))", "^pane: |^look: TKRToolButton .* tip (Back|Forward) "},
    {nullptr, R"(\[miToTemp\])", "^pane: kind 0 path .*/KorvandelTmp "},
    {nullptr, R"(\[miWorkFolder\d\])", "^look: TKRPngButton bWorkFolder\\d "},
    {nullptr, R"(\[miGoToWorkFolder\d\])", "^pane: "},
    // An unset work folder button takes the folder shown.
    {nullptr, R"(work folder button \d)", "^look: TKRPngButton bWorkFolder\\d |^pane: "},
    {"empty_right", "button sync to right", "^pane: kind \\d path "},
    {"empty_right", "button sync to left", "^other pane: kind \\d path "},
    {nullptr, "button sync to right", "^other pane: kind \\d path "},
    {nullptr, "button sync to left", "^pane: kind \\d path "},
    {nullptr, R"(\[miFavorites\]|\(Favorites\))", "^popup$"},
    {nullptr, R"(\[miFolderTree\]|\(FolderTree\))", "^modal closed: TfFolderTree "},
    {nullptr, R"(\[miNetwork\])", "^modal closed: TfSelectFolder "},
    {nullptr, R"(\[miNewTab\])", "^pane: kind .* tabs .*\\|"},
    {nullptr, R"(\[miFTPDisconnect\])", "^pane: kind 0 path "},

    // The look of the panes and the window.
    {nullptr, R"(\[miSortBy\w+\]|\[miSortDescend\])", "^pane: list style \\d+ sort "},
    {nullptr, R"(\[miCol\d\])", "^pane: list .* cols [1-6] "},
    {nullptr, R"(\[miListStyle\w+\])", "^pane: list style [1-3] "},
    {nullptr, "button sort", "^look: QMenu pmSort |^popup closed: QMenu"},
    {nullptr, "button column count", "^look: QMenu pmColCount |^popup closed: QMenu"},
    {nullptr, R"(\[miShowHidden\])", "^look: action miShowHidden "},
    {"single", R"(\[miDualView\])", "^look: window .* dual 1|^other pane: "},
    {nullptr, R"(\[miDualView\])", "^look: window .* dual 0"},
    {nullptr, R"(\[miShowFolders\])", "^look: action miShowFolders |^look: TKRShellTreeView FolderTree "},
    {nullptr, R"(\[miShowFileInfo\])", "^look: action miShowFileInfo "},
    {nullptr, R"(\[miShowFolderInfo\])", "^look: TKRPaintPanel FileInfoBar |^look: action miShowFolderInfo "},
    {nullptr, R"(\[miShowDriveButtons\])", "^look: TKRPaintPanel DriveBar "},
    {nullptr, R"(\[miToolbar\])", "^look: QSplitter splBottom "},
    {nullptr, R"(\[miFunctionBar\])", "^look: QSplitter splBottom "},
    {nullptr, R"(\[miVertToolbar\])", "^look: TKorvandelView KorvandelView "},
    {nullptr, R"(\[miResults\])", "^look: TKRPaintPanel pBottom "},
    {nullptr, R"(\[miSkinItem\])", "^look: TKRPaintPanel AddressBar "},
    {nullptr, R"(\[miFilterCustom\])", "^modal closed: TfGetText Filter"},

    // Windows and questions of their own.
    {nullptr, R"(\[miCommandLine\]|\(CommandLine\))", "^command line$"},
    {nullptr, R"(\[miEmptyTemp\])", "^ask: Are you sure you want to empty a temporary folder"},
    // The trash of the disk the tests write on is shared with the other tests running: empty, or
    // shown in the pane (a menu of them when there are several), or its emptying asked about.
    {nullptr, R"(\[miRecycleBin\])", "^box: The trash is empty|^pane: kind \\d path |^temp menu$"},
    {nullptr, R"(\[miEmptyRecycleBin\])", "^box: The trash is empty|^ask: |^box: "},
    {nullptr, R"(\[miShortcut\])", "^window: TfShortcut "},
    {nullptr, R"(\[miOptions\])", "^modal closed: TfPreferences "},
    {nullptr, R"(\[miFTPQuickConnect\])", "^modal closed: TfFTPQuickConnect "},
    {nullptr, R"(\[miFTPManageSites\]|\(FTPSiteManager\))", "^modal closed: TfFTPSiteManager "},
    {nullptr, R"(\[miSaveList\])", "^modal closed: TfSaveList "},
    {nullptr, R"(\[miSplitFile\])", "^modal closed: TfFileSplit "},
    {nullptr, R"(\[miJoinFile\])", "^modal closed: TfFileJoin "},
    {nullptr, R"(\[miCompareFolder\])", "^modal closed: TfCompareFolder "},
    {nullptr, R"(\[miCRC\]|\[miMD5\]|\[miSHA1\])", "^modal closed: TfChecksum "},
    {nullptr, R"(\[miCleanupDisk\])", "^modal closed: TfCleanup "},
    {nullptr, R"(\[miHelp\]|\[miMoreLanguages\]|\[miHomepage\])", "^message: No web site is set"},
    {nullptr, R"(\[miCheckUpdate\])", "^message: No update address is set"},
    {nullptr, R"(\[miEmail\])", "^box: No contact address is set"},
    {nullptr, R"(\[miAbout\])", "^modal closed: TfAbout "},
};
// clang-format on

const Effect* effectOf(const char* state, const QString& path)
{
    for (const Effect& e : kEffects)
        if ((!e.states || QString::fromLatin1(e.states).split(u' ').contains(QLatin1String(state)))
            && QRegularExpression(QString::fromLatin1(e.control)).match(path).hasMatch())
            return &e;
    return nullptr;
}

} // namespace

// A pane state, and the menu bar's controls (true) or the others.
class ControlAudit : public ::testing::TestWithParam<std::tuple<PaneState, bool>> {};

TEST_P(ControlAudit, EveryEnabledControlDoesWhatItIsFor)
{
    const PaneState& s = std::get<0>(GetParam());
    const bool menuBar = std::get<1>(GetParam());
    // The site: its folder shown in the pane, and that folder on this machine.
    std::optional<TFtpServer> ftp;
    std::optional<TSshdServer> sshd;
    TKRFTPSiteInfo site;
    QString siteFolder, siteFiles;
    if (s.sftp) {
        sshd.emplace();
        if (!sshd->Running())
            GTEST_SKIP() << sshd->Reason.toStdString();
        site = sshd->Site();
        siteFolder = siteFiles = sshd->UserFolder;
    } else if (s.site) {
        ftp.emplace(TFtpServer::PyFtpdlib);
        if (!ftp->Running())
            GTEST_SKIP() << ftp->Reason.toStdString();
        site = FtpSiteOf(*ftp);
        siteFolder = QStringLiteral("/");
        siteFiles = ftp->Root;
    }
    Audit env;
    {
        TKRArchive zip;
        zip.FFileName = env.t.filePath("left/c.zip");
        zip.FSourceFolder = env.t.filePath("left");
        zip.FSelection = QStringList{QStringLiteral("a.txt")};
        ASSERT_TRUE(zip.Compress()) << zip.CompressError().toStdString();
    }
    if (s.site) {
        env.t.createDir("home/.ssh");
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("sub/inner.txt")}) {
            QDir().mkpath(QFileInfo(siteFiles + u'/' + name).path());
            QFile::copy(env.t.filePath(QStringLiteral("left/") + name), siteFiles + u'/' + name);
        }
    }
    TfMain w(env.args(), KORV_DATA_DIR);
    ASSERT_FALSE(w.QuitAtStart());
    w.show();
    waitListed(w);
    env.hook(w);
    // KORV_CONTROL_AUDIT prints every control with its signs; it changes nothing of the checks.
    const bool report = qEnvironmentVariableIsSet("KORV_CONTROL_AUDIT");

    // A command that runs for two minutes is taken as hung: the test ends there, naming it.
    struct Watchdog {
        std::atomic<long long> since{0};
        std::atomic<bool> done{false};
        QString current;
        std::mutex lock;
        std::thread thread{[this] {
            using namespace std::chrono;
            while (!done) {
                std::this_thread::sleep_for(milliseconds(200));
                const long long started = since.load();
                if (started && duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() - started > 120) {
                    std::lock_guard<std::mutex> hold(lock);
                    std::fprintf(stderr, "HANG: %s\n", current.toLocal8Bit().constData());
                    std::abort();
                }
            }
        }};
        void start(const QString& what)
        {
            {
                std::lock_guard<std::mutex> hold(lock);
                current = what;
            }
            since = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        }
        void stop() { since = 0; }
        ~Watchdog()
        {
            done = true;
            thread.join();
        }
    } watchdog;

    // The files of the test's folders and of the site, by where they are.
    auto files = [&] {
        QStringList out;
        for (const QString& x : tree(env.t.path()))
            out << (x.startsWith(QLatin1String("/user/")) || x.startsWith(QLatin1String("/home/.config/")) ? QStringLiteral("settings: ")
                                                                                                         : QStringLiteral("fs: ")) + x;
        if (s.site)
            for (const QString& x : tree(siteFiles))
                out << QStringLiteral("fs: site") + x;
        return out;
    };
    const QStringList filesBefore = files();
    TKorvandelView* v = w.GetView(0);
    auto settle = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        waitListed(w);
        if (s.site)
            waitRemote(w.GetView(0), false);
    };
    // Back to the state's pane after whatever a command did.
    QString archiveRoot;
    auto enter = [&](const PaneState& st) -> bool {
        if (w.IsDualPane() == st.single) {
            w.SetDualPane(!st.single);
            settle();
        }
        v = w.GetView(0);
        if (!v)
            return false;
        if (st.site) {
            if (!TKRFTPCommands::OnSite(v)) {
                if (v->LocationKind() == lkArchive)
                    v->LeaveArchive();
                // The SFTP server's key is taken the first time.
                QTimer hostKey;
                QObject::connect(&hostKey, &QTimer::timeout, [] {
                    if (auto* d = qobject_cast<TfHostKey*>(QApplication::activeModalWidget()))
                        d->SaveButton->click();
                });
                hostKey.start(10);
                if (!w.FFTPCmds->ConnectFTP(v, site) || !waitRemote(v))
                    return false;
            }
            if (v->FAdapter->GetCurrentPath() != siteFolder) {
                v->FAdapter->ChangePath(siteFolder, true);
                if (!WaitUntil([&] { return waitRemote(v) && v->FAdapter->GetCurrentPath() == siteFolder; }))
                    return false;
            }
            settle();
        } else {
            const QString want = st.archive ? env.t.filePath("left/c.zip") : env.t.filePath("left");
            // An archive pane has no folder path of its own: its root is known by what it shows.
            const bool there = st.archive ? v->LocationKind() == lkArchive && !archiveRoot.isEmpty() && v->DisplayPath() == archiveRoot
                                          : v->LocationKind() == lkLocal && v->FAdapter->GetCurrentPath() == want;
            if (!there) {
                if (TKRFTPCommands::OnSite(v))
                    w.FFTPCmds->Disconnect(v);
                if (v->LocationKind() == lkArchive)
                    v->LeaveArchive();
                if (!v->GoToFolder(env.t.filePath("left")))
                    return false;
                settle();
                if (st.archive && !v->EnterArchive(want))
                    return false;
                settle();
                if (st.archive)
                    archiveRoot = v->DisplayPath();
            }
        }
        if (w.GetView(1) && w.GetView(1)->LocationKind() == lkLocal && w.GetView(1)->FAdapter->GetCurrentPath() != env.t.filePath("right")) {
            w.GetView(1)->GoToFolder(env.t.filePath("right"));
            EXPECT_TRUE(WaitForPane(w.GetView(1)));
            settle();
        }
        if (st.right)
            v = w.GetView(1);
        if (!v)
            return false;
        w.FActiveView = v;
        if ((v->FFolderTree != nullptr) != st.tree) {
            w.UpdateCommandStates();
            if (QAction* a = w.MenuItem(QStringLiteral("miShowFolders")))
                a->trigger();
            settle();
            if ((v->FFolderTree != nullptr) != st.tree)
                return false;
        }
        v->FListView->setFocus();
        QGuiApplication::clipboard()->clear(); // what a command copies shows
        TKRFileListView* list = v->FListView;
        list->ClearSelection();
        if (st.marked) {
            list->SetItemIndex(list->FileList()->IndexOfName(QString::fromLatin1(st.marked)));
            w.ExecuteInternalCommand("Select", {});
        }
        int index = -1;
        if (st.focused)
            index = list->FileList()->IndexOfName(QString::fromLatin1(st.focused));
        else
            for (int i = 0; i < list->FileList()->Count() && index < 0; ++i)
                if (list->FileList()->GetItems(i)->Kind == fkDrive)
                    index = i;
        if (index < 0)
            return false;
        list->SetItemIndex(index);
        w.ShowMainPopup(v, QPoint()); // the item popup's visible items follow the focused entry
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
        w.UpdateCommandStates();
        return true;
    };

    QStringList faults; // what a control did that it should not, or failed to do
    {
        if (!enter(s))
            GTEST_SKIP() << "the state cannot be set up here";
        const std::vector<Control> controls = controlsOf(w, menuBar);
        for (const Control& c : controls) {
            if (!enter(s)) {
                faults << QStringLiteral("the state could not be set up again after the control before ") + c.path;
                break;
            }
            const bool on = c.enabled();
            if (!on) {
                if (report)
                    std::printf("%-13s OFF %s\n", s.name, c.path.toLocal8Bit().constData());
                continue;
            }
            if (c.path.contains(QStringLiteral("[miExit]")))
                continue; // ends the window
            const int active = w.FActiveView == w.GetView(1) ? 1 : 0;
            const QStringList lookBefore = lookOf(w);
            const QStringList before = files();
            const QString current = QString::fromLatin1(s.name) + QStringLiteral(" | ") + c.path;
            env.events.clear();
            const Effect* effect = effectOf(s.name, c.path);
            const QRegularExpression wanted(effect && effect->sign ? QString::fromLatin1(effect->sign) : QString());
            QStringList windows, signs;
            auto found = [&](const QStringList& list) {
                return std::any_of(list.begin(), list.end(), [&](const QString& x) { return wanted.match(x).hasMatch(); });
            };
            // The signs of the command, as they stand now: what it asked and opened, and what of
            // the window and the files differs from before.
            auto collect = [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top != &w && top->isVisible() && !qobject_cast<QMenu*>(top)) {
                        windows << QStringLiteral("window: ") + QString::fromLatin1(top->metaObject()->className()) + u' ' + top->windowTitle();
                        top->close();
                    }
                signs = env.events + windows;
                const QStringList after = files();
                for (const QString& x : after)
                    if (!before.contains(x))
                        signs << QString(x).insert(x.indexOf(u' ') + 1, u'+');
                for (const QString& x : before)
                    if (!after.contains(x))
                        signs << QString(x).insert(x.indexOf(u' ') + 1, u'-');
                for (const QString& x : lookOf(w)) {
                    if (lookBefore.contains(x))
                        continue;
                    if (x.startsWith(QLatin1String("pane")))
                        signs << (x.at(4).digitValue() == active ? QStringLiteral("pane:") : QStringLiteral("other pane:")) + x.mid(6);
                    else
                        signs << x;
                }
                return effect && effect->sign && found(signs);
            };
            QElapsedTimer took;
            took.start();
            {
                ModalCloser closer(&env.events);
                watchdog.start(current);
                c.fire();
                settle();
                // A command may answer from a worker, a while later on a busy machine.
                if (!collect() && effect && effect->sign)
                    WaitUntil(collect);
                settle();
                watchdog.stop();
            }
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << current.toStdString();
            collect();
            // The settings folder takes what a command remembers: no sign of its own.
            QStringList shown;
            for (const QString& x : signs)
                if (!x.startsWith(QLatin1String("settings:")))
                    shown << x;
            QString fault;
            if (!effect)
                fault = QStringLiteral("no effect is named for it");
            else if (!effect->sign && !shown.isEmpty())
                fault = QStringLiteral("named as showing nothing (") + QLatin1String(effect->reason) + QStringLiteral("), but it did");
            else if (effect->sign && !found(shown))
                fault = QStringLiteral("did not do what it is for (") + wanted.pattern() + u')';
            // The other pane and the files change only where that is what the control is for.
            const QString pattern = effect && effect->sign ? wanted.pattern() : QString();
            for (const QString& x : shown)
                if ((x.startsWith(QLatin1String("other pane:")) && !pattern.contains(QLatin1String("other pane:")))
                    || (x.startsWith(QLatin1String("fs:")) && !pattern.contains(QLatin1String("fs:"))))
                    fault += QStringLiteral("; changed what nothing chose: ") + x;
            if (!fault.isEmpty())
                faults << current + QStringLiteral(": ") + fault + QStringLiteral("\n      signs: ") + shown.mid(0, 6).join(QStringLiteral(" / "));
            if (report) {
                std::printf("%-13s ON  %s (%lld ms)%s\n      -> %s\n", s.name, c.path.toLocal8Bit().constData(), took.elapsed(),
                            fault.isEmpty() ? "" : (QStringLiteral("  FAULT ") + fault).toLocal8Bit().constData(),
                            shown.mid(0, 6).join(QStringLiteral(" / ")).toLocal8Bit().constData());
                std::fflush(stdout);
            }
        }
    }
    // Every question was answered No or Cancel: none of the files there before is gone.
    const QStringList filesAfter = files();
    for (const QString& x : filesBefore)
        if (x.startsWith(QLatin1String("fs:")))
            EXPECT_TRUE(filesAfter.contains(x)) << x.toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
    w.close();
}

INSTANTIATE_TEST_SUITE_P(InState, ControlAudit, ::testing::Combine(::testing::ValuesIn(kStates), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PaneState, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_menubar" : "_others");
                         });
