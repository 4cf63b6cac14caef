/*
 * Exercises the shell helpers: checksums, path text, file times, existence tests, folder totals,
 * item bits, drive facts and the starting of programs. Most tests build a small tree in a TestDir,
 * call a helper and compare, often with the output preset to an odd value so that a wrong or
 * absent write shows. ExecuteFile either runs a program or hands the path to the desktop opener,
 * and OpenRecorder stands in for that opener. An installed hook outlasts the test unless it is
 * undone, so the tests that set one also take it away.
 */
#include "shell/KRShellUtils.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quaneShell;

namespace {

// Replaces the desktop opener for one test and records what it was asked to open.
struct OpenRecorder {
    QList<QUrl> opened;
    // The hook that was installed before, kept so that the destructor can put it back.
    OpenUrlHook previous;
    OpenRecorder()
    {
        // The hook points at this object, so a recorder must stay where it was created. Returning
        // true tells the caller that the item was opened.
        previous = SetOpenUrlHook([this](const QUrl& u) {
            opened << u;
            return true;
        });
    }
    ~OpenRecorder() { SetOpenUrlHook(previous); }
};

QString WriteScript(TestDir& dir, const QString& name, const QByteArray& body)
{
    const QString p = dir.createFileWithContent(name, "#!/bin/sh\n" + body);
    // The execute bit matters: ExecuteFile runs a file that has it and treats one without it as a
    // document.
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return p;
}

} // namespace

TEST(ShellUtils, Crc32OfFilesAndItsFailures)
{
    TestDir dir;
    DWORD err = 99;
    // 0xCBF43926 is the published check value of the common CRC-32 for the text "123456789".
    EXPECT_EQ(GetFileCRC32(dir.createFileWithContent("check", "123456789"), &err), 0xCBF43926u);
    EXPECT_EQ(err, ERROR_SUCCESS);
    // An empty file also has checksum 0, so only the error value tells it from a failure.
    EXPECT_EQ(GetFileCRC32(dir.createFile("empty"), &err), 0u);
    EXPECT_EQ(err, ERROR_SUCCESS);
    EXPECT_EQ(GetFileCRC32(dir.filePath("missing"), &err), 0u);
    EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
    // A folder or a named pipe: an error, not the checksum of nothing, and no wait for a writer.
    err = 0;
    EXPECT_EQ(GetFileCRC32(dir.createDir("folder"), &err), 0u);
    EXPECT_NE(err, ERROR_SUCCESS);
    // Opening a pipe for reading normally blocks until a writer comes, so the helper has to
    // recognise it before reading.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    err = 0;
    EXPECT_EQ(GetFileCRC32(dir.filePath("pipe"), &err), 0u);
    EXPECT_EQ(err, ERROR_NOT_SUPPORTED);

    // Files around the 64 KiB read block give the checksum of all their bytes.
    for (qint64 size : {65535, 65536, 65537, 3 * 65536 + 7}) {
        const QString p = dir.createFile(QStringLiteral("f%1").arg(size), size);
        const QByteArray bytes = dir.readFile(QStringLiteral("f%1").arg(size));
        // UpdateCrc32 only carries the running value; starting from all ones and inverting at the
        // end are left to the caller. Steps of 1000 do not divide 65536, so the pieces here differ
        // from the blocks of the file reader.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (qsizetype at = 0; at < bytes.size(); at += 1000) // in uneven steps
            crc = UpdateCrc32(crc, bytes.constData() + at, std::min<qsizetype>(1000, bytes.size() - at));
        EXPECT_EQ(GetFileCRC32(p), ~crc) << size;
    }
}

TEST(ShellUtils, PathTextHelpers)
{
    // Exactly one slash joins the two parts: "/a/" and "/b" give "/a/b", and even an empty name or
    // an empty folder still gets the slash.
    struct { const char* folder; const char* name; const char* out; } joins[] = {
        {"/pub/", "x", "/pub/x"}, {"/a", "", "/a/"}, {"/a/", "/b", "/a/b"}, {"", "x", "/x"},
    };
    for (const auto& c : joins)
        EXPECT_EQ(PathAppendComponent(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.out));

    // The last dot divides the name, even when it is the first character, so ".profile" is all
    // extension and has an empty base.
    struct { const char* name; const char* base; const char* ext; } names[] = {
        {"archive.tar.gz", "archive.tar", "gz"}, {"README", "README", ""}, {".profile", "", "profile"},
        {"dot.", "dot", ""},
    };
    for (const auto& c : names) {
        // Preset so that an empty base or extension must really be written.
        QString base = "junk", ext = "junk";
        ParseFileName(QString::fromUtf8(c.name), base, ext);
        EXPECT_EQ(base, QString::fromUtf8(c.base)) << c.name;
        EXPECT_EQ(ext, QString::fromUtf8(c.ext)) << c.name;
    }

    // Each letter has a fixed place and "_" marks an unset bit. 0x21 is archive 0x20 plus
    // read-only 0x01, which gives "A_R_"; the directory bit has no letter.
    struct { DWORD attrs; const char* text; } attrs[] = {
        {0x21, "A_R_"}, {0, "____"}, {0x27, "AHRS"}, {FILE_ATTRIBUTE_DIRECTORY, "____"},
    };
    for (const auto& c : attrs)
        EXPECT_EQ(GetAttrString(c.attrs), QString::fromUtf8(c.text)) << c.attrs;

    EXPECT_EQ(GetPathLevel(QStringLiteral("/a/b")), 2);
    // A trailing slash does not add a level.
    EXPECT_EQ(GetPathLevel(QStringLiteral("/a/b/")), 2);
    EXPECT_EQ(GetTempPathW().endsWith(QLatin1Char('/')), false);
}

TEST(ShellUtils, FileTimesAndTheirTexts)
{
    // A local time, because the texts are in local time; the expected strings then hold in any
    // time zone.
    const QDateTime local(QDate(2024, 3, 5), QTime(7, 8, 9));
    const FILETIME64 t = UnixToFileTime(local.toSecsSinceEpoch());
    EXPECT_EQ(FormatFileTime(t, 0), QStringLiteral("2024-03-05"));
    EXPECT_EQ(FormatFileTime(t, 1), QStringLiteral("07:08"));
    EXPECT_EQ(FormatFileTime(t, 2), QStringLiteral("2024-03-05 07:08"));
    // An unknown mode gives the same text as mode 2, date and time.
    EXPECT_EQ(FormatFileTime(t, 5), FormatFileTime(t, 2));
    for (int mode : {0, 1, 2})
        EXPECT_EQ(FormatFileTime(0, mode), QString()); // unknown

    TestDir dir;
    const QString older = dir.createFile("older");
    const QString newer = dir.createFile("newer");
    ASSERT_TRUE(SetFileTime(older, t));
    // File times count in steps of 100 nanoseconds, so 1234500 adds 0.12345 seconds. The exact
    // comparison below fails if the fraction is rounded away.
    ASSERT_TRUE(SetFileTime(newer, t + 5 * FILETIME_TICKS_PER_SECOND + 1234500));
    FILETIME64 read = 0;
    ASSERT_TRUE(GetFolderTime(newer, read));
    EXPECT_EQ(read, t + 5 * FILETIME_TICKS_PER_SECOND + 1234500);
    QDateTime shown;
    ASSERT_TRUE(GetDirSystemTime(older, shown));
    // The equality holds because this file was set to a whole second.
    EXPECT_EQ(shown, local);

    bool ok = false;
    EXPECT_EQ(CompareFileTime(older, newer, &ok), -1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CompareFileTime(newer, older), 1);
    EXPECT_EQ(CompareFileTime(older, older), 0);
    // An unreadable file counts as time 0, and the caller can tell.
    EXPECT_EQ(CompareFileTime(dir.filePath("missing"), older, &ok), -1);
    EXPECT_FALSE(ok);
    FILETIME64 untouched = 77;
    EXPECT_FALSE(GetFolderTime(dir.filePath("missing"), untouched));
    EXPECT_EQ(untouched, 77);
    EXPECT_FALSE(SetFileTime(dir.filePath("missing"), t));
}

TEST(ShellUtils, ExistenceTests)
{
    TestDir dir;
    const QString file = dir.createFile("f", 3);
    const QString folder = dir.createDir("d");
    dir.createSymlink("dlink", folder);
    dir.createSymlink("dangling", dir.filePath("nowhere"));
    // A path that is no folder counts as an empty one, so IsFolderEmpty alone does not prove that
    // a folder is there. A dangling link exists, since the link itself is looked at, but it is no
    // folder.
    struct { QString path; bool exists, folder, empty; } cases[] = {
        {file, true, false, true}, {folder, true, true, true}, {dir.filePath("dlink"), true, true, true},
        {dir.filePath("dangling"), true, false, true}, {dir.filePath("nowhere"), false, false, true},
        {dir.path(), true, true, false}, {QString(), false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path.toStdString();
        EXPECT_EQ(FolderExists(c.path), c.folder) << c.path.toStdString();
        EXPECT_EQ(IsDirectory(c.path), c.folder) << c.path.toStdString();
        EXPECT_EQ(IsFolderEmpty(c.path), c.empty) << c.path.toStdString();
    }
    EXPECT_EQ(GetFileSize(file), 3u);
    // Preset to true, so the false below must come from the call.
    bool ok = true;
    EXPECT_EQ(GetFileSize(dir.filePath("nowhere"), &ok), 0u);
    EXPECT_FALSE(ok);
}

TEST(ShellUtils, SubFolderIsComponentWiseCaseSensitiveAndSeesThroughLinks)
{
    TestDir dir;
    const QString a = dir.createDir("a/b/c");
    dir.createSymlink("la", dir.filePath("a"));
    // "Under" means strictly below, so a folder is not under itself. Whole components are
    // compared, which keeps "/AB" out of "/A".
    struct { QString parent, child; bool under; } cases[] = {
        {"/A", "/A/B/C", true}, {"/A", "/A", false}, {"/A", "/AB", false}, {"/", "/x", true},
        {"/a", "/A/b", false}, {"/A/", "/A/B", true}, {"", "/x", false},
        {dir.filePath("a"), dir.filePath("la/b"), true},           // the child is reached through a link
        {dir.filePath("la"), dir.filePath("a/b/c"), true},         // the parent is a link
        {dir.filePath("la"), dir.filePath("a"), false},            // the same folder
        {dir.filePath("a"), dir.filePath("la/b/new/deeper"), true}, // a child not yet made
        {"pub/x", "pub/x/y", true},                                 // remote paths: text only
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSubFolder(c.parent, c.child), c.under) << c.parent.toStdString() << " / " << c.child.toStdString();
}

TEST(ShellUtils, FolderTotalsNeverFollowLinksNorMoveTheCurrentFolder)
{
    TestDir dir;
    dir.createFile("top/one", 10);
    dir.createFile("top/sub/two", 20);
    dir.createFile("top/sub/deeper/three", 30);
    dir.createFile("top/.hidden", 5);
    dir.createDir("top/empty");
    dir.createFile("outside/big", 1000);
    dir.createSymlink("top/to-outside", dir.filePath("outside"));  // a link: one entry, not a folder
    dir.createSymlink("top/sub/loop", dir.filePath("top"));       // a cycle that must not be walked
    const QString cwd = QDir::currentPath();

    const QString top = dir.filePath("top");
    // The six are one, two, three, .hidden and the two links. The folders sub, deeper and empty
    // are walked but not counted.
    EXPECT_EQ(GetFileCountInFolder(top), 6);
    const std::uint64_t linkBytes = QFile::encodeName(dir.filePath("outside")).size() + QFile::encodeName(top).size();
    // The plain files add up to 10 + 20 + 30 + 5 = 65. The 1000 bytes behind the link to outside
    // must not appear.
    EXPECT_EQ(GetFolderSize(top), 65u + linkBytes); // a link's size is that of its target text
    EXPECT_EQ(GetFileCountInFolder(dir.filePath("top/empty")), 0);
    // -1 sets a folder that cannot be read apart from an empty one, which gives 0; the size has no
    // such mark and is 0 in both cases.
    EXPECT_EQ(GetFileCountInFolder(dir.filePath("missing")), -1);
    EXPECT_EQ(GetFolderSize(dir.filePath("missing")), 0u);
    // The current folder belongs to the whole process, so changing it during the walk would
    // disturb relative paths elsewhere.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(ShellUtils, ItemBitsAndDisplayNames)
{
    TestDir dir;
    const QString hidden = dir.createFile(".secret");
    const QString folder = dir.createDir("folder");
    const QString link = dir.createSymlink("link", folder);
    EXPECT_TRUE(SHGetItemProperties(hidden) & SHPROP_GHOSTED);
    EXPECT_FALSE(SHGetItemProperties(folder) & SHPROP_GHOSTED);
    EXPECT_TRUE(SHGetItemProperties(link) & SHPROP_LINK);
    EXPECT_TRUE(SHGetItemProperties(folder) & SHPROP_FILESYSANCESTOR);
    EXPECT_FALSE(SHGetItemProperties(hidden) & SHPROP_FILESYSANCESTOR);
    EXPECT_EQ(SHGetItemProperties(dir.filePath("missing")), 0);
    // Display attributes may use only the low four bits.
    EXPECT_EQ(SHGetItemDisplayAttrs(hidden) & ~0x0F, 0);
    EXPECT_EQ(SHGetItemCapabilities(dir.filePath("missing")), 0);
    EXPECT_TRUE(SHGetItemCapabilities(folder) & SHCAP_DROPTARGET);
    EXPECT_FALSE(SHGetItemCapabilities(hidden) & SHCAP_DROPTARGET);
    // The link counts as a folder here because its target is one.
    EXPECT_TRUE(SHIsFolder(link));
    EXPECT_TRUE(SHHasSubFolders(dir.path()));
    EXPECT_FALSE(SHHasSubFolders(folder));

    // Doubled and trailing slashes are removed from the parsing name.
    EXPECT_EQ(SHGetDisplayName(dir.path() + "//folder/", SHGDN_FORPARSING), folder);
    EXPECT_EQ(SHGetDisplayName(hidden, SHGDN_INFOLDER), QStringLiteral(".secret"));
    // The root has no last component to show, so its drive name is used instead.
    EXPECT_EQ(SHGetDisplayName(QStringLiteral("/"), SHGDN_INFOLDER), GetDriveName(QStringLiteral("/")));
    EXPECT_EQ(SHGetDisplayName(QString(), SHGDN_INFOLDER), QString());
}

TEST(ShellUtils, RootDriveFacts)
{
    EXPECT_EQ(RootPath(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(RootPath(QString()), QString());
    // A path inside a mounted file system leads back to the root of that mount.
    EXPECT_EQ(RootPath(QStringLiteral("/proc/self/fd")), RootPath(QStringLiteral("/proc")));
    // A path without a leading slash is not looked up on the disk; it only gains a closing slash.
    EXPECT_EQ(RootPath(QStringLiteral("pub/x")), QStringLiteral("pub/x/"));
    EXPECT_EQ(GetDriveType(QStringLiteral("/")), unsigned(DRIVE_FIXED));
    // /proc is a mount but holds no stored files, so it does not count as a drive.
    EXPECT_EQ(GetDriveType(QStringLiteral("/proc")), unsigned(DRIVE_NO_ROOT_DIR));
    EXPECT_EQ(DriveShortName(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_TRUE(IsDriveReady(QStringLiteral("/")));
    EXPECT_FALSE(IsDriveReady(QStringLiteral("/no/such/root")));
    EXPECT_FALSE(GetDriveName(QStringLiteral("/usr")).isEmpty());

    const QString serial = GetVolumeSerial(QStringLiteral("/usr/bin"));
    EXPECT_EQ(serial.size(), 8) << serial.toStdString();
    EXPECT_EQ(GetVolumeSerial(QStringLiteral("pub/x")), QString());

    std::uint64_t total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(QStringLiteral("/"), &total, &free));
    EXPECT_GT(total, 0u);
    // Equality is allowed, as an empty volume may report all of its space as free.
    EXPECT_LE(free, total);
    std::uint64_t keep = 3;
    // On failure the total keeps its old value, and a null pointer is accepted for a number the
    // caller does not need.
    EXPECT_FALSE(GetDiskFreeSpaceW(QStringLiteral("/no/such/root"), &keep, nullptr));
    EXPECT_EQ(keep, 3u);
}

TEST(ShellUtils, ProgramsGetTheirArgumentsLiterallyAndNeverAShell)
{
    TestDir dir;
    // Stays empty to the end of the test, which proves that a program that fails to start is not
    // passed to the desktop instead.
    OpenRecorder rec;
    // Each part of this name means something to a shell: the blanks, the semicolon, the
    // substitutions, the quotes and the star. A shell would run "touch pwned", while a direct
    // start creates one file with this very name.
    const QString weird = QStringLiteral("a b; $(touch pwned) `x` \"q\" *");
    // A program on PATH, its working folder given: each argument becomes exactly one file.
    ASSERT_TRUE(ExecuteFile(QStringLiteral("touch"), QStringList{weird, QStringLiteral("second")}, dir.path(), true));
    EXPECT_TRUE(QFile::exists(dir.filePath(weird)));
    EXPECT_TRUE(QFile::exists(dir.filePath("second")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));

    // A relative program is found in the folder; waiting returns once it has ended.
    WriteScript(dir, "slow.sh", "sleep 0.3\n: > \"$1\"\n");
    // The script makes its file only after 0.3 seconds, so the file is there only if the call
    // truly waited.
    ASSERT_TRUE(ExecuteFile(QStringLiteral("slow.sh"), QStringList{QStringLiteral("done")}, dir.path(), true));
    EXPECT_TRUE(QFile::exists(dir.filePath("done")));

    // The parameter text is split by the command quoting rules.
    QString error;
    // This overload takes one string: the quotes keep "with blank" together as one argument and
    // are then dropped.
    ASSERT_TRUE(ExecuteFile(QStringLiteral("touch"), QStringLiteral("\"with blank\" plain"), dir.path(), true, &error));
    EXPECT_TRUE(QFile::exists(dir.filePath("with blank")));
    EXPECT_TRUE(QFile::exists(dir.filePath("plain")));
    // The text is checked before anything starts, so a quote left open gives an error message and
    // no file.
    EXPECT_FALSE(ExecuteFile(QStringLiteral("touch"), QStringLiteral("\"unclosed"), dir.path(), true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not closed"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("unclosed")));

    EXPECT_FALSE(ExecuteFile(dir.filePath("missing"), QStringList(), QString(), false));
    EXPECT_FALSE(ExecuteFile(QStringLiteral("no-such-program-here"), QStringList(), QString(), false));
    EXPECT_FALSE(ExecuteFile(QString(), QStringList(), QString(), false));
    EXPECT_TRUE(rec.opened.isEmpty());
}

TEST(ShellUtils, ClosingTheLastWindowEndsTheWaitButNotTheProgram)
{
    TestDir dir;
    // The script records its process id, then stays alive until the test lets it go.
    WriteScript(dir, "lingers.sh", "echo $$ > pid\nwhile [ ! -e release ]; do sleep 0.05; done\n: > finished\n");
    // By default Qt ends its event loops when the last visible window closes, and this window is
    // the only one here.
    QWidget window;
    window.show();
    // The application's own event loop runs, as in the program; the window closes once the
    // program has started, as a user closing the main window would.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &window, [&] {
        if (QFile::exists(dir.filePath("pid")))
            window.close();
    });
    // The timer repeats because nobody knows when the script will have written its pid file.
    closer.start(20);
    QTimer::singleShot(10000, &window, [&] { dir.createFile("release"); }); // never hang the run
    bool started = false;
    // Starts from inside the running loop, as a menu command would, so ExecuteFile waits within
    // exec.
    QTimer::singleShot(0, &window, [&] {
        started = ExecuteFile(QStringLiteral("lingers.sh"), QStringList(), dir.path(), true);
        // Makes exec return whatever it was that ended the wait.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    closer.stop();
    ASSERT_TRUE(started);
    // The script has not been released, so a finished file would mean that the wait lasted until
    // its end.
    EXPECT_FALSE(QFile::exists(dir.filePath("finished")));
    const pid_t pid = pid_t(dir.readFile("pid").trimmed().toInt());
    ASSERT_GT(pid, 0);
    // Signal 0 is not delivered; kill only reports whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the program must outlive the wait";
    // Lets the script leave its loop. That it then writes its last file shows that it was neither
    // stopped nor damaged when the wait ended.
    dir.createFile("release");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("finished")); }, kEventWaitMs));
}

TEST(ShellUtils, DocumentsFoldersAndAddressesGoToTheDesktopOpener)
{
    TestDir dir;
    OpenRecorder rec;
    const QString doc = dir.createFileWithContent("notes.txt", "#!/bin/sh\n: > ran\n"); // not executable
    const QString folder = dir.createDir("folder");
    EXPECT_TRUE(ExecuteFile(doc, QStringList(), dir.path(), true));
    EXPECT_TRUE(ExecuteFile(folder, QStringList(), QString(), false));
    EXPECT_TRUE(ExecuteFile(QStringLiteral("https://example.invalid/a?b=c"), QStringList(), QString(), false));
    // A bare document name is looked up in the working folder, so the recorder gets the same full
    // address as for the first call.
    EXPECT_TRUE(ExecuteFile(QStringLiteral("notes.txt"), QStringList(), dir.path(), false));
    ASSERT_EQ(rec.opened.size(), 4);
    EXPECT_EQ(rec.opened[0], QUrl::fromLocalFile(doc));
    EXPECT_EQ(rec.opened[1], QUrl::fromLocalFile(folder));
    EXPECT_EQ(rec.opened[2], QUrl(QStringLiteral("https://example.invalid/a?b=c")));
    EXPECT_EQ(rec.opened[3], QUrl::fromLocalFile(doc));
    // The document's text is a script that would create this file, so its absence shows that the
    // text was opened and not run.
    EXPECT_FALSE(QFile::exists(dir.filePath("ran")));

    EXPECT_FALSE(ShowFileProperties(doc)); // no properties dialog installed
    QString asked;
    SetFilePropertiesHook([&](const QString& p) { asked = p; return true; });
    EXPECT_TRUE(ShowFileProperties(doc));
    EXPECT_EQ(asked, doc);
    // The hook refers to a local variable, so it has to be removed before that variable goes.
    SetFilePropertiesHook(nullptr);
}

namespace {

bool gioLoaded()
{
    bool found = false;
    // The C callback cannot capture, so the result travels through the data pointer. Returning 0
    // continues the walk over the loaded libraries.
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libgio-2.0"))
            *static_cast<bool*>(data) = true;
        return 0;
    }, &found);
    return found;
}

} // namespace

// GIO, which holds the desktop's associations, is loaded by the first question, not at start.
// Run in a fresh process, where nothing has asked yet.
TEST(ShellUtilsDeathTest, GioIsLoadedByTheFirstQuestionNotAtStart)
{
    // In this style the child starts the test program afresh and runs this test from the top, so
    // it creates its own folder and file. A plain fork would inherit the libraries already loaded
    // here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestDir t;
    const QString unknown = t.createFileWithContent("data.korvandel-unknown-kind", QByteArray("\x01\x02\x03\x04 no known type"));
    // The exit code names what went wrong: 2 if GIO was loaded too early, 8 if the unknown kind
    // had an application, 16 if the question did not load GIO. They add up, so 24 means the last
    // two together. _Exit skips the exit handlers, which could otherwise change the outcome.
    EXPECT_EXIT(
        {
            const bool before = gioLoaded();
            const bool none = quaneShell::HasDefaultApplication(unknown);
            std::_Exit((before ? 2 : 0) | (none ? 8 : 0) | (gioLoaded() ? 0 : 16));
        },
        testing::ExitedWithCode(0), "");
}
