// Listing lines of real servers' styles (fixture pairs: the lines as sent, what they mean), and
// which listed names may be acted on.
#include "network/FTPList.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A fixture that cannot be opened fails the test here and gives empty bytes.
QByteArray ReadFixture(const QString& name)
{
    QFile f(QStringLiteral(KORV_FIXTURES_DIR "/ftp/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// Writes an item in the form of the .expected files: type|size|time|permissions|name.
QByteArray Describe(const TFTPListItem& item)
{
    // Indexed by item.Type, so the order must follow that enum's values.
    static const char* const kTypes[] = {"file", "folder", "link", "other"};
    // The ISO text of a UTC time ends in "Z"; chopped(1) takes it off.
    const QString when = QDateTime::fromSecsSinceEpoch(item.ModTime, Qt::UTC).toString(Qt::ISODate).chopped(1);
    return QByteArray(kTypes[item.Type]) + '|' + QByteArray::number(qulonglong(item.Size)) + '|' + when.toLatin1() + '|' +
           item.PermissionText + '|' + item.Name;
}

} // namespace

class FTPListingFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(FTPListingFixture, ParsesEveryEntryOfTheStyle)
{
    const QString base = QString::fromLatin1(GetParam());
    // The fixture's name picks the parser: names starting with "mlsd" hold machine listings.
    const bool machine = base.startsWith("mlsd");
    const QList<QByteArray> lines = ftplist::SplitLines(ReadFixture(base + ".list"));
    // Unix lines such as "Mar 03 09:15" carry no year, so the day to judge them by is passed in. A
    // fixed day keeps the results the same whenever the test runs.
    const std::vector<TFTPListItem> items = ftplist::ParseListing(lines, machine, QDate(2026, 12, 16));
    QList<QByteArray> got;
    for (const TFTPListItem& item : items)
        got.append(Describe(item));
    const QList<QByteArray> expected = ftplist::SplitLines(ReadFixture(base + ".expected"));
    // Comparing whole lists also catches an entry that is missing, added or out of order.
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Styles, FTPListingFixture,
                         ::testing::Values("unix-vsftpd", "unix-proftpd", "unix-nas", "dos-iis", "mlsd-pyftpdlib"));

TEST(FTPListing, LinkTargetAndLineEnds)
{
    // The first arrow divides name from target; any later one belongs to the target.
    const auto link = ftplist::ParseUnixLine("lrwxrwxrwx 1 0 0 7 Mar 03 09:15 a -> b -> c", QDate(2026, 12, 16));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->Name, QByteArray("a"));
    EXPECT_EQ(link->LinkTarget, QByteArray("b -> c"));
    // LF alone ends a line too; empty lines are no entries; a bare CR inside a name stays.
    EXPECT_EQ(ftplist::SplitLines("a\r\n\r\nb\nc\rd\n"), (QList<QByteArray>{"a", "b", "c\rd"}));
}

TEST(FTPListing, LinesOfNoStyleGiveNothing)
{
    // Besides lines of no style there are near misses: a size of "x", month 13, 13:00 with PM, and
    // a Unix line that ends before its name.
    for (const QByteArray& line : {QByteArray("total 12"), QByteArray("garbage"), QByteArray("-rw-r--r-- 1 a b x Jan 1 2024 n"),
                                  QByteArray("13-45-24  11:00AM  <DIR> bad date"), QByteArray("01-15-24  13:00PM  5 bad clock"),
                                  QByteArray("drwxr-xr-x 2 a b 4096 Dec 01 12:30"), QByteArray("")})
        EXPECT_FALSE(ftplist::ParseListLine(line, QDate(2026, 12, 16))) << line.constData();
}

TEST(FTPListing, OnlyPlainNamesMayBeActedOn)
{
    struct Case {
        QByteArray Name;
        bool Actionable;
    };
    // A name need not be valid UTF-8 (the lone byte e9) and "..." is an ordinary name. The
    // explicit length 3 keeps the zero byte, where a plain literal would end at "a".
    const Case cases[] = {
        {"a.txt", true}, {" spaced ", true}, {QByteArray("caf\xe9"), true}, {"", false}, {".", false}, {"..", false},
        {"../evil", false}, {"a/b", false}, {"/etc", false}, {QByteArray("a\0b", 3), false}, {"x\r\nDELE y", false},
        {"line\nbreak", false}, {"cr\r", false}, {"...", true},
    };
    // Printed as hex, since some names hold control bytes.
    for (const Case& c : cases)
        EXPECT_EQ(IsActionableRemoteName(c.Name), c.Actionable) << c.Name.toHex().constData();
}

TEST(FTPListing, PermissionTextOfMode)
{
    // The mode has no type bits here, so the "d" comes from the flag alone.
    EXPECT_EQ(ftplist::PermissionTextOfMode(0755, true), QByteArray("drwxr-xr-x"));
    // Type bits in the mode do not disturb the nine letters: 0100640 gives rw-r----- like 0640.
    EXPECT_EQ(ftplist::PermissionTextOfMode(0100640, false), QByteArray("-rw-r-----"));
    EXPECT_EQ(ftplist::PermissionTextOfMode(0, false), QByteArray("----------"));
}
