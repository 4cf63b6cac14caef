// Every control of the main window, in a few pane states: the enabled ones are triggered with
// every window and question answered by cancelling, and none may crash, hang, leave a modal
// window open or change a file before asking.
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
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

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

struct Audit {
    TestDir t;
    QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME"),
               oldPath = qgetenv("PATH");
    TMessageBoxHook oldBoxHook;
    QStringList events; // what the current command asked or started
    Audit()
    {
        t.createDir("home/.config");
        t.createDir("home/.local/share");
        t.createDir("user");
        t.createDir("right");
        t.createDir("bin");
        t.createFile("left/a.txt", 3);
        t.createFile("left/b.txt", 5);
        t.createFile("left/sub/inner.txt", 2);
        qputenv("HOME", QFile::encodeName(t.filePath("home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.filePath("home/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(t.filePath("home/.local/share")));
        // No program of the machine is found: nothing is started outside the sandbox.
        qputenv("PATH", QFile::encodeName(t.filePath("bin")));
        oldBoxHook = SetMessageBoxHook([this](const QString&, const QString& text, UINT flags) {
            events << QStringLiteral("box: ") + text.left(80).replace(u'\n', u' ');
            const UINT kind = flags & 0x0F;
            return kind == MB_YESNO ? IDNO : kind == MB_OK ? IDOK : IDCANCEL;
        });
        quaneShell::SetOpenUrlHook([this](const QUrl& u) {
            events << QStringLiteral("url: ") + u.toString();
            return true;
        });
    }
    ~Audit()
    {
        quaneShell::SetOpenUrlHook({});
        SetMessageBoxHook(oldBoxHook);
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("PATH", oldPath);
    }
    QStringList args() const
    {
        return {"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")};
    }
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
            w.FFileOps->AskDestination = [note](const QString& caption, const QString&, const QString&) {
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

std::vector<Control> controlsOf(TfMain& w)
{
    std::vector<Control> out;
    for (QMenu* m : w.FMainMenus)
        if (m)
            collectMenu(m, m->objectName(), out);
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

} // namespace

TEST(ControlAudit, EveryEnabledControlRunsAndCancelsCleanly)
{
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

    std::atomic<long long> since{0};
    std::atomic<bool> done{false};
    QString current;
    std::thread watchdog([&] {
        using namespace std::chrono;
        while (!done) {
            std::this_thread::sleep_for(milliseconds(200));
            const long long s = since.load();
            if (s && duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() - s > 60) {
                std::fprintf(stderr, "HANG: %s\n", current.toLocal8Bit().constData());
                std::abort();
            }
        }
    });

    const PaneState states[] = {
        {"file", "a.txt", nullptr, false},
        {"folder", "sub", nullptr, false},
        {"marks", "..", "b.txt", false},
        {"parent", "..", nullptr, false},
        {"zip", "c.zip", nullptr, false},
        {"archive pane", "a.txt", nullptr, true},
        {"drive entry", nullptr, nullptr, false},
        {"empty right", "..", nullptr, false, true},
    };
    const QStringList leftBefore = tree(env.t.filePath("left"));
    TKorvandelView* v = w.GetView(0);
    auto settle = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        waitListed(w);
    };
    // Back to the state's pane after whatever a command did.
    auto enter = [&](const PaneState& s) -> bool {
        if (!w.IsDualPane()) {
            w.miDualViewClick();
            settle();
        }
        v = w.GetView(0);
        if (!v)
            return false;
        const QString want = s.archive ? env.t.filePath("left/c.zip") : env.t.filePath("left");
        if (v->LocationKind() != (s.archive ? lkArchive : lkLocal) || !v->FAdapter->GetCurrentPath().startsWith(want)
            || v->FAdapter->GetCurrentPath() != want) {
            if (v->LocationKind() == lkArchive)
                v->LeaveArchive();
            if (!v->GoToFolder(env.t.filePath("left")))
                return false;
            settle();
            if (s.archive && !v->EnterArchive(want))
                return false;
            settle();
        }
        if (w.GetView(1) && w.GetView(1)->LocationKind() == lkLocal && w.GetView(1)->FAdapter->GetCurrentPath() != env.t.filePath("right")) {
            w.GetView(1)->GoToFolder(env.t.filePath("right"));
            settle();
        }
        if (s.right)
            v = w.GetView(1);
        if (!v)
            return false;
        w.FActiveView = v;
        v->FListView->setFocus();
        TKRFileListView* list = v->FListView;
        list->ClearSelection();
        if (s.marked) {
            list->SetItemIndex(list->FileList()->IndexOfName(QString::fromLatin1(s.marked)));
            w.ExecuteInternalCommand("Select", {});
        }
        int index = -1;
        if (s.focused)
            index = list->FileList()->IndexOfName(QString::fromLatin1(s.focused));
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

    for (const PaneState& s : states) {
        SCOPED_TRACE(s.name);
        if (!enter(s)) {
            if (report)
                std::printf("STATE %s: cannot be set up\n", s.name);
            continue;
        }
        const std::vector<Control> controls = controlsOf(w);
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
            current = QString::fromLatin1(s.name) + QStringLiteral(" | ") + c.path;
            env.events.clear();
            const QStringList before = tree(env.t.path());
            {
                ModalCloser closer(&env.events);
                since = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
                c.fire();
                settle();
                since = 0;
            }
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << current.toStdString();
            QStringList windows;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != &w && top->isVisible() && !qobject_cast<QMenu*>(top)) {
                    windows << QString::fromLatin1(top->metaObject()->className()) + u' ' + top->windowTitle();
                    top->close();
                }
            if (report) {
                const QStringList after = tree(env.t.path());
                QStringList changed;
                for (const QString& x : after)
                    if (!before.contains(x))
                        changed << u'+' + x;
                for (const QString& x : before)
                    if (!after.contains(x))
                        changed << u'-' + x;
                std::printf("%-13s ON  %s\n      -> %s%s%s\n", s.name, c.path.toLocal8Bit().constData(),
                            env.events.join(QStringLiteral("; ")).toLocal8Bit().constData(),
                            windows.isEmpty() ? "" : (" windows: " + windows.join(u',')).toLocal8Bit().constData(),
                            changed.isEmpty() ? "" : (" fs: " + changed.join(u' ')).toLocal8Bit().constData());
                std::fflush(stdout);
            }
        }
    }
    done = true;
    watchdog.join();
    // Every question was answered No or Cancel: none of the left folder's entries is gone.
    const QStringList leftAfter = tree(env.t.filePath("left"));
    for (const QString& x : leftBefore)
        EXPECT_TRUE(leftAfter.contains(x)) << x.toStdString();
    w.close();
}
