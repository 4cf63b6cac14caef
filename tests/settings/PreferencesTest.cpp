// The options dialog on its own: every page loads its fields and stores them back at OK, the
// page rules, Cancel, the colour lists and the function-key rows.
#include "controls/KRFileColorMap.h"
#include "panels/View.h"
#include "settings/InternalCommand.h"
#include "settings/Setting.h"
#include "settings/formEditFunction.h"
#include "settings/formPreferences.h"
#include "settings/formShortcut.h"
#include "shell/LangManager.h"
#include "settings/SettingsHost.h"
#include "shell/Common.h"
#include "shell/MarkupText.h"
#include "SettingTestText.h"
#include "TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the options dialog and the function-key editor from code: a test hands Prepare the values
// to load, sets controls or calls click handlers, presses a button and compares what was stored.
// The pickers and prompts the dialog would open are callables that tests replace with lambdas, so
// nothing waits for a user. Message boxes run through one process-wide hook, which this fixture
// takes over to collect texts and to reply with a preset answer. The setting and colour map are
// passed by address, so tests declare the fixture before the dialog. Tests about starting programs
// also swap the PATH and the settings host, again for the whole process.
struct PrefFixture {
    TestDir t;
    // Members are initialised in declaration order and this one calls t.path(), so the folder has
    // to stay declared above it.
    TKorvandelSetting s{t.path()};
    TKRFileColorMap colors;
    TMessageBoxHook oldHook;
    QStringList notices;
    // The hook reads this at the moment a box is asked for, so a test may change it between two
    // clicks, for instance to IDNO for the first merge question and back to IDYES for the second.
    int answer = IDYES;
    PrefFixture()
    {
        // The lambda captures this, so the hook points into the fixture: a copied or moved fixture
        // would leave it aimed at the wrong object. The destructor puts the old hook back before
        // notices and answer are destroyed.
        oldHook = SetMessageBoxHook([this](const QString&, const QString& text, UINT) {
            notices << text;
            return answer;
        });
    }
    ~PrefFixture() { SetMessageBoxHook(oldHook); }
};

// A folder of programs that is the whole search path, and a window host whose "$(PROGRAMDIR)"
// is that folder's parent; both are put back at the end.
struct ProgramsFixture : TKRSettingsHost {
    TestDir t;
    // This and oldHost are read by member initialisers, which run before the constructor body
    // overwrites both values. Moving the reads below those writes would save the replacements
    // instead.
    QByteArray oldPath = qgetenv("PATH");
    TKRSettingsHost* oldHost = SettingsHost();
    int applied = 0;
    ProgramsFixture()
    {
        // setPermissions replaces the whole permission set. The owner's execute bit is what lets a
        // bare "mytool" count as a program, while plainfile is left without it.
        const QString tool = t.createFile("bin/mytool");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        t.createFile("bin/plainfile"); // not executable: a bare name does not find it
        // The path is replaced, not extended, so a tool that happens to be installed on the
        // machine cannot turn a "found nowhere" case into a hit.
        qputenv("PATH", QFile::encodeName(t.filePath("bin")));
        SetSettingsHost(this);
    }
    ~ProgramsFixture() override
    {
        SetSettingsHost(oldHost);
        qputenv("PATH", oldPath);
    }
    // Only counts. The tests read the count to tell whether Apply reached the host, and a refused
    // program must leave it at 0.
    void ApplySettingsMessage(TKRFileColorMap*) override { ++applied; }
    void SaveAndApplyShortcuts() override {}
    QString MenuItemCaption(const QString&) const override { return {}; }
    // The parent of bin, which makes "$(PROGRAMDIR)/bin/mytool" name the executable created in the
    // constructor.
    QString ProgramDir() const override { return t.path(); }
};

} // namespace

// One control of each page changed, OK: the field takes the control's value; the fields no
// control shows stay.
TEST(Preferences, EveryPageStoresItsControlsAtOk)
{
    // A case is a pair: change works the controls of a prepared dialog, stored looks at the
    // setting after OK. The functions capture nothing, so each case can run on its own fixture and
    // dialog.
    struct Case {
        const char* what;
        std::function<void(TfPreferences&)> change;
        std::function<bool(const TKorvandelSetting&)> stored;
    };
    // Per-pane arrays hold the left pane at 0 and the right at 1, and some cases also check that
    // the other pane kept its value. Two cases show a value altered on its way to storage: a
    // lower-case "w" becomes 'W', and an alpha slider set to 5 is stored as 20.
    const Case cases[] = {
        {"File List: charcase", [](TfPreferences& d) { d.rgCharCase->button(2)->setChecked(true); },
         [](const TKorvandelSetting& s) { return s.CharCase == 2; }},
        {"File List: right pane sort", [](TfPreferences& d) { d.cbSort[1]->setCurrentIndex(4); },
         [](const TKorvandelSetting& s) { return s.Sort[1] == 4 && s.Sort[0] == 1; }},
        {"File List: date format typed", [](TfPreferences& d) { d.cbDateFormat->setCurrentText("dd.MM.yyyy"); },
         [](const TKorvandelSetting& s) { return s.DateFormat == "dd.MM.yyyy"; }},
        {"File List: line space", [](TfPreferences& d) { d.udLineSpace->setValue(4); },
         [](const TKorvandelSetting& s) { return s.LineSpace == 4; }},
        {"Folder Tree: item width", [](TfPreferences& d) { d.udTreeItemWidth->setValue(222); },
         [](const TKorvandelSetting& s) { return s.TreeItemWidth == 222; }},
        {"Folder Tree: hidden", [](TfPreferences& d) { d.chkTreeShowHidden->setChecked(true); },
         [](const TKorvandelSetting& s) { return s.TreeShowHidden; }},
        {"Option: ESC", [](TfPreferences& d) { d.cbESC->setCurrentIndex(4); },
         [](const TKorvandelSetting& s) { return s.EscKey == 4; }},
        {"Option: tabs", [](TfPreferences& d) { d.chkUseTab->setChecked(false); },
         [](const TKorvandelSetting& s) { return !s.UseTab; }},
        {"Programs: editor", [](TfPreferences& d) { d.eProgram[5]->setText("/bin/sh"); },
         [](const TKorvandelSetting& s) { return s.TextEditor == "/bin/sh"; }},
        {"Path: right start folder", [](TfPreferences& d) { d.chkStartPath[1]->setChecked(true); d.eStartPath[1]->setText("/srv"); },
         [](const TKorvandelSetting& s) { return s.UseStartPath[1] && s.StartPath[1] == "/srv" && !s.UseStartPath[0]; }},
        {"Path: downloads", [](TfPreferences& d) { d.eSystemPath[4]->setText("/dl"); },
         [](const TKorvandelSetting& s) { return s.PathDownloads == "/dl"; }},
        {"Etc: single instance", [](TfPreferences& d) { d.chkRunOnce->setChecked(true); },
         [](const TKorvandelSetting& s) { return s.RunOnce; }},
        {"Etc: activate key typed in lower case", [](TfPreferences& d) { d.eActivateKey->clear(); QTest::keyClicks(d.eActivateKey, "w"); },
         [](const TKorvandelSetting& s) { return s.ShortCutKey == u'W'; }},
        {"Etc: activate key of two letters", [](TfPreferences& d) { d.eActivateKey->setText("AB"); },
         [](const TKorvandelSetting& s) { return s.ShortCutKey == u'Q'; }},
        {"Etc: activate key empty", [](TfPreferences& d) { d.eActivateKey->clear(); },
         [](const TKorvandelSetting& s) { return s.ShortCutKey == u'Q'; }},
        {"Etc: alpha", [](TfPreferences& d) { d.chkAlphaWindow->setChecked(true); d.tbAlphaValue->setValue(5); },
         [](const TKorvandelSetting& s) { return s.UseWndAlpha && s.WndAlpha == 20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrefFixture f;
        // Differs from 'Q' on purpose. An activate key of two letters or none must be stored as
        // 'Q', and starting from 'E' shows that this is a fallback being written and not the old
        // key being kept.
        f.s.ShortCutKey = u'E';
        f.s.TreeFullRefreshLevel = 5; // shown by no control
        TfPreferences d;
        // Loads the controls from the setting, so it has to come before the change, which it would
        // otherwise overwrite.
        d.Prepare(&f.s, &f.colors);
        c.change(d);
        d.btnOk->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(c.stored(f.s));
        EXPECT_EQ(f.s.TreeFullRefreshLevel, 5);
    }
}

// A program field's new text must name a program as the window would start it: else a notice
// names the field and the path, the dialog stays open and neither OK nor Apply stores or applies
// anything.
TEST(Preferences, AProgramThatIsNotThereIsRefusedWithTheOldValueKept)
{
    // Declared before the table because several texts are built from its temporary folder. It
    // stays alive for the whole test, so the replaced PATH and host hold for every case.
    ProgramsFixture programs;
    struct Case {
        const char* what;
        int field; // 0..5: ARJ, RAR, 7Z, ALZ, View, Edit
        QString text;
        const char* caption;
        bool taken;
    };
    // The rule depends on the form of the text. A bare name is searched for on the PATH and must
    // be executable, so "plainfile" is refused, yet the absolute path of that same file is taken.
    // "bin/mytool" is refused although the file exists, while "$(PROGRAMDIR)/bin/mytool" reaches
    // it. Empty text is valid and means no program.
    const Case cases[] = {
        {"a path that is not there", 4, programs.t.filePath("bin/none"), "View", false},
        {"a bare name on the search path", 5, "mytool", "Edit", true},
        {"a bare name found nowhere", 0, "no-such-tool", "ARJ", false},
        {"a bare name of a file that is no program", 1, "plainfile", "RAR", false},
        {"a relative path: nothing to be relative to", 2, "bin/mytool", "7Z", false},
        {"the program folder as its macro", 2, "$(PROGRAMDIR)/bin/mytool", "7Z", true},
        {"an absolute path that is there", 3, programs.t.filePath("bin/plainfile"), "ALZ", true},
        {"empty: no program", 4, "", "View", true},
        {"markup in the path is shown as typed", 4, "/nowhere/<b>x</b>&amp;", "View", false},
    };
    for (const Case& c : cases) {
        // Both buttons go through the same check. They differ in the proof of success: OK closes
        // the dialog as accepted, Apply reports to the host.
        for (bool apply : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (apply ? " (Apply)" : " (OK)"));
            PrefFixture f;
            // The order must match the indexes of eProgram, since c.field picks both the edit box
            // and the setting it is compared with.
            QString* fields[6] = {&f.s.ArjProg, &f.s.RarProg, &f.s.SevenZipProg, &f.s.AlzProg, &f.s.TextViewer, &f.s.TextEditor};
            for (QString* v : fields)
                *v = "/old/prog"; // not there either: a value already stored is not judged again
            // A witness from outside the program fields: stored as true and unchecked in the
            // dialog below. If a refusal came after storing had begun, this value would already
            // have turned false.
            f.s.ShowIcon = true;
            // The host outlives the single cases, so its count has to start from zero for each
            // one.
            programs.applied = 0;
            TfPreferences d;
            d.Prepare(&f.s, &f.colors);
            d.chkShowIcon->setChecked(false);
            d.eProgram[c.field]->setText(c.text);
            (apply ? d.btnApply : d.btnOk)->click();
            if (c.taken) {
                EXPECT_TRUE(f.notices.isEmpty()) << f.notices.join(u'|').toStdString();
                // Compared with the text as typed: a macro such as "$(PROGRAMDIR)/bin/mytool" is
                // stored unexpanded.
                EXPECT_EQ(*fields[c.field], c.text);
                EXPECT_FALSE(f.s.ShowIcon);
                // One expectation covers both buttons. For Apply it compares the host's count with
                // 1, for OK the dialog's result with Accepted.
                EXPECT_EQ(apply ? programs.applied : int(d.result()), apply ? 1 : int(QDialog::Accepted));
                continue;
            }
            ASSERT_EQ(f.notices.size(), 1);
            // The notice is markup, so the test compares what a reader would see. For
            // "/nowhere/<b>x</b>&amp;" the tags and the entity must still be there in the plain
            // text, which needs them escaped when the notice is built.
            const QString shown = MarkupPlainText(f.notices[0]);
            EXPECT_TRUE(shown.contains(QStringLiteral("\"") + c.text + u'"')) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QLatin1String(c.caption))) << shown.toStdString();
            EXPECT_NE(d.result(), int(QDialog::Accepted));
            EXPECT_EQ(programs.applied, 0);
            // The ShowIcon box was changed last but one, yet the dialog must bring the page with
            // the refused field to the front, so the user sees what the notice is about.
            EXPECT_EQ(d.pcPages->currentWidget()->objectName(), "tsPrograms");
            for (QString* v : fields)
                EXPECT_EQ(*v, "/old/prog");
            EXPECT_TRUE(f.s.ShowIcon); // nothing half saved
        }
    }
}

// Loading maps a stored number to the nearest thing a control can show, and OK writes the
// control's own number. Opening the dialog and pressing OK can therefore change such a value: the
// left view style goes from 5 to 3 and its scroll step from 0 to 1.
TEST(Preferences, StoredValuesOutsideTheControlsAreShownAndStoredTheControlsWay)
{
    PrefFixture f;
    f.s.ViewStyle = {5, 2};
    // The box stands for two numbers only: checked is 2, unchecked is 1. The 0 loads as unchecked
    // and comes back as 1, the 2 survives the round trip.
    f.s.ScrollStep = {0, 2};
    TfPreferences d;
    d.Prepare(&f.s, &f.colors);
    EXPECT_EQ(d.cbViewStyle[0]->currentText(), "Thumbnails");
    EXPECT_FALSE(d.chkScrollStep[0]->isChecked());
    EXPECT_TRUE(d.chkScrollStep[1]->isChecked());
    // The list-style rule: Always Show Size only with Auto, Scroll by Page not with Thumbnails.
    EXPECT_FALSE(d.chkAlwaysShowSize[0]->isEnabled());
    EXPECT_FALSE(d.chkScrollStep[0]->isEnabled());
    EXPECT_FALSE(d.chkAlwaysShowSize[1]->isEnabled());
    EXPECT_TRUE(d.chkScrollStep[1]->isEnabled());
    // Index 0 is Auto. The right pane's size box was disabled until now, so this checks that the
    // rule is applied on a change of style as well as while loading.
    d.cbViewStyle[1]->setCurrentIndex(0);
    EXPECT_TRUE(d.chkAlwaysShowSize[1]->isEnabled());
    d.btnOk->click();
    EXPECT_EQ(f.s.ViewStyle[0], 3);
    EXPECT_EQ(f.s.ViewStyle[1], 0);
    EXPECT_EQ(f.s.ScrollStep[0], 1);
    EXPECT_EQ(f.s.ScrollStep[1], 2);
}

TEST(Preferences, AHiddenDeleteButtonIsNeverTheDefault)
{
    PrefFixture f;
    f.s.ShowDelBtn = true;
    f.s.DefDelBtn = 0;
    TfPreferences d;
    d.Prepare(&f.s, &f.colors);
    // click() toggles the box and emits the signals of a user's click. Hiding the button while it
    // is the default must move the default from index 0 to 1 at once.
    d.chkShowDeleteButton->click();
    EXPECT_EQ(d.cbDefDelBtn->currentIndex(), 1);
    // The rule must also hold against a later choice: index 0 springs back to 1 while the button
    // is hidden, whereas index 2 below is accepted and is what OK stores.
    d.cbDefDelBtn->setCurrentIndex(0);
    EXPECT_EQ(d.cbDefDelBtn->currentIndex(), 1);
    d.cbDefDelBtn->setCurrentIndex(2);
    EXPECT_EQ(d.cbDefDelBtn->currentIndex(), 2);
    d.btnOk->click();
    EXPECT_FALSE(f.s.ShowDelBtn);
    EXPECT_EQ(f.s.DefDelBtn, 2);
}

TEST(Preferences, CancelLeavesTheSettingAndTheGivenColoursAlone)
{
    PrefFixture f;
    f.colors.Add("TXT", 0x0000FF);
    TfPreferences d;
    // AskText hands its reply back through the reference and returns 1 for an accepted prompt.
    // Together with PickColor it lets btnAddColorClick run to its end without a window.
    d.AskText = [](const QString&, const QString&, QString& text) { text = "ZIP"; return 1; };
    d.PickColor = [](TColor) { return std::optional<TColor>(0x00FF00); };
    d.Prepare(&f.s, &f.colors);
    d.chkShowIcon->setChecked(false);
    d.udThumbSize->setValue(200);
    d.btnAddColorClick();
    // The new extension is in the dialog's own map before any button is pressed. Since that map is
    // separate from the one given to Prepare, Cancel has nothing to undo in the caller's map.
    EXPECT_EQ(d.ColorMap()->GetExtension(u"ZIP"), 0x00FF00u);
    d.btnCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(f.s.ShowIcon);
    // The test set neither of these, so true and 120 are the values a new TKorvandelSetting starts
    // with. The 200 from the spin box must be gone.
    EXPECT_EQ(f.s.ThumbSize, 120);
    EXPECT_FALSE(f.colors.ExtensionExists(u"ZIP"));
    EXPECT_EQ(f.colors.GetCount(), 1);
}

TEST(Preferences, FontPickerWritesTheFontTextAndRefusesAFaceThatIsNotInstalled)
{
    // value(0) gives an empty string for an empty list instead of failing, which the skip below
    // relies on.
    const QString face = QFontDatabase::families().value(0);
    if (face.isEmpty())
        GTEST_SKIP() << "no font installed";
    PrefFixture f;
    // The third number is a set of style bits: 1 is bold and 2 is italic. The picker must
    // therefore be opened with a bold font, and the italic font chosen later has to be stored as
    // 2.
    f.s.ListFont = {"Tahoma", 8, 1};
    TfPreferences d;
    QFont asked;
    // Captured by reference, so the test can change the picker's reply between clicks. Left empty,
    // it would stand for a cancelled picker.
    std::optional<QFont> answer;
    d.PickFont = [&](const QFont& initial) { asked = initial; return answer; };
    d.Prepare(&f.s, &f.colors);
    QFont chosen(face);
    chosen.setPointSize(10);
    chosen.setItalic(true);
    answer = chosen;
    d.btnFontClick(0);
    // family() returns the name that was asked for, not the font that replaces it, so this holds
    // on a machine without Tahoma too.
    EXPECT_EQ(asked.family(), "Tahoma");
    EXPECT_TRUE(asked.bold());
    EXPECT_EQ(asked.pointSize(), 8);
    EXPECT_EQ(d.lListFontValue->text(), FontShownText({face, 10, 2}));
    // A face the desktop lacks: said, and the label keeps its font.
    QFont missing(QStringLiteral("No Such Face Korv"));
    missing.setPointSize(12);
    answer = missing;
    d.btnFontClick(1);
    EXPECT_EQ(f.notices.size(), 1);
    EXPECT_EQ(d.lTreeFontValue->text(), FontShownText({"Tahoma", 8, 0}));
    d.btnOk->click();
    EXPECT_EQ(f.s.ListFont.Name, face);
    EXPECT_EQ(f.s.ListFont.Size, 10);
    EXPECT_EQ(f.s.ListFont.Style, 2);
    EXPECT_EQ(f.s.TreeFont.Name, "Tahoma");
}

// The labels show the font the lists really draw with, readably: a face this machine lacks shows
// as the desktop's font that stands in for it; the stored value stays as it was.
TEST(Preferences, FontLabelsShowTheFontReallyUsed)
{
    if (FontFaceInstalled(QStringLiteral("Tahoma")))
        GTEST_SKIP() << "Tahoma is installed here";
    QString face;
    // Some listed names are aliases that resolve to another family, and the label shows the
    // resolved name. Only a family that resolves to itself gives a text the test can predict.
    for (const QString& family : QFontDatabase::families())
        if (face.isEmpty() && QFontInfo(QFont(family)).family() == family)
            face = family;
    if (face.isEmpty())
        GTEST_SKIP() << "no font installed";
    PrefFixture f;
    f.s.ListFont = {"Tahoma", 8, 0};
    f.s.TreeFont = {face, 11, TKRFontSetting::fsBold};
    TfPreferences d;
    d.Prepare(&f.s, &f.colors);
    // Only the family is replaced: the size still comes from the setting, and a plain style adds
    // no word after it.
    EXPECT_EQ(d.lListFontValue->text(), QFontInfo(QGuiApplication::font()).family() + ", 8 pt");
    EXPECT_FALSE(d.lListFontValue->text().contains("Tahoma"));
    EXPECT_FALSE(d.lListFontValue->text().contains('"'));
    EXPECT_EQ(d.lTreeFontValue->text(), face + ", 11 pt, Bold");
    d.btnOk->click();
    EXPECT_EQ(f.s.ListFont, (TKRFontSetting{"Tahoma", 8, 0}));
    EXPECT_EQ(f.s.TreeFont, (TKRFontSetting{face, 11, TKRFontSetting::fsBold}));
}

// A function key of a mebibyte in the file (a caption and a command) is cut where it is read:
// the other values of the file stay, survive a load and a save, and the Function Key page opens
// at once while a timer of the main thread keeps firing.
TEST(Preferences, AHugeFunctionKeyIsCutWhereItIsReadAndThePageOpensAtOnce)
{
    // 1 << 20 is 1,048,576 characters.
    const QString huge(1 << 20, u'x');
    TestDir dir;
    // Short values stand before, between and after the huge ones, so a reader that lost its place
    // after a cut would miss some of them. F2 to F8 fill slots 0 to 6 and ^F1 starts at slot 7,
    // which is why the checks below look at 0, 1 and 7.
    dir.createFileWithContent("korvandel.ini", Utf16File("width=1234\ndateformat=dd.MM.yy\nF2=" + huge + "\n^F1=[" + huge + "]" +
                                                         huge + "\nF3=[View]less\nlastpath1=/x\n"));
    TKorvandelSetting s(dir.path());
    ASSERT_TRUE(s.LoadSettings(sfIni).isEmpty());
    EXPECT_EQ(s.FuncKeys[0], huge.left(511));
    // Two limits apply to this line: 511 characters for the whole stored value, its bracketed
    // caption included, and 255 for the caption alone.
    EXPECT_EQ(s.FuncKeys[7].size(), 511);
    EXPECT_EQ(s.GetFuncKeyCaption(7).size(), 255);
    EXPECT_EQ(s.FuncKeys[1], "[View]less");
    EXPECT_EQ(s.Width, 1234);
    EXPECT_EQ(s.DateFormat, "dd.MM.yy");
    EXPECT_EQ(s.LastPath[0], "/x");
    for (int slot : {0, 1, 7})
        EXPECT_LE(s.GetFuncKeyCaption(slot).size(), 255) << slot;
    // What was read is what is written: a load and a save keep every other value.
    ASSERT_TRUE(s.SaveSettings(sfIni).isEmpty());
    {
        // A second object reads the folder afresh, so the comparison is with the written file and
        // not with values still held in memory.
        TKorvandelSetting again(dir.path());
        ASSERT_TRUE(again.LoadSettings(sfIni).isEmpty());
        EXPECT_EQ(again.FuncKeys, s.FuncKeys);
        EXPECT_EQ(again.Width, 1234);
        EXPECT_EQ(again.DateFormat, "dd.MM.yy");
        EXPECT_EQ(again.LastPath[0], "/x");
    }
    // Half a character is never kept.
    EXPECT_EQ(FuncKeyValueBounded(QString(510, u'a') + QStringLiteral("\U0001F600"), 511), QString(510, u'a'));

    // The page is opened from the event loop while a timer ticks: the longest time between two
    // ticks, from before the opening to after it, is how long the main thread was held. Bounded
    // by seconds, far above what the page takes and far below the half minute it took with the
    // whole values.
    TKRFileColorMap colors;
    TfPreferences d;
    QElapsedTimer t;
    t.start();
    // lastTick starts at 0, the moment the clock was started, so the wait for the very first tick
    // counts as a gap as well.
    qint64 lastTick = 0, longestGap = 0;
    // -1 means the page has not been opened yet. Afterwards ticksOpen holds the number of ticks
    // seen by then, and the wait below needs that difference.
    int ticks = 0, ticksOpen = -1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    tick.start(10);
    // Passing d as the context ties the call to the dialog's lifetime. The work runs in one piece
    // inside the event loop, so no tick can fire until it is over and its full length shows up as
    // a single gap.
    QTimer::singleShot(30, &d, [&] {
        d.Prepare(&s, &colors);
        d.show();
        d.pcPages->setCurrentIndex(6);
        // Paints the list right away, so the cost of drawing the rows falls inside the measured
        // time and is not put off to a later paint event.
        d.lvFunctionKey->viewport()->grab();
        ticksOpen = ticks;
    });
    // The gap that spans the opening is only recorded by the first tick after it, hence the wait
    // for two more. The 60 seconds lie well above the limit checked below, so a slow page fails on
    // its measured gap and not on this timeout.
    ASSERT_TRUE(WaitUntil([&] { return ticksOpen >= 0 && ticks >= ticksOpen + 2; }, 60000));
    // Guards the index used above: if the pages were reordered, the timing would belong to another
    // page and prove nothing.
    ASSERT_EQ(d.pcPages->tabText(6), "Function Key");
    EXPECT_LT(longestGap, 10000) << "the main thread was held " << longestGap << " ms";
    for (int i = 0; i < d.lvFunctionKey->topLevelItemCount(); ++i) {
        EXPECT_LE(d.lvFunctionKey->topLevelItem(i)->text(1).size(), 255) << i;
        EXPECT_LE(d.lvFunctionKey->topLevelItem(i)->text(2).size(), 511) << i;
    }
    // OK stores the rows within the bound, the other slots as they were.
    d.btnOk->click();
    for (const QString& value : s.FuncKeys)
        EXPECT_LE(value.size(), 511);
    EXPECT_EQ(s.FuncKeys[1], "[View]less");
}

TEST(Preferences, FontPickerTakesEveryFamilyTheDesktopLists)
{
    // The picker offers the font database's families; each one must be taken, generic ones too.
    PrefFixture f;
    TfPreferences d;
    d.Prepare(&f.s, &f.colors);
    for (const QString& face : QFontDatabase::families()) {
        SCOPED_TRACE(face.toStdString());
        QFont chosen(face);
        chosen.setPointSize(12);
        // Set anew in each turn because it refers to this turn's chosen. The click that uses it
        // follows at once, while that font still exists.
        d.PickFont = [&](const QFont&) { return std::optional<QFont>(chosen); };
        d.btnFontClick(0);
        TKRFontSetting setting{face, 12, 0};
        EXPECT_EQ(d.lListFontValue->text(), FontShownText(setting));
        // The font built for the lists must still ask for the listed name itself, even where that
        // name is an alias the system resolves to another family.
        EXPECT_EQ(ListFontOf(setting).family(), face);
    }
    EXPECT_TRUE(f.notices.isEmpty());
}

TEST(Preferences, ProgramBrowseKeepsTheProgramFolderAsItsMacro)
{
    PrefFixture f;
    // No settings host is installed here, and the macro is expected to stand for the running
    // application's own folder.
    const QString dir = QCoreApplication::applicationDirPath();
    f.s.ArjProg = "$(PROGRAMDIR)/arj";
    TfPreferences d;
    QString opened;
    QString answer = dir + "/bin/7zz";
    d.PickFile = [&](const QString& initial, bool) { opened = initial; return answer; };
    d.Prepare(&f.s, &f.colors);
    d.BrowseExtProgramClick(0);
    // The picker needs a real path, so the macro is expanded before it opens. On the way back a
    // path below the program folder is folded into the macro again, while one outside it, such as
    // /opt/rar/rar, stays absolute.
    EXPECT_EQ(opened, dir + "/arj");
    EXPECT_EQ(d.eProgram[0]->text(), "$(PROGRAMDIR)/bin/7zz");
    answer = "/opt/rar/rar";
    d.BrowseExtProgramClick(1);
    EXPECT_EQ(d.eProgram[1]->text(), "/opt/rar/rar");
    answer.clear(); // cancelled
    d.BrowseExtProgramClick(1);
    EXPECT_EQ(d.eProgram[1]->text(), "/opt/rar/rar");
}

TEST(Preferences, ColourPageRowsMergeEditAndDelete)
{
    PrefFixture f;
    // A colour keeps red in its low byte, so 0x0000FF is red and reads as 255 in the rows, and
    // 0xFF0000 reads as 16711680. Extensions that share a colour share one row, which is why TXT
    // and DOC appear together although EXE was added between them.
    f.colors.Add("TXT", 0x0000FF);
    f.colors.Add("EXE", 0xFF0000);
    f.colors.Add("DOC", 0x0000FF);
    TfPreferences d;
    std::optional<TColor> colour;
    QString typed;
    d.PickColor = [&](TColor) { return colour; };
    d.AskText = [&](const QString&, const QString&, QString& text) { text = typed; return 1; };
    d.Prepare(&f.s, &f.colors);
    // Reads the texts from the list each time it is called, since the rows are rebuilt, merged and
    // removed as the test goes on.
    auto rows = [&] {
        QStringList r;
        for (int i = 0; i < d.lbExtColor->count(); ++i)
            r << d.lbExtColor->item(i)->text();
        return r;
    };
    EXPECT_EQ(rows(), QStringList({"255=TXT;DOC", "16711680=EXE"}));
    // EXE to red: the merge question; No changes nothing, Yes joins the rows (in the map's order).
    d.lbExtColor->setCurrentRow(1);
    colour = 0x0000FF;
    f.answer = IDNO;
    d.lbExtColorDblClick();
    EXPECT_EQ(rows(), QStringList({"255=TXT;DOC", "16711680=EXE"}));
    EXPECT_EQ(f.notices.size(), 1);
    f.answer = IDYES;
    d.lbExtColor->setCurrentRow(1);
    d.lbExtColorDblClick();
    EXPECT_EQ(rows(), QStringList({"255=TXT;EXE;DOC"}));
    // Add with an empty part; then edit the row down to one extension.
    typed = "zip;;rar";
    // 0x00FF00 is the 65280 in the new row. The typed extensions are stored in upper case and the
    // part between the two semicolons is dropped.
    colour = 0x00FF00;
    d.btnAddColorClick();
    EXPECT_EQ(rows(), QStringList({"255=TXT;EXE;DOC", "65280=ZIP;RAR"}));
    d.lbExtColor->setCurrentRow(0);
    // The typed text replaces the row's whole list, so EXE and DOC leave the map. The row keeps
    // its colour, 255, although the colour picker would now answer with green.
    typed = "TXT";
    d.btnEditColorClick();
    EXPECT_FALSE(d.ColorMap()->ExtensionExists(u"DOC"));
    EXPECT_TRUE(rows().contains("255=TXT"));
    // Looked up by its text, because editing may have changed the order of the rows.
    d.lbExtColor->setCurrentRow(rows().indexOf("65280=ZIP;RAR"));
    d.btnDelColorClick();
    EXPECT_EQ(rows(), QStringList({"255=TXT"}));
    // A basic colour: the header rows do nothing, a colour row changes its colour.
    d.lbBasicColor->setCurrentRow(0);
    colour = 0x123456;
    d.lbBasicColorDblClick();
    // Row 0 is a header. The picker would have returned 0x123456, so an unchanged background shows
    // that the double click was ignored.
    EXPECT_EQ(d.ColorMap()->GetBasic(KRBACK), f.colors.GetBasic(KRBACK));
    d.lbBasicColor->setCurrentRow(1);
    d.lbBasicColorDblClick();
    EXPECT_EQ(d.ColorMap()->GetBasic(KRBACK), 0x123456u);
    d.lbBasicColor->setCurrentRow(18);
    d.lbBasicColorDblClick();
    EXPECT_EQ(d.ColorMap()->GetBasic(KRTFORE), 0x123456u);
    // The caller's map never changes.
    EXPECT_EQ(f.colors.GetCount(), 3);
    EXPECT_NE(f.colors.GetBasic(KRBACK), 0x123456u);
}

TEST(Preferences, ImportTakesAColourFileAndRefusesOneWithoutColours)
{
    PrefFixture f;
    f.colors.Add("TXT", 0x0000FF);
    // Written out through SaveToFile to get a valid file to import, with an extension and a
    // background colour of its own.
    TKRFileColorMap other;
    other.Add("PNG", 0x00AA00);
    other.SetBasic(KRBACK, 0x101010);
    ASSERT_EQ(other.SaveToFile(f.t.filePath("other.col")), DWORD(ERROR_SUCCESS));
    f.t.createFileWithContent("junk.col", "this is no colour file\n");
    TfPreferences d;
    QString file;
    d.PickFile = [&](const QString&, bool) { return file; };
    d.Prepare(&f.s, &f.colors);
    // The two fail in different ways: one file exists without holding colours, the other cannot be
    // opened. Either way there is one notice and the dialog's map stays as it was.
    for (const char* bad : {"junk.col", "missing.col"}) {
        SCOPED_TRACE(bad);
        file = f.t.filePath(bad);
        f.notices.clear();
        d.btnImportColorClick();
        EXPECT_EQ(f.notices.size(), 1);
        EXPECT_TRUE(d.ColorMap()->ExtensionExists(u"TXT"));
    }
    file = f.t.filePath("other.col");
    d.btnImportColorClick();
    // An import replaces the map and does not add to it: TXT is gone once the file that holds only
    // PNG is loaded.
    EXPECT_FALSE(d.ColorMap()->ExtensionExists(u"TXT"));
    EXPECT_EQ(d.ColorMap()->GetExtension(u"PNG"), 0x00AA00u);
    EXPECT_EQ(d.ColorMap()->GetBasic(KRBACK), 0x101010u);
    // Export writes the dialog's map.
    file = f.t.filePath("out.col");
    d.btnSaveColorMapClick();
    // A separate map reads the exported file, so the check does not lean on the dialog's copy.
    TKRFileColorMap back;
    ASSERT_EQ(back.LoadFromFile(file), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(back.GetExtension(u"PNG"), 0x00AA00u);
}

// A colour file's notice names the file as it is, whatever markup its name holds.
TEST(Preferences, ColourFileNoticesShowTheNameAsItIs)
{
    PrefFixture f;
    // The slashes inside the tags are path separators, so this makes the folders "<b>c<" and
    // "b>&lt;" with junk.col inside.
    f.t.createFileWithContent("<b>c</b>&lt;/junk.col", "this is no colour file\n");
    TfPreferences d;
    QString file;
    d.PickFile = [&](const QString&, bool) { return file; };
    d.Prepare(&f.s, &f.colors);
    struct Case {
        const char* name;
        bool import;
    };
    // One case for each way to fail: importing a file without colours, importing a file that is
    // missing, and exporting into a folder that does not exist.
    for (const Case& c : {Case{"<b>c</b>&lt;/junk.col", true}, Case{"<b>c</b>&lt;/<c FF0000>gone.col", true},
                          Case{"<b>c</b>&lt;/none/<u>out</u>.col", false}}) {
        SCOPED_TRACE(c.name);
        file = f.t.filePath(QString::fromUtf8(c.name));
        f.notices.clear();
        c.import ? d.btnImportColorClick() : d.btnSaveColorMapClick();
        ASSERT_EQ(f.notices.size(), 1);
        EXPECT_TRUE(MarkupPlainText(f.notices[0]).contains(u'"' + file + u'"')) << f.notices[0].toStdString();
    }
}

TEST(Preferences, FunctionKeyRowsAreEditedClearedAndStored)
{
    PrefFixture f;
    f.s.FuncKeys[0] = "#Refresh";
    // A leading part in brackets is the caption and the rest is the command. The list shows them
    // in columns 1 and 2, and OK joins them again in the same form.
    f.s.FuncKeys[1] = "[View]\"/usr/bin/less\" $(SELECTED)";
    f.s.FuncKeys[17] = "\"/bin/true\"";
    TfPreferences d;
    QString givenName, givenCommand;
    // Stands in for the function editor: it records what the row handed over and always answers
    // with the same pair. Returning true accepts the edit.
    d.EditFunction = [&](QString& name, QString& command) {
        givenName = name;
        givenCommand = command;
        name = "Sync";
        command = "#SyncPath";
        return true;
    };
    d.Prepare(&f.s, &f.colors);
    // Seven rows for F2 to F8 and eleven for ^F1 to ^F11 make 18. The row number is also the slot
    // in FuncKeys.
    ASSERT_EQ(d.lvFunctionKey->topLevelItemCount(), 18);
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(0)->text(0), "F2");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(6)->text(0), "F8");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(7)->text(0), "^F1");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(17)->text(0), "^F11");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(0)->text(1), "");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(0)->text(2), "#Refresh");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(1)->text(1), "View");
    EXPECT_EQ(d.lvFunctionKey->topLevelItem(1)->text(2), "\"/usr/bin/less\" $(SELECTED)");
    // Enter edits the focused row, Delete clears it.
    d.lvFunctionKey->setCurrentItem(d.lvFunctionKey->topLevelItem(1));
    QTest::keyClick(d.lvFunctionKey, Qt::Key_Return);
    EXPECT_EQ(givenName, "View");
    EXPECT_EQ(givenCommand, "\"/usr/bin/less\" $(SELECTED)");
    d.lvFunctionKey->setCurrentItem(d.lvFunctionKey->topLevelItem(17));
    QTest::keyClick(d.lvFunctionKey, Qt::Key_Delete);
    d.lvFunctionKey->setCurrentItem(d.lvFunctionKey->topLevelItem(3));
    d.btnEditFuncClick();
    // Both held the values of row 1 until now. Empty texts show that the editor was called again,
    // this time for the unused row 3.
    EXPECT_EQ(givenName, "");
    EXPECT_EQ(givenCommand, "");
    d.btnOk->click();
    EXPECT_EQ(f.s.FuncKeys[0], "#Refresh");
    EXPECT_EQ(f.s.FuncKeys[1], "[Sync]#SyncPath");
    EXPECT_EQ(f.s.FuncKeys[3], "[Sync]#SyncPath");
    // A cleared row is stored as an empty string, and the slots after or before it do not move.
    EXPECT_EQ(f.s.FuncKeys[17], "");
}

TEST(EditFunction, CommandFormsAreReadAndBuilt)
{
    struct Case {
        const char* name;
        const char* command;
        bool internal;
        int index;           // internal: selected item
        const char* program; // user-defined: shown program and parameters
        const char* params;
        const char* resultName;
        const char* resultCommand;
    };
    // A user command is split at the first blank outside quotes: "/opt/my tools/x" keeps its blank
    // and its quotes, and the quoted "a b" stays in the parameters. An unknown internal name falls
    // back to the first item, so its null result means that OK replaces the command.
    const Case cases[] = {
        {"", "#Refresh", true, 18, "", "", "", "#Refresh"},
        {"", "#NoSuchCommand", true, 0, "", "", "", nullptr},
        {"Pager", "\"/usr/bin/less\" -N", false, -1, "\"/usr/bin/less\"", "-N", "Pager", "\"/usr/bin/less\" -N"},
        {"Q", "\"/opt/my tools/x\" \"a b\" c", false, -1, "\"/opt/my tools/x\"", "\"a b\" c", "Q", "\"/opt/my tools/x\" \"a b\" c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TfEditFunction e;
        e.Prepare(c.name, c.command);
        EXPECT_EQ(e.rbInternalCommand->isChecked(), c.internal);
        if (c.internal) {
            EXPECT_EQ(e.cbCommand->currentIndex(), c.index);
        } else {
            EXPECT_EQ(e.cbCommand->currentText(), c.program);
            EXPECT_EQ(e.eParams->text(), c.params);
        }
        EXPECT_EQ(e.eName->text(), c.name);
        e.btnOk->click();
        EXPECT_EQ(e.result(), QDialog::Accepted);
        EXPECT_EQ(e.FName, c.resultName);
        // The list leaves out internal command 0, so item 0 is command 1. That is the command an
        // unknown name ends up with.
        if (c.resultCommand)
            EXPECT_EQ(e.FCommand, c.resultCommand);
        else
            EXPECT_EQ(e.FCommand, "#" + InternalCommandName(1));
    }
}

TEST(EditFunction, ProgramsAreQuotedNamedAndGivenMacros)
{
    TestDir t;
    const QString script = t.createFile("bin/x.sh"), p = t.createFile("bin/p");
    TfEditFunction e;
    e.Prepare("", "");
    e.rbUserCommand->click();
    EXPECT_EQ(e.cbCommand->count(), 0); // no internal command to pick as a program
    e.cbCommand->setEditText(script);
    e.btnOk->click();
    // The command is quoted even though this path may hold no blank. With no name given, the key
    // takes the file name without its extension, "x" from x.sh.
    EXPECT_EQ(e.FCommand, u'"' + script + u'"');
    EXPECT_EQ(e.FName, "x");

    TfEditFunction m;
    m.Prepare("", "");
    m.eParams->setText("x y");
    m.eParams->setCursorPosition(2);
    // The macro goes in at the cursor: position 2 lies between the blank and the y, and the eight
    // characters of "$(PATH1)" move the cursor to 10. The next macro is inserted there, directly
    // behind the first.
    m.ParameterClick(TfEditFunction::ParameterCaptions().at(4)); // "$(PATH1)"
    EXPECT_EQ(m.eParams->text(), "x $(PATH1)y");
    EXPECT_EQ(m.eParams->cursorPosition(), 10);
    m.ParameterClick(TfEditFunction::ParameterCaptions().at(0)); // the caption with its example
    EXPECT_EQ(m.eParams->text(), "x $(PATH1)$(SELECTED)y");
    m.cbCommand->setEditText(p);
    m.btnOk->click();
    EXPECT_EQ(m.FCommand, u'"' + p + QStringLiteral("\" x $(PATH1)$(SELECTED)y"));

    // Switching to an internal command empties the fields and picks the first; choosing one
    // names the key after it.
    TfEditFunction s;
    s.Prepare("Name", "\"/bin/p\" a");
    s.rbInternalCommand->click();
    EXPECT_EQ(s.cbCommand->count(), InternalCommandCount - 1);
    EXPECT_EQ(s.eName->text(), "");
    EXPECT_EQ(s.eParams->text(), "");
    EXPECT_EQ(s.cbCommand->currentIndex(), 0);
    // The dialog has not been shown, so isVisible() would be false for any control. isVisibleTo
    // asks whether the field would appear together with its dialog.
    EXPECT_FALSE(s.eParams->isVisibleTo(&s));
    s.cbCommand->setCurrentIndex(18);
    // The handler is called directly, so the check does not depend on which signal of the list
    // triggers it.
    s.cbCommandChange();
    EXPECT_EQ(s.eName->text(), InternalCommandCaption("Refresh"));
}

// A program typed into the editor must be there when the key runs it; what the key held already
// stays as it is.
TEST(EditFunction, AProgramThatIsNotThereIsRefusedWithTheCommandKept)
{
    ProgramsFixture programs;
    const QString given = "\"/old/prog\" -a";
    struct Case {
        const char* what;
        QString program;
        const char* built; // null: refused
    };
    // Unlike in the options dialog, a relative path is accepted, because it is resolved only when
    // the key runs. The program the key already held is also accepted without being looked for,
    // although /old/prog does not exist. Accepted programs are put in quotes and the "-a" is kept.
    const Case cases[] = {
        {"a path that is not there", "/nowhere/x", nullptr},
        {"the same in quotes", "\"/nowhere/x\"", nullptr},
        {"a bare name found nowhere", "no-such-tool", nullptr},
        {"a bare name on the search path", "mytool", "\"mytool\" -a"},
        {"the program folder as its macro", "$(PROGRAMDIR)/bin/mytool", "\"$(PROGRAMDIR)/bin/mytool\" -a"},
        {"relative: found from the active pane when it runs", "tools/x", "\"tools/x\" -a"},
        {"the program it was opened on", "\"/old/prog\"", "\"/old/prog\" -a"},
        {"markup in the path is shown as typed", "/nowhere/<i>y</i>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfEditFunction e;
        QStringList notices;
        // The editor reports through its own callable, so this test needs no message box hook.
        e.ShowNotice = [&](const QString& text) { notices << text; };
        e.Prepare("Old", given);
        e.cbCommand->setEditText(c.program);
        e.btnOk->click();
        if (c.built) {
            EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
            EXPECT_EQ(e.result(), int(QDialog::Accepted));
            EXPECT_EQ(e.FCommand, c.built);
            continue;
        }
        ASSERT_EQ(notices.size(), 1);
        QString typed = c.program;
        // The notice shows the path without the quotes typed around it, so they are removed before
        // comparing.
        typed.remove(u'"');
        const QString shown = MarkupPlainText(notices[0]);
        EXPECT_TRUE(shown.startsWith("Command")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(u'"' + typed + u'"')) << shown.toStdString();
        EXPECT_NE(e.result(), int(QDialog::Accepted));
        EXPECT_EQ(e.FCommand, given);
        EXPECT_EQ(e.FName, "Old");
    }
}

TEST(EditFunction, ANameThatWouldBreakTheStoredLineIsRefused)
{
    // A key is stored as "[name]command" on one line. A "]" in the name would end the caption
    // early, and a line break would end the entry.
    for (const char* bad : {"a]b", "two\nlines"}) {
        SCOPED_TRACE(bad);
        TfEditFunction e;
        QStringList notices;
        e.ShowNotice = [&](const QString& text) { notices << text; };
        // The command is a known internal one, so the name is the only reason for a refusal.
        e.Prepare("Old", "#Refresh");
        e.eName->setText(QString::fromUtf8(bad));
        e.btnOk->click();
        EXPECT_EQ(notices.size(), 1);
        EXPECT_NE(e.result(), QDialog::Accepted);
        EXPECT_EQ(e.FName, "Old");
    }
}

// Each settings form is translated from its own section of the language file.
TEST(Preferences, TheFormsReadTheirOwnLanguageSections)
{
    TestDir t;
    t.createFileWithContent("lang/de-DE.lang",
                            "[RES]\n"
                            "[formPreferences]\nCaption.chkShowIcon=Symbole zeigen\nTabSheet.tsEtc=Sonstiges\n"
                            "[formEditFunction]\nCaption.rbInternalCommand=Interner Befehl\n"
                            "[formShortcut]\nCaption.lTip=Doppelklick zum Bearbeiten\n"
                            "[formEditShortCut]\nCaption.btnRemove=Entfernen\n");
    TKRLangManager* old = GlobalLangManager;
    // 1031 is the Windows language id for German (Germany), which selects de-DE.lang from the
    // folder.
    TKRLangManager manager(t.filePath("lang"), 1031);
    // Must be set before the forms are created: none of them is prepared below, so their texts are
    // translated on construction.
    GlobalLangManager = &manager;
    {
        // The inner block destroys the forms while the manager is still the current one. The
        // pointer is put back afterwards, since the manager is local to this test.
        TfPreferences d;
        EXPECT_EQ(d.chkShowIcon->text(), "Symbole zeigen");
        EXPECT_EQ(d.pcPages->tabText(7), "Sonstiges");
        TfEditFunction e;
        EXPECT_EQ(e.rbInternalCommand->text(), "Interner Befehl");
        TfShortcut s;
        EXPECT_EQ(s.lTip->text(), "Doppelklick zum Bearbeiten");
        TfEditShortCut k;
        EXPECT_EQ(k.btnRemove->text(), "Entfernen");
    }
    GlobalLangManager = old;
}
