// The FTP dialogs: the site manager (edits a copy of the site list), quick connect (one
// connection's settings) and the permission dialog of remote items. Modal; main thread.
#pragma once

#include "network/FTPConnection.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// ClearSites on target, then a copy of every site of source.
void CopySites(TKRFTPManager* target, const TKRFTPManager* source);
// "drwxr-xr-x" -> 755 (three decimal digits, one per class; 's', 't' and anything else add nothing).
int PermissionTextToMode(const QString& text);

class TfFTPSiteManager : public QDialog {
    Q_OBJECT
public:
    explicit TfFTPSiteManager(QWidget* parent = nullptr);
    ~TfFTPSiteManager() override;
    // Edits a copy of the sites; true after OK, when the copy has replaced them.
    bool Execute(TKRFTPManager* sites);
    bool StoreSite(int index);
    // The list's selection was changed: stores the shown site, then shows the selected one.
    void ShowSelected();
    void AddSite(const QString& name);
    void DeleteSelected(bool confirmed);
    void Accept();

    QListWidget* lbSites;
    QLineEdit *eName, *eHost, *eUser, *ePassword, *eRemoteDir, *ePort;
    QComboBox* cbServerType;
    QCheckBox* chkPassive;
    QPushButton *btnAdd, *btnDelete, *btnOk, *btnCancel;
    // Stands in for the message boxes in tests: (text) -> the answer (IDYES, IDOK).
    std::function<int(const QString& text, unsigned flags)> OnMessage;

    std::unique_ptr<TKRFTPManager> FSites; // the working copy
    TKRFTPManager* FCaller = nullptr;
    int FShown = -1;

private:
    int Message(const QString& text, unsigned flags);
    bool m_switching = false;
};

// An address as typed: "ftp://user:password@host:port/path" (each part but the host may be
// left out; user and password may be percent-encoded), or a bare host name.
struct TKRFtpAddress {
    QString Host, User, Password, Path;
    int Port = -1; // -1: none given
    bool HasUser = false, HasPassword = false;
};
TKRFtpAddress ParseFtpAddress(const QString& text);

class TfFTPQuickConnect : public QDialog {
    Q_OBJECT
public:
    explicit TfFTPQuickConnect(QWidget* parent = nullptr);
    QComboBox* cbHost;
    QLineEdit *eUser, *ePassword, *ePort;
    QCheckBox *chkPassive, *chkAddToSites;
    QPushButton *btnConnect, *btnCancel;
    // The address box gets the address without its user, password and port, which fill their
    // own fields (the password is not left readable in the box).
    void SetAddress(const QString& address);
    // The settings as a site record (port 21 when the text is no number; port 22 means SFTP).
    // An address's path is the site's remote folder.
    TKRFTPSiteInfo Site() const;

protected:
    void showEvent(QShowEvent* e) override;
};

class TfFTPAttributes : public QDialog {
    Q_OBJECT
public:
    explicit TfFTPAttributes(QWidget* parent = nullptr);
    // 1 this item, 12 this and every following one, 2 stop, 5 (Skip) leave this one.
    int Execute(const QString& label, const QString& permissionText, bool isFolder);
    int GetAttrValue() const;
    void SetAttrValue(unsigned number);

    QLabel* lFileName;
    QCheckBox *chkORead, *chkOWrite, *chkOExecute, *chkGRead, *chkGWrite, *chkGExecute, *chkURead, *chkUWrite, *chkUExecute;
    QLineEdit* eAttr;
    QPushButton *btnAll, *btnSkip, *btnOk, *btnCancel;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ChecksChanged();
    void EditChanged();
    bool m_updating = false;
};
