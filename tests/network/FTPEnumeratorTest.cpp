// The remote pane's source over FTP (pyftpdlib, vsftpd) and SFTP (sftp-server, sshd): what a listing
// shows, folder changes, the remote commands, the log, and a hostile server's names.
#include "network/KRFTPEnumerator.h"

#include "RemoteTestSupport.h"
#include "TestSupport.h"
#include "controls/KRFileList.h"
#include "platform/Win32.h"

#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies a test site into the enumerator's public fields, which the tests do before Connect. A
// test that needs another value sets the field afterwards, as the log test does with FPassword.
void Configure(TKRFTPEnumerator& e, const TKRFTPSiteInfo& site, const TKRSFTPOptions& options = {})
{
    e.FHost = site.Host;
    e.FPort = site.Port;
    e.FUser = site.User;
    e.FPassword = site.Pass;
    e.FServerType = site.ServerType;
    e.FPassive = site.Passive;
    e.FSFTPOptions = options;
}

// Holds values copied out of a list item, so they stay usable after GetList fills the same list
// again.
struct TShown {
    QString Name;
    DWORD Attributes;
    quint64 Size;
    QString AttrText;
};

std::vector<TShown> Shown(TKRFileList& list)
{
    std::vector<TShown> out;
    for (int i = 0; i < list.Count(); ++i) {
        const TKRFileItem* item = list.Items(i);
        out.push_back({item->GetFileName(), item->Attributes, item->Size, item->AttrText});
    }
    return out;
}

QStringList Names(TKRFileList& list)
{
    QStringList out;
    for (const TShown& s : Shown(list))
        out.append(s.Name);
    return out;
}

// Gives the first entry of that name, or nullptr. The pointer leads into the caller's vector, so
// callers keep that vector in a local variable for as long as they use the result.
const TShown* FindShown(const std::vector<TShown>& shown, const QString& name)
{
    for (const TShown& s : shown)
        if (s.Name == name)
            return &s;
    return nullptr;
}

} // namespace

class RemotePane : public ::testing::TestWithParam<TTestSiteKind> {};

TEST_P(RemotePane, ListsFoldersThenFilesWithTheRulesForDotNamesAndLinks)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    // The tree is made directly on disk under Root; the enumerator reaches the same folder through
    // RemoteRoot, the path as the server knows it.
    MakeFolder(site.Root + "/pub");
    MakeFolder(site.Root + "/pub/sub");
    MakeFolder(site.Root + "/pub/.git");
    WriteFile(site.Root + "/pub/.profile", "p");
    WriteFile(site.Root + "/pub/a.tar.gz", "12345");
    // The target is relative, so the link resolves inside pub.
    ASSERT_EQ(::symlink("a.tar.gz", QFile::encodeName(site.Root + "/pub/ln").constData()), 0);

    TKRFTPEnumerator e;
    Configure(e, site.Site, site.Options);
    e.Connect();
    ASSERT_TRUE(e.IsConnected());
    // Connecting alone picks no folder: the path stays empty until the first SetPath.
    EXPECT_TRUE(e.GetPath().isEmpty());
    ASSERT_TRUE(e.SetPath(QFile::decodeName(site.RemoteRoot)));
    // A name without a leading slash is taken from the current folder, here RemoteRoot.
    ASSERT_TRUE(e.SetPath("pub"));
    EXPECT_TRUE(e.GetPath().endsWith("/pub")) << e.GetPath().toStdString();

    TKRFileList list;
    e.GetList(&list);
    // A link is listed over SFTP (as a file) and where the server lists it as its target's kind
    // (pyftpdlib's MLSD); a link line of a Unix listing names no kind, so it is not shown.
    QStringList expected = {"..", "sub", "a.tar.gz"};
    if (GetParam() != tsVsftpd)
        expected.append("ln");
    // Compares the order as well as the names: parent entry, folders, then files. The dot names
    // .git and .profile must be missing because FShowHidden is still off.
    EXPECT_EQ(Names(list), expected);
    const auto shown = Shown(list);
    EXPECT_EQ(shown[0].Attributes & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    // The parent entry has no time of its own (the list then shows none, not 1601).
    EXPECT_EQ(list.Items(0)->Time, FILETIME64(0));
    const TShown* archive = FindShown(shown, "a.tar.gz");
    ASSERT_NE(archive, nullptr);
    // Compares the whole value, so a stray hidden or read-only bit would fail here too.
    EXPECT_EQ(archive->Attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(archive->Size, 5u);
    // Ten characters are the type letter and nine permission letters, as in -rw-r--r--.
    EXPECT_EQ(archive->AttrText.size(), 10);

    // The switch works on the open connection: the next GetList alone brings in the dot names.
    e.FShowHidden = true;
    e.GetList(&list);
    const auto all = Shown(list);
    const TShown* git = FindShown(all, ".git");
    const TShown* profile = FindShown(all, ".profile");
    ASSERT_TRUE(git && profile) << Names(list).join(',').toStdString();
    EXPECT_EQ(git->Attributes, DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(profile->Attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    // The leading dot belongs to the name, so .profile has no extension rather than the extension
    // "profile".
    EXPECT_EQ(list.Items(list.IndexOfName(QStringLiteral(".profile")))->Ext, QString());

    // A folder that cannot be entered: FTP stays where it was, SFTP raises.
    const QString before = e.GetPath();
    if (IsSFTPSite(site.Site.ServerType)) {
        EXPECT_THROW(e.SetPath("missing"), ERemoteError);
    } else {
        // True does not mean the folder was entered. Over FTP a caller has to compare GetPath
        // before and after to notice, as the check below does.
        EXPECT_TRUE(e.SetPath("missing"));
    }
    EXPECT_EQ(e.GetPath(), before);
    ASSERT_TRUE(e.SetToParent());
    e.GetList(&list);
    EXPECT_TRUE(Names(list).contains("pub"));
    ASSERT_TRUE(e.SetToRoot());
    EXPECT_TRUE(e.IsRoot());
    e.GetList(&list);
    // The root has no parent, so the ".." entry of the earlier listing is gone.
    EXPECT_FALSE(Names(list).contains(".."));
    e.Disconnect();
    EXPECT_FALSE(e.IsConnected());
}

TEST_P(RemotePane, RemoteCommandsActOnTheServer)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    MakeFolder(site.Root + "/tree");
    MakeFolder(site.Root + "/tree/deeper");
    WriteFile(site.Root + "/tree/deeper/f", "f");
    WriteFile(site.Root + "/tree/g", "g");
    WriteFile(site.Root + "/one.txt", "1");

    TKRFTPEnumerator e;
    Configure(e, site.Site, site.Options);
    e.Connect();
    e.SetPath(QFile::decodeName(site.RemoteRoot));
    const QString root = e.GetPath();
    // Joins without doubling the slash when the root is "/" itself: "/" gives "/two.txt", while
    // "/srv" gives "/srv/two.txt".
    auto full = [&](const QString& name) { return root.endsWith('/') ? root + name : root + '/' + name; };

    EXPECT_TRUE(e.MakeDir("made"));
    EXPECT_TRUE(QFileInfo(site.Root + "/made").isDir());
    // MakeDir takes one plain name, not a path, so a slash raises.
    EXPECT_THROW(e.MakeDir("a/b"), ERemoteError);
    // Sent as it stands, the line break would end the MKD command and the server would read "DELE
    // one.txt" as the next one. The file still being there shows that nothing of it was carried
    // out.
    EXPECT_THROW(e.MakeDir("x\r\nDELE one.txt"), ERemoteError);
    EXPECT_TRUE(QFileInfo::exists(site.Root + "/one.txt"));

    // The item is named by its full path, but the new name is a bare one within the same folder.
    e.RenameItem(full("one.txt"), "two.txt");
    EXPECT_EQ(ReadFile(site.Root + "/two.txt"), QByteArray("1"));

    // The mode is a decimal number whose digits are read as octal: 640 must come out as 0640, that
    // is rw-r-----. Passing the octal literal 0640 would hand over 416.
    EXPECT_TRUE(e.ChangeMode(full("two.txt"), 640));
    struct stat st {};
    ::stat(QFile::encodeName(site.Root + "/two.txt").constData(), &st);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The flag marks a folder. tree still holds g and deeper/f, so its contents have to be deleted
    // before the folder itself can go.
    e.DeleteItems({{full("tree"), true}, {full("two.txt"), false}});
    EXPECT_FALSE(QFileInfo::exists(site.Root + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(site.Root + "/two.txt"));
    // Deleting a tree must leave the pane in the folder it was in.
    EXPECT_EQ(e.GetPath(), root);

    QStringList names;
    e.GetFolderNames(root, names);
    EXPECT_EQ(names, QStringList{"made"});
}

// Runs each RemotePane test once for each kind of server, with the kind's name as the suffix of
// the test name.
INSTANTIATE_TEST_SUITE_P(Sites, RemotePane, ::testing::Values(tsPyFtpdlib, tsVsftpd, tsSftp, tsSshd),
                         [](const auto& info) { return std::string(SiteKindName(info.param)); });

TEST(RemotePaneLog, RelaysProtocolLinesWithThePasswordMasked)
{
    TScriptedFtpServer server;
    TKRFTPEnumerator e;
    Configure(e, ScriptedSite(server));
    e.FPassword = QStringLiteral("secret-pw");
    int context = 0;
    e.FLogContext = &context;
    QStringList lines;
    // Each line is kept with its direction digit in front: "1220 scripted" is direction 1, the
    // server's reply "220 scripted", and "0PASS ***" is direction 0, a command sent.
    e.OnLog = [&](TKRFTPEnumerator* sender, void* ctx, const QString&, const QString&, const QString& data, int direction) {
        EXPECT_EQ(sender, &e);
        EXPECT_EQ(ctx, &context);
        lines.append(QString::number(direction) + data);
    };
    e.Connect();
    EXPECT_TRUE(lines.contains("1220 scripted"));
    EXPECT_TRUE(lines.contains("0PASS ***"));
    // Searches the whole log, so the password may not turn up in some other line either.
    EXPECT_FALSE(lines.join('\n').contains("secret-pw"));
}

TEST(RemotePaneHostile, NamesThatLeadElsewhereAreNotListed)
{
    TScriptedFtpServer server;
    // After the facts and one space, the rest of the line is the name. One entry is good; the
    // others have a path, a dot entry, an empty name or a bare CR in the name.
    server.Listing = "type=file;size=1; ok.txt\r\n"
                     "type=file;size=1; ../evil\r\n"
                     "type=file;size=1; a/b\r\n"
                     "type=dir; ..\r\n"
                     "type=dir; .\r\n"
                     "type=file;size=1; \r\n"
                     "type=file;size=1; cr\rname\r\n";
    TKRFTPEnumerator e;
    Configure(e, ScriptedSite(server));
    e.Connect();
    e.SetPath("/");
    TKRFileList list;
    e.GetList(&list);
    // Even ".." is missing: the pane adds none at the root, and the one the server sent is
    // dropped.
    EXPECT_EQ(Names(list), QStringList{"ok.txt"});
}

TEST(RemotePaneKeepAlive, AnIdleConnectionGetsNoopsUntilItIsClosed)
{
    TScriptedFtpServer server;
    TKRFTPEnumerator e;
    Configure(e, ScriptedSite(server));
    e.FKeepAliveInterval = 40;
    e.Connect();
    auto noops = [&] { return server.Received().count("NOOP"); };
    // Two NOOPs, not one, show that the keep-alive repeats.
    ASSERT_TRUE(WaitUntil([&] { return noops() >= 2; }));
    EXPECT_TRUE(e.IsConnected());
    e.Disconnect();
    // Counted after Disconnect, so NOOPs sent before the close do not matter.
    const auto after = noops();
    QElapsedTimer idle;
    idle.start();
    // Events are handled during the wait so that a timer left running on this thread could fire; a
    // plain sleep would hide it.
    while (idle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(noops(), after);
}
