/*
 * Checks how chosen columns of file entries become text lines, how those lines are stored as a
 * UTF-16LE file, and how the save dialog joins the two. Entries built in memory go through
 * SaveListLine, and WriteSaveListFile puts the resulting lines on disk. The tests then read the
 * bytes back and undo the encoding and the field escapes with helpers of their own, so a mistake
 * in the writer is not mirrored by the reader. The dialog is driven through replaceable callbacks,
 * which lets its whole run finish without a user.
 */
#include "controls/KRFileList.h"
#include "operations/formSaveList.h"
#include "platform/NameCodec.h"
#include "shell/Common.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <unistd.h>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The caller owns the entry and may still change it, as the column test does with Description and
// Attributes. A folder is marked twice, by its kind and by the directory attribute, while a plain
// file gets no attribute here.
std::unique_ptr<TKRFileItem> entry(const QString& name, quint64 size, int kind = fkFile, FILETIME64 time = 0)
{
    auto it = std::make_unique<TKRFileItem>();
    it->Kind = kind;
    it->SetFileName(name);
    it->Size = size;
    it->Time = time;
    if (kind == fkFolder)
        it->Attributes = FILE_ATTRIBUTE_DIRECTORY;
    return it;
}

// The list file's text without its byte-order mark, as a reader of UTF-16LE gets it.
QString readBack(const QByteArray& data)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions returning
    // void.
    EXPECT_TRUE(data.startsWith(QByteArray("\xFF\xFE", 2)));
    // Skips the two mark bytes and counts 16-bit units: 14 bytes of data give (14 - 2) / 2 = 6
    // characters.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData() + 2), (data.size() - 2) / 2);
}

// A reader's undoing of the field escapes.
QString unescape(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has nothing to escape and is kept as it stands.
        if (field[i] != u'\\' || i + 1 >= field.size()) {
            out += field[i];
            continue;
        }
        const QChar c = field[++i];
        if (c == u'n') out += u'\n';
        else if (c == u'r') out += u'\r';
        else if (c == u't') out += u'\t';
        else if (c == u'\\') out += u'\\';
        else if (c == u'u') { out += QChar(char16_t(field.mid(i + 1, 4).toUShort(nullptr, 16))); i += 4; }
        else if (c == u'x') {
            // Two hex digits follow the x. From 80 up they stand for a raw byte of the name, so
            // \xff becomes the unit 0xDCFF; a lower value is the character itself.
            const unsigned v = field.mid(i + 1, 2).toUInt(nullptr, 16);
            out += v >= 0x80 ? QChar(char16_t(0xDC00 + v)) : QChar(char16_t(v)); // a byte of the name
            // Leaves i on the last digit, and the loop's own increment then steps past it.
            i += 2;
        }
    }
    return out;
}

// Month, hour, minute and second are all single digits, so the expected lines also prove the zero
// padding.
const FILETIME64 kMarch14 = UnixToFileTime(1268557503); // 2010-03-14 09:05:03 UTC

} // namespace

TEST(SaveList, LinesFollowTheChosenColumns)
{
    auto report = entry("report.final.doc", 987, fkFile, kMarch14);
    auto million = entry("big.iso", 1000000, fkFile, kMarch14);
    auto folder = entry("sub", 0, fkFolder, kMarch14);
    report->Description = QStringLiteral("draft");
    report->Attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    // Starts from default options, so each row below names just what differs from the defaults.
    auto opts = [](auto change) {
        TKRSaveListOptions o;
        change(o);
        return o;
    };
    struct Row {
        const char* what;
        const TKRFileItem* item;
        TKRSaveListOptions options;
        QString line;
    };
    const Row rows[] = {
        {"defaults", report.get(), {}, "report.final.doc\t987\t2010/03/14\t09:05:03"},
        {"without extension", report.get(), opts([](auto& o) { o.Extension = false; }), "report.final\t987\t2010/03/14\t09:05:03"},
        {"an empty other delimiter is a tab", report.get(), opts([](auto& o) { o.Delimiter.clear(); }),
         "report.final.doc\t987\t2010/03/14\t09:05:03"},
        {"a delimiter of several characters", report.get(), opts([](auto& o) { o.Delimiter = " | "; o.Time = false; }),
         "report.final.doc | 987 | 2010/03/14"},
        {"attributes and comment", report.get(),
         opts([](auto& o) { o.Delimiter = ","; o.Size = o.Date = o.Time = false; o.Attributes = o.Comment = true; }),
         "report.final.doc,_HR_,draft"},
        {"digit grouping of the locale", million.get(),
         opts([](auto& o) { o.CommaInSize = true; o.Date = o.Time = false; o.Locale = QLocale(QLocale::German); }),
         "big.iso\t1.000.000"},
        {"a folder never measured has size 0", folder.get(), opts([](auto& o) { o.Date = o.Time = false; }), "sub\t0"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SaveListLine(*r.item, r.options), r.line) << r.what;
}

// A name with a line break, a tab or another control character, a backslash, or bytes that are
// not UTF-8 is still one line of the file, and the line gives the name back.
TEST(SaveList, HostileNamesStayOneLineEach)
{
    // The name with a literal backslash before an n shows why the backslash itself needs an
    // escape: otherwise it would read back as a line break.
    const QString names[] = {
        QStringLiteral("two\nlines"), QStringLiteral("cr\rname"), QStringLiteral("tab\there"),
        QStringLiteral("back\\slash\\n"), QString(QChar(1)) + QStringLiteral("start"), QStringLiteral("del\x7F"),
        QString::fromUtf16(u"next\u0085line"), QString::fromUtf16(u"sep\u2028arated"),
        platform::DecodeName("bad\xFF\xFEname"), platform::DecodeName("c1 byte \x85"), QStringLiteral("plain.txt"),
    };
    TKRSaveListOptions o;
    // With the name as the sole column no delimiter is written; a tab between columns would trip
    // the control character check below.
    o.Size = o.Date = o.Time = false;
    QStringList lines;
    std::vector<std::unique_ptr<TKRFileItem>> items;
    for (const QString& n : names) {
        items.push_back(entry(n, 1));
        lines << SaveListLine(*items.back(), o);
    }
    TestDir t;
    const QString path = t.filePath("list.txt");
    ASSERT_EQ(WriteSaveListFile(path, lines), DWORD(ERROR_SUCCESS));
    const QString text = readBack(t.readFile("list.txt"));
    // The final line end must be there, since chopped(2) removes it blindly to keep split from
    // yielding an extra empty entry.
    ASSERT_TRUE(text.endsWith(QLatin1String("\r\n")));
    const QStringList back = text.chopped(2).split(QStringLiteral("\r\n"));
    // A name that broke its line would raise this count. Stopping here also keeps the indexing
    // below within range.
    ASSERT_EQ(back.size(), std::size(names));
    for (std::size_t k = 0; k < std::size(names); ++k) {
        const QString& line = back[qsizetype(k)];
        for (QChar c : line)
            EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x85 || c.unicode() == 0x2028
                         || platform::IsEscapedByte(c))
                << k;
        EXPECT_EQ(unescape(line), names[k]) << k;
    }
    // Undoing the escapes would also accept needless ones, so this checks that an ordinary name is
    // written unchanged.
    EXPECT_EQ(back.last(), QStringLiteral("plain.txt"));
}

// The chosen file is replaced whole or not at all.
TEST(SaveList, TheFileIsWrittenWholeOrNotAtAll)
{
    TestDir t;
    const QString path = t.createFileWithContent("old.txt", "old content");
    ASSERT_EQ(WriteSaveListFile(path, {"a", "b"}), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(t.readFile("old.txt"), SaveListFileData({"a", "b"}));
    // The literal is split after the mark because the a would otherwise count as another hex digit
    // of \xFE. The length is given because the text holds zero bytes: 2 for the mark and 6 for
    // each line.
    EXPECT_EQ(SaveListFileData({"a", "b"}), QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0", 14));
    EXPECT_EQ(QDir(t.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.txt"}); // nothing left beside it
    // A folder that cannot be written: the old file stays as it was.
    t.createDir("ro");
    const QString kept = t.createFileWithContent("ro/list.txt", "kept");
    // A folder's write permission governs creating and renaming entries, not writing into a file
    // already there. The failure expected below therefore depends on the new content going through
    // another entry in that folder.
    QFile::setPermissions(t.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root is not held back by permission bits, so the write would succeed there.
    if (::geteuid() != 0) {
        EXPECT_NE(WriteSaveListFile(kept, {"new"}), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(t.readFile("ro/list.txt"), QByteArray("kept"));
    }
    // Entries under a folder without write permission cannot be deleted by an ordinary user.
    QFile::setPermissions(t.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_NE(WriteSaveListFile(t.filePath("missing/list.txt"), {"x"}), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(QFileInfo::exists(t.filePath("missing")));
}

TEST(SaveList, TheDialogPreviewsEditsAndSaves)
{
    TestDir t;
    auto a = entry("a.txt", 5, fkFile, kMarch14), b = entry("b", 7, fkFile, kMarch14);
    TKRSelectedFiles sel;
    // The selection gets bare pointers; a and b are declared before it and so outlive it.
    sel.Add(a->GetFileName(), a.get());
    sel.Add(b->GetFileName(), b.get());
    struct Row {
        const char* what;
        std::function<void(TfSaveList&)> act;
        QString file; // empty: the dialog writes nothing
        int result;
        // How often the dialog asked for a file name.
        int asked;
    };
    const QString path = t.filePath("out.txt");
    const Row rows[] = {
        {"save as previewed", [](TfSaveList& d) { d.btnSave->click(); }, "a.txt\t5\t2010/03/14\t09:05:03\nb\t7\t2010/03/14\t09:05:03", 1, 1},
        {"columns and delimiter rebuild the preview",
         [](TfSaveList& d) {
             d.cbDate->setChecked(false);
             d.cbTime->setChecked(false);
             d.rbOther->setChecked(true);
             EXPECT_TRUE(d.eUserDelimiter->isEnabled());
             d.eUserDelimiter->setText(";");
             d.btnSave->click();
         },
         "a.txt;5\nb;7", 1, 1},
        {"the user's edit is saved", [](TfSaveList& d) { d.mPreview->setPlainText("edited"); d.btnSave->click(); }, "edited", 1, 1},
        {"an empty preview asks for no file and ends with 1", [](TfSaveList& d) { d.mPreview->clear(); d.btnSave->click(); }, {}, 1, 0},
        {"cancel", [](TfSaveList& d) { d.btnCancel->click(); }, {}, 2, 0},
    };
    for (const Row& r : rows) {
        // Output of the previous row would otherwise satisfy, or spoil, the checks of this one.
        QFile::remove(path);
        TfSaveList d;
        int asked = 0;
        d.AskFileName = [&] { ++asked; return path; };
        // Stands in for the modal loop: the row's action clicks the buttons directly, and the
        // result they set is handed back to Execute.
        d.RunModal = [&](TfSaveList& dlg) {
            r.act(dlg);
            return dlg.result();
        };
        EXPECT_EQ(d.Execute(&sel), r.result) << r.what;
        EXPECT_EQ(asked, r.asked) << r.what;
        if (r.file.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(path)) << r.what;
        } else {
            const QString text = readBack(t.readFile("out.txt"));
            // The preview parts lines with a bare \n, the file with \r\n and one more at the end,
            // so "edited" is stored as "edited\r\n".
            EXPECT_EQ(text, QString(r.file).replace("\n", "\r\n") + "\r\n") << r.what;
        }
    }
    // A file that cannot be written is reported and leaves the dialog open.
    QStringList boxes;
    // Collects the message and answers at once, so no box waits for a user.
    const TMessageBoxHook old = SetMessageBoxHook([&](const QString&, const QString& text, UINT) {
        boxes << text;
        return IDOK;
    });
    TfSaveList d;
    d.AskFileName = [&] { return t.filePath("missing/out.txt"); };
    d.RunModal = [](TfSaveList& dlg) {
        dlg.btnSave->click();
        // Still 0 after the failed save, meaning the dialog has not been answered; the cancel that
        // follows ends it with 2.
        EXPECT_EQ(dlg.result(), 0);
        dlg.btnCancel->click();
        return dlg.result();
    };
    EXPECT_EQ(d.Execute(&sel), 2);
    // The hook refers to the local list boxes, so it must not stay installed after this test
    // returns.
    SetMessageBoxHook(old);
    EXPECT_EQ(boxes.size(), 1);
}
