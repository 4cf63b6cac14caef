#include "shell/KRLabel.h"
#include "operations/formAdvRename.h"
#include "operations/formChangeAttr.h"
#include "platform/NameCodec.h"
#include "shell/Common.h"
#include "shell/formGetText.h"
#include "TestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Records every message box and answers it with `answer`.
struct Boxes {
    QStringList texts;
    int answer = IDOK;
    TMessageBoxHook old;
    Boxes()
    {
        old = SetMessageBoxHook([this](const QString&, const QString& text, UINT) {
            texts << text;
            return answer;
        });
    }
    ~Boxes() { SetMessageBoxHook(old); }
};

QVariant cell(TfAdvRename& d, int row, int column, int role = Qt::DisplayRole)
{
    QAbstractItemModel* m = d.lvPreview->model();
    return m->data(m->index(row, column), role);
}

} // namespace

// The pages build their rules, the preview follows each change and marks in red what cannot
// be given; Rename with an invalid name says so and renames nothing.
TEST(AdvRenameDialog, PagesBuildRulesAndThePreviewMarksWhatCannotBeGiven)
{
    TestDir t;
    const QString a = t.createFileWithContent("alpha.txt", "a"), b = t.createFileWithContent("beta.txt", "b");
    t.createFileWithContent("taken.txt", "t");
    Boxes boxes;
    TfAdvRename d(nullptr, {t.filePath("advrename.save"), t.filePath("advrename.save")});
    d.Prepare({a, b});
    EXPECT_EQ(cell(d, 1, 1).toString(), "beta.txt");
    EXPECT_FALSE(cell(d, 1, 2).isValid()); // no rule yet: names only

    d.show();
    QTest::keyClick(d.edInsText, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(d.pcActions->currentIndex(), 2);
    d.btnAddActionClick(); // Delete with count 0
    EXPECT_EQ(cell(d, 0, 2).toString(), "alpha.txt");
    d.pcActions->setCurrentIndex(1);
    d.btnAddActionClick(); // Replace with an empty find text: nothing added
    EXPECT_EQ(d.FManager->ActionCount(), 1);
    d.edFind->setText("alpha");
    d.edReplace->setText("taken");
    d.btnAddActionClick();
    EXPECT_EQ(d.lbActions->item(1)->text(), "Find/Replace (alpha -> taken, All) - name");
    EXPECT_EQ(cell(d, 0, 2).toString(), "taken.txt");
    EXPECT_EQ(cell(d, 0, 2, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_TRUE(cell(d, 0, 2, Qt::ToolTipRole).toString().contains("already has this name"));
    EXPECT_EQ(cell(d, 1, 2, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    d.edFind->setText("beta");
    d.edReplace->setText("be/ta");
    d.btnAddActionClick();
    // The line under the preview names the first new name that cannot be given, as written.
    d.edFind->setText("taken");
    d.edReplace->setText("<b>taken/");
    d.btnAddActionClick();
    EXPECT_TRUE(d.lPreviewProblems->text().contains("<b>taken/.txt")) << d.lPreviewProblems->text().toStdString();
    EXPECT_EQ(d.lPreviewProblems->textFormat(), Qt::PlainText);
    d.btnRunClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("There are invalid file names."));
    EXPECT_TRUE(boxes.texts[0].contains("be/ta.txt"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(t.readFile("alpha.txt"), "a");
    EXPECT_EQ(t.readFile("beta.txt"), "b");

    // Deleting the rules one by one: at the end every new name is the old one.
    while (d.FManager->ActionCount() > 0) {
        d.lbActions->setCurrentRow(0);
        d.btnDeleteActionClick();
    }
    EXPECT_EQ(cell(d, 0, 2).toString(), "alpha.txt");
    EXPECT_FALSE(d.lPreviewProblems->isVisible());
}

// A macro saved under the name of one in another letter case replaces it once asked, keeping
// the old spelling; loading a macro adds only its rule lines and names the others.
TEST(AdvRenameDialog, MacrosAreSavedReplacedAndLoaded)
{
    TestDir t;
    t.createFileWithContent("advrename.save", "[Photos]\r\ncas;lower;ext\r\n[Mixed]\r\nabc;def\r\ncas;upper;name\r\n");
    const QString f = t.createFileWithContent("a.jpg", "a");
    Boxes boxes;
    boxes.answer = IDYES;
    TfAdvRename d(nullptr, {t.filePath("advrename.save"), t.filePath("advrename.save")});
    d.Prepare({f});
    ASSERT_EQ(d.cbMacroList->count(), 3);
    d.cbMacroListChange(2);
    ASSERT_EQ(d.FManager->ActionCount(), 1);
    EXPECT_EQ(d.FManager->GetAction(0)->GetText(false), "cas;upper;name");
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("abc;def"));

    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<TfGetText*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        box->SetInputText("PHOTOS");
        box->btnOK->click();
    });
    d.sbtnSaveClick();
    EXPECT_EQ(boxes.texts.size(), 2); // the replace question, answered Yes
    EXPECT_EQ(t.readFile("advrename.save"), "[Photos]\r\ncas;upper;name\r\n[Mixed]\r\nabc;def\r\ncas;upper;name\r\n");
    EXPECT_EQ(d.cbMacroList->currentText(), "Photos");
}

// The attributes dialog shows the item's bits, turns the edits into a change, and answers
// End with All and Esc with Skip.
TEST(ChangeAttrDialog, ShowsTheItemAndAnswersItsKeys)
{
    TestDir t;
    const QString f = t.createFileWithContent(".hidden", "x");
    ::chmod(platform::EncodeName(f).constData(), 0644);
    TKRAttrItem item;
    ASSERT_TRUE(ReadAttrItem(f, item));
    item.Label = ".hidden (1 / 1)";
    TfChangeAttr d;
    struct Step { int key; int result; };
    for (const Step s : {Step{Qt::Key_End, 12}, Step{Qt::Key_Escape, 5}}) {
        QTimer::singleShot(0, [&d, s] {
            EXPECT_TRUE(d.cbHidden->isChecked());
            EXPECT_FALSE(d.cbHidden->isEnabled());
            EXPECT_EQ(d.dtpDate->isEnabled(), s.key != Qt::Key_End); // the boxes keep their state per item
            d.cbReadOnly->setChecked(true);
            EXPECT_FALSE(d.cbMode[1]->isChecked()); // the owner's write bit went with it
            d.chkChangeTime->setChecked(true);
            EXPECT_TRUE(d.dtpDate->isEnabled());
            EXPECT_TRUE(d.lPreview->text().contains("rw-r--r-- -> r--r--r--")) << d.lPreview->text().toStdString();
            QTest::keyClick(d.seNanoseconds, Qt::Key(s.key));
        });
        EXPECT_EQ(d.Execute(item), s.result);
    }
    const TKRAttrChange c = d.GetChange();
    EXPECT_EQ(c.Apply(0644), mode_t(0444));
    EXPECT_TRUE(c.SetTime);
    EXPECT_EQ(c.Nsec, item.MTimeNsec);

    // The name label: bold with a grey shadow one pixel off, a name that looks like markup as
    // written.
    EXPECT_TRUE(d.lFileName->DropShadow());
    EXPECT_EQ(d.lFileName->DropShadowColor(), clGray);
    EXPECT_EQ(std::pair(d.lFileName->DropShadowOffsetX(), d.lFileName->DropShadowOffsetY()), std::pair(1, 1));
    item.Label = "<i>x</i> (1 / 1)";
    QTimer::singleShot(0, [&d] { d.done(2); });
    d.Execute(item);
    QString shown;
    for (const TKRMarkupRun& run : ParseMarkupLine(d.lFileName->Caption())) {
        EXPECT_TRUE(run.Bold && !run.Italic);
        shown += run.Text;
    }
    EXPECT_EQ(shown.remove(QChar(0x200B)), "<i>x</i> (1 / 1)");
}
