#include "network/formFTPDialogs.h"

#include "platform/Win32.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

void CopySites(TKRFTPManager* target, const TKRFTPManager* source)
{
    target->ClearSites();
    for (int i = 0; i < source->Count(); ++i)
        target->AddSite(new TKRFTPSiteInfo(*source->GetSite(i)));
}

int PermissionTextToMode(const QString& text)
{
    int result = 0;
    for (int group = 0; group < 3; ++group) {
        int digit = 0;
        const int at = 1 + group * 3;
        if (text.size() > at && text[at] == u'r')
            digit += 4;
        if (text.size() > at + 1 && text[at + 1] == u'w')
            digit += 2;
        if (text.size() > at + 2 && text[at + 2] == u'x')
            digit += 1;
        result = result * 10 + digit;
    }
    return result;
}

// --- site manager ----------------------------------------------------------------------------

TfFTPSiteManager::TfFTPSiteManager(QWidget* parent) : QDialog(parent), FSites(std::make_unique<TKRFTPManager>())
{
    setObjectName("formFTPSiteManager");
    setWindowTitle(LangText("FTPSITEMANAGER_CAPTION", "FTP Site Manager"));
    lbSites = new QListWidget(this);
    lbSites->setObjectName("lbSites");
    eName = new QLineEdit(this);
    eHost = new QLineEdit(this);
    eUser = new QLineEdit(this);
    ePassword = new QLineEdit(this);
    ePassword->setEchoMode(QLineEdit::Password);
    eRemoteDir = new QLineEdit(this);
    ePort = new QLineEdit(QStringLiteral("21"), this);
    ePort->setAlignment(Qt::AlignCenter);
    cbServerType = new QComboBox(this);
    cbServerType->addItems({QStringLiteral("FTP"), QStringLiteral("SFTP")});
    chkPassive = new QCheckBox(QStringLiteral("Passi&ve Mode"), this);
    btnAdd = new QPushButton(QStringLiteral("&Add"), this);
    btnDelete = new QPushButton(QStringLiteral("&Delete"), this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnOk->setDefault(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Site &Name:"), eName);
    form->addRow(QStringLiteral("Address(&L):"), eHost);
    form->addRow(QStringLiteral("&User:"), eUser);
    form->addRow(QStringLiteral("Pass&word:"), ePassword);
    form->addRow(QStringLiteral("&Remote Dir:"), eRemoteDir);
    form->addRow(QStringLiteral("&Port:"), ePort);
    form->addRow(QStringLiteral("&Server Type:"), cbServerType);
    form->addRow(QString(), chkPassive);
    auto* left = new QVBoxLayout;
    left->addWidget(lbSites);
    auto* addDel = new QHBoxLayout;
    addDel->addWidget(btnAdd);
    addDel->addWidget(btnDelete);
    left->addLayout(addDel);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    // Object names let the language file reach the controls.
    const std::pair<QObject*, const char*> names[] = {
        {eName, "eName"}, {eHost, "eHost"}, {eUser, "eUser"}, {ePassword, "ePassword"}, {eRemoteDir, "eRemoteDir"},
        {ePort, "ePort"}, {cbServerType, "cbServerType"}, {chkPassive, "chkPassive"}, {btnAdd, "btnAdd"},
        {btnDelete, "btnDelete"}, {btnOk, "btnOk"}, {btnCancel, "btnCancel"}};
    for (const auto& [o, n] : names)
        o->setObjectName(QLatin1String(n));
    connect(lbSites, &QListWidget::currentRowChanged, this, [this] {
        if (!m_switching)
            ShowSelected();
    });
    // A port the user typed stays; one still at the other type's default (or none) follows the type.
    connect(cbServerType, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        const QString port = ePort->text().trimmed();
        if (port.isEmpty() || port == (i == 1 ? QLatin1String("21") : QLatin1String("22")))
            ePort->setText(i == 1 ? QStringLiteral("22") : QStringLiteral("21"));
    });
    // Passive or active data connections are FTP's alone: an SFTP site has no such choice.
    connect(cbServerType, &QComboBox::currentIndexChanged, this, [this](int i) { chkPassive->setEnabled(i != 1); });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        if (FShown >= 0 && !StoreSite(FShown))
            return;
        QString name;
        if (InputTextDialog(this, windowTitle(), LangText("FTPSITE_ADD", "Type an FTP site name."), name) == 1)
            AddSite(name);
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(false); });
    connect(btnOk, &QPushButton::clicked, this, [this] { Accept(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(QStringLiteral("formFTPSiteManager"), this);
}

TfFTPSiteManager::~TfFTPSiteManager() = default;

int TfFTPSiteManager::Message(const QString& text, unsigned flags)
{
    if (OnMessage)
        return OnMessage(text, flags);
    return ShowMsgBox(windowTitle(), QString(), text, flags);
}

bool TfFTPSiteManager::Execute(TKRFTPManager* sites)
{
    FShown = -1;
    FCaller = sites;
    CopySites(FSites.get(), sites);
    FSites->SecretStore = sites->SecretStore;
    m_switching = true;
    lbSites->clear();
    for (int i = 0; i < FSites->Count(); ++i)
        lbSites->addItem(FSites->GetSite(i)->Name);
    m_switching = false;
    if (FSites->Count() > 0)
        lbSites->setCurrentRow(0);
    else
        ShowSelected();
    return exec() == QDialog::Accepted;
}

bool TfFTPSiteManager::StoreSite(int index)
{
    if (index < 0 || index >= lbSites->count() || index >= FSites->Count())
        return false;
    if (eName->text().isEmpty() || eHost->text().isEmpty()) {
        Message(LangText("FTPSITE_INVALIDINFO", "Site name or address is empty."), MB_ICONINFORMATION);
        return false;
    }
    TKRFTPSiteInfo* s = FSites->GetSite(index);
    s->Name = eName->text();
    s->Host = eHost->text();
    s->User = eUser->text();
    // A stored password not read yet stays where it is unless the user typed another.
    if (!s->PassUnread || ePassword->isModified()) {
        s->Pass = ePassword->text();
        s->PassUnread = false;
    }
    s->RemoteDir = eRemoteDir->text();
    bool ok = false;
    const int port = ePort->text().toInt(&ok);
    s->Port = ok ? port : 21;
    s->Passive = chkPassive->isChecked();
    s->ServerType = cbServerType->currentIndex() == 1 ? QStringLiteral("SFTP") : QStringLiteral("FTP");
    return true;
}

void TfFTPSiteManager::ShowSelected()
{
    if (!StoreSite(FShown) && FShown >= 0 && FShown < lbSites->count()) {
        m_switching = true;
        lbSites->setCurrentRow(FShown);
        m_switching = false;
        return;
    }
    FShown = lbSites->currentRow();
    if (FShown < 0 || FShown >= FSites->Count()) {
        for (QLineEdit* e : {eName, eHost, eUser, ePassword, eRemoteDir, ePort})
            e->clear();
        chkPassive->setChecked(true);
        cbServerType->setCurrentIndex(0);
        return;
    }
    const TKRFTPSiteInfo* s = FSites->GetSite(FShown);
    eName->setText(s->Name);
    eHost->setText(s->Host);
    eUser->setText(s->User);
    ePassword->setText(s->Pass);
    if (s->PassUnread && FSites->SecretStore) {
        // Shown when the store answers, unless the user has typed one meanwhile.
        const QString key = s->StoredKey;
        ReadPasswordAsync(FSites->SecretStore, key, this, [this, key](TKRSecretResult result, const QString& password) {
            FSites->TakeStoredPassword(key, result, password);
            if (FShown >= 0 && FShown < FSites->Count() && FSites->GetSite(FShown)->StoredKey == key
                && !FSites->GetSite(FShown)->PassUnread && !ePassword->isModified())
                ePassword->setText(FSites->GetSite(FShown)->Pass);
        });
    }
    eRemoteDir->setText(s->RemoteDir);
    ePort->setText(QString::number(s->Port));
    chkPassive->setChecked(s->Passive);
    cbServerType->setCurrentIndex(s->ServerType.compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0 ? 1 : 0);
}

void TfFTPSiteManager::AddSite(const QString& name)
{
    if (name.isEmpty())
        return;
    if (FSites->IndexOfSite(name) >= 0) {
        Message(LangText("FTPSITE_EXISTS", "A site has same name already exists."), MB_ICONINFORMATION);
        return;
    }
    auto* s = new TKRFTPSiteInfo;
    s->Name = name;
    FSites->AddSite(s);
    m_switching = true;
    lbSites->addItem(name);
    m_switching = false;
    // The site shown until now was stored before the name was asked.
    FShown = -1;
    lbSites->setCurrentRow(lbSites->count() - 1);
    eHost->setFocus();
}

void TfFTPSiteManager::DeleteSelected(bool confirmed)
{
    const int row = lbSites->currentRow();
    if (row < 0)
        return;
    if (!confirmed && Message(LangText("FTPSITE_DELCONFIRM", "Are you sure you want to delete a selected site?"),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FSites->DeleteSite(row);
    FShown = -1;
    m_switching = true;
    delete lbSites->takeItem(row);
    lbSites->setCurrentRow(-1);
    m_switching = false;
    lbSites->setCurrentRow(std::min(row, lbSites->count() - 1));
    if (lbSites->count() == 0)
        ShowSelected();
}

void TfFTPSiteManager::Accept()
{
    const int row = lbSites->currentRow();
    if (row >= 0 && !StoreSite(row))
        return;
    CopySites(FCaller, FSites.get());
    accept();
}

// --- quick connect ---------------------------------------------------------------------------

TKRFtpAddress ParseFtpAddress(const QString& text)
{
    TKRFtpAddress a;
    QString rest = text.trimmed();
    if (!rest.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive)) {
        a.Host = rest;
        return a;
    }
    rest = rest.mid(6);
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash < 0 ? rest : rest.left(slash);
    if (slash >= 0)
        a.Path = QUrl::fromPercentEncoding(rest.mid(slash).toUtf8());
    // The last "@" ends the user part: a password may hold one as it was typed.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(u':');
        a.HasUser = true;
        a.User = QUrl::fromPercentEncoding(userInfo.left(colon < 0 ? userInfo.size() : colon).toUtf8());
        if (colon >= 0) {
            a.HasPassword = true;
            a.Password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
        }
    }
    // "[::1]:2121" names an IPv6 host; otherwise the port follows the last ":".
    qsizetype colon = -1;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        a.Host = close < 0 ? authority.mid(1) : authority.mid(1, close - 1);
        if (close >= 0 && authority.mid(close + 1).startsWith(u':'))
            colon = close + 1;
    } else {
        colon = authority.lastIndexOf(u':');
        a.Host = colon < 0 ? authority : authority.left(colon);
    }
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536)
            a.Port = port;
    }
    return a;
}

TfFTPQuickConnect::TfFTPQuickConnect(QWidget* parent) : QDialog(parent)
{
    setObjectName("formFTPQuickConnect");
    setWindowTitle(LangText("FTPQUICK_CAPTION", "FTP Quick Connection"));
    cbHost = new QComboBox(this);
    cbHost->setEditable(true);
    eUser = new QLineEdit(this);
    ePassword = new QLineEdit(this);
    ePassword->setEchoMode(QLineEdit::Password);
    ePort = new QLineEdit(QStringLiteral("21"), this);
    ePort->setAlignment(Qt::AlignCenter);
    chkPassive = new QCheckBox(QStringLiteral("Passive Mode(&S)"), this);
    chkPassive->setChecked(true);
    chkAddToSites = new QCheckBox(QStringLiteral("&Add to the FTP site list"), this);
    btnConnect = new QPushButton(QStringLiteral("&Connect"), this);
    btnConnect->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("A&ddress:"), cbHost);
    form->addRow(QStringLiteral("&User:"), eUser);
    form->addRow(QStringLiteral("&Password:"), ePassword);
    form->addRow(QStringLiteral("&Port:"), ePort);
    form->addRow(QString(), chkPassive);
    form->addRow(QString(), chkAddToSites);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnConnect);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    connect(btnConnect, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(QStringLiteral("formFTPQuickConnect"), this);
}

void TfFTPQuickConnect::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!cbHost->currentText().isEmpty())
        eUser->setFocus();
}

void TfFTPQuickConnect::SetAddress(const QString& address)
{
    const TKRFtpAddress a = ParseFtpAddress(address);
    if (a.HasUser)
        eUser->setText(a.User);
    if (a.HasPassword)
        ePassword->setText(a.Password);
    if (a.Port > 0)
        ePort->setText(QString::number(a.Port));
    const bool url = address.trimmed().startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive);
    const QString host = a.Host.contains(u':') ? u'[' + a.Host + u']' : a.Host;
    cbHost->setEditText(url ? QStringLiteral("ftp://") + host + a.Path : a.Host);
}

TKRFTPSiteInfo TfFTPQuickConnect::Site() const
{
    TKRFTPSiteInfo s;
    // An address typed whole into the box says what it holds; the fields the rest.
    const TKRFtpAddress a = ParseFtpAddress(cbHost->currentText());
    s.Host = a.Host;
    s.RemoteDir = a.Path;
    bool ok = false;
    const int port = ePort->text().toInt(&ok);
    s.Port = a.Port > 0 ? a.Port : ok ? port : 21;
    s.User = a.HasUser ? a.User : eUser->text();
    s.Pass = a.HasPassword ? a.Password : ePassword->text();
    s.Passive = chkPassive->isChecked();
    s.ServerType = s.Port == 22 ? QStringLiteral("SFTP") : QString();
    s.Name = s.Host;
    return s;
}

// --- permissions -----------------------------------------------------------------------------

TfFTPAttributes::TfFTPAttributes(QWidget* parent) : QDialog(parent)
{
    setObjectName("formFTPAttributes");
    setWindowTitle(LangText("FTPATTR_CAPTION", "FTP Change Attributes"));
    lFileName = new QLabel(this);
    QFont bold = lFileName->font();
    bold.setBold(true);
    lFileName->setFont(bold);
    auto group = [this](const QString& title, QCheckBox*& r, QCheckBox*& w, QCheckBox*& x, const char* keys) {
        auto* box = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(box);
        r = new QCheckBox(QStringLiteral("Read(&%1)").arg(QLatin1Char(keys[0])), box);
        w = new QCheckBox(QStringLiteral("Write(&%1)").arg(QLatin1Char(keys[1])), box);
        x = new QCheckBox(QStringLiteral("Execute(&%1)").arg(QLatin1Char(keys[2])), box);
        for (QCheckBox* c : {r, w, x}) {
            l->addWidget(c);
            connect(c, &QCheckBox::clicked, this, [this] { ChecksChanged(); });
        }
        return box;
    };
    auto* groups = new QHBoxLayout;
    groups->addWidget(group(QStringLiteral("Owner"), chkORead, chkOWrite, chkOExecute, "QAZ"));
    groups->addWidget(group(QStringLiteral("Group"), chkGRead, chkGWrite, chkGExecute, "WSX"));
    groups->addWidget(group(QStringLiteral("Public"), chkURead, chkUWrite, chkUExecute, "EDC"));
    eAttr = new QLineEdit(QStringLiteral("666"), this);
    eAttr->setMaxLength(3);
    // Each digit is one class's bits: only 0 to 7 mean anything.
    eAttr->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{0,3}")), eAttr));
    connect(eAttr, &QLineEdit::textChanged, this, [this] { EditChanged(); });
    btnAll = new QPushButton(QStringLiteral("All"), this);
    btnAll->setToolTip(QStringLiteral("Shift+Enter"));
    btnSkip = new QPushButton(QStringLiteral("Skip"), this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(btnAll, &QPushButton::clicked, this, [this] { done(12); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(5); });
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    auto* value = new QHBoxLayout;
    value->addWidget(NewBuddyLabel(QStringLiteral("Numeric Value(&T):"), eAttr, this));
    value->addWidget(eAttr);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnAll, btnSkip, btnOk, btnCancel})
        buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addWidget(lFileName);
    all->addLayout(groups);
    all->addLayout(value);
    all->addLayout(buttons);
    TranslateForm(QStringLiteral("formFTPAttributes"), this);
}

int TfFTPAttributes::Execute(const QString& label, const QString& permissionText, bool)
{
    lFileName->setText(label);
    SetAttrValue(unsigned(PermissionTextToMode(permissionText)));
    return exec();
}

int TfFTPAttributes::GetAttrValue() const
{
    auto digit = [](QCheckBox* r, QCheckBox* w, QCheckBox* x) { return 4 * r->isChecked() + 2 * w->isChecked() + x->isChecked(); };
    return digit(chkORead, chkOWrite, chkOExecute) * 100 + digit(chkGRead, chkGWrite, chkGExecute) * 10 +
           digit(chkURead, chkUWrite, chkUExecute);
}

void TfFTPAttributes::SetAttrValue(unsigned n)
{
    m_updating = true;
    const unsigned o = n / 100 % 10, g = n / 10 % 10, p = n % 10;
    chkORead->setChecked(o & 4);
    chkOWrite->setChecked(o & 2);
    chkOExecute->setChecked(o & 1);
    chkGRead->setChecked(g & 4);
    chkGWrite->setChecked(g & 2);
    chkGExecute->setChecked(g & 1);
    chkURead->setChecked(p & 4);
    chkUWrite->setChecked(p & 2);
    chkUExecute->setChecked(p & 1);
    if (eAttr->text() != QString::number(n).rightJustified(3, u'0'))
        eAttr->setText(QString::number(n).rightJustified(3, u'0'));
    m_updating = false;
}

void TfFTPAttributes::ChecksChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    eAttr->setText(QString::number(GetAttrValue()).rightJustified(3, u'0'));
    eAttr->selectAll();
    m_updating = false;
}

void TfFTPAttributes::EditChanged()
{
    if (m_updating || eAttr->text().size() != 3)
        return;
    SetAttrValue(eAttr->text().toUInt());
}

void TfFTPAttributes::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        done(5); // Esc is Skip, not Cancel
        return;
    }
    if (((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) ||
        (e->key() == Qt::Key_End && !eAttr->hasFocus())) {
        done(12);
        return;
    }
    QDialog::keyPressEvent(e);
}
