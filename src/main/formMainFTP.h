// The main window's FTP and SFTP commands: connecting a pane to a site (site menu, quick
// connect, site manager) and leaving it, the FTP log of a pane, downloads and uploads queued on
// the transfer engine with their progress in the transfer panel, and the remote cases of new
// folder, rename, delete and permissions. Main thread.
#pragma once

#include "network/FTPConnection.h"
#include "network/KRFTPEngine.h"
#include "panels/View.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;
class TKRFTPEnumerator;
class ERemoteError;

class TKRFTPCommands : public QObject, public TKRFTPQuestions {
public:
    // `panel` is the window's transfer panel (hidden until a transfer starts).
    TKRFTPCommands(QWidget* window, QWidget* panel, const QString& userDataDir);
    ~TKRFTPCommands() override;

    std::function<TKorvandelView*(int index)> GetView;
    std::function<TKorvandelView*()> ActiveView;
    std::function<QString(const QString& caption)> AskDestination;
    // The site menu changed (sites added or edited).
    std::function<void()> SitesChanged;
    // The questions of the remote rename (the rename box: message, name and extension fields;
    // false for Cancel; the window gives its own rename box) and of the permissions (1 OK, 12
    // for all, 2 stop, 5 skip, with the mode as three digits, 755; the program's box unless
    // replaced).
    std::function<bool(const QString& message, QString& name, QString& ext)> AskRemoteName;
    std::function<int(const QString& name, const QString& attrText, bool isFolder, int& mode)> AskPermissions;
    // A pane went onto a site or left it: the commands' states change.
    std::function<void()> StatesChanged;
    // A queue ended with every item done.
    std::function<void()> PlayCompleteSound;

    TKRFTPManager& Sites() { return FSites; }
    static TKRFTPEnumerator* EnumeratorOf(TKorvandelView* view);
    static bool OnSite(TKorvandelView* view);

    // Begins connecting the pane (false: it cannot begin). The pane stays as it is and answers
    // until the site's first folder is read; then it shows the site. A failure is said to the
    // user (and `failed` runs); a cancelled connection leaves the pane as it was. A site whose
    // password is still in the secret store has it read first, off the main thread, with the
    // pane's wait sign and Cancel meanwhile.
    bool ConnectFTP(TKorvandelView* view, const TKRFTPSiteInfo& site, std::function<void()> failed = {});
    bool DisconnectFTP(TKRFileListAdapter* adapter);
    void QuickConnectFTP(TKorvandelView* view, const QString& host);
    void ManageSites();
    void FillSiteMenu(QMenu* menu);
    void Disconnect(TKorvandelView* view);
    // Copies the selection of a site pane into a local folder (asked when empty), or of a
    // local pane into a folder of the other pane's site (its current one when empty).
    void FTPDownload(TKorvandelView* view, const QString& localFolder);
    void FTPUpload(TKorvandelView* from, TKorvandelView* to, const QString& remoteFolder = QString());
    // Remote cases of the pane commands; each reports its failure.
    void MakeFolder(TKorvandelView* view);
    // Each chosen item in turn through the rename box (name, extension, counter).
    void RenameChosen(TKorvandelView* view);
    void DeleteSelected(TKorvandelView* view);
    void ChangeAttributes(TKorvandelView* view);

    void SaveSites();
    // Stops a running transfer and waits for its worker (shutdown).
    void Stop();
    // The transfer panel unfolded (its list shown) or folded to its top bar.
    void ShowDetail(bool show);
    bool Busy() const { return FEngine.Busy(); }
    TKRFTPEngine& Engine() { return FEngine; }
    // The panel with its widgets (made on first use).
    QWidget* TransferPanel() { MakeTransferPanel(); return FPanel; }
    QTreeWidget* TransferList() { MakeTransferPanel(); return lvFTPProgress; }
    QTreeWidget* MadeTransferList() const { return lvFTPProgress; } // null until the panel is made
    // The pane's FTP log bar; null while it is not shown.
    static QListWidget* LogOf(TKorvandelView* view);

    int AskFileExists(const TKRFTPConflict& conflict) override;
    bool AskNewName(const TKRFTPConflict& conflict, QString& name) override;
    bool AskTakeChanged(const TKRFTPConflict& conflict) override;

private:
    void MakeTransferPanel();
    void Progress(int index, int kind, std::int64_t value);
    void QueueDone();
    void StartTransfer(TKorvandelView* site);
    void Report(const QString& text);
    // A remote command ended: its failure said (not a cancel's), the list read again.
    void Finish(TKorvandelView* view, const ERemoteError* failure, bool keepFocus, bool keepSelection, const QString& focus);
    static void ShowDiskLabels(TKorvandelView* view, bool show);
    // The transfers' kept connection goes once no pane shows its site (and no run needs it).
    void ReleaseUnusedSite();
    void RenameNext(QPointer<TKorvandelView> view, const QString& folder, const QStringList& names, int i, QString focus);
    QStringList Chosen(TKorvandelView* view, std::vector<bool>* folders = nullptr);

    QWidget* FWindow;
    QWidget* FPanel;
    QString FUserDataDir;
    TKRFTPManager FSites;
    // The password reads under way for connecting a pane, one per pane.
    std::map<TKorvandelView*, std::shared_ptr<TKRPasswordRead>> FPasswordReads;
    TKRFTPEngine FEngine;
    QPushButton *btnFTPPause = nullptr, *btnFTPAbort = nullptr, *btnFTPShowDetail = nullptr, *btnFTPCloseProgress = nullptr;
    QProgressBar* pbFTPTransfer = nullptr;
    QLabel* lFTPTransferred = nullptr;
    QTreeWidget* lvFTPProgress = nullptr;
};
