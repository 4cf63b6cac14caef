// Names that look like markup, put into every box that shows a name: each shows the name as it
// is written, in the box's own style, with no colour or style taken from the name.
#include "TestSupport.h"

#include "operations/formDelConfirm.h"
#include "operations/formFileExists.h"
#include "operations/formFileSplit.h"
#include "shell/KRLabel.h"
#include "shell/MarkupText.h"
#include "shell/Common.h"
#include "shell/formDelWarning.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/formRename.h"

#include <QPushButton>
#include <QTimer>
#include "../shell/DlgTestSupport.h"
#include <gtest/gtest.h>

namespace {

const QString kNames[] = {
    QStringLiteral("<c0000FF>red<b>x"),
    QStringLiteral("a&amp;b"),
    QStringLiteral("&lt;"),
    QStringLiteral("a&lt;b&gt;"),
    QStringLiteral("<c 12345>, <c+12345>, <c0x1234>"),
    QStringLiteral("<i>n"),
};

// The caption as drawn, and whether any of it takes a colour or italics.
QString drawn(const QString& caption, bool* styled)
{
    QString out;
    for (const TMarkupLine& line : ParseMarkup(caption))
        for (const TMarkupRun& r : line) {
            out += r.Text;
            if (r.Color.isValid() || r.Italic)
                *styled = true;
        }
    return out;
}

struct Shown {
    TKRLabel* label;
    bool ownColour; // the box's own format colours the name
};

} // namespace

TEST(MarkupNames, EveryBoxShowsANameAsWritten)
{
    for (const QString& name : kNames) {
        SCOPED_TRACE(name.toStdString());
        std::vector<Shown> labels;

        TfFileSplit split;
        split.FilePath = "/x/" + name;
        split.FileSize = 10;
        split.Prepare();
        labels.push_back({split.lFileName, false});

        TfDelConfirm del;
        del.Path = "/x/" + name;
        del.show();
        labels.push_back({del.lMsg, false});

        TfFileExists exists;
        exists.SetFileNames("/x/" + name + "/" + name, "/y/" + name + "/" + name);
        labels.push_back({exists.lFileName, false});
        labels.push_back({exists.lOrgDir, false});
        labels.push_back({exists.lNewDir, false});

        // The message, input and rename boxes draw the caption their callers build with
        // MarkupEscape, through the same label.
        const QString message = "Type a new name for <b>" + MarkupEscape(name) + "</b>";
        TfRename rename;
        rename.lMessage->setText(message);
        labels.push_back({rename.lMessage, false});
        TfGetText input;
        input.lMessage->setText(message);
        labels.push_back({input.lMessage, false});

        // The delete question of the shared boxes, read while it is open.
        QString question;
        WhenModal<TfDelWarning>([&](TfDelWarning* d) {
            question = d->lMsg->text();
            d->btnNo->click();
        });
        int mode = qdmDelete;
        EXPECT_FALSE(ConfirmDelete(1, name, mode));
        TKRLabel questionLabel;
        questionLabel.setText(question);
        labels.push_back({&questionLabel, true});

        for (const Shown& s : labels) {
            TKRLabel* l = s.label;
            const std::string where = l->objectName().toStdString() + ": " + l->text().toStdString();
            l->SetElideMode(Qt::ElideNone); // read whole, whatever the box's width
            EXPECT_TRUE(l->DisplayedLines().join(u'\n').contains(name)) << where;
            EXPECT_TRUE(l->GetActualText().contains(name)) << where;
            bool styled = false;
            if (!l->Plain())
                drawn(l->text(), &styled);
            EXPECT_TRUE(!styled || s.ownColour) << where;
        }
        del.close();
    }
}

// Colour tags take exactly six hexadecimal digits; whatever else fills the tag's place is
// consumed and leaves the colour as it was.
TEST(MarkupNames, ColourTagsTakeOnlySixHexDigits)
{
    const struct {
        const char* line;
        bool coloured;
        const char* text;
    } cases[] = {
        {"<c0000FF>x", true, "x"},
        {"<cabCDef>x", true, "x"},
        {"<c 12345>x", false, "x"},
        {"<c+12345>x", false, "x"},
        {"<c0x1234>x", false, "x"},
        {"<c-00001>x", false, "x"},
        {"x&lt;y", false, "x&lt;y"}, // entities are drawn as written
    };
    for (const auto& c : cases) {
        const std::vector<TKRMarkupRun> runs = ParseMarkupLine(QString::fromLatin1(c.line));
        ASSERT_EQ(runs.size(), 1u) << c.line;
        EXPECT_EQ(runs[0].Color.isValid(), c.coloured) << c.line;
        EXPECT_EQ(runs[0].Text, QString::fromLatin1(c.text)) << c.line;
    }
}
