// The site manager, quick connect and permission dialogs, driven as a user would.
#include "network/formFTPDialogs.h"

#include "TestSupport.h"
#include "platform/Win32.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TKRFTPSiteInfo* NewSite(const QString& name, const QString& host)
{
    auto* s = new TKRFTPSiteInfo;
    s->Name = name;
    s->Host = host;
    s->User = name + "-user";
    return s;
}

} // namespace

TEST(FTPAttributesDialog, PermissionTextsAndTypedDigits)
{
    struct Case {
        const char* Text;
        int Mode;
    };
    const Case cases[] = {{"drwxr-xr-x", 755}, {"-rw-r-----", 640}, {"drwsr-sr-t", 644}, {"-rw", 600}, {"", 0}, {"----------", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PermissionTextToMode(QString::fromLatin1(c.Text)), c.Mode) << c.Text;

    TfFTPAttributes d;
    d.SetAttrValue(755);
    EXPECT_EQ(d.eAttr->text(), QString("755"));
    EXPECT_TRUE(d.chkOExecute->isChecked());
    d.eAttr->clear();
    QTest::keyClicks(d.eAttr, "640");
    EXPECT_TRUE(d.chkORead->isChecked() && d.chkOWrite->isChecked() && !d.chkOExecute->isChecked());
    EXPECT_TRUE(d.chkGRead->isChecked() && !d.chkGWrite->isChecked());
    EXPECT_FALSE(d.chkURead->isChecked() || d.chkUWrite->isChecked() || d.chkUExecute->isChecked());
    EXPECT_EQ(d.GetAttrValue(), 640);
    // Only the digits 0 to 7 are taken.
    d.eAttr->clear();
    QTest::keyClicks(d.eAttr, "8a9-7");
    EXPECT_EQ(d.eAttr->text(), QString("7"));
    d.chkUExecute->click();
    EXPECT_EQ(d.eAttr->text(), QString("641"));
}

TEST(FTPAttributesDialog, KeysGiveTheirResults)
{
    struct Case {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Result;
    };
    const Case cases[] = {{Qt::Key_Escape, Qt::NoModifier, 5}, {Qt::Key_Return, Qt::ShiftModifier, 12}};
    for (const Case& c : cases) {
        TfFTPAttributes d;
        QTimer::singleShot(0, &d, [&] { QTest::keyClick(&d, c.Key, c.Modifiers); });
        EXPECT_EQ(d.Execute("f", "-rw-r--r--", false), c.Result);
    }
    TfFTPAttributes d;
    QTimer::singleShot(0, &d, [&] { d.btnOk->click(); });
    EXPECT_EQ(d.Execute("f", "-rw-r--r--", false), 1);
    EXPECT_EQ(d.GetAttrValue(), 644);
}

TEST(FTPSiteManagerDialog, DeleteShowsTheNextSiteAndOkKeepsTheRest)
{
    TKRFTPManager sites;
    sites.AddSite(NewSite("one", "h1"));
    sites.AddSite(NewSite("two", "h2"));
    sites.AddSite(NewSite("three", "h3"));
    TfFTPSiteManager d;
    d.OnMessage = [](const QString&, unsigned) { return int(IDYES); };
    QTimer::singleShot(0, &d, [&] {
        d.lbSites->setCurrentRow(0);
        d.DeleteSelected(false);
        EXPECT_EQ(d.eName->text(), QString("two"));
        EXPECT_EQ(d.eUser->text(), QString("two-user"));
        d.btnOk->click();
    });
    ASSERT_TRUE(d.Execute(&sites));
    ASSERT_EQ(sites.Count(), 2);
    EXPECT_EQ(sites.GetSite(0)->Host, QString("h2"));
    EXPECT_EQ(sites.GetSite(1)->Name, QString("three"));
}

TEST(FTPSiteManagerDialog, AnEmptyAddressIsRefusedAndTheSiteStaysShown)
{
    TKRFTPManager sites;
    sites.AddSite(NewSite("one", "h1"));
    sites.AddSite(NewSite("two", "h2"));
    TfFTPSiteManager d;
    QStringList messages;
    d.OnMessage = [&](const QString& text, unsigned) {
        messages.append(text);
        return int(IDOK);
    };
    QTimer::singleShot(0, &d, [&] {
        d.eHost->clear();
        d.lbSites->setCurrentRow(1);
        EXPECT_EQ(d.lbSites->currentRow(), 0);
        EXPECT_EQ(d.eName->text(), QString("one"));
        d.eHost->setText("h1b");
        d.eName->setText("renamed");
        d.lbSites->setCurrentRow(1);
        // SFTP chooses its port for a site still at FTP's.
        d.cbServerType->setCurrentIndex(1);
        emit d.cbServerType->activated(1);
        EXPECT_EQ(d.ePort->text(), QString("22"));
        d.btnOk->click();
    });
    ASSERT_TRUE(d.Execute(&sites));
    EXPECT_EQ(messages, QStringList{"Site name or address is empty."});
    EXPECT_EQ(sites.GetSite(0)->Name, QString("renamed"));
    EXPECT_EQ(sites.GetSite(0)->Host, QString("h1b"));
    EXPECT_EQ(sites.GetSite(1)->ServerType, QString("SFTP"));
    EXPECT_EQ(sites.GetSite(1)->Port, 22);
}

TEST(FTPSiteManagerDialog, CancelLeavesTheSitesAlone)
{
    TKRFTPManager sites;
    sites.AddSite(NewSite("one", "h1"));
    TfFTPSiteManager d;
    QTimer::singleShot(0, &d, [&] {
        d.AddSite("new");
        d.AddSite("NEW"); // same name ignoring case: refused
        d.btnCancel->click();
    });
    d.OnMessage = [](const QString&, unsigned) { return int(IDOK); };
    EXPECT_FALSE(d.Execute(&sites));
    EXPECT_EQ(sites.Count(), 1);
    EXPECT_EQ(d.FSites->Count(), 2);
}

TEST(FTPQuickConnectDialog, PortChoosesTheProtocol)
{
    struct Case {
        const char* Port;
        int Expected;
        const char* Type;
    };
    const Case cases[] = {{"21", 21, ""}, {"22", 22, "SFTP"}, {"x", 21, ""}, {"2121", 2121, ""}};
    for (const Case& c : cases) {
        TfFTPQuickConnect d;
        d.cbHost->setEditText("ftp.example");
        d.ePort->setText(c.Port);
        const TKRFTPSiteInfo s = d.Site();
        EXPECT_EQ(s.Port, c.Expected) << c.Port;
        EXPECT_EQ(s.ServerType, QString::fromLatin1(c.Type)) << c.Port;
        EXPECT_EQ(s.Host, QString("ftp.example"));
        EXPECT_TRUE(s.Passive);
    }
}

// The server type moves a port still at the other type's default (or none) to its own; a port
// the user typed stays, and the site keeps it.
TEST(FTPSiteManagerDialog, ATypedPortStaysWhenTheServerTypeChanges)
{
    struct Case {
        const char* Port;
        int Type;
        const char* Shown;
    };
    const Case cases[] = {{"21", 1, "22"}, {"22", 0, "21"}, {"", 1, "22"}, {"2222", 1, "2222"},
                          {"2121", 0, "2121"}, {"22", 1, "22"}, {"21", 0, "21"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Port) + " to " + (c.Type == 1 ? "SFTP" : "FTP"));
        TKRFTPManager sites;
        sites.AddSite(NewSite("one", "h1"));
        TfFTPSiteManager d;
        d.OnMessage = [](const QString&, unsigned) { return int(IDOK); };
        QString shown;
        QTimer::singleShot(0, &d, [&] {
            d.ePort->setText(c.Port);
            d.cbServerType->setCurrentIndex(c.Type);
            emit d.cbServerType->activated(c.Type);
            shown = d.ePort->text();
            d.btnOk->click();
        });
        ASSERT_TRUE(d.Execute(&sites));
        EXPECT_EQ(shown, QString::fromLatin1(c.Shown));
        EXPECT_EQ(sites.GetSite(0)->Port, QString::fromLatin1(c.Shown).toInt());
        EXPECT_EQ(sites.GetSite(0)->ServerType, c.Type == 1 ? QString("SFTP") : QString("FTP"));
    }
}

// An ftp:// address fills the user, password and port of quick connect; the box keeps the
// address without them, and the site takes its path as the remote folder.
TEST(FTPQuickConnectDialog, AnAddressFillsUserPasswordAndPort)
{
    struct Case {
        const char* Address;
        const char* Box;
        const char* Host;
        const char* User;
        const char* Pass;
        int Port;
        const char* Dir;
    };
    const Case cases[] = {
        {"ftp://bob:s3cret@files.example:2121/pub/x", "ftp://files.example/pub/x", "files.example", "bob", "s3cret", 2121, "/pub/x"},
        {"FTP://bob@files.example", "ftp://files.example", "files.example", "bob", "", 21, ""},
        {"ftp://files.example:22/", "ftp://files.example/", "files.example", "", "", 22, "/"},
        // Percent-encoded parts, and a password holding an "@" as typed.
        {"ftp://a%20b:p%3Aw@h/d%20e", "ftp://h/d e", "h", "a b", "p:w", 21, "/d e"},
        {"ftp://me:p@ss@h:990", "ftp://h", "h", "me", "p@ss", 990, ""},
        {"ftp://u:p@[::1]:2121/f", "ftp://[::1]/f", "::1", "u", "p", 2121, "/f"},
        // No number: the port stays as it was.
        {"ftp://h:abc", "ftp://h", "h", "", "", 21, ""},
        {"plain.example", "plain.example", "plain.example", "", "", 21, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        TfFTPQuickConnect d;
        d.SetAddress(QString::fromUtf8(c.Address));
        EXPECT_EQ(d.cbHost->currentText(), QString::fromUtf8(c.Box));
        EXPECT_EQ(d.eUser->text(), QString::fromUtf8(c.User));
        EXPECT_EQ(d.ePassword->text(), QString::fromUtf8(c.Pass));
        EXPECT_EQ(d.ePort->text(), QString::number(c.Port));
        const TKRFTPSiteInfo s = d.Site();
        EXPECT_EQ(s.Host, QString::fromUtf8(c.Host));
        EXPECT_EQ(s.User, QString::fromUtf8(c.User));
        EXPECT_EQ(s.Pass, QString::fromUtf8(c.Pass));
        EXPECT_EQ(s.Port, c.Port);
        EXPECT_EQ(s.RemoteDir, QString::fromUtf8(c.Dir));
        EXPECT_EQ(s.ServerType, c.Port == 22 ? QString("SFTP") : QString());
    }
    // A whole address typed into the box by hand counts as well.
    TfFTPQuickConnect d;
    d.cbHost->setEditText(QStringLiteral("ftp://ann:pw@h.example:2100/in"));
    d.eUser->setText(QStringLiteral("other"));
    const TKRFTPSiteInfo s = d.Site();
    EXPECT_EQ(s.Host, QString("h.example"));
    EXPECT_EQ(s.User, QString("ann"));
    EXPECT_EQ(s.Pass, QString("pw"));
    EXPECT_EQ(s.Port, 2100);
    EXPECT_EQ(s.RemoteDir, QString("/in"));
}

// Passive Mode is FTP's choice: disabled while SFTP is chosen, by the list or by the site shown,
// and the site keeps its stored value.
TEST(FTPSiteManagerDialog, PassiveModeIsOfferedForFtpOnly)
{
    TKRFTPManager sites;
    sites.AddSite(NewSite("ftp", "h1"));
    TKRFTPSiteInfo* sftp = NewSite("sftp", "h2");
    sftp->ServerType = QStringLiteral("SFTP");
    sftp->Passive = false;
    sites.AddSite(sftp);
    TfFTPSiteManager d;
    d.OnMessage = [](const QString&, unsigned) { return int(IDOK); };
    std::vector<bool> enabled;
    QTimer::singleShot(0, &d, [&] {
        enabled.push_back(d.chkPassive->isEnabled());
        d.lbSites->setCurrentRow(1);
        enabled.push_back(d.chkPassive->isEnabled());
        d.cbServerType->setCurrentIndex(0);
        emit d.cbServerType->activated(0);
        enabled.push_back(d.chkPassive->isEnabled());
        d.cbServerType->setCurrentIndex(1);
        emit d.cbServerType->activated(1);
        enabled.push_back(d.chkPassive->isEnabled());
        d.btnOk->click();
    });
    ASSERT_TRUE(d.Execute(&sites));
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(sites.GetSite(1)->Passive);
}
