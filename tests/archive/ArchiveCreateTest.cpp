#include "ArchiveFixtures.h"
#include "DroppedUid.h"
#include "TestSupport.h"

#include "archive/Archive.h"
#include "archive/OwnTemporaries.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList allKeys(TKRArchive& a)
{
    QStringList keys;
    for (const auto& f : a.Folders())
        keys << f->Key + u'/';
    for (const auto& f : a.Files())
        keys << f->Key;
    keys.sort();
    return keys;
}

QByteArray extracted(TKRArchive& a, const QString& out, const QString& rel)
{
    QDir().mkpath(out);
    a.Extract(out);
    QFile f(out + u'/' + rel);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString oddName = QStringLiteral("it's \"odd\" $HOME; name.txt");
const QString oddPassword = QStringLiteral("pa ss\"w'o$rd;`x`");

} // namespace

TEST(ArchiveCreate, ZipFromFilesAndFolders)
{
    TestDir dir;
    dir.createFileWithContent("src/a.txt", "aaa");
    dir.createFileWithContent("src/docs/b.txt", "bbb");
    dir.createDir("src/docs/empty");
    dir.createFileWithContent("src/" + oddName, "odd");
    TKRArchive a;
    a.FFileName = dir.filePath("out/new.zip");
    QDir().mkpath(dir.filePath("out"));
    a.FSourceFolder = dir.filePath("src");
    a.FSelection = QStringList{"a.txt", "docs", oddName};
    ASSERT_TRUE(a.Compress()) << a.CompressError().toStdString();
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"new.zip"});

    TKRArchive r;
    r.Open(a.FFileName);
    ASSERT_EQ(r.GetErrorCode(), 0);
    QStringList expected{"a.txt", "docs/", "docs/b.txt", "docs/empty/", oddName};
    expected.sort();
    EXPECT_EQ(allKeys(r), expected);
    EXPECT_EQ(extracted(r, dir.filePath("x"), oddName), QByteArray("odd"));
}

TEST(ArchiveCreate, ZipWithPasswordNeedsIt)
{
    TestDir dir;
    dir.createFileWithContent("src/s.txt", "secret");
    TKRArchive a;
    a.FFileName = dir.filePath("p.zip");
    a.FSourceFolder = dir.filePath("src");
    a.FSelection = QStringList{"s.txt"};
    a.FPassword = oddPassword;
    ASSERT_TRUE(a.Compress()) << a.CompressError().toStdString();

    TKRArchive r;
    r.Open(a.FFileName);
    ASSERT_EQ(r.GetErrorCode(), 0);
    EXPECT_TRUE(r.Files()[0]->Encrypted);
    int asked = 0;
    r.OnPassword = [&](TKRArchive*, const QString&, QString& pw, bool&) { pw = oddPassword; ++asked; };
    EXPECT_EQ(extracted(r, dir.filePath("x"), "s.txt"), QByteArray("secret"));
    EXPECT_EQ(asked, 1);
}

// Adding writes a new archive beside the old one: the old one keeps its entries, an entry of
// the same name is replaced, and a failure in the middle leaves the old file as it was.
TEST(ArchiveCreate, AddingToAnExistingZip)
{
    TestDir dir;
    const QString zip = dir.filePath("arc.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"keep.txt", "kept"}, {"same.txt", "old"}}));
    dir.createFileWithContent("src/same.txt", "new");
    dir.createFileWithContent("src/more.txt", "more");
    {
        TKRArchive a;
        a.FFileName = zip;
        a.FSourceFolder = dir.filePath("src");
        a.FSelection = QStringList{"same.txt", "more.txt"};
        ASSERT_TRUE(a.Compress()) << a.CompressError().toStdString();
    }
    TKRArchive r;
    r.Open(zip);
    EXPECT_EQ(allKeys(r), (QStringList{"keep.txt", "more.txt", "same.txt"}));
    EXPECT_EQ(extracted(r, dir.filePath("x"), "same.txt"), QByteArray("new"));
    EXPECT_EQ(dir.readFile("x/keep.txt"), QByteArray("kept"));

    const QByteArray before = dir.readFile("arc.zip");
    dir.createFile("src/big.bin", 1 << 20);
    TKRArchive b;
    b.FFileName = zip;
    b.FSourceFolder = dir.filePath("src");
    b.FSelection = QStringList{"more.txt", "big.bin"};
    b.OnProgress = [&](TKRArchive* s, TKRArchiveProgressKind kind, const QString& text, qint64) {
        if (kind == apStartFile && text == u"big.bin")
            s->FCancel = true;
    };
    EXPECT_FALSE(b.Compress());
    EXPECT_FALSE(b.CompressError().isEmpty());
    EXPECT_EQ(dir.readFile("arc.zip"), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"arc.zip"});
}

// External archivers get their names and the password without a shell and without the
// password on the command line; their exit status is the result.
TEST(ArchiveCreate, ExternalArchivers)
{
    TestDir dir;
    dir.createFileWithContent("src/" + oddName, "odd content");
    dir.createFileWithContent("src/folder/in.txt", "inner");
    const struct { const char* tool; const char* file; bool password; } cases[] = {
        {"7zz", "it's a \"$x\".7z", true},
        {"arj", "plain.arj", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        if (!HaveTool(c.tool))
            GTEST_SKIP() << c.tool << " is not installed";
        TKRArchive a;
        a.FFileName = dir.filePath(QString::fromUtf8(c.file));
        a.FExternalProgram = QStandardPaths::findExecutable(QString::fromLatin1(c.tool));
        a.FSourceFolder = dir.filePath("src");
        a.FSelection = QStringList{oddName, "folder"};
        a.FOptions = 0x02;
        if (c.password)
            a.FPassword = oddPassword;
        ASSERT_TRUE(a.Compress()) << a.CompressError().toStdString();
        ASSERT_TRUE(QFileInfo::exists(a.FFileName));
        TKRArchive r;
        r.OnPassword = [&](TKRArchive*, const QString&, QString& pw, bool& cancel) {
            cancel = !c.password;
            pw = oddPassword;
        };
        r.Open(a.FFileName);
        ASSERT_EQ(r.GetErrorCode(), 0) << r.GetErrorText().toStdString();
        QStringList names;
        for (const auto& f : r.Files())
            names << f->Key;
        names.sort();
        EXPECT_EQ(names, (QStringList{"folder/in.txt", oddName}));
        if (c.password) {
            EXPECT_TRUE(r.Files()[0]->Encrypted);
            EXPECT_EQ(RunTool(a.FExternalProgram, {"t", "-p" + oddPassword, a.FFileName}, dir.path()), 0);
            EXPECT_NE(RunTool(a.FExternalProgram, {"t", "-pwrong", a.FFileName}, dir.path()), 0);
        }
    }
}

TEST(ArchiveCreate, ArchiverFailureIsReported)
{
    TestDir dir;
    const QString fake = dir.createFileWithContent("fails.sh", "#!/bin/sh\necho cannot do that >&2\nexit 7\n");
    ::chmod(QFile::encodeName(fake).constData(), 0755);
    dir.createFileWithContent("src/a.txt", "a");
    TKRArchive a;
    a.FFileName = dir.filePath("x.rar");
    a.FExternalProgram = fake;
    a.FSourceFolder = dir.filePath("src");
    a.FSelection = QStringList{"a.txt"};
    EXPECT_FALSE(a.Compress());
    EXPECT_TRUE(a.CompressError().contains("7"));
    EXPECT_TRUE(a.CompressError().contains("cannot do that"));
    EXPECT_FALSE(TKRArchive().Compress()); // no extension it knows
}

// The archiver gets the archive's name and its working folder as their exact bytes, so a name
// that is not valid UTF-8 is not handed over as its look-alike.
TEST(ArchiveCreate, TheArchiverGetsNamesByTheirBytes)
{
    TestDir dir;
    const QByteArray base = platform::EncodeName(dir.path());
    const QByteArray record = base + "/args";
    const QString fake = dir.createFileWithContent("7z", "#!/bin/sh\n{ pwd; for a; do printf '%s\\n' \"$a\"; done; } > " + record + "\n");
    ::chmod(platform::EncodeName(fake).constData(), 0755);
    const QByteArray source = base + "/src\xE9";
    ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
    ASSERT_TRUE(CreateFileBytes(source + "/a.txt", "a"));
    TKRArchive a;
    a.FFileName = platform::DecodeName(base + "/arc\xE9.7z");
    a.FExternalProgram = fake;
    a.FSourceFolder = platform::DecodeName(source);
    a.FSelection = QStringList{"a.txt"};
    EXPECT_TRUE(a.Compress()) << a.CompressError().toStdString();
    const QList<QByteArray> lines = ReadFileBytes(record).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), source);
    EXPECT_TRUE(lines.contains(base + "/arc\xE9.7z")) << ReadFileBytes(record).toStdString();
    ::unlink((source + "/a.txt").constData());
    ::rmdir(source.constData());
}

// The archivers named by the user get the sources by name (RAR in its UTF-16 list file, ALZ as
// arguments) and the password only on their standard input, never among the arguments.
TEST(ArchiveCreate, UserNamedArchiversGetThePasswordOnTheirInput)
{
    TestDir dir;
    const QByteArray base = platform::EncodeName(dir.path());
    const QString fake = dir.createFileWithContent("archiver",
        "#!/bin/sh\n: > " + base + "/args\n"
        "for a; do printf '%s\\0' \"$a\" >> " + base + "/args; case $a in @*) cat \"${a#@}\" > " + base + "/list;; esac; done\n"
        "cat > " + base + "/input\n");
    ::chmod(platform::EncodeName(fake).constData(), 0755);
    dir.createFileWithContent("src/" + oddName, "odd");
    const QString u16 = oddName + u'\n';
    const QByteArray rarList = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u16.utf16()), u16.size() * 2);
    const struct { const char* archive; QByteArray list; } cases[] = {
        {"a b \"$x\".rar", rarList},
        {"a b \"$x\".alz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TKRArchive a;
        a.FFileName = dir.filePath(QString::fromUtf8(c.archive));
        a.FExternalProgram = fake;
        a.FSourceFolder = dir.filePath("src");
        a.FSelection = QStringList{oddName};
        a.FPassword = oddPassword;
        ASSERT_TRUE(a.Compress()) << a.CompressError().toStdString();
        const QList<QByteArray> args = ReadFileBytes(base + "/args").split('\0');
        EXPECT_FALSE(ReadFileBytes(base + "/args").contains(oddPassword.toUtf8()));
        EXPECT_TRUE(args.contains("-p"));
        EXPECT_TRUE(args.contains(platform::EncodeName(a.FFileName)));
        EXPECT_EQ(ReadFileBytes(base + "/input"), (oddPassword + u'\n' + oddPassword + u'\n').toUtf8());
        if (c.list.isEmpty())
            EXPECT_TRUE(args.contains(oddName.toUtf8()));
        else
            EXPECT_EQ(ReadFileBytes(base + "/list"), c.list);
        ::unlink((base + "/list").constData());
    }
}

// A name whose bytes are no text cannot go into the text list files of RAR and 7z: it is refused
// with its name shown, and the archiver is not started (it would pack another file or none).
// ARJ's list file takes bytes: it packs the very file.
TEST(ArchiveCreate, NamesThatAreNotTextInListFiles)
{
    TestDir dir;
    const QByteArray base = platform::EncodeName(dir.path());
    const QString fake = dir.createFileWithContent("archiver", "#!/bin/sh\n: > " + base + "/ran\n");
    ::chmod(platform::EncodeName(fake).constData(), 0755);
    const QByteArray raw("n\xFF.txt");
    ASSERT_EQ(::mkdir((base + "/src").constData(), 0755), 0);
    ASSERT_TRUE(CreateFileBytes(base + "/src/" + raw, "bytes"));
    for (const char* archive : {"x.rar", "x.7z"}) {
        SCOPED_TRACE(archive);
        TKRArchive a;
        a.FFileName = dir.filePath(QString::fromLatin1(archive));
        a.FExternalProgram = fake;
        a.FSourceFolder = dir.filePath("src");
        a.FSelection = QStringList{platform::DecodeName(raw)};
        EXPECT_FALSE(a.Compress());
        EXPECT_TRUE(a.CompressError().contains(QStringLiteral("n\\xFF.txt"))) << a.CompressError().toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("ran")));
    }
    if (HaveTool("arj")) {
        TKRArchive a;
        a.FFileName = dir.filePath("x.arj");
        a.FExternalProgram = QStandardPaths::findExecutable("arj");
        a.FSourceFolder = dir.filePath("src");
        a.FSelection = QStringList{platform::DecodeName(raw)};
        ASSERT_TRUE(a.Compress()) << a.CompressError().toStdString();
        dir.createDir("x");
        ASSERT_EQ(RunTool(a.FExternalProgram, {"e", "-y", a.FFileName}, dir.filePath("x")), 0);
        EXPECT_EQ(ReadFileBytes(base + "/x/" + raw), QByteArray("bytes"));
        ::unlink((base + "/x/" + raw).constData());
    }
    ::unlink((base + "/src/" + raw).constData());
}

namespace {

// The three ways the program writes an existing ZIP anew, on an archive holding docs/keys.txt,
// docs/old.txt and more: the edited copy of docs/keys.txt put back, docs/old.txt deleted, and
// new.txt copied in.
enum Change { putBack, deleteIn, copyIn };
bool applyChange(TKRArchive& a, Change change, TestDir& dir)
{
    dir.createFileWithContent("copy/keys.txt", "edited");
    dir.createFileWithContent("src/new.txt", "new");
    switch (change) {
    case putBack:
        a.FSourceFolder = dir.filePath("copy");
        a.FTargetFolder = "docs";
        a.FSelection = QStringList{"keys.txt"};
        return a.Compress();
    case deleteIn:
        return a.DeleteEntries({"docs/old.txt"});
    case copyIn:
        a.FSourceFolder = dir.filePath("src");
        a.FSelection = QStringList{"new.txt"};
        return a.Compress();
    }
    return false;
}

} // namespace

// Every rebuild of a ZIP (an entry put back, entries deleted, files copied in) writes a new file
// that takes the old one's mode, owner and group: a private archive stays private.
TEST(ArchiveCreate, ARebuiltZipKeepsItsModeOwnerAndGroup)
{
    struct Case {
        Change change;
        mode_t mode;
        bool otherOwner; // owned by another user (root only can keep that)
    };
    const Case cases[] = {
        {putBack, 0600, false}, {deleteIn, 0600, false}, {copyIn, 0600, false},
        {putBack, 0640, true},  {deleteIn, 0604, true},  {copyIn, 0660, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "change " << c.change << " mode " << std::oct << c.mode);
        if (c.otherOwner && ::geteuid() != 0)
            continue;
        TestDir dir;
        const QString zip = dir.filePath("notes.zip");
        ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"docs/keys.txt", "k"}, {"docs/old.txt", "o"}}));
        ASSERT_EQ(::chmod(platform::EncodeName(zip).constData(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(platform::EncodeName(zip).constData(), 65534, 65534), 0);
        }
        TKRArchive a;
        a.FFileName = zip;
        const bool ok = applyChange(a, c.change, dir);
        ASSERT_TRUE(ok) << a.CompressError().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(platform::EncodeName(zip).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.otherOwner ? 65534u : ::geteuid());
        EXPECT_EQ(st.st_gid, c.otherOwner ? 65534u : ::getegid());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.zip"});
        TKRArchive r;
        r.Open(zip);
        EXPECT_EQ(r.GetErrorCode(), 0);
    }
}

// A rebuild killed half way leaves the old archive whole and nothing beside it that stays: an
// unnamed file vanishes with its writer; where the file system has none, the writer's named
// temporary goes with the next rebuild in that folder.
TEST(ArchiveCreate, AKilledRebuildLeavesNothingForGood)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        TestDir dir;
        const QString zip = dir.filePath("arc.zip");
        ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"keep.txt", "kept"}}));
        const QByteArray before = dir.readFile("arc.zip");
        dir.createFile("src/big.bin", 8 << 20);
        dir.createFileWithContent("src/small.txt", "s");
        KRFileSys::SetUnnamedTemporaries(unnamed);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TKRArchive a;
            a.FFileName = zip;
            a.FSourceFolder = dir.filePath("src");
            a.FSelection = QStringList{"big.bin"};
            a.OnProgress = [](TKRArchive*, TKRArchiveProgressKind kind, const QString&, qint64 value) {
                if (kind == apProgress && value >= 50)
                    ::raise(SIGKILL);
            };
            a.Compress();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(dir.readFile("arc.zip"), before);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left.size(), unnamed ? 1 : 2) << left.join(' ').toStdString();
        TKRArchive b;
        b.FFileName = zip;
        b.FSourceFolder = dir.filePath("src");
        b.FSelection = QStringList{"small.txt"};
        ASSERT_TRUE(b.Compress()) << b.CompressError().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"arc.zip"});
        KRFileSys::SetUnnamedTemporaries(true);
    }
}

namespace {

// What 7zz says of an entry of a ZIP read with a password: its data, or empty when it fails,
// and the method of every file entry.
struct SevenZipView {
    QByteArray data;
    QStringList methods;
};
SevenZipView sevenZipView(const QString& zip, const QString& entry, const QString& password)
{
    SevenZipView v;
    QProcess p;
    p.start(TKRArchive::SevenZipProgram(), {"x", "-so", "-p" + password, zip, entry});
    p.waitForFinished(60000);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        v.data = p.readAllStandardOutput();
    p.start(TKRArchive::SevenZipProgram(), {"l", "-slt", "-p" + password, zip});
    p.waitForFinished(60000);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Method = "))
            v.methods << QString::fromUtf8(line.mid(9)).trimmed();
    return v;
}

} // namespace

// A password ZIP changed (an entry put back with the password the user gave, entries deleted or
// files copied in with the password asked for) keeps every entry protected with the archive's
// own method and password; an archive protected in more than one way is not written at all.
TEST(ArchiveCreate, AProtectedZipStaysProtectedWhenChanged)
{
    struct Method {
        const char* option;
        const char* shown; // 7zz's name for it
    };
    const Method methods[] = {{"zipcrypt", "ZipCrypto"}, {"aes128", "AES-128"}, {"aes256", "AES-256"}};
    for (const Method& m : methods) {
        for (const Change change : {putBack, deleteIn, copyIn}) {
            SCOPED_TRACE(testing::Message() << m.option << " change " << change);
            TestDir dir;
            const QString zip = dir.filePath("keys.zip");
            const QByteArray option = QByteArray("zip:encryption=") + m.option;
            ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"docs/keys.txt", "k"}, {"docs/old.txt", "o"}, {"top.txt", "t"}},
                                            option.constData(), "pw"));
            EXPECT_TRUE(TKRArchive::ZipRewriteObstacle(zip).isEmpty());
            TKRArchive a;
            a.FFileName = zip;
            int asked = 0;
            a.OnPassword = [&](TKRArchive*, const QString&, QString& pw, bool&) {
                pw = asked++ == 0 ? "wrong" : "pw"; // a wrong answer is asked again
            };
            // The put-back has the password the entry was opened with; the others ask for it.
            if (change == putBack)
                a.FPassword = "pw";
            const bool ok = applyChange(a, change, dir);
            const QString inner = change == copyIn ? "new.txt" : "docs/keys.txt";
            const QByteArray expected = change == putBack ? "edited" : change == copyIn ? "new" : "k";
            ASSERT_TRUE(ok) << a.CompressError().toStdString();
            EXPECT_EQ(asked, change == putBack ? 0 : 2);
            // Read back: nothing without the password, everything with it.
            TKRArchive r;
            r.Open(zip);
            ASSERT_EQ(r.GetErrorCode(), 0);
            for (const auto& f : r.Files())
                EXPECT_TRUE(f->Encrypted) << f->Key.toStdString();
            r.FSelection = QStringList{inner};
            {
                TestDir out;
                r.OnPassword = [](TKRArchive*, const QString&, QString&, bool& cancel) { cancel = true; };
                r.Extract(out.path());
                EXPECT_FALSE(QFileInfo::exists(out.filePath(inner)));
            }
            {
                TestDir out;
                r.FCancel = false;
                r.FPassword.clear();
                r.OnPassword = [](TKRArchive*, const QString&, QString& pw, bool&) { pw = "pw"; };
                r.Extract(out.path());
                EXPECT_EQ(out.readFile(inner), expected);
            }
            if (HaveTool("7zz")) {
                const SevenZipView v = sevenZipView(zip, inner, "pw");
                EXPECT_EQ(v.data, expected);
                EXPECT_EQ(v.methods.size(), change == deleteIn ? 2 : change == copyIn ? 4 : 3) << v.methods.join(',').toStdString();
                for (const QString& method : v.methods)
                    EXPECT_TRUE(method.contains(m.shown)) << method.toStdString();
                EXPECT_TRUE(sevenZipView(zip, inner, "nope").data.isEmpty());
            }
        }
    }
    // One entry open beside protected ones: the writer cannot keep both, so nothing is written.
    TestDir dir;
    const QString zip = dir.filePath("mixed.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"secret.txt", "s"}}, "zip:encryption=zipcrypt", "pw"));
    dir.createFileWithContent("src/open.txt", "o");
    if (!HaveTool("zip"))
        return;
    ASSERT_EQ(RunTool("zip", {"-q", zip, "open.txt"}, dir.filePath("src")), 0);
    const QByteArray before = dir.readFile("mixed.zip");
    EXPECT_FALSE(TKRArchive::ZipRewriteObstacle(zip).isEmpty());
    TKRArchive a;
    a.FFileName = zip;
    a.FPassword = "pw";
    EXPECT_FALSE(a.DeleteEntries({"open.txt"}));
    EXPECT_TRUE(a.CompressError().contains("cannot be written back")) << a.CompressError().toStdString();
    EXPECT_EQ(dir.readFile("mixed.zip"), before);
}

// A password ZIP whose directory cannot be read (here it says it is one of a set of volumes) is
// not taken for an open one: nothing is written back, least of all in the clear.
TEST(ArchiveCreate, AZipWhoseDirectoryCannotBeReadIsNotWrittenBack)
{
    TestDir dir;
    const QString zip = dir.filePath("odd.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"secret.txt", "s"}, {"other.txt", "o"}}, "zip:encryption=zipcrypt", "pw"));
    QByteArray bytes = dir.readFile("odd.zip");
    const qsizetype eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    ASSERT_GE(eocd, 0);
    bytes[eocd + 4] = 1; // the number of this disk
    dir.createFileWithContent("odd.zip", bytes);
    EXPECT_FALSE(TKRArchive::ZipRewriteObstacle(zip).isEmpty());
    TKRArchive a;
    a.FFileName = zip;
    a.FPassword = "pw";
    EXPECT_FALSE(a.DeleteEntries({"other.txt"}));
    EXPECT_EQ(dir.readFile("odd.zip"), bytes);
}

// As an ordinary user, a ZIP that may be written in a folder that may not: the rebuild has
// nowhere to put the new archive, says so, and leaves the old one and the folder as they were.
TEST(ArchiveCreate, ARebuildInAFolderTheUserCannotWriteChangesNothing)
{
    TestDir dir;
    const QString folder = dir.createDir("shared");
    const QString zip = folder + "/notes.zip";
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"docs/keys.txt", "k"}, {"docs/old.txt", "o"}}));
    ASSERT_EQ(::chmod(platform::EncodeName(zip).constData(), 0666), 0);
    ASSERT_EQ(::chmod(platform::EncodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(platform::EncodeName(dir.path()).constData(), 0755), 0);
    const QByteArray before = dir.readFile("shared/notes.zip");
    const int r = RunAsUser([&] {
        TKRArchive a;
        a.FFileName = zip;
        if (a.DeleteEntries({"docs/old.txt"}))
            return 1;
        const QString expected = ArkCompressErrorText(arkCannotCreate, zip) + QStringLiteral("\n\"") + folder
                                 + QStringLiteral("\": ") + Win32ErrorText(ERROR_ACCESS_DENIED);
        if (a.CompressError() == expected)
            return 0;
        std::fprintf(stderr, "got: %s\n", qPrintable(a.CompressError()));
        return 2;
    });
    if (r == 125)
        GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(dir.readFile("shared/notes.zip"), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.zip"});
}

// The layer's temporaries carry their maker: a start removes what an ended process left there
// (a folder whole, whatever modes its entries have), never what a running process has.
TEST(ArchiveTemporaries, AStartRemovesWhatEndedProcessesLeftOnly)
{
    TestDir dir;
    OwnTempFolder temp(dir);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        QByteArray folder = platform::EncodeName(OwnTempTemplate("KRUnpack"));
        QByteArray list = platform::EncodeName(OwnTempTemplate("KRArc", ".lst"));
        if (!::mkdtemp(folder.data()) || ::mkstemps(list.data(), 4) < 0)
            ::_exit(1);
        ::mkdir((folder + "/sub").constData(), 0700);
        ::close(::open((folder + "/sub/big.bin").constData(), O_CREAT | O_WRONLY, 0));
        ::chmod((folder + "/sub").constData(), 0500);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(temp.Left().size(), 2) << temp.Left().join(' ').toStdString();
    QByteArray mine = platform::EncodeName(OwnTempTemplate("KRVol"));
    ASSERT_TRUE(::mkdtemp(mine.data()));
    // A running process's (the first one's), and a name of the user's own.
    const QString running = QStringLiteral("KRUnar-1.%1-abcdef").arg(ProcessStartTicks(1));
    ASSERT_NE(ProcessStartTicks(1), 0u);
    dir.createDir("runtime/KorvandelTmp/" + running);
    dir.createFileWithContent("runtime/KorvandelTmp/KRnotes.txt", "n");
    RemoveDeadTemporaries();
    QStringList left = temp.Left();
    left.sort();
    QStringList expected{QFileInfo(platform::DecodeName(mine)).fileName(), running, "KRnotes.txt"};
    expected.sort();
    EXPECT_EQ(left, expected);
}
