// The main window's life: construction in its fixed order, the one-time steps when it is first
// shown, the close question, and the shutdown that stops the workers, saves the state and frees
// the panes before the shared objects they use.
#include "main/formMain.h"
#include "main/formMainTree.h"
#include <QWindowStateChangeEvent>
#include <QSystemTrayIcon>
#include "main/HotKey.h"
#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"

#include "controls/KRButtonBar.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPaintPanel.h"
#include "main/formMainParts.h"
#include "operations/BaseOperation.h"
#include "settings/Setting.h"
#include "settings/ShortCut.h"
#include "settings/Skin.h"
#include "settings/ToolBar.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRDropSource.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/formMessage.h"
#include "shell/formGetText.h"
#include "operations/FileOpDialogs.h"
#include "main/formMainFileOps.h"
#include "platform/FileOps.h"
#include "main/formMainRename.h"
#include "main/formMainArchive.h"
#include "main/formMainFTP.h"
#include "archive/ArchiveEnumerator.h"
#include "panels/FolderReader.h"
#include "controls/KRPngButton.h"
#include "main/formMainParts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <cstring>
#include <malloc.h>
#include <mutex>

// Queued, running or over: a lookup the window let go before it began never begins.
struct TfMain::TFontWarmUp {
    std::mutex Lock;
    std::condition_variable Ended;
    enum { Queued, Running, Over } State = Queued;

    bool Begin()
    {
        std::lock_guard<std::mutex> g(Lock);
        if (State != Queued)
            return false;
        State = Running;
        return true;
    }
    void End()
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            State = Over;
        }
        Ended.notify_all();
    }
    // The window goes: a lookup not begun is let go, a running one waited for.
    void Finish()
    {
        std::unique_lock<std::mutex> g(Lock);
        if (State == Queued)
            State = Over;
        Ended.wait(g, [this] { return State == Over; });
    }
};

TfMain::TfMain(const QStringList& arguments, const QString& programDir, QWidget* parent) : QWidget(parent)
{
    // First of all, on a worker: the font list, which the first text measured, soon, by the
    // panes, would otherwise wait for.  Only the list: the fonts themselves are made per thread,
    // and the worker's copies would only take memory beside the main thread's own.
    FFontWarmUp = std::make_shared<TFontWarmUp>();
    QThreadPool::globalInstance()->start([warmUp = FFontWarmUp] {
        if (!warmUp->Begin())
            return;
        (void)QFontDatabase::families();
        warmUp->End();
    });
    // A listing's big passing blocks (names, sort keys, merges) are mapped apart and go back
    // to the system when freed.  Left to itself the allocator raises this bound after the
    // first such block is freed, and every later refresh's blocks then stay resident beside
    // the list they were made for.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Korvandel"));
    FHoldCommandStates = true; // set once the window is made, below
    MainTree::InstallFolderTreePicker();
    setMinimumSize(250, 250);
    resize(813, 778);

    QStringList missingDirs;
    // Relative folders are taken from the working folder by its exact name.
    FOptions = ParseCommandLine(arguments, platform::CurrentFolder(), [&missingDirs](const QString& p) {
        const bool ok = quaneShell::FolderExists(p);
        if (!ok)
            missingDirs << p;
        return ok;
    });
    // The start folders are read ahead while the window is made: each pane's first read takes
    // its folder's read over (TKRReadAhead), from the command line's at once, from the usual
    // ones once the settings are read.
    const auto readAhead = [](const QString& folder) {
        TKRFolderRequest ahead;
        ahead.Path = platform::CleanPath(folder);
        ahead.WithParent = ahead.Path != u"/";
        if (ahead.Path.startsWith(u'/'))
            TKRReadAhead::Start(ahead);
    };
    if (!FOptions.Dir1.isEmpty())
        readAhead(FOptions.Dir1);
    if (!FOptions.Dir2.isEmpty() && FOptions.PaneMode != qpmSingle)
        readAhead(FOptions.Dir2);
    QThreadPool::globalInstance()->start([] { PrepareFirstRead(); });
    // The icon after the reads are begun: its first use loads the toolkit's SVG icon engine and
    // library, milliseconds in which the reading threads can already work.
    setWindowIcon(ProgramIcon());
    FProgramDir = programDir.isEmpty() ? FindProgramDir(QCoreApplication::applicationDirPath()) : programDir;

    const TUserDirChoice choice = ChooseUserDataDir(FOptions, FProgramDir, UserAppDataDir());
    if (choice.Quit) {
        if (!AnswerMessageBoxByHook(QStringLiteral("Korvandel"), choice.ErrorText, MB_OK | MB_ICONERROR, nullptr)) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Korvandel"), choice.ErrorText, QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText); // it names a folder: never read as rich text
            box.exec();
        }
        FStartUpProblems << choice.ErrorText;
        FQuitAtStart = true;
        return;
    }
    // A start folder that is not there is passed over; the pane opens its usual folder.
    for (const QString& d : std::as_const(missingDirs))
        FStartFolderNotes << LangFormat(LangText(QStringLiteral("MSG_NOSTARTDIR"), QStringLiteral("\"%s\"\n%s\nThe pane opened its usual folder.")),
                                        d, QString::fromLocal8Bit(std::strerror(KRFileSys::EnterFolderError(d))));
    FUserDataDir = choice.Dir;
    GlobalSetting = new TKorvandelSetting(FUserDataDir);
    // What cannot be read is put aside as it was before anything could be saved over it, and
    // the templates then stand in for it as for a file never made.
    QList<TKRFileError> loadErrors = GlobalSetting->PrepareSettingFolder();
    if (choice.CopyTemplates)
        CopyDefaultUserFiles(FProgramDir + QStringLiteral("/default"), FUserDataDir);
    if (!platform::IsFolder(FUserDataDir))
        FStartUpProblems << LangFormat(LangText(QStringLiteral("MSG_NOUSERDIR"),
                                                QStringLiteral("The user-data folder \"%s\" could not be created; settings will not be saved.")),
                                       FUserDataDir);

    // Without a settings file of the user's the shipped template gives the first values (the
    // function keys among them); the next save writes the user's own file.
    loadErrors += GlobalSetting->LoadSettings(sfAllButIni);
    loadErrors += GlobalSetting->LoadSettings(sfIni, CompanionFile(FUserDataDir, FProgramDir, QStringLiteral("korvandel.ini")));
    QSet<QString> named; // a file that could not be put aside fails its load too: said once
    for (const TKRFileError& e : std::as_const(loadErrors)) {
        if (named.contains(e.Path))
            continue;
        named.insert(e.Path);
        QString line = LangFormat(QStringLiteral("\"%s\"\n%s"), e.Path, SystemErrorText(e.Code));
        if (!e.KeptAs.isEmpty())
            line += u'\n' + LangFormat(LangText(QStringLiteral("MSG_KEPTASIDE"), QStringLiteral("The file as it was is kept as \"%s\".")), e.KeptAs);
        FStartUpProblems << line;
    }
    NoteFavoritesLoad();

    if (GlobalSetting->RunOnce) {
        FRunOnceLock = AcquireSingleInstanceLock();
        if (!FRunOnceLock) {
            FQuitAtStart = true;
            return;
        }
    }

    const bool dual = FOptions.PaneMode == qpmSingle ? false
                      : FOptions.PaneMode == qpmDual ? true
                                                     : GlobalSetting->DualView;
    if (FOptions.Dir1.isEmpty())
        readAhead(StartFolderOf(*GlobalSetting, 0));
    if (FOptions.Dir2.isEmpty() && dual)
        readAhead(StartFolderOf(*GlobalSetting, 1));

    FWorkingList = std::make_unique<TKRWorkingFileList>();
    FOperations = std::make_unique<TKROperations>();
    FLastSelection = std::make_unique<TKRSelectedFiles>();
    CreateFileOps();
    CreateRenameCommands();
    AskText = [this](const QString& caption, const QString& message, QString& text) {
        return InputTextDialog(this, caption, message, text) == 1;
    };
    TKRArchiveEnumerator::Register();
    CreateArchiveCommands();
    CreateSystemCommands();
    FShortCutList = std::make_unique<TKRShortCutList>();
    SetSettingsHost(this);
    FToolBar = std::make_unique<TKRToolBar>(this);
    // A missing definition is no fault: the shipped one stands in, and without that the bar
    // stays empty.  A file that is there and cannot be read is reported.
    FToolBar->OnMessage = [this](const QString& text) {
        if (text != QLatin1String("NOFILE"))
            FStartUpProblems << text;
    };
    GlobalSkin = new TKRFileSkin();
    GlobalSkin->OnMessage = [this](const QString& text) { FStartUpProblems << text; };
    GlobalDriveList = new TKRDriveList(true);
    GlobalDriveList->UserVisibleOnly = true;
    GlobalDriveList->Refresh();
    // Mounts and unmounts reach both panes as they happen (the kernel signals the mount table).
    GlobalDriveList->OnChange = [this](TKRDriveList*) { RefreshDriveLists(); };
    GlobalDriveList->StartWatching();

    GlobalLangManager = new TKRLangManager(FProgramDir + QStringLiteral("/lang"), GlobalSetting->Lang);
    if (GlobalLangManager->LanguageId >= 0)
        GlobalSetting->Lang = GlobalLangManager->LanguageId;

    const QString skinFile = FProgramDir + QStringLiteral("/skin/") + GlobalSetting->Skin + QStringLiteral("/conf.ini");
    if (!GlobalSkin->LoadFromFile(skinFile))
        FStartUpProblems << LangFormat(LangText(QStringLiteral("MSG_NOSKIN"), QStringLiteral("The skin \"%s\" could not be read.")),
                                       skinFile);

    CreateControls();
    // Each pane starts reading its folder as it is made (the command line's, else its usual
    // one), taking over the read begun ahead for it, in the background while the rest of the
    // window is made (its commands and menus), which changes nothing the lists' reading depends
    // on (their colours, fonts and order); the window is mapped and painted first.  A pane made
    // later starts where its settings say.
    FStartFolders = {FOptions.Dir1, FOptions.Dir2};
    CreateView();
    SetDualPane(dual);
    FStartFolders = {};
    TKRReadAhead::DropUnclaimed(); // the panes have claimed theirs
    CreateFTPCommands();
    CreateMenus();
    HookClipboardCommands();
    PlaceWindow();

    if (GlobalSetting->UseWndAlpha)
        setWindowOpacity(qBound(0, GlobalSetting->WndAlpha, 255) / 255.0);
    pToolbar->setVisible(GlobalSetting->ShowToolBar);
    bbFunctions->setVisible(GlobalSetting->ShowButtonBar);
    pVertBar->setVisible(GlobalSetting->ShowVertBar);
    tbMainMenu->setFont(QApplication::font("QMenuBar"));

    TranslateForm(QStringLiteral("formMain"), this);
    FillFunctionBar();
    BuildSkinMenu();
    BuildLanguageMenu();
    ApplySkin(false); // the panes were skinned as they were made

    LoadShortcuts();
    FHoldCommandStates = false;
    UpdateCommandStates();
    // What making the window took and gave back (settings, skins, menus) goes back to the
    // system once it stands; freed memory would otherwise stay resident.
    AfterFirstPaint([] { malloc_trim(0); });
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            ShowKeyHint(0);
    });
}

TfMain::~TfMain()
{
    FFontWarmUp->Finish();
    TKRReadAhead::DropUnclaimed(); // a start that ended early leaves them unclaimed
    Shutdown();
}

void TfMain::ReportStartUpProblems()
{
    if (FStartUpProblems.isEmpty() && FStartFolderNotes.isEmpty())
        return;
    // The summary speaks of settings; a start folder passed over says only what became of it.
    QStringList parts;
    if (!FStartUpProblems.isEmpty())
        parts << LangText(QStringLiteral("MSG_STARTDEFAULTS"),
                          QStringLiteral("Korvandel started with default values for what it could not read."))
                     + u'\n' + FStartUpProblems.join(u'\n');
    if (!FStartFolderNotes.isEmpty())
        parts << FStartFolderNotes.join(u'\n');
    if (AnswerMessageBoxByHook(QStringLiteral("Korvandel"), parts.join(u'\n'), MB_OK | MB_ICONWARNING, nullptr))
        return;
    // The problems name files and folders: plain text, never read as rich text (a message box's
    // informative text would be, whatever its text format).
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvandel"), parts.join(QStringLiteral("\n\n")),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("StartUpProblems"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfMain::PlaceWindow()
{
    const TKorvandelSetting& s = *GlobalSetting;
    // The settings hold the client area; a place off the work area (another screen's, gone
    // now) becomes the middle of it, and the frame is kept inside it all.
    QRect r(s.Left, s.Top, qMax(250, s.Width), qMax(250, s.Height));
    const QRect wa = WorkArea();
    if (!wa.contains(r.topLeft()))
        r.moveTo(wa.left() + (wa.width() - r.width()) / 2, wa.top() + (wa.height() - r.height()) / 2);
    PlaceInWorkArea(this, r);
    if (s.Maximized == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfMain::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (FQuitAtStart)
        return;
    if (FShownOnce) {
        // A later show (back from the notification area): the pane that had the focus keeps it.
        if (FActiveView)
            FActiveView->FListView->setFocus();
        return;
    }
    FShownOnce = true;
    KRFileSys::CreateFolder(FUserDataDir + QStringLiteral("/treedata"));
    const int last = GlobalSetting->LastFocus;
    FHoldCommandStates = true; // the pane taking the focus sets them, once, below
    if (last == 0 && FViews[0])
        FViews[0]->FListView->setFocus();
    else if (last == 1 && FViews[1])
        FViews[1]->FListView->setFocus();
    else if (FViews[0])
        FViews[0]->FListView->setFocus();
    if (!FActiveView)
        FActiveView = FViews[last == 1 && FViews[1] ? 1 : 0];
    FHoldCommandStates = false;
    UpdateCommandStates();
    RegisterHotKey();
    QTimer::singleShot(0, this, [this] { ReportStartUpProblems(); });
    // The silent check only starts a request; its answer arrives later, if at all.
    if (GlobalSetting->CheckUpdate && !GlobalSetting->UpdateUrl.trimmed().isEmpty())
        QTimer::singleShot(3000, this, [this] { CheckForUpdate(true); });
}

void TfMain::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The window is disabled while a job's progress shows, which takes the focus from the list,
    // and a dialog or progress window closing may hand the window back with no focus in it: the
    // keys then reached nothing until a click.  The active pane takes them again.
    if (!FShuttingDown && ((e->type() == QEvent::EnabledChange && isEnabled())
                           || (e->type() == QEvent::ActivationChange && isActiveWindow()))) {
        const QWidget* f = focusWidget();
        if ((!f || !f->isVisible() || !f->isEnabled()) && FActiveView && FActiveView->FListView
            && FActiveView->FListView->isVisible())
            FActiveView->FListView->setFocus();
    }
    if (e->type() != QEvent::WindowStateChange || FShuttingDown)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    if (!(windowState() & Qt::WindowMinimized)) {
        FRestoreState = windowState();
        return;
    }
    FRestoreState = change->oldState() & ~Qt::WindowMinimized;
    if (!HidesWhenMinimized())
        return;
    // Hidden after the state change has been handled, with the tray icon to come back by.
    QTimer::singleShot(0, this, [this] {
        if (!(windowState() & Qt::WindowMinimized) || !HidesWhenMinimized())
            return;
        if (!FTrayIcon) {
            FTrayIcon = new QSystemTrayIcon(windowIcon().isNull() ? QApplication::windowIcon() : windowIcon(), this);
            FTrayIcon->setToolTip(QStringLiteral("Korvandel"));
            connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    RestoreFromTray();
            });
        }
        FTrayIcon->show();
        hide();
    });
}

bool TfMain::HidesWhenMinimized() const
{
    return GlobalSetting && GlobalSetting->HideWhenMinimized && QSystemTrayIcon::isSystemTrayAvailable();
}

void TfMain::RestoreFromTray()
{
    show();
    if (FTrayIcon)
        FTrayIcon->hide();
    setWindowState(FRestoreState & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TfMain::RegisterHotKey()
{
    if (!FHotKey) {
        FHotKey = std::make_unique<TKRGlobalHotKey>();
        FHotKey->OnPressed = [this] { RestoreFromTray(); };
    }
    const QChar key = GlobalSetting ? GlobalSetting->ShortCutKey : QChar();
    if (FHotKey->Register(key) == hkTaken)
        ShowNotice(nullptr, LangFormat(LangText(QStringLiteral("MSG_HOTKEYTAKEN"),
                                                QStringLiteral("The hot key Win+%s is used by another program; it has no effect.")),
                                       QString(key.toUpper())));
}

void TfMain::closeEvent(QCloseEvent* e)
{
    if (FQuitAtStart) {
        e->accept();
        return;
    }
    // A split or join is cancelled first; the window closes once it has stopped.
    if (FToolCancel) {
        *FToolCancel = true;
        e->ignore();
        return;
    }
    // The archive job's worker still uses what the window owns: it is stopped first.
    if (FArchiveCmds && FArchiveCmds->Busy()) {
        FArchiveCmds->CancelJob();
        e->ignore();
        return;
    }
    if (FOperations && FOperations->GetCount() > 0) {
        const QString title = LangText(QStringLiteral("TITLE_INFO"), QStringLiteral("Korvandel Information"));
        const QString text = LangText(QStringLiteral("STILL_HAVE_OPERATION"),
                                      QStringLiteral("There is an working operation.\nDo you really want to quit this operation and close the program?"));
        int answer = IDNO;
        if (!AnswerMessageBoxByHook(title, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, &answer)) {
            QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            answer = box.exec() == QMessageBox::Yes ? IDYES : IDNO;
        }
        if (answer != IDYES) {
            e->ignore();
            return;
        }
    }
    GlobalSetting->LastFocus = (FViews[1] && FActiveView == FViews[1]) ? 1 : 0;
    e->accept();
    Shutdown();
}

void TfMain::StopWorkers()
{
    // Workers post their results to the window; they are told to stop first, then the pending
    // text requests are answered so that none waits for a window that is going away.
    CancelWorkerTextRequests();
    // A transfer's worker is stopped and joined before anything it reports to goes away.
    if (FFTPCmds)
        FFTPCmds->Stop();
    if (FOperations) {
        for (int i = 0; i < FOperations->GetCount(); ++i)
            FOperations->GetItem(i)->Stop();
        // Destroying an operation waits for its worker, serving the calls it is blocked in.
        FOperations->Clear();
    }
    QCoreApplication::processEvents();
}

void TfMain::SaveExitState()
{
    TKorvandelSetting& s = *GlobalSetting;
    const bool maximized = isMaximized();
    if (!maximized) {
        const QRect g = isMinimized() ? normalGeometry() : geometry();
        s.Left = g.left();
        s.Top = g.top();
        s.Width = g.width();
        s.Height = g.height();
    }
    s.Maximized = maximized ? 1 : 0;
    s.ShowToolBar = !pToolbar->isHidden();
    s.ShowButtonBar = !bbFunctions->isHidden();
    s.ShowVertBar = !pVertBar->isHidden();
    for (int i = 0; i < 2; ++i) {
        TKorvandelView* v = FViews[size_t(i)];
        if (!v)
            continue;
        // A pane on a site or inside an archive keeps the last local folder it showed: the next
        // start opens that, not the folder of the remote or inner path's name here.
        if (v->LocationKind() == lkLocal)
            s.LastPath[size_t(i)] = v->FAdapter->GetCurrentPath();
        s.Sort[size_t(i)] = qint16(v->FListView->GetSortType());
        s.SortDesc[size_t(i)] = v->FListView->GetSortDescend();
        s.ViewStyle[size_t(i)] = qint16(v->FListView->ListStyle());
        s.ListColumn[size_t(i)] = qint16(v->FListView->CustomColCount());
        if (v->FTabSet && i < s.TabSetting.Count())
            s.TabSetting.GetTabList(i) = v->TabLines();
    }
    if (!s.SaveDriveFolders)
        s.ClearDriveFolders();
    // What could not be written is said, as Options says it: the next start has the older state.
    ReportUnsavedFiles(s.SaveSettings(s.AutoSaveSettings ? sfAll : sfAllButIni));
}

void TfMain::Shutdown()
{
    if (FDone)
        return;
    FDone = true;
    // What waited for the first paint is done even if the window never showed.
    if (!FQuitAtStart)
        FinishStartUp();
    FShuttingDown = true;
    qApp->removeEventFilter(this);
    if (FQuitAtStart) {
        delete GlobalSetting;
        GlobalSetting = nullptr;
        return;
    }
    StopWorkers();
    try {
        SaveExitState();
    } catch (...) {
        // The state is written on a best-effort basis; the clean-up below must still run.
    }
    DeleteTempListFiles();

    // The panes use the working list, the skin, the drive list and the settings: they go first.
    FActiveView = nullptr;
    if (GlobalDriveList) {
        GlobalDriveList->OnChange = nullptr;
        GlobalDriveList->StopWatching();
    }
    for (int i = 1; i >= 0; --i) {
        delete FViews[size_t(i)];
        FViews[size_t(i)] = nullptr;
    }
    FViewCount = 0;
    FToolbarBackButton = nullptr;
    FToolbarForwardButton = nullptr;
    if (SettingsHost() == this)
        SetSettingsHost(nullptr);
    delete fShortcut;
    FShortCutList.reset();
    FOperations.reset();
    FFileOps.reset();
    FOpDialogs.reset();
    FWorkingList.reset();
    FLastSelection.reset();
    FToolBar.reset();
    delete GlobalSkin;
    GlobalSkin = nullptr;
    delete GlobalDriveList;
    GlobalDriveList = nullptr;
    delete GlobalSetting;
    GlobalSetting = nullptr;
    delete GlobalLangManager;
    GlobalLangManager = nullptr;
    FRunOnceLock.reset();
}

void TfMain::DeleteTempListFiles()
{
    for (const QString& f : std::as_const(FTempListFiles))
        KRFileSys::DeleteFile(f);
    FTempListFiles.clear();
}

// ---- panes -------------------------------------------------------------------------------

TKorvandelView* TfMain::GetView(int index) const
{
    return index >= 0 && index < FViewCount ? FViews[size_t(index)] : nullptr;
}

TKorvandelView* TfMain::CreateView()
{
    if (FViewCount >= 2)
        return nullptr;
    auto* v = new TKorvandelView(pClient, this);
    v->FIndex = FViewCount;
    v->FWorkingList = FWorkingList.get();
    v->FStartFolder = FStartFolders[size_t(FViewCount)];
    FViews[size_t(FViewCount)] = v;
    ++FViewCount;
    // The colours before the first read, which colours the entries as it makes them.
    v->FListView->SetColorMapFile(CompanionFile(FUserDataDir, FProgramDir, QStringLiteral("korvandel.col")));
    v->Initialize();
    if (GlobalSetting->ShowTree[size_t(v->FIndex)])
        v->ShowFolderTree(true);
    if (!FActiveView)
        FActiveView = v;
    LayoutClient();
    return v;
}

void TfMain::DestroyView(int index)
{
    TKorvandelView* v = GetView(index);
    if (!v)
        return;
    if (FActiveView == v)
        FActiveView = FViews[size_t(1 - index)];
    FViews[size_t(index)] = nullptr;
    --FViewCount;
    if (index == 0 && FViews[1]) {
        FViews[0] = FViews[1];
        FViews[1] = nullptr;
        FViews[0]->FIndex = 0;
    }
    delete v;
    UpdateCommandStates();
    if (FActiveView && !FShuttingDown)
        FActiveView->FListView->setFocus();
}

bool TfMain::IsDualPane() const
{
    return GlobalSetting && GlobalSetting->DualView;
}

void TfMain::SetDualPane(bool dual)
{
    GlobalSetting->DualView = dual;
    if (!dual && FViewCount == 2) {
        DestroyView(1);
        VertSplitter->hide();
        ApplyPaneWidths();
    } else if (dual && FViewCount == 1) {
        if (pVertBar->isHidden())
            VertSplitter->show();
        CreateView();
        ApplyPaneWidths();
    }
    for (QWidget* w : {static_cast<QWidget*>(iVertThumb), static_cast<QWidget*>(bCopyToRight),
                       static_cast<QWidget*>(bCopyToLeft), static_cast<QWidget*>(bSyncPathToRight),
                       static_cast<QWidget*>(bSyncPathToLeft)})
        w->setVisible(dual);
    LayoutClient();
}

int TfMain::AvailablePaneWidth() const
{
    int w = pClient->width();
    if (!VertSplitter->isHidden())
        w -= VertSplitter->width();
    if (!pVertBar->isHidden())
        w -= pVertBar->width();
    return w == 0 ? 1 : w;
}

int PaneWidthFromPercent(int available, int percent)
{
    return int(double(available) * percent * 0.01);
}

std::array<int, 2> PanePercents(int pane0Width, int available)
{
    const int left = available > 0 ? int(std::lround(double(pane0Width) * 100.0 / available)) : 50;
    return {left, 100 - left};
}

int ClampPaneWidth(int wanted, int available)
{
    if (wanted < 100)
        return 100;
    if (available - wanted < 100)
        return available - 100;
    return wanted;
}

void TfMain::ApplyPaneWidths()
{
    if (FViewCount != 2)
        return;
    FPane1Width = PaneWidthFromPercent(AvailablePaneWidth(), GlobalSetting->ViewWidth[1]);
    LayoutClient();
}

void TfMain::StorePaneWidths()
{
    if (FViewCount != 2)
        return;
    const std::array<int, 2> p = PanePercents(FViews[0]->width(), AvailablePaneWidth());
    GlobalSetting->ViewWidth[0] = p[0];
    GlobalSetting->ViewWidth[1] = p[1];
}

// The panes, the bar and the splitter placed by hand: pane 1 keeps its width at the right, the
// bar (or the splitter) stands to its left and pane 0 takes the rest.
void TfMain::LayoutClient()
{
    if (!pClient)
        return;
    const int h = pClient->height();
    int x = pClient->width();
    if (FViewCount == 2 && FViews[1]) {
        const int w1 = qMax(0, FPane1Width);
        x -= w1;
        FViews[1]->setGeometry(x, 0, w1, h);
    }
    if (!VertSplitter->isHidden()) {
        x -= VertSplitter->width();
        VertSplitter->setGeometry(x, 0, VertSplitter->width(), h);
    }
    if (!pVertBar->isHidden()) {
        x -= pVertBar->width();
        pVertBar->setGeometry(x, 0, pVertBar->width(), h);
        iVertThumb->move((pVertBar->width() - iVertThumb->width()) / 2, h - iVertThumb->height() - 4);
    }
    if (FViews[0])
        FViews[0]->setGeometry(0, 0, qMax(0, x), h);
}

void TfMain::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FKnownSize = size();
    if (!GlobalSetting)
        return;
    if (isMinimized()) {
        const QRect g = normalGeometry();
        GlobalSetting->Left = g.left();
        GlobalSetting->Top = g.top();
        GlobalSetting->Width = g.width();
        GlobalSetting->Height = g.height();
    }
    // The client panel is resized by the layout after this event.
    QTimer::singleShot(0, this, [this] {
        if (!FShuttingDown)
            ApplyPaneWidths();
    });
}

void TfMain::SetVertBarVisible(bool visible)
{
    pVertBar->setVisible(visible);
    VertSplitter->setVisible(!visible && FViewCount == 2);
    ApplyPaneWidths();
    LayoutClient();
}

void TfMain::UpdateSyncButtons(int index, TKRListMode mode)
{
    ScheduleCommandStates(); // the pane's kind decides commands too
    if (FViewCount != 2)
        return;
    if (index != 0 && index != 1) {
        bSyncPathToRight->setEnabled(false);
        bSyncPathToLeft->setEnabled(false);
        return;
    }
    const TKRListMode m0 = index == 0 ? mode : FViews[0]->FAdapter->GetMode();
    const TKRListMode m1 = index == 1 ? mode : FViews[1]->FAdapter->GetMode();
    bSyncPathToRight->setEnabled(m0 == lmFileSystem);
    bSyncPathToLeft->setEnabled(m1 == lmFileSystem);
}

void TfMain::SyncPath(bool toRight)
{
    if (FViewCount != 2)
        return;
    TKorvandelView* from = FViews[toRight ? 0 : 1];
    TKorvandelView* to = FViews[toRight ? 1 : 0];
    to->GoToFolder(from->FAdapter->GetCurrentPath());
}

void TfMain::EqualizeWidths(int tag)
{
    if (FViewCount != 2)
        return;
    GlobalSetting->ViewWidth = {50, 50};
    if (tag == 0 || tag == 1) {
        int client = 2 * FViews[size_t(tag)]->width();
        if (!VertSplitter->isHidden())
            client += VertSplitter->width();
        if (!pVertBar->isHidden())
            client += pVertBar->width();
        resize(width() - pClient->width() + client, height());
    }
    ApplyPaneWidths();
}

// ---- host operations for the panes ----------------------------------------------------------

void TfMain::ViewActivated(TKorvandelView* view)
{
    FActiveView = view;
    PathAndStatusChanged(view);
    UpdateCommandStates();
}

void TfMain::UpdateHistoryButtons(TKorvandelView* view, const QString& backHint, bool canBack,
                                  const QString& forwardHint, bool canForward)
{
    if (view != FActiveView)
        return;
    Q_UNUSED(canBack);
    Q_UNUSED(canForward);
    if (FToolbarBackButton)
        FToolbarBackButton->setToolTip(backHint);
    if (FToolbarForwardButton)
        FToolbarForwardButton->setToolTip(forwardHint);
    UpdateCommandStates();
}

void TfMain::ShowNotice(TKorvandelView* view, const QString& text)
{
    ShowMessageForm(view ? static_cast<QWidget*>(view) : this, text, 2000);
}

void TfMain::ShowFolderError(TKorvandelView*, const QString& path, DWORD code)
{
    ShowSystemError(code, path, false);
}

void TfMain::PathAndStatusChanged(TKorvandelView* view)
{
    if (view && view == FActiveView)
        setWindowTitle(view->DisplayPath() + QStringLiteral(" - Korvandel"));
    if (tbMainMenu)
        tbMainMenu->update();
}

void TfMain::RepaintMenuBar()
{
    if (tbMainMenu)
        tbMainMenu->update();
}

void TfMain::ShowMainPopup(TKorvandelView* view, const QPoint& globalPos)
{
    if (view)
        FActiveView = view;
    const TKRFileItem* f = view && view->FListView ? view->FListView->ItemFocused() : nullptr;
    // Only a local pane with tabs on opens a focused folder in a new tab.
    if (QAction* a = MenuItem(QStringLiteral("mipOpenInNewTab")))
        a->setVisible(view && view->FTabSet && view->LocationKind() == lkLocal && f && f->Kind == fkFolder);
    // What opens, views or edits one file is offered only on a file.
    for (const char* item : {"mipOpenWith", "mipView", "mipEdit"})
        if (QAction* a = MenuItem(QLatin1String(item)))
            a->setVisible(f && f->Kind == fkFile);
    if (QAction* a = MenuItem(QStringLiteral("mipRestore")))
        a->setVisible(ChosenAreTrashed(view));
    FMainPopupPos = globalPos;
    if (pmMain)
        pmMain->popup(globalPos);
}

void TfMain::miExitClick()
{
    close();
}

void TfMain::miDualViewClick()
{
    SetDualPane(!IsDualPane());
}

void TfMain::miVertToolbarClick()
{
    SetVertBarVisible(pVertBar->isHidden());
}

void TfMain::miToolbarClick()
{
    pToolbar->setVisible(pToolbar->isHidden());
}

void TfMain::miFunctionBarClick()
{
    bbFunctions->setVisible(bbFunctions->isHidden());
}

void TfMain::GoToSpecialFolder(int kind)
{
    if (FActiveView)
        FActiveView->GoToFolder(GetUserFolder(kind));
}

void TfMain::ExchangePaths()
{
    if (FViewCount != 2 || FViews[0]->LocationKind() != lkLocal || FViews[1]->LocationKind() != lkLocal)
        return;
    const QString p0 = FViews[0]->FAdapter->GetCurrentPath();
    const QString p1 = FViews[1]->FAdapter->GetCurrentPath();
    FViews[0]->FAdapter->ChangePath(p1, true);
    FViews[1]->FAdapter->ChangePath(p0, true);
}
