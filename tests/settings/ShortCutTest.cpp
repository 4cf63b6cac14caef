#include "settings/ShortCut.h"

#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QByteArray fixture(const QString& name)
{
    QFile f(fixturePath("shortcut/" + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

QStringList fixtureLines(const QString& name)
{
    QStringList lines = QString::fromLatin1(fixture(name)).split("\r\n");
    lines.removeLast(); // after the last CR LF
    return lines;
}

} // namespace

TEST(ShortCutTest, KeyTextsBothWays)
{
    struct Case {
        const char* text;
        TShortCut word;
        const char* written;
    };
    const Case cases[] = {
        {"Ctrl+Shift+R", 0x6052, "Ctrl+Shift+R"},
        {"Shift+Ctrl+R", 0x6052, "Ctrl+Shift+R"},
        {"Ctrl++", 0x60BB, "Ctrl+Shift+="},
        {"Num +", 107, "Num +"},
        {"Ctrl+Num +", 0x406B, "Ctrl+Num +"},
        {"ctrl+A", 65, "A"},       // modifier words are compared with case
        {"Ctrl+a", 0x4041, "Ctrl+A"},
        {"!", 0x2031, "Shift+1"},
        {"`", 192, "`"},
        {"esc", 27, "Escape"},
        {"ESC", 27, "Escape"},
        {"Escape", 27, "Escape"},
        {"Ctrl+del", 0x402E, "Ctrl+Delete"},
        {"bksp", 8, "Backspace"},
        {"INS", 45, "Insert"},
        {"Ctrl+", 0, ""},           // one word that names nothing
        {"Ctrl+Alt+", 0x4000, "Ctrl+"},
        {"", 0, ""},
        {"+", 0x20BB, "Shift+="},
        {"Alt+?", 0xA0BF, "Shift+Alt+/"},
        {"5", 53, "5"},
        {"Ctrl+Bogus", 0x4000, "Ctrl+"},
        {"Ctrl+\xc3\xa4", 0, ""},   // a character beyond ASCII makes the whole text no key
        {"spacebar", 32, "Spacebar"},
        {"Num 7", 103, "Num 7"},
        {"Alt+F12", 0x807B, "Alt+F12"},
    };
    for (const Case& c : cases) {
        const TShortCut w = KeyTextToShortCut(QString::fromUtf8(c.text));
        EXPECT_EQ(w, c.word) << c.text;
        EXPECT_EQ(ShortCutToKeyText(w), c.written) << c.text;
    }
    EXPECT_EQ(ShortCutToKeyText(0x4009), "Ctrl+"); // Tab has no name
}

TEST(ShortCutTest, ModifiersReadInAnyOrder)
{
    for (const char* text : {"Ctrl+Shift+Alt+X", "Alt+Shift+Ctrl+X", "Shift+Alt+Ctrl+X", "X+Ctrl+Alt+Shift"})
        EXPECT_EQ(KeyTextToShortCut(text), 0xE058) << text;
    EXPECT_EQ(ShortCutToKeyText(0xE058), "Ctrl+Shift+Alt+X");
}

TEST(ShortCutTest, EveryDefaultKeyTextRoundTrips)
{
    TKRShortCutList list;
    ASSERT_EQ(list.Count(), 131);
    for (const QString& entry : std::as_const(list.Entries)) {
        const QString text = entry.section(u'=', 1);
        const TShortCut w = KeyTextToShortCut(text);
        EXPECT_EQ(ShortCutToKeyText(w), text) << entry.toStdString();
        EXPECT_EQ(w != 0, !text.isEmpty()) << entry.toStdString();
        if (w) {
            // ... and through the Qt key sequence a menu action gets.
            const QKeySequence seq = ShortCutToKeySequence(w);
            ASSERT_EQ(seq.count(), 1) << entry.toStdString();
            EXPECT_EQ(ShortCutFromQtKey(seq[0].key(), seq[0].keyboardModifiers()), w) << entry.toStdString();
        }
    }
}

TEST(ShortCutTest, QtKeyEventsToKeyWords)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
    };
    const Case cases[] = {
        {Qt::Key_Slash, Qt::KeypadModifier, "Num /"},
        {Qt::Key_Asterisk, Qt::KeypadModifier | Qt::ControlModifier, "Ctrl+Num *"},
        {Qt::Key_Minus, Qt::KeypadModifier, "Num -"},
        {Qt::Key_Plus, Qt::KeypadModifier, "Num +"},
        {Qt::Key_Period, Qt::KeypadModifier, "Num ."},
        {Qt::Key_5, Qt::KeypadModifier, "Num 5"},
        {Qt::Key_0, Qt::KeypadModifier | Qt::AltModifier, "Alt+Num 0"},
        {Qt::Key_Enter, Qt::KeypadModifier, "Enter"},
        {Qt::Key_Home, Qt::KeypadModifier, "Home"}, // keypad without Num Lock
        {Qt::Key_Minus, Qt::NoModifier, "-"},
        {Qt::Key_Plus, Qt::ShiftModifier, "Shift+="},
        {Qt::Key_Asterisk, Qt::ShiftModifier, "Shift+8"},
        {Qt::Key_Exclam, Qt::ShiftModifier, "Shift+1"},
        {Qt::Key_Question, Qt::ShiftModifier, "Shift+/"},
        {Qt::Key_Less, Qt::ShiftModifier, "Shift+,"},
        {Qt::Key_QuoteLeft, Qt::AltModifier, "Alt+`"},
        {Qt::Key_Backslash, Qt::NoModifier, "\\"},
        {Qt::Key_Return, Qt::ControlModifier, "Ctrl+Enter"},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier, "Ctrl+Shift+A"},
        {Qt::Key_F12, Qt::ControlModifier, "Ctrl+F12"},
        {Qt::Key_Space, Qt::NoModifier, "Spacebar"},
        {Qt::Key_PageDown, Qt::NoModifier, "PageDown"},
        {Qt::Key_Tab, Qt::ControlModifier, "Ctrl+"},
        {Qt::Key_Adiaeresis, Qt::NoModifier, ""},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(ShortCutToKeyText(ShortCutFromKeyEvent(&e)), c.text) << c.text;
    }
    EXPECT_EQ(ShortCutFromQtKey(Qt::Key_Backtab, Qt::ShiftModifier), TShortCut(0x2009));
}

TEST(ShortCutTest, FindsCommandsOfTheBuiltInList)
{
    TKRShortCutList list;
    EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Insert")), "CopyTo");
    EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Spacebar")), "miSelect");
    EXPECT_EQ(list.FindCommandByShortCut(0x6044), "miShred");
    EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Ctrl+Num *")), "SelectAllWithFolder");
    EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Ctrl+H")), "");
    EXPECT_TRUE(list.IsShortCutUsed(KeyTextToShortCut("Delete")));

    // Keys without a name never match, not even an unbound entry or one written for such a key.
    list.SetShortCut("ExchangePath", 0x4009); // Ctrl+Tab writes as "Ctrl+"
    EXPECT_EQ(list.Entries[120], "ExchangePath=Ctrl+");
    for (TShortCut unnamed : {TShortCut(0x4009), TShortCut(VK_TAB), TShortCut(VK_CAPITAL), TShortCut(0), TShortCut(scCtrl)})
        EXPECT_EQ(list.FindCommandByShortCut(unnamed), "") << unnamed;
}

TEST(ShortCutTest, GetAndSetByName)
{
    TKRShortCutList list;
    EXPECT_EQ(list.GetShortCut("MIREFRESH"), KeyTextToShortCut("Ctrl+R"));
    list.SetShortCut("mirefresh", KeyTextToShortCut("Ctrl+F5"));
    EXPECT_EQ(list.Entries[37], "miRefresh=Ctrl+F5");
    list.SetShortCut("miRefresh", 0);
    EXPECT_EQ(list.Entries[37], "miRefresh=");
    const QStringList before = list.Entries;
    list.SetShortCut("NoSuchCommand", KeyTextToShortCut("F5"));
    EXPECT_EQ(list.Entries, before);
    EXPECT_EQ(list.GetShortCut("NoSuchCommand"), 0);
    EXPECT_EQ(list.GetName(123), "Delete");
    EXPECT_EQ(list.GetName(500), "");
}

TEST(ShortCutTest, ListsFreeKeysForOneModifierSet)
{
    TKRShortCutList list;
    QStringList free{"kept"};
    list.ListFreeKeys(ssCtrl, free);
    EXPECT_EQ(free.first(), "kept");
    for (const char* bound : {"A", "B", "C", "1", "Left", "Enter", "F12"})
        EXPECT_FALSE(free.contains(bound)) << bound;
    for (const char* open : {"H", "J", "F1", "Num 0", "`"})
        EXPECT_TRUE(free.contains(open)) << open;
    QStringList none;
    list.ListFreeKeys(ssCtrl | ssAlt, none);
    EXPECT_FALSE(none.contains("F")); // Ctrl+Alt+F is bound
    EXPECT_FALSE(none.contains("A"));
    EXPECT_TRUE(none.contains("Z"));
}

TEST(ShortCutTest, LoadOrCreateCases)
{
    const QStringList defaults = fixtureLines("default.ini");
    ASSERT_EQ(defaults.size(), 132);

    {   // missing: created with the header and the built-in lines
        TestDir dir;
        TKRShortCutList list;
        EXPECT_EQ(list.LoadOrCreate(dir.filePath("shortcut.ini")), 0u);
        EXPECT_EQ(list.Count(), 131);
        EXPECT_EQ(dir.readFile("shortcut.ini"), fixture("default.ini"));
    }
    {   // this version's header: the file replaces the list and is left alone
        TestDir dir;
        const QString path = dir.createFileWithContent("shortcut.ini", fixture("header_one.ini"));
        TKRShortCutList list;
        EXPECT_EQ(list.LoadOrCreate(path), 0u);
        EXPECT_EQ(list.Entries, QStringList({"miRefresh=F5"}));
        EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Insert")), "");
        EXPECT_EQ(dir.readFile("shortcut.ini"), fixture("header_one.ini"));
    }
    {   // no header: merged into the built-in list, unknown names dropped, rewritten
        TestDir dir;
        const QString path = dir.createFileWithContent("shortcut.ini", fixture("noheader.ini"));
        TKRShortCutList list;
        EXPECT_EQ(list.LoadOrCreate(path), 0u);
        ASSERT_EQ(list.Count(), 131);
        EXPECT_EQ(list.Entries[37], "miRefresh=F5");
        QStringList expected = defaults;
        expected[38] = "miRefresh=F5";
        EXPECT_EQ(dir.readFile("shortcut.ini"), (expected.join("\r\n") + "\r\n").toLatin1());
    }
    {   // two entries of one name both take the first line of that name
        TestDir dir;
        const QString path = dir.createFileWithContent("shortcut.ini", fixture("dupdelete.ini"));
        TKRShortCutList list;
        list.LoadOrCreate(path);
        EXPECT_EQ(list.Entries[123], "Delete=Ctrl+Delete");
        EXPECT_EQ(list.Entries[124], "Delete=Ctrl+Delete");
    }
    {   // a damaged file with an old header: what names a built-in entry is taken, no crash
        TestDir dir;
        const QString path = dir.createFileWithContent("shortcut.ini", fixture("truncated.ini"));
        TKRShortCutList list;
        EXPECT_EQ(list.LoadOrCreate(path), 0u);
        ASSERT_EQ(list.Count(), 131);
        EXPECT_EQ(list.GetShortCut("miRefresh"), scCtrl);
        EXPECT_EQ(list.GetShortCut("miCopyTo"), 0);
        EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Insert")), "CopyTo");
        TKRShortCutList again;
        EXPECT_EQ(again.LoadOrCreate(path), 0u); // now read with the header
        EXPECT_EQ(again.Entries, list.Entries);
    }
}

TEST(ShortCutTest, FilesAreWrittenAndReadBackByteForByte)
{
    TestDir dir;
    TKRShortCutList list;
    ASSERT_EQ(list.SaveToFile(dir.filePath("a.ini")), 0u);
    EXPECT_EQ(dir.readFile("a.ini"), fixture("default.ini"));

    for (const char* name : {"default.ini", "latin1.ini"}) {
        const QString path = dir.createFileWithContent(QString("in-") + name, fixture(name));
        TKRShortCutList read;
        ASSERT_EQ(read.LoadOrCreate(path), 0u);
        ASSERT_EQ(read.SaveToFile(dir.filePath("out.ini")), 0u);
        EXPECT_EQ(dir.readFile("out.ini"), fixture(name)) << name;
    }
    EXPECT_NE(list.SaveToFile(dir.filePath("missing/shortcut.ini")), 0u);
}

TEST(ShortCutTest, AppliesKeysToNamedActions)
{
    QWidget owner;
    auto* refresh = new QAction("Refresh", &owner);
    refresh->setObjectName("MIREFRESH");
    auto* styleAuto = new QAction("Auto", &owner);
    styleAuto->setObjectName("miListStyleAuto");
    styleAuto->setShortcut(QKeySequence("Ctrl+J"));
    auto* selectSame = new QAction("Same name", &owner);
    selectSame->setObjectName("miSelectSameName");
    auto* button = new QPushButton(&owner);
    button->setObjectName("miCopyTo");

    TKRShortCutList list;
    list.Entries << "miRefresh=F5"; // a later entry for the same item wins
    list.ApplyToMenuItems(&owner);
    EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(refresh->property("ShortCut").toInt(), int(VK_F5));
    EXPECT_TRUE(styleAuto->shortcut().isEmpty());
    EXPECT_EQ(selectSame->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Slash)));
    EXPECT_TRUE(button->shortcut().isEmpty());
}
