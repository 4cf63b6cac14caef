/*
 * Connects a pane to a remote site, moves files between it and a local folder, and renames,
 * deletes or changes entries on the server. TfMain turns command ids into calls on TKRFTPCommands,
 * which uses the pane's own TKRFTPEnumerator for listings and single changes and the shared
 * FEngine for one transfer run at a time. Enumerator requests return at once and finish in
 * callbacks. A transfer fills the engine's request queue first, then StartTransfer passes the site
 * and starts it, and Progress and QueueDone bring the outcome to the panel. CreateFTPCommands sets
 * the hooks through which the commands reach the panes.
 */
#include "main/formMainFTP.h"

#include "main/formMain.h"
#include "main/formMainFileOps.h"
#include "main/formMainRename.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "shell/KRLabel.h"
#include "network/KRFTPEnumerator.h"
#include "network/SSHChannel.h"
#include "network/formFTPDialogs.h"
#include "network/formHostKey.h"
#include "operations/Rename.h"
#include "operations/formFileExists.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/InternalCommand.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Both parts are encoded before CombineUrlPath joins them and the result is decoded again, so
// callers pass and receive names in the same decoded form that the panes and the transfer queue
// hold.
QString RemotePath(const QString& folder, const QString& name)
{
    return platform::DecodeName(CombineUrlPath(platform::EncodeName(folder), platform::EncodeName(name)));
}

// Units step by 1024 with one decimal in the user's locale: 1536 bytes are 1536 / 1024 = 1.5 kB.
QString ByteSize(std::uint64_t bytes)
{
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

// The order matters: the secret store, the question about it and the key are given to FSites
// before LoadFromFile, so they are in place while the list is read. The engine's callbacks come
// last and capture this.
TKRFTPCommands::TKRFTPCommands(QWidget* window, QWidget* panel, const QString& userDataDir)
    : FWindow(window), FPanel(panel), FUserDataDir(userDataDir)
{
    FSites.SecretStore = std::make_shared<TKRKeychainStore>();
    FSites.OnAskKeepPasswordInFile = [this] {
        // MB_DEFBUTTON2 preselects No, and any answer but IDYES counts as no, so passwords go into
        // the file only on a deliberate yes.
        return ShowMsgBox(QString(), QString(),
                          LangText("FTP_KEEPPASSWORD", "No password store of the desktop answers.\nKeep the passwords in "
                                                       "ftpsite.ini in the old scrambled form, which anyone who can read the "
                                                       "file can undo?"),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    };
    if (GlobalSetting && !GlobalSetting->FTPPasswordKey.isEmpty())
        FSites.PasswordKey = GlobalSetting->FTPPasswordKey;
    if (!FUserDataDir.isEmpty())
        FSites.LoadFromFile(FUserDataDir + QStringLiteral("/ftpsite.ini"));

    // Every pane's remote source checks SSH host keys against the user's and the program's
    // known-hosts files and asks about unknown ones.
    const QString own = OwnKnownHostsFile(FUserDataDir);
    // The registered function captures the path by value and not this, so it does not depend on
    // how long this object lives.
    RegisterFTPEnumerator([own](TKRFTPEnumerator* e) {
        e->FSFTPOptions.UserKnownHostsFile = DefaultUserKnownHostsFile();
        e->FSFTPOptions.OwnKnownHostsFile = own;
        // Static because each enumerator keeps only a pointer to it: the question has to outlive
        // the call that sets it, and all sources share the one object.
        static TKRHostKeyDialogQuestion question;
        e->FSFTPOptions.HostKeyQuestion = &question;
        if (GlobalSetting) {
            // The setting is in seconds and the field in milliseconds, with a floor of one second:
            // 30 becomes 30000, while 0 or a negative value becomes 1000.
            e->FReplyDeadlineMs = std::max(1, GlobalSetting->RemoteReplyDeadline) * 1000;
            e->FMaxDepth = std::max(1, GlobalSetting->RemoteMaxDepth);
        }
    });

    // The mode is written whatever button closed the dialog, so a caller has to look at the
    // returned code before it uses the value.
    AskPermissions = [this](const QString& name, const QString& attrText, bool isFolder, int& mode) {
        TfFTPAttributes dlg(FWindow);
        const int r = dlg.Execute(platform::VisibleName(name), attrText, isFolder);
        mode = dlg.GetAttrValue();
        return r;
    };
    // The engine puts its questions during a run to this object; AskFileExists, AskNewName and
    // AskTakeChanged give the answers.
    FEngine.Questions = this;
    FEngine.OnProgress = [this](TKRFTPEngine*, int index, const QString&, const QString&, int kind, std::int64_t value) {
        Progress(index, kind, value);
    };
    FEngine.OnQueueDone = [this](TKRFTPEngine*) { QueueDone(); };
}

TKRFTPCommands::~TKRFTPCommands()
{
    // The engine's callbacks hold this, so the run is stopped while the object they call still
    // exists.
    Stop();
}

// The transfer panel's widgets are made when a transfer first shows it: a window that never
// transfers never pays for them at start.
void TKRFTPCommands::MakeTransferPanel()
{
    // The list doubles as the mark that the panel is built, which lets every user of the widgets
    // call this first at no cost.
    if (lvFTPProgress)
        return;
    btnFTPPause = new QPushButton(LangText("PAUSE", "Pause"), FPanel);
    btnFTPAbort = new QPushButton(LangText("ABORT", "Abort"), FPanel);
    btnFTPPause->setObjectName(QStringLiteral("btnFTPPause"));
    btnFTPAbort->setObjectName(QStringLiteral("btnFTPAbort"));
    btnFTPShowDetail = new QPushButton(QStringLiteral(">>"), FPanel);
    btnFTPShowDetail->setObjectName(QStringLiteral("btnFTPShowDetail"));
    btnFTPCloseProgress = new QPushButton(QStringLiteral("X"), FPanel);
    pbFTPTransfer = new QProgressBar(FPanel);
    pbFTPTransfer->setRange(0, 100);
    lFTPTransferred = new QLabel(FPanel);
    lFTPTransferred->setObjectName(QStringLiteral("lFTPTransferred"));
    lvFTPProgress = new QTreeWidget(FPanel);
    lvFTPProgress->setObjectName(QStringLiteral("lvFTPProgress"));
    lvFTPProgress->setRootIsDecorated(false);
    lvFTPProgress->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFTPProgress->setHeaderLabels({QString(), LangText("FTP_LOCAL", "Local"), LangText("FTP_PROGRESS", "Progress"), QString(),
                                    LangText("FTP_REMOTE", "Remote")});
    lvFTPProgress->setColumnWidth(0, 40);
    lvFTPProgress->setColumnWidth(1, 200);
    lvFTPProgress->setColumnWidth(2, 120);
    lvFTPProgress->setColumnWidth(3, 50);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 2, 2, 0);
    bar->addWidget(btnFTPPause);
    bar->addWidget(btnFTPAbort);
    bar->addWidget(pbFTPTransfer, 1);
    bar->addWidget(lFTPTransferred, 2);
    bar->addWidget(btnFTPShowDetail);
    bar->addWidget(btnFTPCloseProgress);
    auto* all = new QVBoxLayout(FPanel);
    all->setContentsMargins(0, 0, 0, 0);
    all->setSpacing(1);
    all->addLayout(bar);
    all->addWidget(lvFTPProgress, 1);
    // The button's text names what the next click will do. The paused state is tested before Busy,
    // since a paused run may still count as busy and would otherwise be paused a second time
    // instead of resumed.
    QObject::connect(btnFTPPause, &QPushButton::clicked, this, [this] {
        if (FEngine.IsPaused()) {
            FEngine.Resume();
            btnFTPPause->setText(LangText("PAUSE", "Pause"));
        } else if (FEngine.Busy()) {
            FEngine.Pause();
            btnFTPPause->setText(LangText("RESUME", "Resume"));
        }
    });
    QObject::connect(btnFTPAbort, &QPushButton::clicked, this, [this] {
        if (!FEngine.Busy())
            return;
        FEngine.Abort();
        // A stopping run is not paused again.
        btnFTPPause->setEnabled(false);
        btnFTPPause->setText(LangText("PAUSE", "Pause"));
    });
    // isHidden asks for the list's own flag, not whether it is on screen, so the toggle gives the
    // right answer even when the panel around it is hidden.
    QObject::connect(btnFTPShowDetail, &QPushButton::clicked, this, [this] { ShowDetail(lvFTPProgress->isHidden()); });
    QObject::connect(btnFTPCloseProgress, &QPushButton::clicked, this, [this] {
        // During a run the panel cannot be closed, which keeps the Pause and Abort buttons within
        // reach.
        if (!FEngine.Busy())
            FPanel->hide();
    });
}

void TKRFTPCommands::ShowDetail(bool show)
{
    MakeTransferPanel();
    // Folded, the panel keeps its top bar only (22 pixels, or what the buttons need).
    lvFTPProgress->setVisible(show);
    FPanel->setFixedHeight(show ? 100 : std::max(22, btnFTPPause->sizeHint().height() + 4));
}

void TKRFTPCommands::Stop()
{
    FEngine.Stop();
}

// Gives the pane's remote source whatever the pane is showing now, so a result that is not null
// does not mean the pane is on a site; OnSite answers that. A null view or a pane without an
// adapter gives null.
TKRFTPEnumerator* TKRFTPCommands::EnumeratorOf(TKorvandelView* view)
{
    return view && view->FAdapter ? dynamic_cast<TKRFTPEnumerator*>(view->FAdapter->EnumeratorOf(lmFTP)) : nullptr;
}

// The test behind nearly every remote command: the pane shows a remote location and its source is
// connected. It accepts null, and after a true result EnumeratorOf may be used without a further
// null check.
bool TKRFTPCommands::OnSite(TKorvandelView* view)
{
    return view && view->LocationKind() == lkFTP && EnumeratorOf(view) && EnumeratorOf(view)->IsConnected();
}

void TKRFTPCommands::Report(const QString& text)
{
    // The server's words and the names in them are shown as they are, never read as markup.
    ShowMsgBox(QString(), QString(), MarkupEscape(text), MB_OK | MB_ICONWARNING);
}

QListWidget* TKRFTPCommands::LogOf(TKorvandelView* view)
{
    return view ? view->FFtpLog : nullptr;
}

// True means that an attempt is under way, not that the site has answered; the outcome arrives in
// the ConnectAsync callback. When the password is still unread, the call only starts reading it
// and is made again from the answer. The failed function runs after an error has been reported,
// not after a cancelled attempt.
bool TKRFTPCommands::ConnectFTP(TKorvandelView* view, const TKRFTPSiteInfo& site, std::function<void()> failed)
{
    if (!view)
        return false;
    // A pane has at most one password read open. A new connection replaces the old wish, so the
    // earlier read is cancelled before its answer could connect the pane to the former site.
    if (const auto pending = FPasswordReads.find(view); pending != FPasswordReads.end()) {
        pending->second->Cancel();
        FPasswordReads.erase(pending);
        view->ShowRemoteWait(false);
    }
    if (site.PassUnread && FSites.SecretStore) {
        // The store may wait on the user (a locked keyring asks for its password): the pane
        // stays as it is, shows it waits and can be cancelled, and connects on the answer.
        QPointer<TKorvandelView> pane(view);
        auto read = ReadPasswordAsync(FSites.SecretStore, site.StoredKey, this,
                                      [this, pane, site, failed](TKRSecretResult result, const QString& password) {
            if (!pane)
                return;
            // The entry goes before ConnectFTP is called below; otherwise that call would take
            // this finished read for a pending one and cancel it.
            FPasswordReads.erase(pane.data());
            pane->ShowRemoteWait(false);
            FSites.TakeStoredPassword(site.StoredKey, result, password);
            // Without an answer the site is tried as it stands, without the password.
            TKRFTPSiteInfo known = site;
            // Clearing the flag is what ends the loop: with it still set, the next ConnectFTP
            // would ask the store again.
            known.PassUnread = false;
            known.Pass = result == srOk ? password : QString();
            ConnectFTP(pane, known, failed);
        });
        FPasswordReads[view] = read;
        // Cancelling has to undo all three parts of the wait: the read itself, its entry in
        // FPasswordReads and the pane's waiting display. The pane is checked first because it may
        // have been closed meanwhile.
        view->ShowRemoteWait(true, [this, pane, read] {
            read->Cancel();
            if (pane) {
                FPasswordReads.erase(pane.data());
                pane->ShowRemoteWait(false);
            }
        });
        return true;
    }
    // A pane on a site leaves it first; the new site's pane comes from a local one.
    if (view->LocationKind() == lkFTP) {
        if (!DisconnectFTP(view->FAdapter.get()))
            return false;
        // Each side has its own last local folder, so the index is brought to 0 or 1 before it
        // picks an entry of LastPath.
        view->GoToFolder(GlobalSetting ? GlobalSetting->LastPath[view->FIndex == 1 ? 1 : 0] : QString());
    }
    auto* e = dynamic_cast<TKRFTPEnumerator*>(view->FAdapter->EnumeratorOf(lmFTP));
    if (!e)
        return false;
    e->FHost = site.Host.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive) ? site.Host.mid(6, 256) : site.Host;
    e->FPort = site.Port;
    e->FUser = site.User;
    e->FPassword = site.Pass;
    e->FPassive = site.Passive;
    // A site saved without a type counts as plain FTP, so the later IsSFTPSite tests have a value
    // to judge.
    e->FServerType = site.ServerType.isEmpty() ? QStringLiteral("FTP") : site.ServerType;
    // The log is the pane's bar; the pane is the context, so a hidden bar drops the lines.
    e->FLogContext = view;
    e->OnLog = [](TKRFTPEnumerator*, void* context, const QString& path, const QString&, const QString& data, int direction) {
        // The client has masked the password already; a sent line shows the folder it was sent in.
        static_cast<TKorvandelView*>(context)->AddFtpLogLine(
            direction == 0 ? path + QStringLiteral(" > ") + platform::VisibleName(data) : platform::VisibleName(data));
    };
    e->OnWaiting = [view](TKRFTPEnumerator* sender, bool waiting) {
        view->ShowRemoteWait(waiting, [sender] { sender->CancelWait(); });
    };
    e->OnFailure = [this](TKRFTPEnumerator*, const ERemoteError& failure) { Report(failure.Message); };
    if (!IsSFTPSite(e->FServerType))
        view->ShowFtpLog(true);
    const QString folder = site.RemoteDir.isEmpty() ? QStringLiteral(".") : site.RemoteDir;
    // The pane stays as it is (and answers) until the site and its first folder are there.
    e->ConnectAsync(folder, [this, view, e, folder, failed](const ERemoteError* failure) {
        // Success needs all three: no error, a pane that accepts the remote mode, and a current
        // source that is the one just connected. If one of them fails, the new connection is
        // dropped again below.
        if (!failure && view->FAdapter->SetMode(lmFTP) && view->FAdapter->Enumerator() == e) {
            view->FAdapter->ChangePath(folder, true);
            // The local disk's name and free space say nothing about a site.
            ShowDiskLabels(view, false);
            if (StatesChanged)
                StatesChanged();
            return;
        }
        e->DisconnectAsync();
        if (view->LocationKind() != lkFTP)
            view->ShowFtpLog(false);
        // The reason is said, not only logged; a cancelled connection needs none.
        if (failure && !TKRFTPEnumerator::WasCancelled(*failure)) {
            Report(LangText("FTP_CONNECTFAILED", "Cannot connect to the site:") + QLatin1Char('\n') + failure->Message);
            if (failed)
                failed();
        }
    });
    return true;
}

void TKRFTPCommands::ShowDiskLabels(TKorvandelView* view, bool show)
{
    if (!view->FFolderInfoBar)
        return;
    view->FDiskNameLabel->setVisible(show);
    view->FDiskFreeLabel->setVisible(show);
}

// Closes the connection of the pane that owns the adapter and gives it back its local look, but
// does not move it to another folder; that is left to the caller. An adapter that is null or not
// in remote mode needs nothing and also gives true.
bool TKRFTPCommands::DisconnectFTP(TKRFileListAdapter* adapter)
{
    if (!adapter || adapter->GetMode() != lmFTP)
        return true;
    auto* e = dynamic_cast<TKRFTPEnumerator*>(adapter->EnumeratorOf(lmFTP));
    if (e)
        e->DisconnectAsync();
    // This comes after the pane's own disconnect was requested, because it asks each pane whether
    // it is still connected to decide if the engine may let go of the site.
    ReleaseUnusedSite();
    for (int i = 0; i < 2; ++i)
        if (TKorvandelView* v = GetView ? GetView(i) : nullptr; v && v->FAdapter.get() == adapter) {
            v->ShowFtpLog(false);
            ShowDiskLabels(v, true);
        }
    if (StatesChanged)
        StatesChanged();
    return true;
}

// The engine keeps a connection of its own between runs. It is released only when no run is active
// and no pane is still on the same site; a busy engine is left alone, as QueueDone calls this
// again at the end of the run.
void TKRFTPCommands::ReleaseUnusedSite()
{
    if (FEngine.Busy())
        return;
    const TKRFTPSiteInfo& kept = FEngine.Site();
    for (int i = 0; i < 2; ++i)
        if (TKorvandelView* v = GetView ? GetView(i) : nullptr; OnSite(v)) {
            const TKRFTPSiteInfo s = EnumeratorOf(v)->Site();
            // Same host, port and user are not enough: an SFTP and a non-SFTP connection to one
            // server count as different sites. The folder and the password play no part.
            if (s.Host == kept.Host && s.Port == kept.Port && s.User == kept.User && IsSFTPSite(s.ServerType) == IsSFTPSite(kept.ServerType))
                return;
        }
    FEngine.Release();
}

// Unlike DisconnectFTP this also takes the pane away from the remote listing, to the last local
// folder of its side.
void TKRFTPCommands::Disconnect(TKorvandelView* view)
{
    if (!view || view->LocationKind() != lkFTP)
        return;
    DisconnectFTP(view->FAdapter.get());
    view->GoToFolder(GlobalSetting ? GlobalSetting->LastPath[view->FIndex == 1 ? 1 : 0] : QString());
}

void TKRFTPCommands::QuickConnectFTP(TKorvandelView* view, const QString& host)
{
    TfFTPQuickConnect dlg(FWindow);
    dlg.SetAddress(host);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const TKRFTPSiteInfo site = dlg.Site();
    // The site is stored before the connection is tried, so it stays in the list even if the
    // server cannot be reached.
    if (dlg.chkAddToSites->isChecked()) {
        FSites.AddSite(new TKRFTPSiteInfo(site));
        SaveSites();
        if (SitesChanged)
            SitesChanged();
    }
    ConnectFTP(view ? view : ActiveView(), site);
}

void TKRFTPCommands::ManageSites()
{
    TfFTPSiteManager dlg(FWindow);
    // The dialog works on FSites directly; the list is written and the menu told only when it
    // reports that there is something to keep.
    if (dlg.Execute(&FSites)) {
        SaveSites();
        if (SitesChanged)
            SitesChanged();
    }
}

void TKRFTPCommands::SaveSites()
{
    // SaveToFile gives 0 on success. Without a user data folder there is nowhere to write, and the
    // list lives only as long as the program, without a message.
    if (!FUserDataDir.isEmpty() && FSites.SaveToFile(FUserDataDir + QStringLiteral("/ftpsite.ini")) != 0)
        Report(LangText("FTP_SITESNOTSAVED", "The site list could not be saved."));
}

void TKRFTPCommands::FillSiteMenu(QMenu* menu)
{
    QList<QAction*> actions = menu->actions();
    // The menu's last two entries are fixed. All before them come from an earlier filling and are
    // deleted from the front, so repeated calls do not pile up sites.
    while (actions.size() > 2)
        delete actions.takeFirst();
    // The first of the remaining entries is the anchor. Each site is inserted before it, which
    // keeps the sites in list order above the fixed entries.
    QAction* before = menu->actions().value(0);
    for (int i = 0; i < FSites.Count(); ++i) {
        const QString name = FSites.GetSite(i)->Name;
        QString caption;
        // The captions count first and then go through the letters: index 0 gives 1, index 10
        // gives A and index 34 gives Y. From index 35 on the plain number returns, without an
        // access key.
        if (i < 10)
            caption = QStringLiteral("&%1. %2").arg(i + 1).arg(name);
        else if (i < 35)
            caption = QStringLiteral("&%1. %2").arg(QChar(u'A' + (i - 10))).arg(name);
        else
            caption = QStringLiteral("%1. %2").arg(i + 1).arg(name);
        auto* a = new QAction(caption, menu);
        // The action remembers an index, not the site, so that it reads the current entry when
        // clicked. The list may have become shorter since the menu was filled, hence the check.
        QObject::connect(a, &QAction::triggered, this, [this, i] {
            if (i < FSites.Count())
                ConnectFTP(ActiveView(), *FSites.GetSite(i));
        });
        menu->insertAction(before, a);
    }
}

// Gives the names to act on, without "..". When folders is passed, it receives one flag per name
// in the same order, so callers may index both with the same number; it should come in empty, as
// flags are only appended.
QStringList TKRFTPCommands::Chosen(TKorvandelView* view, std::vector<bool>* folders)
{
    TKRWorkingFileList list;
    view->FillWorkingFileList(&list, false, true, true);
    QStringList names;
    for (const TKRWorkingFile& f : list.Files) {
        if (f.Name == QLatin1String(".."))
            continue;
        names.append(f.Name);
        // An entry without an item behind it counts as a file.
        if (folders)
            folders->push_back(f.Item && (f.Item->Attributes & FILE_ATTRIBUTE_DIRECTORY));
    }
    return names;
}

// Expects a filled request queue and a pane for which OnSite holds, because the enumerator is used
// without a null check. The site and the limits are set before Start, so the run begins with the
// current settings.
void TKRFTPCommands::StartTransfer(TKorvandelView* site)
{
    TKRFTPEnumerator* e = EnumeratorOf(site);
    FEngine.SetSite(e->Site(), e->FSFTPOptions);
    if (GlobalSetting) {
        FEngine.MaxDepth = std::max(1, GlobalSetting->RemoteMaxDepth);
        FEngine.MaxItems = std::max(1, GlobalSetting->RemoteMaxItems);
        FEngine.ReplyDeadlineMs = std::max(1, GlobalSetting->RemoteReplyDeadline) * 1000;
    }
    FEngine.Start();
    MakeTransferPanel();
    pbFTPTransfer->setValue(0);
    lFTPTransferred->clear();
    // The last run may have left the button disabled, since both Abort and QueueDone switch it
    // off.
    btnFTPPause->setText(LangText("PAUSE", "Pause"));
    btnFTPPause->setEnabled(true);
    FPanel->show();
}

// Queues the chosen entries of a site pane for a local folder. An empty localFolder means that the
// user is asked, and no answer ends the command before the queue is touched.
void TKRFTPCommands::FTPDownload(TKorvandelView* view, const QString& localFolder)
{
    if (!OnSite(view))
        return;
    // The request queue is cleared further down, so a running transfer has to be ruled out first.
    if (FEngine.Busy()) {
        ShowMsgBox(QString(), QString(), LangText("FTPENGINE_BUSY", "Other files are still being transferred."), MB_ICONINFORMATION);
        return;
    }
    std::vector<bool> folders;
    const QStringList names = Chosen(view, &folders);
    if (names.isEmpty())
        return;
    QString dest = localFolder;
    if (dest.isEmpty() && AskDestination)
        dest = AskDestination(LangText("FTPGET", "FTP Download") + LangText("SELECTDEST", " - Select a destination"));
    if (dest.isEmpty())
        return;
    TKRFTPQueue* q = FEngine.FRequestQueue();
    q->BeginUpdate();
    q->Clear();
    const QString folder = view->FAdapter->GetCurrentPath();
    // The third argument is the direction, 0 for a download, and the last one marks folders. For
    // "a.txt" in /pub and the destination /home/u, the local side is /home/u/a.txt and the remote
    // side /pub/a.txt.
    for (int i = 0; i < names.size(); ++i)
        q->Add(platform::JoinPath(dest, names[i]), RemotePath(folder, names[i]), 0, folders[std::size_t(i)] ? 1 : 0);
    q->EndUpdate();
    StartTransfer(view);
}

// The mirror of FTPDownload, with direction 1. The source must be a local pane and the target a
// connected site; nothing is asked here, so a confirmation is up to the caller.
void TKRFTPCommands::FTPUpload(TKorvandelView* from, TKorvandelView* to, const QString& remoteFolder)
{
    if (!from || !OnSite(to) || from->LocationKind() != lkLocal)
        return;
    if (FEngine.Busy()) {
        ShowMsgBox(QString(), QString(), LangText("FTPENGINE_BUSY", "Other files are still being transferred."), MB_ICONINFORMATION);
        return;
    }
    std::vector<bool> folders;
    const QStringList names = Chosen(from, &folders);
    if (names.isEmpty())
        return;
    TKRFTPQueue* q = FEngine.FRequestQueue();
    q->BeginUpdate();
    q->Clear();
    const QString local = from->FAdapter->GetCurrentPath();
    // A given folder wins over the one the target pane shows, which allows an upload to a folder
    // that is not open.
    const QString remote = remoteFolder.isEmpty() ? to->FAdapter->GetCurrentPath() : remoteFolder;
    for (int i = 0; i < names.size(); ++i)
        q->Add(platform::JoinPath(local, names[i]), RemotePath(remote, names[i]), 1, folders[std::size_t(i)] ? 1 : 0);
    q->EndUpdate();
    StartTransfer(to);
}

// The kind decides what happens: fpkTotalBytes starts a new list with a row per work item,
// fpkItemBytes updates the totals and one row, and fpkItemDone takes a row away. The panel is made
// here too, so an early report finds its widgets.
void TKRFTPCommands::Progress(int index, int kind, std::int64_t value)
{
    const std::uint64_t total = FEngine.TotalBytes(), done = FEngine.DoneBytes();
    // A total of 0, as with only empty files, counts as complete and avoids a division by zero.
    // Otherwise the value is rounded down: 1 of 3 bytes gives 33.
    const int percent = total ? int(done * 100 / total) : 100;
    MakeTransferPanel();
    if (kind == fpkTotalBytes) {
        pbFTPTransfer->setValue(0);
        lFTPTransferred->clear();
        lvFTPProgress->clear();
        const auto items = FEngine.WorkItems();
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto* row = new QTreeWidgetItem(lvFTPProgress, {QString::number(i), platform::VisibleName(items[i].LocalPath), QString(),
                                                            QString(), platform::VisibleName(items[i].RemotePath)});
            row->setTextAlignment(3, Qt::AlignRight);
            // A download's bar grows from the right, toward the local column, so its cell is
            // aligned to that side.
            if (items[i].Direction == 0)
                row->setTextAlignment(2, Qt::AlignRight);
        }
        return;
    }
    // Rows are found by the number in their first column, not by position, because finished rows
    // are removed: once item 0 is done, item 2 stands in row 1.
    auto rowOf = [this](int i) -> QTreeWidgetItem* {
        for (int r = 0; r < lvFTPProgress->topLevelItemCount(); ++r)
            if (lvFTPProgress->topLevelItem(r)->text(0).toInt() == i)
                return lvFTPProgress->topLevelItem(r);
        return nullptr;
    };
    // Once stopping, the run's time left means nothing; its end says how it ended.
    if (kind == fpkItemBytes && !FEngine.AbortAsked()) {
        const double seconds = FEngine.SecondsLeft();
        QString left;
        // A negative value means that no estimate exists, and the time is then left out. 75
        // seconds show as 0:01:15.
        if (seconds >= 0)
            left = QStringLiteral(", %1 left").arg(QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("h:mm:ss")));
        lFTPTransferred->setText(QStringLiteral("%1 % (%2 / %3) - %4 KB/s%5")
                                     .arg(percent)
                                     .arg(ByteSize(done), ByteSize(total))
                                     .arg(FEngine.Speed(), 0, 'f', 2)
                                     .arg(left));
        pbFTPTransfer->setValue(percent);
        if (QTreeWidgetItem* row = rowOf(index)) {
            const auto items = FEngine.WorkItems();
            const std::uint64_t size = index >= 0 && std::size_t(index) < items.size() ? items[std::size_t(index)].Size : 0;
            // One arrow stands for ten percent. With 500 of 2000 bytes uploaded, 500 * 100 / 2000
            // is 25, so the cell shows ">>" and the next one "25%". An item of size 0 borrows the
            // percentage of the whole run.
            const int rowPercent = size ? int(std::uint64_t(value) * 100 / size) : percent;
            const bool upload = index >= 0 && std::size_t(index) < items.size() && items[std::size_t(index)].Direction == 1;
            row->setText(2, QString(rowPercent / 10, upload ? u'>' : u'<'));
            row->setText(3, QStringLiteral("%1%").arg(rowPercent));
        }
    } else if (kind == fpkItemDone) {
        // Deleting a tree item also takes it out of the list, and an index without a row gives
        // null, which delete ignores.
        delete rowOf(index);
    }
}

// Ends a run: finished items are dropped, the rest are listed with their errors, and the panel
// then shows one of three endings. It hides when all went well, shows the error of the run as a
// whole if there is one, or else shows how much arrived.
void TKRFTPCommands::QueueDone()
{
    FEngine.FRequestQueue()->Clear();
    FEngine.DeleteDoneItems();
    const auto left = FEngine.WorkItems();
    MakeTransferPanel();
    // The rows are built anew, since the numbers of the remaining items are their places in the
    // shortened list.
    lvFTPProgress->clear();
    // What is left failed or was stopped: its reason is shown in its row.
    for (std::size_t i = 0; i < left.size(); ++i)
        new QTreeWidgetItem(lvFTPProgress, {QString::number(i), platform::VisibleName(left[i].LocalPath), left[i].Error, QString(),
                                            platform::VisibleName(left[i].RemotePath)});
    // Nothing runs to pause; the label keeps what arrived, without a time left.
    btnFTPPause->setEnabled(false);
    btnFTPPause->setText(LangText("PAUSE", "Pause"));
    if (left.empty() && FEngine.RunError().isEmpty()) {
        FPanel->hide();
        if (PlayCompleteSound)
            PlayCompleteSound();
    } else if (!FEngine.RunError().isEmpty()) {
        lFTPTransferred->setText(FEngine.RunError());
    } else {
        const std::uint64_t total = FEngine.TotalBytes(), done = FEngine.DoneBytes();
        QString text = QStringLiteral("%1 % (%2 / %3)").arg(total ? int(done * 100 / total) : 100).arg(ByteSize(done), ByteSize(total));
        if (FEngine.AbortAsked())
            text += QStringLiteral(" - ") + LangText("FTP_ABORTED", "Aborted");
        lFTPTransferred->setText(text);
    }
    // Both panes are read again, because the run may have changed the local folder as well as the
    // remote one. Focus and selection are kept.
    for (int i = 0; i < 2; ++i)
        if (TKorvandelView* v = GetView ? GetView(i) : nullptr)
            if (v->LocationKind() == lkFTP || v->LocationKind() == lkLocal)
                v->RefreshList(true, true);
    // A run that ended after its site's pane left it keeps nothing of the site open.
    ReleaseUnusedSite();
}

// Gives the answer to a name conflict as a number. Closing the dialog in any way but acceptance
// counts as feCancel.
int TKRFTPCommands::AskFileExists(const TKRFTPConflict& c)
{
    TfFileExists dlg(FWindow);
    dlg.ShowResume(true);
    TfeFileInfo existing, incoming;
    existing.Path = c.ExistingPath;
    existing.Size = c.ExistingSize;
    // Zero stands for an unknown time and stays zero; converted, it would become a real date in
    // 1970.
    existing.LastWrite = c.ExistingTime ? UnixToFileTime(c.ExistingTime) : 0;
    existing.DisplayTime = QDateTime::fromSecsSinceEpoch(c.ExistingTime);
    incoming.Path = c.IncomingPath;
    incoming.Size = c.IncomingSize;
    incoming.LastWrite = c.IncomingTime ? UnixToFileTime(c.IncomingTime) : 0;
    incoming.DisplayTime = QDateTime::fromSecsSinceEpoch(c.IncomingTime);
    dlg.SetFileNames(c.ExistingPath, c.IncomingPath);
    dlg.SetFileInfo(existing, incoming);
    if (dlg.exec() != 1)
        return feCancel;
    return int(dlg.Answer);
}

// The name is changed only when the user accepts, so after a false result the caller still has the
// old one.
bool TKRFTPCommands::AskNewName(const TKRFTPConflict& c, QString& name)
{
    QString text = name;
    // Everything after the last slash is shown: "/home/u/a.txt" gives "a.txt". Without a slash
    // lastIndexOf gives -1, and mid(0) takes the whole text. The name is escaped because the
    // message is read as markup.
    const QString message = LangFormat(LangText("MSG_RENAME_AND_COPY", "Type a new name.\nThis file will be copied with a new name.\nOriginal filename:%s"),
                                       MarkupEscape(c.Item.LocalPath.mid(c.Item.LocalPath.lastIndexOf(u'/') + 1)));
    if (InputTextDialog(FWindow, LangText("TITLE_RENAME_AND_COPY", "Rename and Copy"), message, text, nullptr, 1) != 1)
        return false;
    name = text;
    return true;
}

// Shows the size that arrived beside the size the item had in the queue. No is preselected, so a
// changed file is kept only on a deliberate yes.
bool TKRFTPCommands::AskTakeChanged(const TKRFTPConflict& c)
{
    const QString text = LangText("FTP_FILECHANGED", "The file changed on the server while it was downloaded:")
                         + QLatin1Char('\n') + MarkupEscape(platform::VisibleName(c.Item.RemotePath)) + QLatin1Char('\n')
                         + QStringLiteral("%1 / %2").arg(ByteSize(std::uint64_t(c.IncomingSize)), ByteSize(c.Item.Size)) + QLatin1Char('\n')
                         + LangText("FTP_TAKECHANGED", "Keep it as it arrived?");
    return ShowMsgBox(QString(), QString(), text, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void TKRFTPCommands::MakeFolder(TKorvandelView* view)
{
    TKRFTPEnumerator* e = EnumeratorOf(view);
    if (!OnSite(view))
        return;
    QString name;
    if (InputTextDialog(FWindow, LangText("TITLE_NEWFOLDER", "New Folder"), LangText("MSG_NEWFOLDER", "Type a new folder name."), name, nullptr, qitCheckFileName) != 1 ||
        name.isEmpty())
        return;
    // The new folder's name is passed on as the focus, so that the refreshed list stands on it.
    e->MakeDirAsync(name, [this, view, name](const ERemoteError* failure) { Finish(view, failure, false, true, name); });
}

// The common end of a request. A cancelled one leaves the list alone; an error is reported, and
// then the list is read again just as after success, since the server may have changed in part.
void TKRFTPCommands::Finish(TKorvandelView* view, const ERemoteError* failure, bool keepFocus, bool keepSelection, const QString& focus)
{
    if (failure && !TKRFTPEnumerator::WasCancelled(*failure))
        Report(failure->Message);
    else if (failure)
        return;
    // The answer may come after the pane has left the site; a local list is not refreshed on its
    // account.
    if (view->LocationKind() == lkFTP)
        view->RefreshList(keepFocus, keepSelection, focus);
}

void TKRFTPCommands::RenameChosen(TKorvandelView* view)
{
    if (!OnSite(view))
        return;
    const QStringList names = Chosen(view);
    if (names.isEmpty())
        return;
    const TKRFileItem* focused = view->FListView->ItemFocused();
    // The focus is carried along as a name, because the list is read again only at the end and by
    // then that entry may be called something else.
    RenameNext(view, view->FAdapter->GetCurrentPath(), names, 0, focused ? focused->GetFileName() : QString());
}

// One item after the other, as a local rename: the box for item i, its rename on the pane's
// worker, and only when that answered the box for the next one.
void TKRFTPCommands::RenameNext(QPointer<TKorvandelView> view, const QString& folder, const QStringList& names, int i, QString focus)
{
    // Each round checks again, because the pane may have closed or left the site during the last
    // box or request. EnumeratorOf accepts null and may therefore stand before the test.
    TKRFTPEnumerator* e = EnumeratorOf(view);
    if (!view || !OnSite(view))
        return;
    const int n = int(names.size());
    if (i >= n) {
        view->RefreshList(true, true, focus);
        return;
    }
    const QString old = names[i];
    QString name, ext;
    SplitNameExt(old, name, ext);
    // A name that is all extension (.profile) or ends in its dot goes whole into the name field.
    if (name.isEmpty() || ext == u".") {
        name = old;
        ext.clear();
    }
    // Cancel leaves the items not reached as they are; those before it are shown renamed.
    if (!AskRemoteName || !AskRemoteName(TKRRenameCommands::BoxMessage(old, i, n), name, ext)) {
        if (i > 0)
            view->RefreshList(true, true, focus);
        return;
    }
    const QString renamed = ext.isEmpty() ? name : name + u'.' + ext;
    // An unchanged name costs no request: "a.txt" split into "a" and "txt" and accepted as it is
    // joins to "a.txt" again, and the next item follows.
    if (renamed == old) {
        RenameNext(view, folder, names, i + 1, focus);
        return;
    }
    // The callback is mutable because it changes its own copy of focus before handing it to the
    // next round.
    e->RenameAsync(RemotePath(folder, old), renamed, [this, view, folder, names, i, n, old, renamed, focus](const ERemoteError* failure) mutable {
        if (!view)
            return;
        if (failure && TKRFTPEnumerator::WasCancelled(*failure))
            return;
        if (failure) {
            const bool more = i < n - 1;
            QString text = MarkupEscape(failure->Message);
            if (more)
                text += u'\n' + LangText("MSG_WANTTOCONTINUE2", "Do you want to keep working on the rest of the files?");
            // After the last item the box has only OK, which is not IDYES, so this branch also
            // ends the series there with a refresh. In between, Yes goes on with the next name.
            if (ShowMsgBox(QString(), QString(), text, more ? MB_YESNO | MB_ICONWARNING : MB_OK | MB_ICONWARNING) != IDYES) {
                if (view->LocationKind() == lkFTP)
                    view->RefreshList(true, true, focus);
                return;
            }
        } else if (old == focus) {
            // The focused entry is followed to its new name, or the final refresh would look for
            // one that no longer exists.
            focus = renamed;
        }
        RenameNext(view, folder, names, i + 1, focus);
    });
}

// Asks once for the whole selection, naming a single item but only counting several, and then
// sends all paths in one request.
void TKRFTPCommands::DeleteSelected(TKorvandelView* view)
{
    TKRFTPEnumerator* e = EnumeratorOf(view);
    if (!OnSite(view))
        return;
    std::vector<bool> folders;
    const QStringList names = Chosen(view, &folders);
    if (names.isEmpty())
        return;
    const QString text = names.size() == 1
        ? LangFormat(LangText("FTP_DELCONFIRM1", "Delete \"%s\" from the server?"), MarkupEscape(platform::VisibleName(names[0])))
        : LangFormat(LangText("FTP_DELCONFIRM", "Delete the %d selected items from the server?"), QString::number(names.size()));
    if (ShowMsgBox(QString(), QString(), text, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Each path carries its folder flag along, taken from the same position in both lists.
    std::vector<std::pair<QString, bool>> paths;
    for (int i = 0; i < names.size(); ++i)
        paths.emplace_back(RemotePath(view->FAdapter->GetCurrentPath(), names[i]), folders[std::size_t(i)]);
    // What was deleted before a failure is gone: the list is read again either way.
    e->DeleteAsync(paths, [this, view](const ERemoteError* failure) {
        if (failure && !TKRFTPEnumerator::WasCancelled(*failure))
            Report(failure->Message);
        if (view->LocationKind() == lkFTP)
            view->RefreshList(true, false);
    });
}

// Collects one mode per chosen item and sends them together. Items without file data and ".." are
// passed over, and if no mode was collected, no request is made.
void TKRFTPCommands::ChangeAttributes(TKorvandelView* view)
{
    TKRFTPEnumerator* e = EnumeratorOf(view);
    if (!OnSite(view))
        return;
    TKRWorkingFileList list;
    view->FillWorkingFileList(&list, false, true, true);
    // The value -1 means there is no answer for all items yet, which works because a chosen mode
    // is not negative.
    int all = -1;
    // Every question first; the server then takes the modes in one request.
    std::vector<std::pair<QString, int>> modes;
    for (const TKRWorkingFile& f : list.Files) {
        if (f.Name == QLatin1String("..") || !f.Item)
            continue;
        int mode = all;
        if (mode < 0) {
            const int r = AskPermissions(f.Name, f.Item->AttrText, f.Item->Attributes & FILE_ATTRIBUTE_DIRECTORY, mode);
            // Answer 1 sets this item only, 12 sets it and all that follow, 2 ends the questions
            // while keeping the modes collected so far, and others skip the item. With 0644 and 1
            // for the first of three items, then 0755 and 12, the third gets 0755 unasked.
            if (r == 2)
                break;
            if (r != 1 && r != 12)
                continue;
            if (r == 12)
                all = mode;
        }
        modes.emplace_back(RemotePath(view->FAdapter->GetCurrentPath(), f.Name), mode);
    }
    if (modes.empty())
        return;
    e->ChangeModesAsync(modes, [this, view](const ERemoteError* failure) {
        if (failure && !TKRFTPEnumerator::WasCancelled(*failure))
            Report(failure->Message);
        if (view->LocationKind() == lkFTP)
            view->RefreshList(true, true);
    });
}

// --- the window's side --------------------------------------------------------------------------

void TfMain::CreateFTPCommands()
{
    // The hooks look up members such as FRenameCmds and FFileOps when they are called, not now, so
    // those objects may be created later; until then the rename box answers as if cancelled and no
    // sound is played.
    FFTPCmds = std::make_unique<TKRFTPCommands>(this, pBottom, FUserDataDir);
    FFTPCmds->GetView = [this](int index) { return GetView(index); };
    FFTPCmds->ActiveView = [this] { return FActiveView; };
    FFTPCmds->AskDestination = [this](const QString& caption) { return SelectDestination(caption); };
    FFTPCmds->StatesChanged = [this] { ScheduleCommandStates(); };
    // A site's items are renamed through the same box as local ones.
    FFTPCmds->AskRemoteName = [this](const QString& message, QString& name, QString& ext) {
        return FRenameCmds && FRenameCmds->AskName(message, name, ext);
    };
    FFTPCmds->PlayCompleteSound = [this] {
        const QString wav = FProgramDir + QStringLiteral("/complete.wav");
        if (GlobalSetting && GlobalSetting->CompleteSound && FFileOps && FFileOps->PlaySound && platform::IsFile(wav))
            FFileOps->PlaySound(wav);
    };
}

// Gives the host last set on the pane's remote source without asking whether it is connected.
// Callers that need a live site check that separately.
QString TfMain::RemoteSiteName(const TKorvandelView* view) const
{
    const TKRFTPEnumerator* e = TKRFTPCommands::EnumeratorOf(const_cast<TKorvandelView*>(view));
    return e ? e->FHost : QString();
}

bool TfMain::QuickConnectFTP(TKorvandelView* view, const QString& address)
{
    if (!FFTPCmds)
        return false;
    FFTPCmds->QuickConnectFTP(view, address);
    return true;
}

QStringList TfMain::RemoteFolderNames(TKorvandelView* view, const QString& path)
{
    QStringList names;
    TKRFTPEnumerator* e = TKRFTPCommands::OnSite(view) ? TKRFTPCommands::EnumeratorOf(view) : nullptr;
    if (!e)
        return names;
    // From the folders the pane has listed: the menu never waits for the server.
    return e->KnownFolderNames(path);
}

void TfMain::miFilterCustomClick()
{
    TKorvandelView* v = FActiveView;
    if (!v)
        return;
    QString mask = v->FAdapter->GetMask();
    if (InputTextDialog(this, LangText("TITLE_FILTER", "Filter"),
                        LangText("MSG_FILTER", "Type a filter you want to use. You can put several filters separated with semi-colon(;)\n"
                                               "ex) *.exe;*.txt;a??.dll"),
                        mask) != 1)
        return;
    v->FAdapter->SetMask(mask);
    v->RefreshList(true, false);
}

void TfMain::miNetworkClick()
{
    TKorvandelView* v = FActiveView;
    if (!v)
        return;
    // Only a local folder is offered as the starting point; a remote path would mean nothing to
    // the browser.
    const QString start = v->LocationKind() == lkLocal ? v->FAdapter->GetCurrentPath() : QString();
    const QString chosen = BrowseForNetwork(this, start);
    if (!chosen.isEmpty())
        v->GoToFolder(chosen);
}

// Fills in what ConnectRemoteTab needs to reach the site again, password included. When it gives
// false, the passed structure is left as it was.
bool TfMain::RemoteTabSite(const TKorvandelView* view, TKRRemoteTabSite& site) const
{
    auto* v = const_cast<TKorvandelView*>(view);
    if (!TKRFTPCommands::OnSite(v))
        return false;
    const TKRFTPSiteInfo s = TKRFTPCommands::EnumeratorOf(v)->Site();
    site = {s.Host, s.Port, s.User, s.Pass, s.Passive, s.ServerType, s.RemoteDir};
    return true;
}

// Opens a tab's site in a pane, by a folder change if the pane is already there and by a new
// connection otherwise. On the first path the failed function is not used; the result of
// ChangePath is the only answer.
bool TfMain::ConnectRemoteTab(TKorvandelView* view, const TKRRemoteTabSite& tab, std::function<void()> failed)
{
    if (!FFTPCmds || !view)
        return false;
    const QString folder = tab.RemoteDir.isEmpty() ? QStringLiteral("/") : tab.RemoteDir;
    // Still on that very site (another tab of it): the folder changes, the connection stays.
    if (TKRFTPCommands::OnSite(view)) {
        const TKRFTPSiteInfo now = TKRFTPCommands::EnumeratorOf(view)->Site();
        // The passive setting and the type are compared too, since they shape the connection
        // itself. The password is not, so a different one alone does not cause a new login.
        if (now.Host == tab.Host && now.Port == tab.Port && now.User == tab.User && now.ServerType == tab.ServerType
            && now.Passive == tab.Passive) {
            return view->FAdapter->ChangePath(folder, true);
        }
    }
    // The tab brings its password with it, so PassUnread is false and ConnectFTP goes past the
    // secret store.
    const TKRFTPSiteInfo site{.Name = {}, .Host = tab.Host, .Port = tab.Port, .User = tab.User, .Pass = tab.Pass, .RemoteDir = folder,
                              .Passive = tab.Passive, .ServerType = tab.ServerType, .PassUnread = false, .StoredKey = {}};
    return FFTPCmds->ConnectFTP(view, site, std::move(failed));
}

// Whether a pane has entries marked or focused for a command (".." is none).
static bool chosen(TKorvandelView* view)
{
    if (!view || !view->FListView)
        return false;
    TKRWorkingFileList list;
    // The arguments are the same as in TKRFTPCommands::Chosen, so that a command is enabled for
    // the same entries it will act on.
    view->FillWorkingFileList(&list, false, true, true);
    return std::any_of(list.Files.begin(), list.Files.end(), [](const TKRWorkingFile& f) { return f.Name != QLatin1String(".."); });
}

// The return value says whether the remote side decides about the command, and on is set only
// then. On false the caller's value is untouched and its own rules apply.
bool TfMain::RemoteCommandState(int id, bool& on) const
{
    TKorvandelView* v = FActiveView;
    const bool here = TKRFTPCommands::OnSite(v);
    if (id == icFTPSiteManager) {
        on = FFTPCmds != nullptr;
        return true;
    }
    // Between a local pane and a site pane a copy is a transfer.
    auto transfer = [&](TKorvandelView* from, TKorvandelView* to) {
        return from && to && chosen(from)
            && ((TKRFTPCommands::OnSite(from) && to->LocationKind() == lkLocal) || (from->LocationKind() == lkLocal && TKRFTPCommands::OnSite(to)));
    };
    auto involved = [](TKorvandelView* a, TKorvandelView* b) { return TKRFTPCommands::OnSite(a) || TKRFTPCommands::OnSite(b); };
    // In a window with one pane there is no other one; OnSite and transfer both accept the null.
    TKorvandelView* other = FViewCount == 2 ? GetView(v == GetView(0) ? 1 : 0) : nullptr;
    switch (id) {
    case icCopyTo:
    case icMoveTo:
        // From a site pane chosen entries are enough, because the download asks for its folder and
        // does not depend on the other pane.
        if (here)
            on = chosen(v);
        else if (v && v->LocationKind() == lkLocal && TKRFTPCommands::OnSite(other))
            on = transfer(v, other);
        else
            return false;
        return true;
    case icCopyToLeft:
    case icMoveToLeft:
    case icCopyToRight:
    case icMoveToRight:
        if (!involved(GetView(0), GetView(1)))
            return false;
        // Once either pane is on a site the answer is final. Two site panes therefore give off, as
        // transfer needs one local side.
        on = id == icCopyToRight || id == icMoveToRight ? transfer(GetView(0), GetView(1)) : transfer(GetView(1), GetView(0));
        return true;
    case icDelete:
    case icRecycleBin:
    case icShred:
    case icRename:
    case icChangeAttr:
        if (!here)
            return false;
        on = chosen(v);
        return true;
    case icNewFolder:
        if (!here)
            return false;
        on = true;
        return true;
    case 1: // Open: a site's folders are entered; its files are not opened from the pane
        if (!here)
            return false;
        on = v->FListView->ItemFocused() && v->FListView->ItemFocused()->Kind != fkFile;
        return true;
    case 49: // GoToRoot
    case 50: // GoToParent: there is nothing above the site's root
        if (!here)
            return false;
        on = v->FAdapter->GetCurrentPath() != QStringLiteral("/");
        return true;
    case 56: // NewTab: a tab holds a local folder
        if (!here)
            return false;
        on = false;
        return true;
    default:
        // Everything else that needs a local folder already says no for a site pane.
        return false;
    }
}

// Keeps the menu entries in step with the panes. Disconnecting and downloading depend on the
// active pane alone, while uploading works in either direction between the two panes and does not
// look at which is active.
void TfMain::UpdateFTPMenuStates()
{
    if (!FFTPCmds)
        return;
    const bool here = TKRFTPCommands::OnSite(FActiveView);
    if (QAction* a = MenuItem(QStringLiteral("miFTPDisconnect")))
        a->setEnabled(here);
    if (QAction* a = MenuItem(QStringLiteral("miFTPGet")))
        a->setEnabled(here);
    TKorvandelView *a0 = GetView(0), *a1 = FViewCount == 2 ? GetView(1) : nullptr;
    // Upload: one pane local with entries chosen, the other on a site.
    const bool put = a0 && a1
        && ((TKRFTPCommands::OnSite(a0) && a1->LocationKind() == lkLocal && chosen(a1))
            || (a0->LocationKind() == lkLocal && TKRFTPCommands::OnSite(a1) && chosen(a0)));
    if (QAction* a = MenuItem(QStringLiteral("miFTPPut")))
        a->setEnabled(put);
}

// Without remote commands there is nothing to disconnect, which counts as success so that the
// caller may go on.
bool TfMain::DisconnectFTP(TKRFileListAdapter* adapter)
{
    return FFTPCmds ? FFTPCmds->DisconnectFTP(adapter) : true;
}

// True means that the command is dealt with here, even if the user declined or nothing was done;
// false leaves it to the local handling. A command that belongs to a site pane must not give false
// there, or the local code would get a remote path.
bool TfMain::RunRemoteCommand(int id)
{
    TKorvandelView* v = FActiveView;
    if (!FFTPCmds || !v)
        return false;
    // Managing the sites needs no connection, so it comes before the test that at least one pane
    // is on a site.
    if (id == icFTPSiteManager) {
        FFTPCmds->ManageSites();
        return true;
    }
    TKorvandelView* other = FViews[v == FViews[0] ? 1 : 0];
    const bool here = TKRFTPCommands::OnSite(v);
    const bool there = TKRFTPCommands::OnSite(other);
    if (!here && !there)
        return false;
    // Between a local pane and a site a copy is a transfer; a move is carried out as a copy.
    // It asks first, as a copy to the other pane between local folders does.
    auto transfer = [this](TKorvandelView* from, TKorvandelView* to) {
        if (!from || !to)
            return false;
        const bool download = TKRFTPCommands::OnSite(from) && to->LocationKind() == lkLocal;
        // Declining the question gives true: the command was handled by not doing it, and the
        // local copy must not start after it.
        if ((download || (from->LocationKind() == lkLocal && TKRFTPCommands::OnSite(to)))
            && !(FFileOps && FFileOps->ConfirmToOther(to == FViews[1] ? 1 : 0, false)))
            return true;
        if (download)
            FFTPCmds->FTPDownload(from, to->FAdapter->GetCurrentPath());
        else if (from->LocationKind() == lkLocal && TKRFTPCommands::OnSite(to))
            FFTPCmds->FTPUpload(from, to);
        else if (!TKRFTPCommands::OnSite(from) && !TKRFTPCommands::OnSite(to))
            return false;
        return true;
    };
    switch (id) {
    case icCopyTo:
    case icMoveTo:
        // A download asks where it goes (the other pane's local folder is proposed); from a
        // local pane the copy core asks, and the site's folder as the answer uploads.
        if (here) {
            FFTPCmds->FTPDownload(v, QString());
            return true;
        }
        return false;
    case icCopyToLeft:
    case icMoveToLeft:
        // Left and right are fixed places in FViews and do not depend on the active pane, so the
        // source of a copy to the left is pane 1.
        return transfer(FViews[1], FViews[0]);
    case icCopyToRight:
    case icMoveToRight:
        return transfer(FViews[0], FViews[1]);
    case icDelete:
    case icRecycleBin: // a site has none; the items are deleted after the question
    case icShred:
        if (!here)
            return false;
        FFTPCmds->DeleteSelected(v);
        return true;
    case icNewFolder:
        if (!here)
            return false;
        FFTPCmds->MakeFolder(v);
        return true;
    case icRename:
        if (!here)
            return false;
        FFTPCmds->RenameChosen(v);
        return true;
    case icAdvRename: // rules work on local names only
        // On a site this gives true without doing anything, which keeps the local rename rules
        // away from remote names.
        return here;
    case icChangeAttr: // the permissions on the server
        if (!here)
            return false;
        FFTPCmds->ChangeAttributes(v);
        return true;
    default:
        return false;
    }
}
