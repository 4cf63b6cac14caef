/*
 * Checks the language support end to end: the locale table, the choice of a language file, text
 * lookup, translation of forms and the small helpers for lists, formats and buffers. Most manager
 * cases follow one path: set the user's locale, write .lang files into a temporary folder, build a
 * TKRLangManager on it, then read texts back or translate a form. The locale has to be set before
 * the manager is built, because the constructor already picks the language. Two pieces of
 * process-wide state are touched, the default QLocale and GlobalLangManager, and both are put back
 * before a test ends.
 */
#include "shell/KRLangList.h"
#include "shell/LangManager.h"

#include "TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QByteArray fixture(const QString& name)
{
    QFile f(fixturePath("lang/" + name));
    // A failed open is recorded but does not stop the test; readAll then gives an empty array, so
    // the checks that follow fail as well. Look at this message first.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// Sets the user's locale for one test and restores it afterwards.
class UserLocale {
public:
    // m_saved is initialised before the body runs, so it holds the default locale from before the
    // change.
    explicit UserLocale(const char* name) : m_saved(QLocale()) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~UserLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// A language folder holding the given culture files, each with a text naming its culture.
void makeLangFiles(TestDir& dir, const QStringList& cultures)
{
    // The file name carries the culture and WHO repeats it, so looking up WHO shows which file was
    // really loaded, not just which id was set.
    for (const QString& c : cultures)
        dir.createFileWithContent(c + ".lang", ("[RES]\nWHO=" + c + "\n[formMain]\n").toUtf8());
}

} // namespace

TEST(LocaleTableTest, LookupsByIdAndCulture)
{
    // Culture names are matched without regard to case, and 0 stands for "not found", also for an
    // empty name.
    EXPECT_EQ(LocaleTableFind("de-DE"), 1031u);
    EXPECT_EQ(LocaleTableFind("DE-de"), 1031u);
    EXPECT_EQ(LocaleTableFind("de"), 7u);
    EXPECT_EQ(LocaleTableFind("xx-YY"), 0u);
    EXPECT_EQ(LocaleTableFind(""), 0u);
    // The second argument picks the column: 1 is the culture name, 2 the English name, 3 the
    // native name. Column 4 and an unknown id both give an empty text.
    EXPECT_EQ(LocaleTableText(1041, 1), "ja-JP");
    EXPECT_EQ(LocaleTableText(1041, 3), QString::fromUtf8("日本語 (日本)"));
    EXPECT_EQ(LocaleTableText(54, 2), "Afrikaans");
    EXPECT_EQ(LocaleTableText(1033, 4), "");
    EXPECT_EQ(LocaleTableText(0xFFFF, 1), "");
    EXPECT_EQ(LocaleTableCodePage(1041), 932u);
    EXPECT_EQ(LocaleTableCodePage(1033), 1252u);
    // 0 comes back for 94 just as for the unknown id 0xFFFF, so callers have to cope with a code
    // page of 0.
    EXPECT_EQ(LocaleTableCodePage(94), 0u);
    EXPECT_EQ(LocaleTableCodePage(0xFFFF), 0u);
}

TEST(LocaleTableTest, NoIdOrCultureTwiceAndNeutralBeforeSpecific)
{
    QSet<std::uint32_t> ids;
    QSet<QString> names;
    const TKRLocaleRow* rows = LocaleTableRows();
    for (int i = 0; i < LocaleTableRowCount(); ++i) {
        EXPECT_FALSE(ids.contains(rows[i].LCID)) << rows[i].LCID;
        // Compared in lower case because LocaleTableFind ignores case: two rows differing only in
        // case could not be told apart by a lookup.
        const QString name = QString::fromUtf16(rows[i].CultureName).toLower();
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        ids.insert(rows[i].LCID);
        names.insert(name);
    }
    int de = -1, deDE = -1;
    for (int i = 0; i < LocaleTableRowCount(); ++i) {
        if (rows[i].LCID == 7)
            de = i;
        if (rows[i].LCID == 1031)
            deDE = i;
    }
    // Without this check a table lacking the neutral row would leave de at -1 and pass the
    // comparison below. A lacking de-DE row needs no such check, as -1 then fails that comparison.
    ASSERT_GE(de, 0);
    EXPECT_LT(de, deDE);
}

TEST(LangManagerTest, ChoosesLanguageBySavedIdThenUserThenEnglish)
{
    struct Case {
        QStringList files;
        int saved;
        const char* user;
        // The id the manager ends up with; -1 means that no language was selected.
        int expectedId;
    };
    // The order of choice is the saved id if it has a file, then the user's exact culture, then
    // its neutral parent, then en-US. For de_AT with files de-AT and de that gives 3079; with de
    // alone it gives 7; with de-DE and en-US it falls through to 1033.
    const Case cases[] = {
        {{"de", "en-US"}, 0, "de_AT", 7},          // neutral file serves de-AT
        {{"de-DE", "en-US"}, 0, "de_AT", 1033},    // a specific file of another country does not
        {{"de-DE"}, 0, "de_AT", -1},               // nothing fits, no English: none selected
        {{"ja-JP", "en-US"}, 1041, "de_AT", 1041}, // the saved language wins
        {{"de", "en-US"}, 1041, "de_AT", 7},       // a saved language without a file is passed over
        {{"de-AT", "de"}, 0, "de_AT", 3079},       // the exact culture before the neutral one
        {{}, 0, "de_AT", -1},
    };
    for (const Case& c : cases) {
        UserLocale locale(c.user);
        TestDir dir;
        makeLangFiles(dir, c.files);
        TKRLangManager m(dir.path(), c.saved);
        SCOPED_TRACE(c.files.join(",").toStdString());
        EXPECT_EQ(m.LanguageId, c.expectedId);
        if (c.expectedId == -1) {
            // With no language selected, a lookup hands back the caller's default, so the program
            // still has its built-in texts.
            EXPECT_EQ(m.LookupString("WHO", "default"), "default");
            EXPECT_TRUE(m.CultureName.isEmpty());
        } else {
            EXPECT_EQ(m.LookupString("WHO", "default"), LocaleTableText(c.expectedId, 1));
            EXPECT_EQ(m.CultureName, LocaleTableText(c.expectedId, 1));
        }
    }
}

TEST(LangManagerTest, ListsOnlyKnownCulturesSortedByDisplayName)
{
    UserLocale locale("en_US");
    TestDir dir;
    makeLangFiles(dir, {"en-US", "de", "notaculture", "ja-JP"});
    TKRLangManager m(dir.path(), 0);
    // Four files but three languages: "notaculture" is not in the locale table and is left out.
    ASSERT_EQ(m.GetLanguageCount(), 3);
    QStringList cultures;
    for (int i = 0; i < m.GetLanguageCount(); ++i) {
        cultures << m.GetLanguage(i)->CultureName;
        if (i > 0) {
            EXPECT_LE(QString::localeAwareCompare(m.GetLanguage(i - 1)->DisplayName, m.GetLanguage(i)->DisplayName), 0);
        }
    }
    // By culture name "de" would come first; en-US leading shows that the display name decides the
    // order.
    EXPECT_EQ(cultures, QStringList({"en-US", "de", "ja-JP"}));
    EXPECT_EQ(m.GetLanguage(1)->EnglishName, "German");
    EXPECT_EQ(m.GetLanguage(2)->NativeName, QString::fromUtf8("日本語 (日本)"));
    EXPECT_EQ(m.GetLanguage(2)->CodePage, 932u);
}

TEST(LangManagerTest, SetLanguageSwitchesAndIgnoresUnknownIds)
{
    UserLocale locale("en_US");
    TestDir dir;
    makeLangFiles(dir, {"en-US", "de"});
    TKRLangManager m(dir.path(), 0);
    ASSERT_EQ(m.LanguageId, 1033);
    m.SetLanguage(7);
    EXPECT_EQ(m.LanguageId, 7);
    // The file has the key as WHO: keys are found in any case.
    EXPECT_EQ(m.LookupString("who", ""), "de");
    m.SetLanguage(1041); // no file: nothing changes
    EXPECT_EQ(m.LanguageId, 7);
    EXPECT_EQ(m.LookupString("WHO", ""), "de");
}

TEST(LangManagerTest, ResourceLookups)
{
    UserLocale locale("en_US");
    TestDir dir;
    dir.createFileWithContent("de.lang", fixture("de.lang"));
    // The saved id 7 selects de.lang although the user's locale is en_US and would not lead to it.
    TKRLangManager m(dir.path(), 7);
    ASSERT_EQ(m.LanguageId, 7);
    struct Case {
        const char* key;
        QString expected;
    };
    const Case cases[] = {
        {"TITLE_ERROR", "Fehler"},
        {"title_error", "Fehler"},
        {"MSG_TWO_LINES", "erste\nzweite\tTab"},
        {"MSG_DUP", "erster"},                  // first of two lines of one key
        {"MSG_EQUALS", "a=b"},                  // split at the first "="
        {" ;kein Kommentar", "(default)"},      // a blank before ";" is an ordinary line ...
        {"MSG_AFTER_FORM", "(default)"},        // ... and [RES] after a form section holds no resources
        {"[RES]", "(default)"},
        {"NO_SUCH_KEY", "(default)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.LookupString(c.key, "(default)"), c.expected) << c.key;
    // The raw line stays in the resource list even though looking it up as a key gives the
    // default.
    EXPECT_TRUE(m.ResStrings().contains(" ;kein Kommentar"));
    EXPECT_EQ(m.ResStrings().first(), "[RES]"); // the BOM does not hide the comment before it
    EXPECT_EQ(m.GetFormSection("FORMOTHER"), QStringList({"Form.Caption=Anderes"}));
    EXPECT_TRUE(m.GetFormSection("formNone").isEmpty());
}

TEST(LangManagerTest, FileWithoutFormSectionKeepsItsTexts)
{
    UserLocale locale("en_US");
    TestDir dir;
    dir.createFileWithContent("en-US.lang", fixture("resonly.lang"));
    TKRLangManager m(dir.path(), 0);
    ASSERT_EQ(m.LanguageId, 1033);
    EXPECT_EQ(m.LookupString("TITLE_ERROR", "Error"), "Error only");
    EXPECT_TRUE(m.FormStrings().isEmpty());
}

TEST(LangManagerTest, TruncatedOrBrokenFileGivesWhatCanBeRead)
{
    UserLocale locale("en_US");
    TestDir dir;
    dir.createFileWithContent("en-US.lang", fixture("truncated.lang"));
    TKRLangManager m(dir.path(), 0);
    EXPECT_EQ(m.LookupString("TITLE_ERROR", "x"), "Kaputt"); // lines ended by CR alone
    // Only the end is compared, which leaves open what the text before it turns into.
    EXPECT_TRUE(m.LookupString("MSG_BAD", "x").endsWith(" ok"));
    EXPECT_EQ(m.LookupString("MSG_CUT", "x"), "abgeschn");

    TestDir empty;
    empty.createFileWithContent("en-US.lang", "");
    TKRLangManager e(empty.path(), 0);
    // A language is chosen by its file name, not its content: an empty file still counts as en-US,
    // and its lookups fall back to the defaults.
    EXPECT_EQ(e.LanguageId, 1033);
    EXPECT_EQ(e.LookupString("TITLE_ERROR", "Error"), "Error");
}

TEST(LangManagerTest, SplitsListValues)
{
    struct Case {
        QString value;
        QStringList items;
    };
    // Blanks are kept, and a separator outside quotes always starts another item, so ";" gives two
    // empty ones while an empty value gives none. Quotes only switch the separator off and are
    // dropped: "x;y";z becomes x;y and z. A doubled quote inside quotes stands for one quote, and
    // an unclosed quote runs to the end.
    const Case cases[] = {
        {"a;b", {"a", "b"}},
        {"a; b ", {"a", " b "}},
        {"a;", {"a", ""}},
        {"", {}},
        {";", {"", ""}},
        {"\"x;y\";z", {"x;y", "z"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"a\"b;c", {"ab", "c"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLangList(c.value), c.items) << c.value.toStdString();
}

TEST(LangManagerTest, TranslatesFormByObjectNames)
{
    UserLocale locale("en_US");
    TestDir dir;
    dir.createFileWithContent("de.lang", fixture("de.lang"));
    TKRLangManager m(dir.path(), 7);

    QWidget form;
    form.setWindowTitle("Test");
    auto* lMessage = new QLabel("Message", &form);
    lMessage->setObjectName("lMessage");
    auto* lOther = new QLabel("Other", &form);
    lOther->setObjectName("lOther");
    auto* edName = new QLineEdit(&form);
    edName->setObjectName("edName");
    // The numbered start texts r0, r1 and so on make it visible later whether a group was
    // translated or left alone.
    auto makeGroup = [&](const char* name, int n) {
        auto* g = new QGroupBox(&form);
        g->setObjectName(name);
        for (int i = 0; i < n; ++i)
            new QRadioButton(QString("r%1").arg(i), g);
        return g;
    };
    QGroupBox* rgTwo = makeGroup("rgTwo", 2);
    QGroupBox* rgFour = makeGroup("rgFour", 4);
    auto makeTree = [&](const char* name, int cols, int rows) {
        auto* t = new QTreeWidget(&form);
        t->setObjectName(name);
        t->setColumnCount(cols);
        QStringList labels;
        for (int i = 0; i < cols; ++i)
            labels << QString("c%1").arg(i);
        t->setHeaderLabels(labels);
        for (int i = 0; i < rows; ++i)
            new QTreeWidgetItem(t, {"row"});
        return t;
    };
    QTreeWidget* lvThree = makeTree("lvThree", 3, 0);
    // Five rows but two columns: the header texts are matched against the columns, so the number
    // of rows must not matter.
    QTreeWidget* lvTwo = makeTree("lvTwo", 2, 5);
    auto* cbMode = new QComboBox(&form);
    cbMode->setObjectName("cbMode");
    cbMode->addItems({"1", "2", "3"});
    auto* lbItems = new QListWidget(&form);
    lbItems->setObjectName("lbItems");
    lbItems->addItems({"p", "q", "r"}); // the line has two items: too few
    auto* miRefresh = new QAction("Refresh", &form);
    miRefresh->setObjectName("miRefresh");
    // The tab widget itself gets no name. A tab's text is found through the object name of its
    // page, so the unnamed first page keeps "First".
    auto* tabs = new QTabWidget(&form);
    auto* first = new QWidget;
    auto* second = new QWidget;
    second->setObjectName("tsSecond");
    tabs->addTab(first, "First");
    tabs->addTab(second, "Second");
    auto* gbBox = new QGroupBox("Box", &form);
    gbBox->setObjectName("gbBox");

    // Object names are the only link between the file's lines and the controls, so they must all
    // be set before this call.
    m.TranslateForm("FORMTEST", &form);

    EXPECT_EQ(form.windowTitle(), "Testformular");
    EXPECT_EQ(lMessage->text(), "Letzte Zeile gewinnt");
    EXPECT_EQ(lMessage->toolTip(), "Hinweis");
    EXPECT_EQ(lOther->text(), "Other"); // kind in lower case and unknown kinds do nothing
    EXPECT_EQ(edName->placeholderText(), "Name eingeben");
    auto radioTexts = [](QGroupBox* g) {
        QStringList s;
        for (auto* r : g->findChildren<QRadioButton*>())
            s << r->text();
        return s;
    };
    EXPECT_EQ(radioTexts(rgTwo), QStringList({"Eins", "Zwei"}));
    EXPECT_EQ(radioTexts(rgFour), QStringList({"r0", "r1", "r2", "r3"}));
    EXPECT_EQ(lvThree->headerItem()->text(0), "c0");
    EXPECT_EQ(lvTwo->headerItem()->text(0), "Name");
    // The semicolon belongs to the text: a quoted list item may contain the separator.
    EXPECT_EQ(lvTwo->headerItem()->text(1), QString::fromUtf8("Größe; Bytes"));
    EXPECT_EQ(cbMode->itemText(0), "sagt \"ja\"");
    // This entry was "3": an empty list item is a text like any other and replaces the old one.
    EXPECT_EQ(cbMode->itemText(2), "");
    // Two texts for three entries change nothing at all, so a list is never left half translated.
    EXPECT_EQ(lbItems->item(0)->text(), "p");
    EXPECT_EQ(miRefresh->text(), "&Aktualisieren");
    EXPECT_EQ(tabs->tabText(1), "Zweite Seite");
    EXPECT_EQ(tabs->tabText(0), "First");
    EXPECT_EQ(gbBox->title(), "Rahmen");
}

namespace {
class ItemsWidget : public QWidget, public IKRTranslatableItems {
public:
    QStringList items{"a", "b"};
    int TranslatableItemCount() const override { return int(items.size()); }
    // There is no range check here, so the caller must keep i below TranslatableItemCount().
    void SetTranslatableItemText(int i, const QString& t) override { items[i] = t; }
};
} // namespace

TEST(LangManagerTest, ButtonBarItemsThroughItemsInterface)
{
    UserLocale locale("en_US");
    TestDir dir;
    dir.createFileWithContent("en-US.lang", "[formMain]\nButtonBar.bbFunc=F1 Hilfe;F2 Umbenennen;F3 extra\n");
    TKRLangManager m(dir.path(), 0);
    QWidget form;
    auto* bar = new ItemsWidget;
    bar->setParent(&form);
    bar->setObjectName("bbFunc");
    m.TranslateForm("formMain", &form);
    // Three texts for two items: the surplus one is dropped and the rest still apply, unlike a
    // list with too few texts.
    EXPECT_EQ(bar->items, QStringList({"F1 Hilfe", "F2 Umbenennen"}));
}

TEST(LangManagerTest, FreeLookupsWithAndWithoutManager)
{
    // The first half needs the state without a manager, where LangText returns the default and
    // TranslateForm leaves the form as it is. A pointer left behind by another test would spoil
    // that.
    ASSERT_EQ(GlobalLangManager, nullptr);
    EXPECT_EQ(LangText("TITLE_ERROR", "Error"), "Error");
    QWidget form;
    form.setWindowTitle("Keep");
    TranslateForm("formTest", &form);
    EXPECT_EQ(form.windowTitle(), "Keep");

    UserLocale locale("en_US");
    TestDir dir;
    const QString longText(100, u'x');
    // No [RES] line here: lines ahead of any section header count as resources too.
    dir.createFileWithContent("en-US.lang", ("LONG=" + longText + "\n").toUtf8());
    TKRLangManager m(dir.path(), 0);
    GlobalLangManager = &m;
    EXPECT_EQ(LangText("long", ""), longText);
    char16_t buf[64];
    // Filled with '#' so that a terminator that was not written shows up. Of the 100 characters 63
    // fit, and the 64th place takes the closing zero.
    std::fill(std::begin(buf), std::end(buf), u'#');
    GetLangTextBuf("LONG", "", buf, 64);
    EXPECT_EQ(QString::fromUtf16(buf), QString(63, u'x'));
    char16_t tiny[1] = {u'#'};
    // A buffer of one has room for the terminator only and must come back as an empty text.
    GetLangTextBuf("LONG", "", tiny, 1);
    EXPECT_EQ(tiny[0], u'\0');
    // m is a local object, so the global pointer has to be cleared before it goes out of scope.
    GlobalLangManager = nullptr;
}

TEST(LangManagerTest, CheckedFormatterNeverReadsMissingArguments)
{
    struct Case {
        QString format;
        QString expected;
    };
    // Arguments are used up in order whatever letter the conversion has: "%d %s" with "file" and 3
    // gives "file 3". Only %s and %d take an argument; %% becomes one percent sign, and %x, %n,
    // %.2f or a lone % at the end stay as written.
    const Case cases[] = {
        {"%s of %d", "file of 3"},
        {"%d %s", "file 3"},          // swapped by a translator: texts still go in order
        {"%s %s %s", "file 3 %s"},    // more conversions than arguments stay literal
        {"100%% %x %n %.2f", "100% %x %n %.2f"},
        {"end %", "end %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LangFormat(c.format, "file", 3), c.expected) << c.format.toStdString();
    EXPECT_EQ(LangFormat("Unknown error occurred. Error number: %d", qint64(1235)),
              "Unknown error occurred. Error number: 1235");
}

TEST(LangManagerTest, LookupsOnWorkersDuringLanguageSwitch)
{
    UserLocale locale("en_US");
    TestDir dir;
    makeLangFiles(dir, {"en-US", "de"});
    TKRLangManager m(dir.path(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            while (!stop) {
                const QString t = m.LookupString("WHO", "none");
                // The default "none" counts as bad too, so a worker that catches the manager
                // between two languages, with no texts loaded, is noticed.
                if (t != "en-US" && t != "de")
                    ++bad;
            }
        });
    for (int i = 0; i < 200; ++i)
        m.SetLanguage(i % 2 ? 1033 : 7);
    // Must come before the joins, since the workers loop until it is set; they must be joined
    // before m goes away, as they use it by reference.
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(LangManagerTest, LanguageFolderIsResolvedAgainstTheProgramFolder)
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    TestDir dir;
    struct Case {
        QString folder;
        QString expected;
    };
    // An empty folder means "lang" beside the program, a relative one is taken from the program's
    // folder and not the working directory, and an absolute one is kept as given.
    const Case cases[] = {
        {"", QDir::cleanPath(exeDir + "/lang")},
        {"translations/x", QDir::cleanPath(exeDir + "/translations/x")},
        {dir.path(), dir.path()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKRLangManager(c.folder, 0).LangDir, c.expected) << c.folder.toStdString();
}
