// Every control of the main window, in a few pane states (one test each): the enabled ones are
// triggered with every window and question answered by cancelling, and none may crash, hang,
// leave a modal window open or change a file before asking; each must show that it ran (a
// question, a window, a hook called, a changed file, or a changed state of the window or its
// panes), or be listed below with the reason why it shows nothing in that state.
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
#include "shell/KRShellUtils.h"
#include "TestSupport.h"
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
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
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
        out.push_back({QStringLiteral("function bar ") + QString::number(i + 1) + u' ' + bar->Items()[i],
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
            out.push_back({QStringLiteral("function bar (%1) %2").arg(mode == 1 ? "Alt" : "Ctrl").arg(i + 1),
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
    const char* marked;
    bool archive;
    bool right = false; // the right pane (an empty folder) is the active one
};

void PrintTo(const PaneState& s, std::ostream* os)
{
    *os << s.name;
}

const PaneState kStates[] = {
    {"file", "a.txt", nullptr, false},
    {"folder", "sub", nullptr, false},
    {"marks", "..", "b.txt", false},
    {"parent", "..", nullptr, false},
    {"zip", "c.zip", nullptr, false},
    {"archive_pane", "a.txt", nullptr, true},
    {"drive_entry", nullptr, nullptr, false},
    {"empty_right", "..", nullptr, false, true},
};

// What a user can see of the window and its panes: the panes' places, lists, cursors, marks and
// looks, every widget's visibility, place and text, every action's check mark, the focus, the
// clipboard. A command that changes none of it, asks nothing, opens nothing, calls no hook and
// changes no file has done nothing visible.
QStringList lookOf(TfMain& w)
{
    QStringList out;
    out << QStringLiteral("window %1 %2 dual %3").arg(int(w.windowState())).arg(w.isVisible()).arg(w.IsDualPane());
    for (int i = 0; i < 2; ++i) {
        TKorvandelView* v = w.GetView(i);
        if (!v)
            continue;
        TKRFileListView* l = v->FListView;
        out << QStringLiteral("pane %1 active %2 kind %3 path %4 tabs %5").arg(i).arg(w.FActiveView == v).arg(int(v->LocationKind()))
                   .arg(v->FAdapter ? v->FAdapter->GetCurrentPath() : QString(), v->TabLines().join(u'|'));
        out << QStringLiteral("list %1 style %2 sort %3/%4 cols %5 item %6 top %7 count %8 marked %9")
                   .arg(i).arg(int(l->ListStyle())).arg(int(l->GetSortType())).arg(int(l->FolderSortType())).arg(l->CustomColCount())
                   .arg(l->ItemIndex()).arg(l->TopIndex()).arg(l->FileList()->Count()).arg(MarkedNames(l).join(u','));
    }
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w))
            continue;
        QString line = QString::fromLatin1(c->metaObject()->className()) + u' ' + c->objectName() + u' ';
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
        out << QStringLiteral("work folder %1 %2").arg(i).arg(GlobalSetting->GetWorkFolder(i));
    for (QAction* a : w.findChildren<QAction*>())
        if (a->isCheckable())
            out << QStringLiteral("action %1 %2").arg(a->objectName(), a->text()) + (a->isChecked() ? QStringLiteral(" on") : QString());
    if (QWidget* f = QApplication::focusWidget())
        out << QStringLiteral("focus ") + QString::fromLatin1(f->metaObject()->className()) + u' ' + f->objectName();
    if (const QMimeData* m = QGuiApplication::clipboard()->mimeData())
        for (const QString& format : m->formats())
            out << QStringLiteral("clipboard ") + format + u' ' + QString::fromLatin1(m->data(format).toHex());
    return out;
}

// The controls that show nothing in a state, each with the reason (the states named, or all of
// them for null). A control matches by a part of its path.
struct Quiet {
    const char* state;
    const char* control;
    const char* reason;
};
const Quiet kQuiet[] = {
    {nullptr, "[miExit]", "ends the window: not triggered"},
    {nullptr, "[miRefresh]", "reads the folder again, which has not changed"},
    {nullptr, "(Refresh)", "reads the folder again, which has not changed"},
    {"parent", "toolbar 1 Forward", "the menu's Forward just before left the folder shown as the history's next"},
    {"empty_right", "toolbar 1 Forward", "the menu's Forward just before left the folder shown as the history's next"},
    {"parent", "[miGoToWorkFolder", "the work folders were set to the folder shown, whose first entry has the cursor"},
    {"empty_right", "[miGoToWorkFolder", "the work folders were set to the folder shown, whose first entry has the cursor"},
    {"empty_right", "[miSelectAll]", "the folder is empty"},
    {"empty_right", "[miSelectSameExt]", "the folder is empty"},
    {"empty_right", "[miInvertSelection]", "the folder is empty"},
    {"empty_right", "function bar (Alt) 6", "the folder is empty (it marks every file)"},
    {"empty_right", "button select all", "the folder is empty"},
    {"file folder parent zip archive_pane drive_entry empty_right", "button clear selection", "nothing is marked"},
    {"marks", "[miRestoreLastSel]", "the last selection is the one shown"},
    {"drive_entry", "[miSelect]", "a drive entry takes no mark"},
    {"archive_pane", "[miToRoot]", "the pane shows the archive's root"},
    {nullptr, "[miListStyleAuto]", "the list's style already"},
    {nullptr, "A. Auto [miColAuto]", "the list's column count already"},
    {nullptr, "K. Skin > 1. black [miSkinItem]", "the skin in use, loaded again"},
    {nullptr, "G. Language > English (United States) [miLanguageItem]", "the language in use, loaded again"},
    {nullptr, "[miClearDescriptions]", "the folder has no comments to clear"},
    {nullptr, "[miEqualizeWidth]", "the panes are of one width already"},
    {nullptr, "[miLeftToRightWidth]", "the panes are of one width already"},
    {nullptr, "[miRightToLeftWidth]", "the panes are of one width already"},
};

const char* quietReason(const char* state, const QString& path)
{
    for (const Quiet& q : kQuiet)
        if ((!q.state || QString::fromLatin1(q.state).split(u' ').contains(QLatin1String(state))) && path.contains(QLatin1String(q.control)))
            return q.reason;
    return nullptr;
}

} // namespace

// A pane state, and the menu bar's controls (true) or the others.
class ControlAudit : public ::testing::TestWithParam<std::tuple<PaneState, bool>> {};

TEST_P(ControlAudit, EveryEnabledControlRunsAndCancelsCleanly)
{
    const PaneState& s = std::get<0>(GetParam());
    const bool menuBar = std::get<1>(GetParam());
    Audit env;
    {
        TKRArchive zip;
        zip.FFileName = env.t.filePath("left/c.zip");
        zip.FSourceFolder = env.t.filePath("left");
        zip.FSelection = QStringList{QStringLiteral("a.txt")};
        ASSERT_TRUE(zip.Compress()) << zip.CompressError().toStdString();
    }
    TfMain w(env.args(), KORV_DATA_DIR);
    ASSERT_FALSE(w.QuitAtStart());
    w.show();
    waitListed(w);
    env.hook(w);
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

    const QStringList leftBefore = tree(env.t.filePath("left"));
    TKorvandelView* v = w.GetView(0);
    auto settle = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        waitListed(w);
    };
    // Back to the state's pane after whatever a command did.
    QString archiveRoot;
    auto enter = [&](const PaneState& st) -> bool {
        if (!w.IsDualPane()) {
            w.miDualViewClick();
            settle();
        }
        v = w.GetView(0);
        if (!v)
            return false;
        const QString want = st.archive ? env.t.filePath("left/c.zip") : env.t.filePath("left");
        // An archive pane has no folder path of its own: its root is known by what it shows.
        const bool there = st.archive ? v->LocationKind() == lkArchive && !archiveRoot.isEmpty() && v->DisplayPath() == archiveRoot
                                      : v->LocationKind() == lkLocal && v->FAdapter->GetCurrentPath() == want;
        if (!there) {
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

    QStringList quiet; // controls that ran without a sign and without a reason
    {
        if (!enter(s))
            GTEST_SKIP() << "the state cannot be set up here";
        const std::vector<Control> controls = controlsOf(w, menuBar);
        for (const Control& c : controls) {
            if (!enter(s))
                break;
            const bool on = c.enabled();
            if (!on) {
                if (report)
                    std::printf("%-13s OFF %s\n", s.name, c.path.toLocal8Bit().constData());
                continue;
            }
            if (c.path.contains(QStringLiteral("[miExit]")))
                continue; // ends the window
            const QStringList lookBefore = lookOf(w);
            const QString current = QString::fromLatin1(s.name) + QStringLiteral(" | ") + c.path;
            env.events.clear();
            const QStringList before = tree(env.t.path());
            const char* reason = quietReason(s.name, c.path);
            QStringList windows, changed, looks;
            // The signs that the command ran, as they stand now.
            auto signs = [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top != &w && top->isVisible() && !qobject_cast<QMenu*>(top)) {
                        windows << QString::fromLatin1(top->metaObject()->className()) + u' ' + top->windowTitle();
                        top->close();
                    }
                changed.clear();
                const QStringList after = tree(env.t.path());
                for (const QString& x : after)
                    if (!before.contains(x))
                        changed << u'+' + x;
                for (const QString& x : before)
                    if (!after.contains(x))
                        changed << u'-' + x;
                looks.clear();
                for (const QString& x : lookOf(w))
                    if (!lookBefore.contains(x))
                        looks << x;
                return !env.events.isEmpty() || !windows.isEmpty() || !changed.isEmpty() || !looks.isEmpty();
            };
            bool shown = false;
            QElapsedTimer took;
            took.start();
            {
                ModalCloser closer(&env.events);
                watchdog.start(current);
                c.fire();
                settle();
                // A command may answer from a worker, a while later on a busy machine.
                shown = signs() || (!reason && WaitUntil(signs, report ? 2000 : kEventWaitMs));
                settle();
                watchdog.stop();
            }
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << current.toStdString();
            shown = signs() || shown;
            if (!shown && !reason)
                quiet << c.path;
            if (report) {
                std::printf("%-13s ON  %s (%lld ms)\n      -> %s%s%s%s%s\n", s.name, c.path.toLocal8Bit().constData(), took.elapsed(),
                            env.events.join(QStringLiteral("; ")).toLocal8Bit().constData(),
                            windows.isEmpty() ? "" : (" windows: " + windows.join(u',')).toLocal8Bit().constData(),
                            changed.isEmpty() ? "" : (" fs: " + changed.join(u' ')).toLocal8Bit().constData(),
                            looks.isEmpty() ? "" : (" look: " + looks.mid(0, 3).join(QStringLiteral(" / "))).toLocal8Bit().constData(),
                            shown ? (reason ? "  (listed as quiet, but it shows something)" : "") : reason ? "  (quiet, listed)" : "  NOTHING");
                std::fflush(stdout);
            }
        }
    }
    // Every question was answered No or Cancel: none of the left folder's entries is gone.
    const QStringList leftAfter = tree(env.t.filePath("left"));
    for (const QString& x : leftBefore)
        EXPECT_TRUE(leftAfter.contains(x)) << x.toStdString();
    EXPECT_TRUE(quiet.isEmpty()) << "controls that showed no sign of running: " << quiet.join(QStringLiteral("\n")).toStdString();
    w.close();
}

INSTANTIATE_TEST_SUITE_P(InState, ControlAudit, ::testing::Combine(::testing::ValuesIn(kStates), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PaneState, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_menubar" : "_others");
                         });
