#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "TmpfsMount.h"
#include "DroppedUid.h"

#include "archive/Archive.h"
#include "archive/ArchiveExtract.h"
#include "platform/NameCodec.h"
#include "shell/Common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A forked child has only the thread that forked: what the parent's other threads (earlier
// tests' workers) hold looks leaked to the leak check at the child's exit.  The check is off in
// the children that turn this on.
static bool g_childWithoutLeakCheck = false;
extern "C" int __lsan_is_turned_off() { return g_childWithoutLeakCheck ? 1 : 0; }

namespace {

QStringList listing(TKRArchive& a)
{
    std::vector<const TKRArchiveItem*> items;
    a.ListFolder(items, true);
    QStringList names;
    for (const TKRArchiveItem* i : items)
        names << ((i->Attributes & FILE_ATTRIBUTE_DIRECTORY) ? i->Name + u'/' : i->Name);
    return names;
}

// Every path below a folder, relative, folders with a trailing "/", sorted.
QStringList tree(const QString& root)
{
    QStringList out;
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        QDir d(rel.isEmpty() ? root : root + u'/' + rel);
        for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
            const QString r = rel.isEmpty() ? fi.fileName() : rel + u'/' + fi.fileName();
            if (fi.isDir() && !fi.isSymLink()) {
                out << r + u'/';
                walk(r);
            } else {
                out << r;
            }
        }
    };
    walk(QString());
    return out;
}

const std::vector<FixtureEntry> sampleEntries = {
    {"top.txt", "top"}, {"docs/", {}, 'd'}, {"docs/a.txt", "aaa"}, {"deep/er/c.txt", "ccc"},
};

// Opens an archive of sampleEntries, walks into it and extracts it whole into dir/out.
void openWalkAndExtract(TestDir& dir, const QString& path, bool* external = nullptr)
{
    TKRArchive a;
    a.Open(path);
    ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
    if (external)
        *external = a.ReadByExternalTool();
    QStringList root = listing(a);
    root.sort();
    EXPECT_EQ(root, (QStringList{"deep/", "docs/", "top.txt"}));
    ASSERT_TRUE(a.ChangeFolder("deep/er"));
    EXPECT_EQ(listing(a), QStringList{"c.txt"});
    const QString out = dir.createDir("out");
    EXPECT_TRUE(a.Extract(out));
    EXPECT_EQ(tree(out), (QStringList{"deep/", "deep/er/", "deep/er/c.txt", "docs/", "docs/a.txt", "top.txt"}));
    EXPECT_EQ(dir.readFile("out/deep/er/c.txt"), QByteArray("ccc"));
    EXPECT_EQ(dir.readFile("out/docs/a.txt"), QByteArray("aaa"));
}

} // namespace

TEST(ArchiveKind, ByExtension)
{
    const struct { const char* name; TKRArchiveKind kind; } cases[] = {
        {"a.zip", akZIP}, {"A.ZIP", akZIP}, {"x.rar", akRAR}, {"x.r01", akRAR}, {"x.a00", akALZ},
        {"x.7z.001", akSevenZip}, {"x.001", akNone}, {"x.z", akZ}, {"x.Z", akZ}, {"x.tar", akTAR},
        {"x.tar.gz", akGZ}, {"x.tgz", akTAR}, {"x.bz2", akBZ2}, {"x.iso", akISO}, {"x.lzh", akLZH},
        {"x.cab", akCAB}, {"x.egg", akEGG}, {"x.arj", akARJ}, {"x.z01", akZIP}, {"x.txt", akNone},
        {"noext", akNone}, {"dir.zip/file", akNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveKindFromExt(QString::fromLatin1(c.name)), c.kind) << c.name;
    EXPECT_EQ(ArchiveKindFromExt(QStringLiteral("a.zip"), true), akNone);
}

TEST(ArchiveKind, ErrorTexts)
{
    EXPECT_EQ(ArkErrorText(33), QStringLiteral("Invalid Password(Error: 33)"));
    EXPECT_EQ(ArkErrorText(84), QStringLiteral("Disk is full.(Error: 84)"));
    EXPECT_EQ(ArkErrorText(2308), QStringLiteral("Ark Error(Error: 2308)"));
    EXPECT_TRUE(ArkErrorText(0).isEmpty());
    EXPECT_TRUE(ArkErrorText(2306).isEmpty());
}

TEST(ArchiveTree, MadeUpFoldersAndMoves)
{
    TestDir dir;
    const QString zip = dir.filePath("t.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"a/b/c.txt", "c", 'f', {}, 1700000000},
                                                     {"d/", {}, 'd'}, {"d", {}, 'd'}, {"d/e.txt", "e"}}));
    TKRArchive a;
    a.Open(zip);
    ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
    EXPECT_EQ(listing(a), (QStringList{"a/", "d/"}));
    const TKRArchiveItem* made = a.FindFolder("a");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->LibIndex, -1);
    EXPECT_EQ(made->Size, 0u);
    EXPECT_EQ(made->Time, UnixToFileTime(1700000000));

    const struct { const char* move; bool ok; const char* folder; } moves[] = {
        {"a", true, "a"}, {"b", true, "a/b"}, {"..", true, "a"}, {"..", true, ""}, {"..", true, ""},
        {"/a/b", true, "a/b"}, {"nothere", false, "a/b"}, {"/d", true, "d"}, {"\\", true, ""},
        {"a/b/../b", true, "a/b"}, {"", true, ""},
    };
    for (const auto& m : moves) {
        EXPECT_EQ(a.ChangeFolder(QString::fromLatin1(m.move)), m.ok) << m.move;
        EXPECT_EQ(a.GetCurrentFolder(), QString::fromLatin1(m.folder)) << m.move;
    }
    ASSERT_TRUE(a.ChangeFolder("/a/b"));
    EXPECT_EQ(listing(a), QStringList{"c.txt"});
    ASSERT_TRUE(a.ChangeFolder("/d"));
    EXPECT_EQ(listing(a), QStringList{"e.txt"}); // "d/" and "d" are one folder
}

// Stored names, loose or not, become keys in the right folders; entries of folders taking turns
// each go into their own; a name stored twice is one item, the later copy.
TEST(ArchiveTree, StoredNamesBecomeKeysInTheirFolders)
{
    TestDir dir;
    const QString zip = dir.filePath("t.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {
        {"a//b.txt", "1"}, {"./c.txt", "1"}, {"e/./f.txt", "1"}, {"g..h.txt", "1"}, {"i/..j", "1"},
        {"k/.l", "1"}, {"./", {}, 'd'}, {"n/../o.txt", "1"}, {"q/1.txt", "1"}, {"r/1.txt", "1"},
        {"q/2.txt", "1"}, {"q2/3.txt", "1"}, {"p.txt", "1"}, {"s/t/u.txt", "1"}, {"s/v.txt", "1"},
        {"p.txt", "later"}, {"e/", {}, 'd', {}, 1700000000},
    }));
    TKRArchive a;
    a.Open(zip);
    ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
    const struct { const char* key; const char* folder; const char* name; quint64 size; } files[] = {
        {"a/b.txt", "a", "b.txt", 1}, {"c.txt", "", "c.txt", 1}, {"e/f.txt", "e", "f.txt", 1},
        {"g..h.txt", "", "g..h.txt", 1}, {"i/..j", "i", "..j", 1}, {"k/.l", "k", ".l", 1},
        {"/(unsafe) n/../o.txt", "", "(unsafe) n/../o.txt", 1}, {"q/1.txt", "q", "1.txt", 1},
        {"r/1.txt", "r", "1.txt", 1}, {"q/2.txt", "q", "2.txt", 1}, {"q2/3.txt", "q2", "3.txt", 1},
        {"p.txt", "", "p.txt", 5}, {"s/t/u.txt", "s/t", "u.txt", 1}, {"s/v.txt", "s", "v.txt", 1},
    };
    ASSERT_EQ(a.Files().size(), std::size(files));
    for (const auto& f : files) {
        SCOPED_TRACE(f.key);
        const TKRArchiveItem* item = a.FindFile(QString::fromLatin1(f.key));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->Name, QString::fromLatin1(f.name));
        EXPECT_EQ(item->Size, f.size);
        const QString folder = item->ParentIndex < 0 ? QString() : a.Folders()[size_t(item->ParentIndex)]->Key;
        EXPECT_EQ(folder, QString::fromLatin1(f.folder));
    }
    EXPECT_TRUE(a.FindFile("k/.l")->Attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(a.FindFile("/(unsafe) n/../o.txt")->Unsafe.isEmpty());
    EXPECT_EQ(a.FindFolder("e")->Time, UnixToFileTime(1700000000)); // its own entry, after its file
    ASSERT_TRUE(a.ChangeFolder("q"));
    EXPECT_EQ(listing(a), (QStringList{"1.txt", "2.txt"}));
    ASSERT_TRUE(a.ChangeFolder("/s"));
    EXPECT_EQ(listing(a), (QStringList{"t/", "v.txt"}));
    ASSERT_TRUE(a.ChangeFolder("/"));
    QStringList root = listing(a);
    root.sort();
    EXPECT_EQ(root, (QStringList{"(unsafe) n/../o.txt", "a/", "c.txt", "e/", "g..h.txt", "i/", "k/", "p.txt", "q/", "q2/", "r/", "s/"}));
}

// Each format the library writes, compressed or not, opens and extracts the same tree.
TEST(ArchiveFormats, OpenWalkAndExtract)
{
    const struct { const char* file; const char* format; const char* filter; } cases[] = {
        {"s.zip", "zip", ""}, {"s.7z", "7zip", ""}, {"s.tar", "pax", ""}, {"s.tar.gz", "pax", "gzip"},
        {"s.tar.bz2", "ustar", "bzip2"}, {"s.tar.xz", "pax", "xz"}, {"s.tzst", "pax", "zstd"},
        {"s.tar.Z", "ustar", "compress"}, {"s.tar.lz4", "pax", "lz4"}, {"s.tar.lzma", "pax", "lzma"},
        {"s.tar.lz", "pax", "lzip"}, {"s.iso", "iso9660", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TestDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(WriteFixtureArchive(path, c.format, c.filter, sampleEntries));
        openWalkAndExtract(dir, path);
    }
}

// A single compressed stream is one file named after the archive without its extension.
TEST(ArchiveFormats, SingleStreamIsOneFile)
{
    const struct { const char* file; const char* filter; } cases[] = {
        {"notes.txt.bz2", "bzip2"}, {"notes.txt.gz", "gzip"}, {"notes.txt.xz", "xz"}, {"notes.txt.Z", "compress"},
    };
    const QByteArray body = QByteArray("line of text\n").repeated(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TestDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(WriteFixtureArchive(path, "raw", c.filter, {{"data", body}}));
        TKRArchive a;
        a.Open(path);
        ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
        ASSERT_EQ(listing(a), QStringList{"notes.txt"});
        EXPECT_EQ(a.Files()[0]->Size, quint64(body.size()));
        const QString out = dir.createDir("out");
        EXPECT_TRUE(a.Extract(out));
        EXPECT_EQ(dir.readFile("out/notes.txt"), body);
    }
}

// What the library cannot read goes to the external reader when it is installed.
TEST(ArchiveFormats, ArjThroughExternalReader)
{
    if (!HaveTool("arj") || TKRArchive::LsarProgram().isEmpty())
        GTEST_SKIP() << "arj or lsar is not installed";
    TestDir dir;
    dir.createFileWithContent("src/d/a.txt", "hello");
    dir.createFileWithContent("src/d/sub/b.txt", "bee");
    ASSERT_EQ(RunTool("arj", {"a", "-r", dir.filePath("t.arj"), "d"}, dir.filePath("src")), 0);
    TKRArchive a;
    a.Open(dir.filePath("t.arj"));
    ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
    EXPECT_TRUE(a.ReadByExternalTool());
    EXPECT_EQ(listing(a), QStringList{"d/"});
    ASSERT_TRUE(a.ChangeFolder("d"));
    QStringList inner = listing(a);
    inner.sort();
    EXPECT_EQ(inner, (QStringList{"a.txt", "sub/"}));

    const QString out = dir.createDir("out");
    dir.createFileWithContent("out/d/a.txt", "was here");
    a.OnOverwrite = [](TKRArchive*, const TKRArchiveItem*, const QString&, int& answer) { answer = TKRArchive::feSkip; };
    a.FSelection = QStringList{"d/sub"};
    EXPECT_TRUE(a.Extract(out));
    a.FSelection.clear();
    EXPECT_TRUE(a.Extract(out));
    EXPECT_EQ(tree(out), (QStringList{"d/", "d/a.txt", "d/sub/", "d/sub/b.txt"}));
    EXPECT_EQ(dir.readFile("out/d/a.txt"), QByteArray("was here"));
    EXPECT_EQ(dir.readFile("out/d/sub/b.txt"), QByteArray("bee"));
}

// RAR 4 and 5, LZH and ALZ made byte by byte (no tool here writes them), CAB by gcab: the library
// reads the first four and CAB, the external reader ALZ.
TEST(ArchiveFormats, RarLzhCabAndAlz)
{
    const struct { const char* file; const char* format; bool external; } cases[] = {
        {"s.rar", "rar4", false}, {"s5.rar", "rar5", false}, {"s.lzh", "lzh", false}, {"s.cab", "cab", false},
        {"s.alz", "alz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TestDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        if (QByteArray(c.format) == "cab") {
            if (!HaveTool("gcab")) {
                ADD_FAILURE() << "gcab is not installed (scripts/setup installs it)";
                continue;
            }
            dir.createFileWithContent("src/top.txt", "top");
            dir.createFileWithContent("src/docs/a.txt", "aaa");
            dir.createFileWithContent("src/deep/er/c.txt", "ccc");
            ASSERT_EQ(RunTool("gcab", {"-c", "-z", path, "top.txt", "docs/a.txt", "deep/er/c.txt"}, dir.filePath("src")), 0);
        } else {
            dir.createFileWithContent(c.file, HandMadeArchive(c.format, sampleEntries));
        }
        if (c.external && TKRArchive::LsarProgram().isEmpty()) {
            ADD_FAILURE() << "lsar is not installed (scripts/setup installs unar)";
            continue;
        }
        bool external = !c.external;
        openWalkAndExtract(dir, path, &external);
        EXPECT_EQ(external, c.external);
    }
}

// unar is never given the password on its command line: it reads it at its own prompt, asked
// again after a wrong one; Cancel leaves nothing behind.  Also for a 7z or a RAR whose data
// alone is encrypted: the library lists them but cannot decrypt them.
TEST(ArchiveExtract, ExternalReaderTakesThePasswordAtItsPrompt)
{
    if (!HaveTool("arj") || !HaveTool("7zz") || TKRArchive::UnarProgram().isEmpty())
        GTEST_SKIP() << "arj, 7zz or unar is not installed";
    TestDir dir;
    dir.createFileWithContent("src/a.txt", "secret text");
    const QString password = QStringLiteral("p a\"s's $x");
    ASSERT_EQ(RunTool("arj", {"a", "-g" + password, dir.filePath("e.arj"), "a.txt"}, dir.filePath("src")), 0);
    ASSERT_EQ(RunTool("7zz", {"a", "-p" + password, dir.filePath("e.7z"), "a.txt"}, dir.filePath("src")), 0);
    dir.createFileWithContent("e.rar", HandMadeRar5({{"a.txt", "secret text"}}, password.toUtf8(), 0, false).front());
    struct Case { const char* name; QStringList answers; bool ok; int asked; };
    const Case cases[] = {
        {"right at once", {password}, true, 1},
        {"wrong, then right", {"wrong", password}, true, 2},
        {"wrong, then cancelled", {"wrong", ""}, false, 2},
    };
    int n = 0;
    for (const char* archive : {"e.arj", "e.7z", "e.rar"}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(archive) + ": " + k.name);
            TKRArchive a;
            int asked = 0;
            a.OnPassword = [&](TKRArchive*, const QString&, QString& typed, bool& cancel) {
                typed = asked < k.answers.size() ? k.answers[asked] : QString();
                cancel = typed.isEmpty();
                ++asked;
            };
            a.Open(dir.filePath(archive));
            ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
            EXPECT_EQ(asked, 0);
            ASSERT_TRUE(a.ReadByExternalTool());
            const QString out = dir.createDir(QStringLiteral("out-%1").arg(++n));
            EXPECT_EQ(a.Extract(out), k.ok);
            EXPECT_EQ(asked, k.asked);
            EXPECT_EQ(tree(out), k.ok ? QStringList{"a.txt"} : QStringList{});
            if (k.ok) {
                EXPECT_EQ(dir.readFile(QDir(dir.path()).relativeFilePath(out) + "/a.txt"), QByteArray("secret text"));
            }
        }
    }
}

// A 7z volume set opens from any of its parts; also one with encrypted names (read by the
// external programs, which find every part) and named with an invalid byte.
TEST(ArchiveFormats, MultiVolumeOpensFromAnyPart)
{
    if (!HaveTool("7zz"))
        GTEST_SKIP() << "7zz is not installed";
    const struct { const char* name; QByteArray stem; const char* open; bool encrypted; } cases[] = {
        {"plain", "v", ".003", false},
        {"encrypted names, invalid byte", "v\xFF", ".002", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.encrypted && TKRArchive::UnarProgram().isEmpty()) {
            ADD_FAILURE() << "unar is not installed (scripts/setup installs it)";
            continue;
        }
        TestDir dir;
        dir.createFile("src/big.bin", 300000);
        dir.createFileWithContent("src/small.txt", "small");
        // Stored, so that the parts are as big as the data.
        QStringList args{"a", "-mx0", "-v100k", dir.filePath("v.7z"), "big.bin", "small.txt"};
        if (c.encrypted)
            args << "-mhe=on" << "-ppw";
        ASSERT_EQ(RunTool("7zz", args, dir.filePath("src")), 0);
        const QByteArray base = platform::EncodeName(dir.path()) + '/';
        QStringList parts;
        for (int i = 1; i < 10; ++i) {
            const QByteArray n = ".00" + QByteArray::number(i);
            if (::rename((base + "v.7z" + n).constData(), (base + c.stem + ".7z" + n).constData()) == 0)
                parts << platform::DecodeName(base + c.stem + ".7z" + n);
        }
        ASSERT_GE(parts.size(), 3);
        EXPECT_EQ(TKRArchive::VolumeParts(parts[1]), parts);
        TKRArchive a;
        a.OnPassword = [](TKRArchive*, const QString&, QString& typed, bool&) { typed = QStringLiteral("pw"); };
        a.Open(platform::DecodeName(base + c.stem + ".7z" + c.open));
        ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
        EXPECT_EQ(a.ReadByExternalTool(), c.encrypted);
        QStringList root = listing(a);
        root.sort();
        EXPECT_EQ(root, (QStringList{"big.bin", "small.txt"}));
        const QString out = dir.createDir("out");
        EXPECT_TRUE(a.Extract(out));
        EXPECT_EQ(dir.readFile("out/big.bin"), dir.readFile("src/big.bin"));
        EXPECT_EQ(dir.readFile("out/small.txt"), QByteArray("small"));
        for (const QString& p : parts)
            ::unlink(platform::EncodeName(p).constData());
    }
}

// A ZIP split into .z01, .z02 ... and the .zip opens from any of them.
TEST(ArchiveFormats, SplitZipOpensFromAnyPart)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    TestDir dir;
    dir.createFile("src/big.bin", 200000);
    dir.createFileWithContent("src/small.txt", "small");
    ASSERT_EQ(RunTool("zip", {"-q", "-0", "-s", "64k", dir.filePath("s.zip"), "big.bin", "small.txt"}, dir.filePath("src")), 0);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("s.z03")));
    const QStringList parts = {dir.filePath("s.z01"), dir.filePath("s.z02"), dir.filePath("s.z03"), dir.filePath("s.zip")};
    for (const QString& part : {dir.filePath("s.z02"), dir.filePath("s.zip")}) {
        SCOPED_TRACE(part.toStdString());
        EXPECT_EQ(TKRArchive::VolumeParts(part), parts);
        TKRArchive a;
        a.Open(part);
        ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
        QStringList root = listing(a);
        root.sort();
        EXPECT_EQ(root, (QStringList{"big.bin", "small.txt"}));
        const QString out = dir.createDir("out-" + QFileInfo(part).suffix());
        EXPECT_TRUE(a.Extract(out));
        EXPECT_EQ(dir.readFile("out-" + QFileInfo(part).suffix() + "/big.bin"), dir.readFile("src/big.bin"));
    }
}

TEST(ArchiveFormats, CorruptAndTruncatedGiveClearErrors)
{
    TestDir dir;
    const QString zip = dir.filePath("good.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", sampleEntries));
    dir.createFileWithContent("junk.zip", QByteArray("this is no archive at all").repeated(40));
    QByteArray tgz;
    {
        ASSERT_TRUE(WriteFixtureArchive(dir.filePath("full.tar.gz"), "pax", "gzip",
                                        {{"a.bin", QByteArray(200000, 'x')}, {"b.bin", QByteArray(200000, 'y')}}));
        tgz = dir.readFile("full.tar.gz");
    }
    dir.createFileWithContent("cut.tar.gz", tgz.left(tgz.size() / 2));

    for (const char* name : {"junk.zip", "cut.tar.gz"}) {
        SCOPED_TRACE(name);
        TKRArchive a;
        QString shown;
        a.OnError = [&](TKRArchive*, const QString& text) { shown = text; };
        a.Open(dir.filePath(name));
        if (a.GetErrorCode() != 0) {
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_TRUE(a.Files().empty());
            continue;
        }
        // The damage shows only while the data is read: the broken file is not left behind.
        const QString out = dir.createDir(QStringLiteral("out-%1").arg(name));
        EXPECT_FALSE(a.Extract(out));
        EXPECT_NE(a.GetErrorCode(), 0);
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out + "/b.bin"));
    }
}

// --- extraction safety --------------------------------------------------------------------------

TEST(ArchiveExtract, HostileEntriesAreRefusedAndNothingIsWrittenOutside)
{
    TestDir dir;
    const QString tar = dir.filePath("evil.tar");
    ASSERT_TRUE(WriteFixtureArchive(tar, "pax", "", {
        {"../escaped.txt", "x"},
        {"/tmp-abs-korv/abs.txt", "x"},
        {"sub/../../escaped2.txt", "x"},
        {"out-link", {}, 'l', "../.."},
        {"in-link", {}, 'l', "ok"},
        {"in-link/through.txt", "x"},
        {"abs-link", {}, 'l', "/etc"},
        {"back-link", {}, 'l', "sub/../.."},
        {"ok/inner-link", {}, 'l', "../good.txt"},
        {"good.txt", "good"},
        {"hard", {}, 'h', "../outside-target"},
    }));
    const QString out = dir.createDir("dest/out");
    TKRArchive a;
    QString shown;
    a.OnError = [&](TKRArchive*, const QString& text) { shown += text; };
    a.Open(tar);
    ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
    EXPECT_FALSE(a.Extract(out));

    EXPECT_EQ(tree(dir.filePath("dest")), (QStringList{"out/", "out/good.txt", "out/in-link", "out/ok/", "out/ok/inner-link"}));
    EXPECT_EQ(tree(dir.path()).filter("escaped"), QStringList());
    EXPECT_FALSE(QFileInfo::exists("/tmp-abs-korv"));
    QStringList refused;
    for (const TKRArchiveRefusal& r : a.Refusals()) {
        refused << r.InnerPath;
        EXPECT_FALSE(r.Reason.isEmpty());
    }
    EXPECT_EQ(refused, (QStringList{"../escaped.txt", "/tmp-abs-korv/abs.txt", "sub/../../escaped2.txt", "out-link",
                                    "in-link/through.txt", "abs-link", "back-link", "hard"}));
    EXPECT_TRUE(shown.contains("escaped.txt"));
}

TEST(ArchiveExtract, NamesKeepTheirBytes)
{
    TestDir dir;
    const QByteArray raw("caf\xe9-\xff.txt"); // not UTF-8
    const QString tar = dir.filePath("names.tar");
    ASSERT_TRUE(WriteFixtureArchive(tar, "ustar", "", {{raw, "bytes"}}));
    TKRArchive a;
    a.Open(tar);
    ASSERT_EQ(a.GetErrorCode(), 0);
    ASSERT_EQ(a.Files().size(), 1u);
    EXPECT_EQ(platform::EncodeName(a.Files()[0]->Name), raw);
    const QString out = dir.createDir("out");
    EXPECT_TRUE(a.Extract(out));
    struct stat st;
    EXPECT_EQ(::stat((platform::EncodeName(out) + '/' + raw).constData(), &st), 0);
    ::unlink((platform::EncodeName(out) + '/' + raw).constData()); // a name the temporary folder's cleanup cannot spell
}

TEST(ArchiveExtract, FolderSelectionTakesItsContentsOnly)
{
    TestDir dir;
    const QString zip = dir.filePath("s.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"doc/a.txt", "a"}, {"doc/sub/b.txt", "b"}, {"docs/c.txt", "c"}, {"x.txt", "x"}}));
    TKRArchive a;
    a.Open(zip);
    a.FSelection = QStringList{"doc", "x.txt"};
    const QString out = dir.createDir("out");
    EXPECT_TRUE(a.Extract(out));
    EXPECT_EQ(tree(out), (QStringList{"doc/", "doc/a.txt", "doc/sub/", "doc/sub/b.txt", "x.txt"}));
}

// Entries chosen in an inner folder are written relative to it; a hard link whose target lies
// outside it is refused rather than made to whatever of that name the destination holds.
TEST(ArchiveExtract, ChosenEntriesAreWrittenRelativeToTheirInnerFolder)
{
    TestDir dir;
    const QString tar = dir.filePath("s.tar");
    ASSERT_TRUE(WriteFixtureArchive(tar, "ustar", "", {{"other/o.txt", "o"}, {"doc/a.txt", "a"}, {"doc/sub/b.txt", "b"},
                                                       {"doc/h", {}, 'h', "doc/a.txt"}, {"doc/ho", {}, 'h', "other/o.txt"},
                                                       {"doc/l", {}, 'l', "a.txt"}}));
    const QString out = dir.createDir("out");
    dir.createFileWithContent("out/other/o.txt", "the user's own");
    TKRArchive a;
    a.Open(tar);
    a.FExtractBase = QStringLiteral("doc");
    a.FSelection = QStringList{"doc/a.txt", "doc/sub", "doc/h", "doc/ho", "doc/l"};
    EXPECT_FALSE(a.Extract(out)); // one refusal
    EXPECT_EQ(tree(out), (QStringList{"a.txt", "h", "l", "other/", "other/o.txt", "sub/", "sub/b.txt"}));
    struct stat first {}, second {}, users {};
    ASSERT_EQ(::stat(QFile::encodeName(out + "/a.txt").constData(), &first), 0);
    ASSERT_EQ(::stat(QFile::encodeName(out + "/h").constData(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    ASSERT_EQ(::stat(QFile::encodeName(out + "/other/o.txt").constData(), &users), 0);
    EXPECT_EQ(users.st_nlink, 1u);
    EXPECT_EQ(dir.readFile("out/l"), QByteArray("a"));
    ASSERT_EQ(a.Refusals().size(), 1u);
    EXPECT_EQ(a.Refusals()[0].InnerPath, QStringLiteral("doc/ho"));
}

TEST(ArchiveExtract, OverwriteAnswers)
{
    TestDir dir;
    const QString zip = dir.filePath("o.zip");
    // Entries dated 2020; the files already there are older (2010) or newer (2030).
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"old.txt", "new-old", 'f', {}, 1600000000},
                                                     {"young.txt", "new-young", 'f', {}, 1600000000},
                                                     {"fresh.txt", "fresh", 'f', {}, 1600000000}}));
    const struct { const char* name; int answer; bool oldReplaced, youngReplaced; int asked; bool cancelled; } cases[] = {
        {"overwrite", TKRArchive::feOverwrite, true, true, 2, false},
        {"overwrite all", TKRArchive::feOverwrite | TKRArchive::feApplyToAll, true, true, 1, false},
        {"skip", TKRArchive::feSkip, false, false, 2, false},
        {"skip all", TKRArchive::feSkip | TKRArchive::feApplyToAll, false, false, 1, false},
        {"newer", TKRArchive::feOverwriteNewer, true, false, 2, false},
        {"newer all", TKRArchive::feOverwriteNewer | TKRArchive::feApplyToAll, true, false, 1, false},
        {"rename all is not kept", TKRArchive::feRename | TKRArchive::feApplyToAll, false, false, 2, false},
        {"cancel", TKRArchive::feCancel, false, false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir d;
        d.createFileWithContent("old.txt", "was", QDateTime::fromSecsSinceEpoch(1262304000));
        d.createFileWithContent("young.txt", "was", QDateTime::fromSecsSinceEpoch(1893456000));
        TKRArchive a;
        a.Open(zip);
        int asked = 0;
        a.OnOverwrite = [&](TKRArchive*, const TKRArchiveItem* item, const QString& local, int& answer) {
            EXPECT_EQ(local, d.filePath(item->Name));
            // What a handler does with a kept "apply to all" answer: nothing.
            if (answer & TKRArchive::feApplyToAll)
                return;
            ++asked;
            answer = c.answer;
        };
        EXPECT_EQ(a.Extract(d.path()), !c.cancelled);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(d.readFile("old.txt"), c.oldReplaced ? QByteArray("new-old") : QByteArray("was"));
        EXPECT_EQ(d.readFile("young.txt"), c.youngReplaced ? QByteArray("new-young") : QByteArray("was"));
        EXPECT_EQ(QFileInfo::exists(d.filePath("fresh.txt")), !c.cancelled);
        EXPECT_TRUE(QDir(d.path()).entryList({".korv-*"}, QDir::Hidden | QDir::Files).isEmpty());
    }
}

TEST(ArchiveExtract, WrongPasswordAsksAgainAndCancelLeavesCleanly)
{
    TestDir dir;
    const QString zip = dir.filePath("p.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"secret.txt", "the secret"}}, "zip:encryption=zipcrypt", "right \"$pw"));
    {
        TKRArchive a;
        QStringList answers{"wrong", "also wrong", "right \"$pw"};
        int asked = 0;
        a.OnPassword = [&](TKRArchive*, const QString&, QString& pw, bool& cancel) {
            cancel = asked >= answers.size();
            if (!cancel)
                pw = answers[asked];
            ++asked;
        };
        a.Open(zip);
        ASSERT_EQ(a.GetErrorCode(), 0);
        const QString out = dir.createDir("out");
        EXPECT_TRUE(a.Extract(out)) << a.GetErrorText().toStdString() << asked;
        EXPECT_EQ(dir.readFile("out/secret.txt"), QByteArray("the secret"));
        EXPECT_GE(asked, 2); // the one-byte check of this method lets a wrong word through now and then
    }
    {
        TKRArchive a;
        a.OnPassword = [&](TKRArchive*, const QString&, QString&, bool& cancel) { cancel = true; };
        a.Open(zip);
        const QString out = dir.createDir("out2");
        EXPECT_FALSE(a.Extract(out));
        EXPECT_EQ(tree(out), QStringList());
    }
}

TEST(ArchiveExtract, FullDiskIsReportedAndThePartialFileRemoved)
{
    TmpfsMount mount(QStringLiteral("size=1m"));
    if (!mount.isMounted())
        GTEST_SKIP() << qPrintable(mount.skipReason());
    TestDir dir;
    const QString zip = dir.filePath("big.zip");
    QByteArray noise(3 << 20, 0);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"small.txt", "fits"}, {"huge.bin", noise}, {"after.txt", "later"}}));
    TKRArchive a;
    QString shown;
    a.OnError = [&](TKRArchive*, const QString& text) { shown = text; };
    a.Open(zip);
    EXPECT_FALSE(a.Extract(mount.path()));
    EXPECT_EQ(a.GetErrorCode(), arkDiskFull);
    EXPECT_EQ(shown, "Couldn't write a file while extracting \"" + zip + "\".\n\"huge.bin\": " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(tree(mount.path()), QStringList{"small.txt"});
}

// lsar and unar cannot take a name that is not valid UTF-8 on their command line: such an
// archive is still listed and extracted, found by its exact bytes.
TEST(ArchiveFormats, ExternalReaderOpensArchivesNamedWithInvalidBytes)
{
    if (TKRArchive::LsarProgram().isEmpty() || TKRArchive::UnarProgram().isEmpty()) {
        ADD_FAILURE() << "lsar is not installed (scripts/setup installs unar)";
        return;
    }
    const struct { const char* name; QByteArray folder, file; } cases[] = {
        {"folder not text", "in\xFE", "s.alz"},
        {"name not text", "in", "s\xFF.alz"},
        {"both", "in\xFE", "s\xFF\xC3.alz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QByteArray folder = platform::EncodeName(dir.path()) + '/' + c.folder;
        const QByteArray path = folder + '/' + c.file;
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        ASSERT_TRUE(CreateFileBytes(path, HandMadeArchive("alz", sampleEntries)));
        bool external = false;
        openWalkAndExtract(dir, platform::DecodeName(path), &external);
        EXPECT_TRUE(external);
        ::unlink(path.constData());
        ::rmdir(folder.constData());
    }
}

// A 7z whose names are encrypted cannot be listed without the password: it is asked for (again
// after a wrong one) and handed over on standard input, never on a command line; Cancel leaves
// the archive unopened without a message.  The entries, a link among them, then come out with
// that password.
TEST(ArchiveFormats, EncryptedNamesAskForThePasswordToList)
{
    if (!HaveTool("7zz") || TKRArchive::UnarProgram().isEmpty())
        GTEST_SKIP() << "7zz or unar is not installed";
    TestDir dir;
    dir.createFileWithContent("src/top.txt", "top");
    dir.createFileWithContent("src/docs/a.txt", "aaa");
    dir.createFileWithContent("src/deep/er/c.txt", "ccc");
    ASSERT_EQ(::symlink("a.txt", platform::EncodeName(dir.filePath("src/docs/ln")).constData()), 0);
    const QString password = QStringLiteral("p a\"s's $x");
    ASSERT_EQ(RunTool("7zz", {"a", "-snl", "-mhe=on", "-p" + password, dir.filePath("h.7z"), "top.txt", "docs", "deep"}, dir.filePath("src")), 0);
    struct Case { const char* name; QStringList answers; bool opened; };
    const Case cases[] = {
        {"right at once", {password}, true},
        {"wrong, then right", {"wrong", password}, true},
        {"cancelled", {""}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TKRArchive a;
        int asked = 0, errors = 0;
        a.OnPassword = [&](TKRArchive*, const QString&, QString& typed, bool& cancel) {
            typed = asked < k.answers.size() ? k.answers[asked] : QString();
            cancel = typed.isEmpty();
            ++asked;
        };
        a.OnError = [&](TKRArchive*, const QString&) { ++errors; };
        a.Open(dir.filePath("h.7z"));
        EXPECT_EQ(asked, k.answers.size());
        if (!k.opened) {
            EXPECT_TRUE(a.Files().empty());
            EXPECT_EQ(errors, 0);
            continue;
        }
        ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
        QStringList root = listing(a);
        root.sort();
        EXPECT_EQ(root, (QStringList{"deep/", "docs/", "top.txt"}));
        ASSERT_TRUE(a.ChangeFolder("deep/er"));
        EXPECT_EQ(listing(a), QStringList{"c.txt"});
        const TKRArchiveItem* ln = a.FindFile("docs/ln");
        ASSERT_TRUE(ln);
        EXPECT_EQ(ln->Attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY), DWORD(FILE_ATTRIBUTE_REPARSE_POINT));
        EXPECT_FALSE(a.FindFile("docs/a.txt")->Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        const QString out = dir.createDir(QStringLiteral("out-%1").arg(&k - cases));
        EXPECT_TRUE(a.Extract(out));
        EXPECT_EQ(asked, k.answers.size()); // the listing's password serves the extraction
        EXPECT_EQ(tree(out), (QStringList{"deep/", "deep/er/", "deep/er/c.txt", "docs/", "docs/a.txt", "docs/ln", "top.txt"}));
        const QString rel = QDir(dir.path()).relativeFilePath(out);
        EXPECT_EQ(dir.readFile(rel + "/deep/er/c.txt"), QByteArray("ccc"));
        EXPECT_EQ(dir.readFile(rel + "/top.txt"), QByteArray("top"));
        EXPECT_EQ(QFileInfo(out + "/docs/ln").symLinkTarget(), out + "/docs/a.txt");
    }
}

// The parts of a set are found whatever the name holds: invalid bytes, "%" and a number.
TEST(ArchiveFormats, VolumePartsOfOddNames)
{
    const std::vector<QList<QByteArray>> sets = {
        {"a%1b.7z.001", "a%1b.7z.002", "a%1b.7z.003"},
        {"v\xFF.7z.001", "v\xFF.7z.002"},
        {"x%2\xFE.part1.rar", "x%2\xFE.part2.rar"},
        {"r\xFF.rar", "r\xFF.r00", "r\xFF.r01"},
        {"z%1\xFF.z01", "z%1\xFF.z02", "z%1\xFF.zip"},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.first().toStdString());
        TestDir dir;
        const QByteArray base = platform::EncodeName(dir.path()) + '/';
        QStringList expected;
        for (const QByteArray& n : set) {
            ASSERT_TRUE(CreateFileBytes(base + n, "x"));
            expected << platform::DecodeName(base + n);
        }
        EXPECT_EQ(TKRArchive::VolumeParts(expected.last()), expected);
        for (const QByteArray& n : set)
            ::unlink((base + n).constData());
    }
}

namespace {

const QString rarPassword = QStringLiteral("p a\"s's $x");

const std::vector<FixtureEntry> rarEntries = {
    {"top.txt", "top"}, {"docs", {}, 'd'}, {"docs/a.txt", "aaa", 'f', {}, 1500000000},
    {"docs/ln", {}, 'l', "a.txt"}, {"deep/er/c.txt", "ccc"}, {"\xC3\xBC" "ber.txt", "u"},
    {"out", {}, 'l', "../../elsewhere"},
};

} // namespace

// A RAR whose names are encrypted: its reader takes the password only at its prompt, so the
// archive is unpacked whole into a private folder and listed from there, asked again after a
// wrong password, left without a message on Cancel.  Extraction by another archive object (as
// the extract commands make one) copies out of that folder without asking, refuses the link
// that leads outside, and the folder goes with the last object holding it.
TEST(ArchiveFormats, RarWithEncryptedNamesIsUnpackedToBeListed)
{
    if (TKRArchive::LsarProgram().isEmpty() || TKRArchive::UnarProgram().isEmpty()) {
        ADD_FAILURE() << "unar is not installed (scripts/setup installs it)";
        return;
    }
    TestDir dir;
    OwnTempFolder temp(dir);
    const QString path = dir.createFileWithContent("h.rar", HandMadeRar5(rarEntries, rarPassword.toUtf8()).front());
    // The fixture itself, read by the external lister given the password on its command line.
    ASSERT_EQ(RunTool(TKRArchive::LsarProgram(), {"-p", rarPassword, path}, dir.path()), 0);
    EXPECT_NE(RunTool(TKRArchive::LsarProgram(), {path}, dir.path()), 0);
    struct Case { const char* name; QStringList answers; bool opened; };
    const Case cases[] = {
        {"right at once", {rarPassword}, true},
        {"wrong, then right", {"wrong", rarPassword}, true},
        {"cancelled after a wrong one", {"wrong", ""}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto a = std::make_unique<TKRArchive>();
        int asked = 0, errors = 0;
        a->OnPassword = [&](TKRArchive*, const QString&, QString& typed, bool& cancel) {
            typed = asked < k.answers.size() ? k.answers[asked] : QString();
            cancel = typed.isEmpty();
            ++asked;
        };
        a->OnError = [&](TKRArchive*, const QString& text) { ++errors; ADD_FAILURE() << text.toStdString(); };
        a->Open(path);
        EXPECT_EQ(asked, k.answers.size());
        if (!k.opened) {
            EXPECT_TRUE(a->Files().empty());
            EXPECT_EQ(errors, 0);
            EXPECT_EQ(temp.Left(), QStringList{});
            continue;
        }
        ASSERT_EQ(a->GetErrorCode(), 0) << a->GetErrorText().toStdString();
        const QString folder = a->UnpackedFolder();
        struct stat st;
        ASSERT_EQ(::stat(platform::EncodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(folder.startsWith(GetAppTempFolder() + u'/'));
        QStringList root = listing(*a);
        root.sort();
        EXPECT_EQ(root, (QStringList{"deep/", "docs/", "out", "top.txt", QString::fromUtf8("\xC3\xBC" "ber.txt")}));
        ASSERT_TRUE(a->ChangeFolder("deep/er"));
        EXPECT_EQ(listing(*a), QStringList{"c.txt"});
        const TKRArchiveItem* file = a->FindFile("docs/a.txt");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Size, 3u);
        EXPECT_EQ(FileTimeToUnix(file->Time), 1500000000);
        EXPECT_EQ(file->Mode, 0644u);
        const TKRArchiveItem* ln = a->FindFile("docs/ln");
        ASSERT_TRUE(ln);
        EXPECT_EQ(ln->LinkTarget, QStringLiteral("a.txt"));
        EXPECT_TRUE(ln->Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_TRUE(a->FindFolder("docs")->Attributes & FILE_ATTRIBUTE_DIRECTORY);

        TKRArchive b;
        int askedAgain = 0;
        b.OnPassword = [&](TKRArchive*, const QString&, QString&, bool& cancel) { ++askedAgain; cancel = true; };
        b.Open(path);
        ASSERT_EQ(b.GetErrorCode(), 0) << b.GetErrorText().toStdString();
        EXPECT_EQ(b.UnpackedFolder(), folder);
        const QString out = dir.createDir(QStringLiteral("out-%1").arg(&k - cases));
        EXPECT_FALSE(b.Extract(out)); // one entry refused
        EXPECT_EQ(askedAgain, 0);
        ASSERT_EQ(b.Refusals().size(), 1u);
        EXPECT_EQ(b.Refusals()[0].InnerPath, QStringLiteral("out"));
        EXPECT_EQ(tree(out), (QStringList{"deep/", "deep/er/", "deep/er/c.txt", "docs/", "docs/a.txt", "docs/ln", "top.txt",
                                          QString::fromUtf8("\xC3\xBC" "ber.txt")}));
        const QString rel = QDir(dir.path()).relativeFilePath(out);
        EXPECT_EQ(dir.readFile(rel + "/deep/er/c.txt"), QByteArray("ccc"));
        EXPECT_EQ(dir.readFile(rel + "/docs/a.txt"), QByteArray("aaa"));
        EXPECT_EQ(QFileInfo(out + "/docs/ln").symLinkTarget(), out + "/docs/a.txt");
        a.reset();
        EXPECT_TRUE(QFileInfo::exists(folder)); // still held by the second
    }
    EXPECT_EQ(temp.Left(), QStringList{});
}

// A folder still held when the program ends goes at its end.
TEST(ArchiveFormats, UnpackedFolderGoesWhenTheProgramEnds)
{
    if (TKRArchive::UnarProgram().isEmpty()) {
        ADD_FAILURE() << "unar is not installed (scripts/setup installs it)";
        return;
    }
    TestDir dir;
    OwnTempFolder temp(dir);
    const QString path = dir.createFileWithContent("h.rar", HandMadeRar5({{"a.txt", "a"}}, "pw").front());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_childWithoutLeakCheck = true;
        // Still held at the end: never freed.
        static TKRArchive* const held = new TKRArchive;
        held->OnPassword = [](TKRArchive*, const QString&, QString& typed, bool&) { typed = QStringLiteral("pw"); };
        held->Open(path);
        const bool unpacked = !held->UnpackedFolder().isEmpty() && QFileInfo::exists(held->UnpackedFolder());
        std::exit(unpacked ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(temp.Left(), QStringList{});
}

// Unpacking shows its progress and stops at Cancel, leaving nothing behind.
TEST(ArchiveFormats, UnpackingAnArchiveIsCancelled)
{
    if (TKRArchive::UnarProgram().isEmpty()) {
        ADD_FAILURE() << "unar is not installed (scripts/setup installs it)";
        return;
    }
    TestDir dir;
    OwnTempFolder temp(dir);
    const QString path = dir.createFileWithContent("big.rar", HandMadeRar5({{"a.bin", QByteArray(4 << 20, 'a')}, {"b.bin", QByteArray(4 << 20, 'b')}}, "pw").front());
    TKRArchive a;
    a.OnPassword = [](TKRArchive*, const QString&, QString& typed, bool&) { typed = QStringLiteral("pw"); };
    a.OnError = [](TKRArchive*, const QString& text) { ADD_FAILURE() << text.toStdString(); };
    QStringList started;
    qint64 total = 0;
    int steps = 0;
    a.OnLongStep = [&](TKRArchive*, const std::function<bool()>& step) { ++steps; return step(); };
    a.OnProgress = [&](TKRArchive* s, TKRArchiveProgressKind kind, const QString& text, qint64 value) {
        if (kind == apTotalSize)
            total = value;
        if (kind == apStartFile) {
            started << text;
            s->FCancel = true;
        }
    };
    a.Open(path);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(total, QFileInfo(path).size());
    EXPECT_EQ(started, QStringList{"a.bin"});
    EXPECT_TRUE(a.FCancel);
    EXPECT_TRUE(a.Files().empty());
    EXPECT_EQ(temp.Left(), QStringList{});
}

// RAR volume sets, named name.partN.rar or name.rar, name.r00 ..., open from any part: read by
// the library, or with encrypted names unpacked by the external reader, which finds the parts.
TEST(ArchiveFormats, RarVolumeSetsOpenFromAnyPart)
{
    const struct { const char* name; QStringList names; QByteArray password; } cases[] = {
        {"partN", {"v.part1.rar", "v.part2.rar", "v.part3.rar", "v.part4.rar"}, {}},
        {"rNN", {"v.rar", "v.r00", "v.r01", "v.r02"}, {}},
        {"partN, encrypted names", {"v.part1.rar", "v.part2.rar", "v.part3.rar", "v.part4.rar"}, "pw"},
    };
    const QByteArray big = [] {
        QByteArray b;
        for (int i = 0; b.size() < 320000; ++i)
            b += QByteArray::number(i) + ' ';
        return b;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.password.isEmpty() && TKRArchive::UnarProgram().isEmpty()) {
            ADD_FAILURE() << "unar is not installed (scripts/setup installs it)";
            continue;
        }
        TestDir dir;
        OwnTempFolder temp(dir);
        const std::vector<QByteArray> volumes = HandMadeRar5({{"small.txt", "small"}, {"d", {}, 'd'}, {"d/big.bin", big}}, c.password, 100000);
        ASSERT_EQ(volumes.size(), size_t(c.names.size()));
        QStringList parts;
        for (size_t i = 0; i < volumes.size(); ++i)
            parts << dir.createFileWithContent(c.names[qsizetype(i)], volumes[i]);
        EXPECT_EQ(TKRArchive::VolumeParts(parts[2]), parts);
        TKRArchive a;
        a.OnPassword = [&](TKRArchive*, const QString&, QString& typed, bool&) { typed = QString::fromUtf8(c.password); };
        a.OnError = [](TKRArchive*, const QString& text) { ADD_FAILURE() << text.toStdString(); };
        a.Open(parts[2]);
        ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
        EXPECT_EQ(a.ReadByExternalTool(), !c.password.isEmpty());
        QStringList root = listing(a);
        root.sort();
        EXPECT_EQ(root, (QStringList{"d/", "small.txt"}));
        ASSERT_TRUE(a.FindFile("d/big.bin"));
        EXPECT_EQ(a.FindFile("d/big.bin")->Size, quint64(big.size()));
        const QString out = dir.createDir("out");
        EXPECT_TRUE(a.Extract(out));
        EXPECT_EQ(dir.readFile("out/d/big.bin"), big);
        EXPECT_EQ(dir.readFile("out/small.txt"), QByteArray("small"));
    }
}

// A file that cannot be made or written is told in words naming the archive and the file, with
// the system's own words for why: no number of another library.
TEST(ArchiveErrors, CreateAndWriteFailuresNameTheArchiveAndTheFile)
{
    TestDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString zip = dir.filePath("pack.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", sampleEntries));
    const QString plain = dir.createFileWithContent("plain", "x");
    const QString ro = dir.createDir("ro"); // root's: the user may enter it, not write in it
    ::chmod(QFile::encodeName(ro).constData(), 0755);
    auto words = [](int e) { return QString::fromLocal8Bit(std::strerror(e)); };
    const struct {
        const char* what;
        QString dest;
        QString expected;
    } extractions[] = {
        {"into a file", plain, "Couldn't create a file while extracting \"" + zip + "\".\n\"" + plain + "\": " + words(ENOTDIR)},
        {"into a folder not writable", ro,
         "Couldn't write a file while extracting \"" + zip + "\".\n\"top.txt\": " + words(EACCES)},
    };
    for (const auto& c : extractions) {
        SCOPED_TRACE(c.what);
        const int rc = RunAsUser([&] {
            TKRArchive a;
            QStringList shown;
            a.OnError = [&](TKRArchive*, const QString& text) { shown << text; };
            a.Open(zip);
            if (a.GetErrorCode() != 0)
                return 2;
            a.Extract(c.dest);
            if (shown.isEmpty() || shown.first() != c.expected) {
                std::fprintf(stderr, "shown: %s\n", qPrintable(shown.join(" | ")));
                return 1;
            }
            return 0;
        });
        EXPECT_EQ(rc, 0);
    }
    TKRArchive b;
    b.FFileName = dir.filePath("missing/new.zip");
    b.FSourceFolder = dir.path();
    b.FSelection = QStringList{"plain"};
    EXPECT_FALSE(b.Compress());
    EXPECT_EQ(b.CompressError(), "Couldn't create the archive \"" + b.FFileName + "\".\n\"" + dir.filePath("missing") + "\": "
                                     + words(ENOENT));
    b.FFileName = dir.filePath("new.zip");
    b.FSelection = QStringList{"gone.txt"};
    EXPECT_FALSE(b.Compress());
    EXPECT_EQ(b.CompressError(), "\"" + dir.filePath("gone.txt") + "\": " + words(ENOENT));
}
