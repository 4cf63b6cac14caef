// Names that look like markup, put into every box that shows a name: each shows the name as it
// is written, in the box's own style, with no colour or style taken from the name.
#include "TestSupport.h"

#include "operations/formDelConfirm.h"
#include "operations/formFileSplit.h"
#include "shell/KRLabel.h"
#include "shell/MarkupText.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/formRename.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kNames[] = {
    QStringLiteral("<c0000FF>red<b>x"),
    QStringLiteral("a&lt;b&gt;"),
    QStringLiteral("<c 12345>, <c+12345>, <c0x1234>"),
    QStringLiteral("<i>n"),
};

// The caption as drawn, and whether any of it takes a colour or italics (none of the boxes'
// own formats below use either around the name).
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

} // namespace

TEST(MarkupNames, EveryBoxShowsANameAsWritten)
{
    for (const QString& name : kNames) {
        SCOPED_TRACE(name.toStdString());
        QStringList captions;

        TfFileSplit split;
        split.FilePath = "/x/" + name;
        split.FileSize = 10;
        split.Prepare();
        captions << split.lFileName->text();

        TfDelConfirm del;
        del.Path = "/x/" + name;
        del.show();
        captions << del.lMsg->text();
        del.close();

        // The message, input and rename boxes draw the caption their callers build with
        // MarkupEscape, through the same parser.
        const QString message = "Type a new name for <b>" + MarkupEscape(name) + "</b>";
        TfRename rename;
        rename.lMessage->setText(message);
        captions << rename.lMessage->text();
        TfGetText input;
        input.lMessage->setText(message);
        captions << input.lMessage->text();
        captions << message; // what ShowMsgBox draws

        for (const QString& c : captions) {
            bool styled = false;
            EXPECT_TRUE(drawn(c, &styled).contains(name)) << c.toStdString();
            EXPECT_FALSE(styled) << c.toStdString();
            EXPECT_TRUE(MarkupTextOnly(c).contains(name)) << c.toStdString();
        }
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
