// The program's inline markup, read one way for every label that shows it (the program's label
// and the shared dialogs' label): "<b>", "<i>", "<u>" and their closing tags, "<c" + exactly six
// hexadecimal digits (red, green, blue) + ">" and "</c>", case-insensitive, one line at a time;
// tags do not nest; "</c>" returns to the colour before the most recent colour tag. A "<" that
// begins "<c" without forming a colour tag or "</c>" is dropped; any other "<" is text; entities
// are drawn as written.
//
// A plain text (a file name, a path, a server's words) is put into markup through MarkupEscape,
// which marks each "<" and "&" with a zero-width space after it: such a "<" begins no tag, such
// an "&" no entity of the plain text, and both are read back as they are (the mark dropped), so
// the text shows, and copies, exactly as it is.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

// One piece of a marked-up line drawn in one style.
struct TKRMarkupRun {
    QString Text;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QColor Color; // invalid: the label's font colour
};

// Splits one line of markup into runs.
std::vector<TKRMarkupRun> ParseMarkupLine(const QString& line);
// Splits a caption into lines at CR LF, LF or CR.
QStringList SplitCaptionLines(const QString& text);
// The plain text of a caption (hints, the text a user copies): every "<" up to the next ">" is
// removed (any tag), a "<" without a later ">" is dropped, "&lt;" and "&gt;" become "<" and ">";
// an escaped "<" stays.
QString MarkupTextOnly(const QString& text);
// Makes a plain text safe to place into a marked-up caption.
QString MarkupEscape(const QString& text);

using TMarkupRun = TKRMarkupRun;
using TMarkupLine = QVector<TKRMarkupRun>;

// Splits a caption into lines and parses each into runs.  Every line starts in the label's style
// again.
QVector<TMarkupLine> ParseMarkup(const QString& caption);
// The caption as it is drawn, without its tags, lines joined by "\n".
QString MarkupPlainText(const QString& caption);
