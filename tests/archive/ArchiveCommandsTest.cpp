#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "DroppedUid.h"

#include "archive/Archive.h"
#include "archive/ArchiveEnumerator.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMainArchive.h"
#include "main/formMainFileOps.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/formProgress.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

struct PasswordHost : TKRViewHost {
    QStringList answers; // the pane's password questions: the typed ones, cancelled when none is left
    int asked = 0;
    void AskPassword(TKorvandelView*, const QString&, QString& password, bool& cancel) override
    {
        password = asked < answers.size() ? answers[asked] : QString();
        cancel = password.isEmpty();
        ++asked;
    }
};

struct Window {
    TestDir settingsDir;
    TKorvandelSetting setting{(RegisterFolderFavorites(), settingsDir.path())};
    PasswordHost host;
    std::unique_ptr<TKorvandelView> view;
    TKRWorkingFileList working;
    TKRArchiveCommands cmds;
    int overwriteAsked = 0;
    int answer = TKRArchive::feOverwrite;
    QStringList errors, opened;
    QString destination;
    Window()
    {
        TKRArchiveEnumerator::Register();
        GlobalSetting = &setting;
        view = std::make_unique<TKorvandelView>(nullptr, &host);
        view->FWorkingList = &working;
        cmds.ActiveView = [this] { return view.get(); };
        cmds.GetView = [this](int i) { return i == 0 ? view.get() : nullptr; };
        cmds.WorkingList = &working;
        cmds.AskOverwrite = [this](const TKRArchiveItem&, const QString&, const QString&) {
            ++overwriteAsked;
            return answer;
        };
        cmds.AskDestination = [this](const QString&) { return destination; };
        cmds.ShowError = [this](const QString& t) { errors << t; };
        cmds.OpenFile = [this](const QString& f) { opened << f; };
    }
    ~Window()
    {
        view.reset();
        GlobalSetting = nullptr;
    }
    void select(const QStringList& names)
    {
        view->FListView->ClearSelection();
        for (const QString& n : names) {
            const int i = view->FListView->FileList()->IndexOfName(n);
            ASSERT_GE(i, 0) << n.toStdString();
            view->FListView->Select(i, true);
        }
    }
};

// How often the library hands an empty block before an entry's end, reading every entry
// through with the block size the extraction uses.
int emptyBlocksBeforeTheEnd(const QString& zip)
{
    struct archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    const QByteArray name = QFile::encodeName(zip);
    const char* names[] = {name.constData(), nullptr};
    int empty = 0;
    if (archive_read_open_filenames(a, names, 64 * 1024) == ARCHIVE_OK) {
        struct archive_entry* e;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            const void* buf;
            size_t len;
            la_int64_t off;
            while (archive_read_data_block(a, &buf, &len, &off) == ARCHIVE_OK)
                empty += len == 0;
        }
    }
    archive_read_free(a);
    return empty;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Automatic extraction makes a folder unless the archive holds exactly one folder at its root.
TEST(ArchiveCommands, AutomaticDestination)
{
    const struct { const char* name; std::vector<FixtureEntry> entries; bool newFolder; } cases[] = {
        {"one-folder", {{"dir/a.txt", "a"}}, false}, // a folder known only from its entries counts
        {"folder-and-file", {{"dir/a.txt", "a"}, {"b.txt", "b"}}, true},
        {"two-files", {{"a.txt", "a"}, {"b.txt", "b"}}, true},
        {"two-folders", {{"d1/", {}, 'd'}, {"d2/x", "x"}}, true},
        {"100%2 done", {{"a.txt", "a"}, {"b.txt", "b"}}, true}, // no placeholder in the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString zip = dir.filePath(QString::fromLatin1(c.name) + ".zip");
        ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", c.entries));
        TKRArchive a;
        a.Open(zip);
        const QString dest = ExtractDestination(a, zip, dir.path(), emAuto, nullptr);
        EXPECT_EQ(dest, c.newFolder ? dir.filePath(QString::fromLatin1(c.name)) : dir.path());
        if (c.newFolder) {
            EXPECT_TRUE(QFileInfo(dest).isDir());
            // A name that is taken gets a number.
            EXPECT_EQ(ExtractDestination(a, zip, dir.path(), emNewFolder, nullptr), dir.filePath(QString::fromLatin1(c.name) + "(2)"));
        }
    }
}

// A folder for the files that cannot be made is named with the archive and the system's words.
TEST(ArchiveCommands, ADestinationFolderThatCannotBeMadeIsNamed)
{
    TestDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString zip = dir.filePath("pack.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"a.txt", "a"}, {"b.txt", "b"}}));
    const QString ro = dir.createDir("ro"); // root's: closed to the user
    ::chmod(QFile::encodeName(ro).constData(), 0755);
    const QString expected = "Couldn't create a file while extracting \"" + zip + "\".\n\"" + ro + "/pack\": "
                             + QString::fromLocal8Bit(std::strerror(EACCES));
    const int rc = RunAsUser([&] {
        TKRArchive a;
        a.Open(zip);
        QString error;
        if (!ExtractDestination(a, zip, ro, emNewFolder, &error).isEmpty() || error != expected) {
            std::fprintf(stderr, "error: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// Extraction runs on a worker; the questions come back to this thread, "apply to all" with
// Overwrite is asked once for two archives, with Overwrite Newer again for the next archive.
TEST(ArchiveCommands, ExtractSelectedArchivesCarriesTheAnswer)
{
    TestDir dir;
    dir.createDir("src");
    ASSERT_TRUE(WriteFixtureArchive(dir.filePath("src/one.zip"), "zip", "", {{"a.txt", "one-a"}, {"b.txt", "one-b"}}));
    ASSERT_TRUE(WriteFixtureArchive(dir.filePath("src/two.zip"), "zip", "", {{"a.txt", "two-a"}, {"b.txt", "two-b"}}));
    // The second archive's entries are as old as the first's: "newer" keeps the first.
    const struct { int answer; int asked; const char* last; } cases[] = {
        {TKRArchive::feOverwrite | TKRArchive::feApplyToAll, 1, "two-a"},
        {TKRArchive::feOverwriteNewer | TKRArchive::feApplyToAll, 2, "one-a"},
        {TKRArchive::feOverwrite, 4, "two-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Window w;
        const QString out = dir.createDir(QStringLiteral("out%1").arg(c.answer));
        dir.createFileWithContent(QStringLiteral("out%1/a.txt").arg(c.answer), "old", QDateTime::fromSecsSinceEpoch(1000000000));
        dir.createFileWithContent(QStringLiteral("out%1/b.txt").arg(c.answer), "old", QDateTime::fromSecsSinceEpoch(1000000000));
        ASSERT_TRUE(w.view->GoToFolder(dir.filePath("src")));
        EXPECT_TRUE(WaitForPane(w.view));
        w.select({"one.zip", "two.zip"});
        w.answer = c.answer;
        w.destination = out;
        w.cmds.ExtractSelection(emAsk, QString());
        EXPECT_EQ(w.overwriteAsked, c.asked);
        EXPECT_EQ(dir.readFile(QStringLiteral("out%1/a.txt").arg(c.answer)), QByteArray(c.last));
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join("\n").toStdString();
    }
}

TEST(ArchiveCommands, ArchivePaneSelectionAndPasswordOnTheWorker)
{
    TestDir dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.filePath("p.zip"), "zip", "", {{"sub/secret.txt", "s3cret"}, {"sub/other.txt", "o"}},
                                    "zip:encryption=aes256", "pw"));
    Window w;
    int asked = 0;
    w.cmds.AskPassword = [&](const QString&, QString& pw) {
        pw = ++asked == 1 ? QStringLiteral("wrong") : QStringLiteral("pw");
        return true;
    };
    ASSERT_TRUE(w.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(w.view->EnterArchive(dir.filePath("p.zip")));
    EXPECT_TRUE(WaitForPane(w.view));
    w.view->FAdapter->ChangePath("sub", true);
    EXPECT_TRUE(WaitForPane(w.view));
    w.select({"secret.txt"});
    w.destination = dir.createDir("out");
    w.cmds.ExtractSelection(emCurrentFolder, QString()); // inside an archive the destination is asked
    // Relative to the pane's inner folder, as a copy from a local folder.
    EXPECT_EQ(FilesBelow(dir.filePath("out")), QStringList{"secret.txt"});
    EXPECT_EQ(dir.readFile("out/secret.txt"), QByteArray("s3cret"));
    EXPECT_EQ(asked, 2);

    // Opening an entry: a fresh copy in the private temporary folder, nothing when it fails.
    w.cmds.OpenArchiveEntry(w.view.get(), "sub/other.txt");
    ASSERT_EQ(w.opened.size(), 1);
    EXPECT_TRUE(w.opened[0].endsWith("/sub/other.txt"));
    w.opened.clear();
    w.cmds.AskPassword = [](const QString&, QString&) { return false; };
    w.cmds.OpenArchiveEntry(w.view.get(), "sub/secret.txt");
    EXPECT_TRUE(w.opened.isEmpty());
}

// Asked for a destination from inside an archive, the dialog starts at the archive's own folder;
// an archive in the other pane is never suggested.
TEST(ArchiveCommands, DestinationFromAnArchivePane)
{
    TestDir dir;
    dir.createDir("box");
    ASSERT_TRUE(WriteFixtureArchive(dir.filePath("box/p.zip"), "zip", "", {{"sub/a.txt", "a"}}));
    Window w;
    TKorvandelView other(nullptr, &w.host);
    ASSERT_TRUE(w.view->GoToFolder(dir.filePath("box")));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(w.view->EnterArchive(dir.filePath("box/p.zip")));
    EXPECT_TRUE(WaitForPane(w.view));
    w.view->FAdapter->ChangePath("sub", true);
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(other.GoToFolder(dir.filePath("box")));
    EXPECT_TRUE(WaitForPane(&(other)));
    ASSERT_TRUE(other.EnterArchive(dir.filePath("box/p.zip")));
    EXPECT_TRUE(WaitForPane(&(other)));
    TKRFileOpCommands ops;
    TKorvandelView* active = w.view.get();
    ops.ActiveView = [&] { return active; };
    ops.GetView = [&](int i) { return i == 0 ? w.view.get() : &other; };
    QString current = "-", suggested = "-";
    ops.AskDestination = [&](const QString&, const QString& c, const QString& s, bool) {
        current = c;
        suggested = s;
        return QString();
    };
    ops.SelectDestination("x");
    EXPECT_EQ(current, dir.filePath("box"));
    EXPECT_EQ(suggested, QString());
}

TEST(ArchiveCommands, CompressFromAPaneThroughTheWorker)
{
    TestDir dir;
    dir.createFileWithContent("src/a.txt", "a");
    dir.createFileWithContent("src/docs/b.txt", "b");
    Window w;
    ASSERT_TRUE(w.view->GoToFolder(dir.filePath("src")));
    EXPECT_TRUE(WaitForPane(w.view));
    w.select({"a.txt", "docs"});
    w.cmds.AskAddInfo = [](TKRArcAddInfo& info, const QStringList& names, TKorvandelView*) {
        EXPECT_EQ(names, (QStringList{"a.txt", "docs"}));
        info.ArchivePath = "packed.zip"; // relative: made in the pane's folder
        info.Format = akZIP;
        return true;
    };
    w.cmds.AddToArchive(false);
    TKRArchive r;
    r.Open(dir.filePath("src/packed.zip"));
    ASSERT_EQ(r.GetErrorCode(), 0);
    EXPECT_TRUE(r.FindFile("docs/b.txt"));
    EXPECT_TRUE(r.FindFile("a.txt"));
    EXPECT_EQ(w.view->FListView->ItemFocused()->GetFileName(), QStringLiteral("packed.zip"));
}

// Copy into a ZIP pane adds below the inner folder it shows; delete inside rebuilds without the
// entries (a folder goes with what it holds); the pane lists the new archive.
TEST(ArchiveCommands, CopyIntoAndDeleteInsideAZipPane)
{
    TestDir dir;
    const QString zip = dir.filePath("arc/a.zip");
    dir.createDir("arc");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"in/old.txt", "old"}, {"in/gone/x.txt", "x"}, {"keep.txt", "k"}}));
    dir.createFileWithContent("src/new.txt", "new");
    Window w;
    TKorvandelView from(nullptr, &w.host);
    from.FWorkingList = &w.working;
    ASSERT_TRUE(from.GoToFolder(dir.filePath("src")));
    EXPECT_TRUE(WaitForPane(&(from)));
    ASSERT_TRUE(w.view->GoToFolder(dir.filePath("arc")));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(w.view->EnterArchive(zip));
    EXPECT_TRUE(WaitForPane(w.view));
    w.view->FAdapter->ChangePath("in", true);
    EXPECT_TRUE(WaitForPane(w.view));

    const int i = from.FListView->FileList()->IndexOfName(u"new.txt");
    ASSERT_GE(i, 0);
    from.FListView->Select(i, true);
    w.cmds.CopyIntoArchive(&from, w.view.get());
    QStringList shown;
    for (int k = 0; k < w.view->FListView->FileList()->Count(); ++k)
        shown << w.view->FListView->FileList()->Items(k)->GetFileName();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"..", "gone", "new.txt", "old.txt"}));

    w.cmds.DeleteInArchive(w.view.get(), {"in/gone", "in/old.txt"});
    TKRArchive r;
    r.Open(zip);
    QStringList files;
    for (const auto& f : r.Files())
        files << f->Key;
    files.sort();
    EXPECT_EQ(files, (QStringList{"in/new.txt", "keep.txt"}));
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join("\n").toStdString();
    EXPECT_EQ(QDir(dir.filePath("arc")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.zip"});
}

// A pane enters a RAR whose names are encrypted: the password is asked once, the archive is
// unpacked behind the progress window, and the pane's entries are then extracted and opened
// without asking again.  Leaving the pane removes the unpacked folder.
TEST(ArchiveCommands, PaneOfAnArchiveUnpackedWhole)
{
    if (TKRArchive::UnarProgram().isEmpty()) {
        ADD_FAILURE() << "unar is not installed (scripts/setup installs it)";
        return;
    }
    TestDir dir;
    OwnTempFolder temp(dir);
    dir.createFileWithContent("h.rar", HandMadeRar5({{"sub/a.txt", "aaa"}, {"b.txt", "bb"}}, "p w$").front());
    Window w;
    w.cmds.ServePanes();
    w.host.answers = {"p w$"};
    int cmdsAsked = 0;
    w.cmds.AskPassword = [&](const QString&, QString&) { ++cmdsAsked; return false; };
    ASSERT_TRUE(w.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(w.view));
    bool progressShown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            progressShown = progressShown || (qobject_cast<TfProgress*>(top) && top->isVisible());
    });
    ASSERT_TRUE(w.view->EnterArchive(dir.filePath("h.rar")));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_EQ(w.view->LocationKind(), lkArchive);
    // Unpacked on the pane's own worker, the pane answering: no progress window takes the keys.
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(w.host.asked, 1);
    ASSERT_EQ(temp.Left().size(), 1);

    w.select({"sub"});
    w.destination = dir.createDir("out");
    w.cmds.ExtractSelection(emCurrentFolder, QString());
    EXPECT_EQ(dir.readFile("out/sub/a.txt"), QByteArray("aaa"));
    // From the inner folder, what it holds lands in the destination itself.
    w.view->FAdapter->ChangePath("sub", true);
    EXPECT_TRUE(WaitForPane(w.view));
    w.select({"a.txt"});
    w.destination = dir.createDir("out2");
    w.cmds.ExtractSelection(emCurrentFolder, QString());
    EXPECT_EQ(FilesBelow(dir.filePath("out2")), QStringList{"a.txt"});
    w.view->FAdapter->ChangePath("..", true);
    EXPECT_TRUE(WaitForPane(w.view));
    w.cmds.OpenArchiveEntry(w.view.get(), "b.txt");
    ASSERT_EQ(w.opened.size(), 1);
    EXPECT_EQ(dir.readFile(QDir(dir.path()).relativeFilePath(w.opened[0])), QByteArray("bb"));
    EXPECT_EQ(cmdsAsked, 0);
    EXPECT_EQ(w.host.asked, 1);
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(u'\n').toStdString();

    w.view->LeaveArchive();
    EXPECT_EQ(w.view->LocationKind(), lkLocal);
    QStringList left = temp.Left();
    left.removeIf([](const QString& n) { return n.startsWith(QStringLiteral("archive-")); }); // the opened copy's folder
    EXPECT_EQ(left, QStringList{});
}

// An entry opened for viewing goes into a folder of its own archive: the same inner path of two
// archives gives two copies, each of its own archive; an entry that cannot be extracted gives no
// path, so nothing is opened (not even an earlier copy).
TEST(ArchiveCommands, EntryCopiesAreKeptApartPerArchiveAndOnlyWhole)
{
    TestDir dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.filePath("one.zip"), "zip", "", {{"doc/a.txt", "from one"}}));
    ASSERT_TRUE(WriteFixtureArchive(dir.filePath("two.zip"), "zip", "", {{"doc/a.txt", "from two"}, {"doc/s.txt", "secret"}},
                                    "zip:encryption=aes256", "pw"));
    Window w;
    ASSERT_TRUE(w.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(w.view->EnterArchive(dir.filePath("one.zip")));
    EXPECT_TRUE(WaitForPane(w.view));
    const QString first = w.cmds.ExtractEntryCopy(w.view.get(), "doc/a.txt");
    ASSERT_FALSE(first.isEmpty());
    w.view->LeaveArchive();
    ASSERT_TRUE(w.view->EnterArchive(dir.filePath("two.zip")));
    EXPECT_TRUE(WaitForPane(w.view));
    bool give = true;
    w.cmds.AskPassword = [&](const QString&, QString& pw) {
        pw = QStringLiteral("pw");
        return give;
    };
    const QString second = w.cmds.ExtractEntryCopy(w.view.get(), "doc/a.txt");
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    QFile a(first), b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("from one"));
    EXPECT_EQ(b.readAll(), QByteArray("from two"));

    // The password question cancelled: no copy, and none of an earlier run stands in.
    ASSERT_FALSE(w.cmds.ExtractEntryCopy(w.view.get(), "doc/s.txt").isEmpty());
    give = false;
    EXPECT_TRUE(w.cmds.ExtractEntryCopy(w.view.get(), "doc/s.txt").isEmpty());
    w.cmds.OpenArchiveEntry(w.view.get(), "doc/s.txt");
    EXPECT_TRUE(w.opened.isEmpty());
}

// A tree of a few large files and thousands of small ones, repeated text and random bytes in
// turn, packed by bsdtar (deflate, data descriptors): every file comes out as the source and as
// bsdtar's own extraction has it.  The library hands an empty block with no error before some
// entries' end when they are read in 64 KiB blocks; the tree is padded until one such entry is
// in it, so that the archive shows that case.
TEST(ArchiveCommands, MixedZipComesOutWhole)
{
    if (!HaveTool("bsdtar"))
        GTEST_SKIP() << "bsdtar is not installed";
    TestDir dir;
    const QString tree = dir.createDir("tree");
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog 0123456789.\n").repeated(4000);
    QByteArray noise(1 << 20, '\0');
    QRandomGenerator rng(35);
    for (qsizetype i = 0; i + 4 <= noise.size(); i += 4) {
        const quint32 v = rng.generate();
        std::memcpy(noise.data() + i, &v, 4);
    }
    int n = 0;
    QStringList listed{"big", "small"};
    auto write = [&](const QString& rel, qint64 size) {
        const QByteArray& src = n++ % 2 ? noise : text;
        QByteArray content;
        while (content.size() < size)
            content += src.left(size - content.size());
        dir.createFileWithContent("tree/" + rel, content, QDateTime::fromSecsSinceEpoch(1600000000));
        listed << rel;
    };
    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("big/part-%1.bin").arg(i), 3 << 20);
    for (int i = 0; i < 3000; ++i) {
        if (i % 200 == 0)
            listed << QStringLiteral("small/%1").arg(i / 200);
        write(QStringLiteral("small/%1/f%2.dat").arg(i / 200).arg(i), 1000 + (i * 7919) % 9000);
    }
    // The order is given, so the archive is the same wherever the tree lies.
    const QString list = dir.createFileWithContent("list.txt", listed.join(u'\n').toUtf8() + '\n');
    const QString zip = dir.filePath("x.zip");
    const QString pad = dir.filePath("tree/big/part-0.bin");
    int tries = 0;
    for (; tries < 24; ++tries) {
        QFile::remove(zip);
        ASSERT_EQ(RunTool("bsdtar", {"-a", "-c", "-n", "-f", zip, "-T", list}, tree), 0);
        if (emptyBlocksBeforeTheEnd(zip) > 0)
            break;
        QFile f(pad);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(noise.left(1000 + 777 * tries));
        f.close();
    }
    ASSERT_LT(tries, 24) << "no layout of this tree gives the library's empty block";

    const QString out = dir.createDir("out"), ref = dir.createDir("ref");
    ASSERT_EQ(RunTool("bsdtar", {"-xf", zip}, ref), 0);
    Window w;
    ASSERT_TRUE(w.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(w.view->EnterArchive(zip));
    EXPECT_TRUE(WaitForPane(w.view));
    w.select({"big", "small"});
    w.destination = out;
    w.cmds.ExtractSelection(emAsk, QString()); // F5 in the archive's pane
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(u'\n').toStdString();

    const QStringList source = FilesBelow(tree);
    ASSERT_EQ(source.size(), 3004);
    EXPECT_EQ(FilesBelow(out), source);
    EXPECT_EQ(FilesBelow(ref), source);
    int differ = 0;
    for (const QString& rel : source) {
        const QByteArray want = readAll(tree + u'/' + rel);
        if (readAll(out + u'/' + rel) != want || readAll(ref + u'/' + rel) != want) {
            if (++differ <= 5)
                ADD_FAILURE() << rel.toStdString() << " differs";
        }
    }
    EXPECT_EQ(differ, 0);
}

// In the pane an entry named to lead out of the destination shows under its mark beside the
// plain entry of the same cleaned name; F5 on it says which entry was refused and writes nothing.
TEST(ArchiveCommands, UnsafeEntryShowsMarkedAndIsRefusedByName)
{
    TestDir dir;
    const QString zip = dir.filePath("h.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"x.txt", "plain"}, {"../x.txt", "up"}}));
    Window w;
    ASSERT_TRUE(w.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(w.view));
    ASSERT_TRUE(w.view->EnterArchive(zip));
    EXPECT_TRUE(WaitForPane(w.view));
    EXPECT_GE(w.view->FListView->FileList()->IndexOfName(u"x.txt"), 0);
    w.select({"(unsafe) ../x.txt"});
    w.destination = dir.createDir("out");
    w.cmds.ExtractSelection(emAsk, QString());
    ASSERT_EQ(w.errors.size(), 1);
    EXPECT_TRUE(w.errors[0].contains("../x.txt")) << w.errors[0].toStdString();
    EXPECT_EQ(FilesBelow(dir.path()), QStringList{"h.zip"});
}

// An entry kept apart for leading out ("../x.txt", listed as "(unsafe) ../x.txt") and a plain
// entry stored as "(unsafe) ../x.txt" (a folder "(unsafe) .." holding "x.txt") are two entries
// in either order: both are listed, the marked one is refused and deleted by itself, the plain
// one is extracted where its name says, and nothing lands outside the destination.
TEST(ArchiveCommands, AnEntryKeptApartNeverStandsForOneNamedLikeItsMark)
{
    const std::vector<FixtureEntry> unsafeFirst{{"../x.txt", "up"}, {"(unsafe) ../x.txt", "plain"}};
    const std::vector<FixtureEntry> plainFirst{{"(unsafe) ../x.txt", "plain"}, {"../x.txt", "up"}};
    for (const auto* entries : {&unsafeFirst, &plainFirst}) {
        SCOPED_TRACE(entries == &unsafeFirst ? "the one leading out first" : "the plain one first");
        TestDir dir;
        const QString zip = dir.filePath("box/h.zip");
        dir.createDir("box");
        ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", *entries));
        Window w;
        ASSERT_TRUE(w.view->GoToFolder(dir.filePath("box")));
        EXPECT_TRUE(WaitForPane(w.view));
        ASSERT_TRUE(w.view->EnterArchive(zip));
        EXPECT_TRUE(WaitForPane(w.view));
        TKRFileList* list = w.view->FListView->FileList();
        const int marked = list->IndexOfName(u"(unsafe) ../x.txt");
        const int folder = list->IndexOfName(u"(unsafe) ..");
        ASSERT_GE(marked, 0);
        ASSERT_GE(folder, 0);
        EXPECT_EQ(list->Items(marked)->Kind, fkFile);
        EXPECT_EQ(list->Items(folder)->Kind, fkFolder);

        // The marked one is refused by its stored name; nothing is written.
        w.select({"(unsafe) ../x.txt"});
        w.destination = dir.createDir("box/out1");
        w.cmds.ExtractSelection(emAsk, QString());
        ASSERT_EQ(w.errors.size(), 1);
        EXPECT_TRUE(w.errors[0].contains("../x.txt")) << w.errors[0].toStdString();
        EXPECT_EQ(FilesBelow(dir.path()), QStringList{"box/h.zip"});

        // The plain one comes out under its own name, relative to the folder it is chosen in.
        w.errors.clear();
        w.view->FAdapter->ChangePath("(unsafe) ..", true);
        EXPECT_TRUE(WaitForPane(w.view));
        w.select({"x.txt"});
        w.destination = dir.createDir("box/out2");
        w.cmds.ExtractSelection(emAsk, QString());
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join("\n").toStdString();
        EXPECT_EQ(FilesBelow(dir.path()), (QStringList{"box/h.zip", "box/out2/x.txt"}));
        EXPECT_EQ(dir.readFile("box/out2/x.txt"), "plain");

        // Deleting the marked one takes that one alone out of the archive.
        w.view->FAdapter->ChangePath("/", true);
        EXPECT_TRUE(WaitForPane(w.view));
        w.view->FListView->ClearSelection();
        w.cmds.DeleteInArchive(w.view.get(), {w.view->FullPathOf("(unsafe) ../x.txt")});
        EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join("\n").toStdString();
        TKRArchive r;
        r.Open(zip);
        QStringList left;
        for (const auto& f : r.Files())
            left << f->Key;
        EXPECT_EQ(left, QStringList{"(unsafe) ../x.txt"});
    }
}
