// The input box's field (a plain edit without history, a drop-down list with one) and the
// progress window's animation, drawn into images.
#include "shell/formGetText.h"
#include "shell/formProgress.h"
#include "shell/formRename.h"
#include "DlgTestSupport.h"

#include <QAbstractItemView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(InputBoxField, PlainEditWithoutHistoryDropDownWithIt)
{
    for (bool withHistory : {false, true}) {
        SCOPED_TRACE(withHistory);
        QStringList history;
        if (withHistory)
            history << QStringLiteral("older");
        bool checked = false;
        WhenModal<TfGetText>([&](TfGetText* box) {
            TKRInputCombo* cb = box->cbText;
            EXPECT_EQ(cb->Simple(), !withHistory);
            const int editWidth = cb->lineEdit()->width();
            if (withHistory) {
                EXPECT_LT(editWidth, cb->width() - 15); // beside the drop-down button
                EXPECT_EQ(cb->count(), 1);
            } else {
                EXPECT_GE(editWidth, cb->width() - 10); // the whole field
                EXPECT_EQ(cb->count(), 0);
            }
            QTest::keyClick(cb->lineEdit(), Qt::Key_F4); // opens the list of a drop-down only
            EXPECT_EQ(cb->view()->isVisible(), withHistory);
            cb->hidePopup();
            checked = true;
            box->btnOK->click();
        });
        QString text = QStringLiteral("typed");
        EXPECT_EQ(InputTextDialog(nullptr, QStringLiteral("T"), QStringLiteral("M"), text, &history), 1);
        EXPECT_TRUE(checked);
    }
}

// The rename box's name and extension fields are plain edits too: no button, nothing to drop.
TEST(InputBoxField, RenameFieldsAreSimpleCombos)
{
    TfRename r;
    r.show();
    for (QComboBox* cb : std::initializer_list<QComboBox*>{r.cbName, r.cbExt}) {
        SCOPED_TRACE(cb->objectName().toStdString());
        auto* simple = qobject_cast<TKRInputCombo*>(cb);
        EXPECT_TRUE(simple && simple->Simple());
        EXPECT_GE(cb->lineEdit()->width(), cb->width() - 10);
        cb->addItem(QStringLiteral("an item"));
        QTest::keyClick(cb->lineEdit(), Qt::Key_F4);
        EXPECT_FALSE(cb->view()->isVisible());
    }
}

namespace {

// Mean x of the sheet's white paper in a frame; -1 when none is drawn.
double sheetX(TKRAnimate& a, int frame)
{
    a.Seek(frame);
    const QImage img = a.grab().toImage();
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == qRgb(255, 255, 255))
                sum += x, ++n;
    return n ? sum / n : -1;
}

int orangeColumnsRightOf(const QImage& img, int from)
{
    int n = 0;
    for (int x = from; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) > 140 && qGreen(c) < 210 && qBlue(c) < 110) {
                ++n;
                break;
            }
        }
    return n;
}

} // namespace

TEST(ProgressAnimation, PlaysMovesTheSheetAndStopsOnItsStopFrame)
{
    TfProgress p;
    p.show();
    TKRAnimate* a = p.Animate;
    EXPECT_EQ(a->geometry(), QRect(20, 0, 272, 60));
    EXPECT_FALSE(a->Active());
    a->SetActive(true);
    EXPECT_FALSE(a->Active()); // nothing to play yet
    a->SetCommonAVI(aviCopyFiles);
    a->SetActive(true);
    ASSERT_TRUE(a->Active());
    const int first = a->CurrentFrame();
    ASSERT_TRUE(WaitFor([&] { return a->CurrentFrame() != first; }, 20000));

    // The sheet flies from the left folder to the right one.
    const double x0 = sheetX(*a, 0), x12 = sheetX(*a, 12), x23 = sheetX(*a, 23);
    ASSERT_GT(x0, 0);
    EXPECT_LT(x0, x12);
    EXPECT_LT(x12, x23);
    EXPECT_FALSE(a->Active()); // Seek shows one frame
    // A copy lands in a folder, a recycle in the trash.
    a->Seek(0);
    const int copyFolder = orangeColumnsRightOf(a->grab().toImage(), a->width() / 2);
    a->SetCommonAVI(aviRecycleFile);
    a->Seek(0);
    const int recycleFolder = orangeColumnsRightOf(a->grab().toImage(), a->width() / 2);
    EXPECT_GT(copyFolder, 30);
    EXPECT_EQ(recycleFolder, 0);

    // Closing the window stops it on the stop frame.
    a->SetActive(true);
    p.CloseProgress();
    EXPECT_FALSE(a->Active());
    EXPECT_EQ(a->CurrentFrame(), a->StopFrame);
}
