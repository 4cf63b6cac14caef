/*
 * Draws a caption of several lines, each a row of differently styled runs. A new caption, plain
 * mode, line spacing, auto-size or font goes through Remeasure, which rebuilds the cached FLines
 * and, with auto-size on, the label's geometry. Measuring, eliding and painting then work from
 * FLines with the same font for each run, so their widths agree. Alignment, elide mode and colour
 * leave FLines alone and only ask for a repaint.
 */
#include "shell/MarkupLabel.h"
#include "shell/CommonText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

TMarkupRun PlainRun(const QString& text)
{
    TMarkupRun r;
    r.Text = text;
    return r;
}

QStringList SplitLines(const QString& caption)
{
    return SplitLineBreaks(caption);
}

} // namespace

QVector<TMarkupLine> ParseMarkup(const QString& caption)
{
    QVector<TMarkupLine> lines;
    for (const QString& l : SplitLines(caption)) {
        const std::vector<TKRMarkupRun> runs = ParseMarkupLine(l);
        lines.push_back(TMarkupLine(runs.begin(), runs.end()));
    }
    return lines;
}

QString MarkupPlainText(const QString& caption)
{
    QStringList out;
    for (const TMarkupLine& line : ParseMarkup(caption)) {
        QString s;
        for (const TMarkupRun& r : line)
            s += r.Text;
        out << s;
    }
    return out.join(u'\n');
}

TMarkupLabel::TMarkupLabel(QWidget* parent) : QWidget(parent)
{
    // Mouse events reach whatever lies beneath, as if the label were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
}

void TMarkupLabel::setText(const QString& caption)
{
    // While FLines is empty even an unchanged caption, such as the initial empty one, goes on to
    // Remeasure.
    if (caption == FCaption && !FLines.isEmpty())
        return;
    FCaption = caption;
    Remeasure();
}

void TMarkupLabel::SetLineSpace(int pixels)
{
    if (pixels == FLineSpace)
        return;
    FLineSpace = pixels;
    Remeasure();
}

void TMarkupLabel::SetAutoSize(bool on)
{
    FAutoSize = on;
    Remeasure();
}

void TMarkupLabel::SetAlignment(Qt::Alignment a)
{
    // An auto-sized label keeps its place for now; the next Remeasure reads the new alignment.
    FAlign = a;
    update();
}

void TMarkupLabel::SetPlain(bool on)
{
    FPlain = on;
    Remeasure();
}

void TMarkupLabel::SetElideMode(Qt::TextElideMode mode)
{
    FElide = mode;
    update();
}

void TMarkupLabel::SetTextColor(const QColor& c)
{
    FTextColor = c;
    update();
}

QFont TMarkupLabel::RunFont(const TMarkupRun& r) const
{
    // Styles are only switched on over the widget's own font, so a label with a bold font stays
    // bold outside "<b>" too.
    QFont f = font();
    if (r.Bold)
        f.setBold(true);
    if (r.Italic)
        f.setItalic(true);
    if (r.Underline)
        f.setUnderline(true);
    return f;
}

int TMarkupLabel::LineWidth(const TMarkupLine& line) const
{
    int w = 0;
    for (const TMarkupRun& r : line)
        w += QFontMetrics(RunFont(r)).horizontalAdvance(r.Text);
    return w;
}

// The base font sets the height of each line whatever styles its runs use, so the line pitch stays
// even.
int TMarkupLabel::LineHeight() const { return QFontMetrics(font()).height(); }

int TMarkupLabel::TextWidth(const QString& line) const
{
    // Plain mode counts tags as text. In markup mode only the part before the first line break is
    // measured.
    const QVector<TMarkupLine> lines = FPlain ? QVector<TMarkupLine>{TMarkupLine{PlainRun(line)}} : ParseMarkup(line);
    return lines.isEmpty() ? 0 : LineWidth(lines.front());
}

QSize TMarkupLabel::TextSize() const
{
    if (FCaption.isEmpty())
        return QSize(0, 0);
    int w = 0;
    for (const TMarkupLine& l : FLines)
        w = qMax(w, LineWidth(l));
    const int h = LineHeight();
    // The extra space falls between lines, not after the last: three lines of height 15 with
    // FLineSpace 2 give 15 + 2 * 17 = 49.
    return QSize(w, h + int(FLines.size() - 1) * (h + FLineSpace));
}

QSize TMarkupLabel::sizeHint() const { return TextSize(); }

void TMarkupLabel::Remeasure()
{
    // A plain line becomes a single unstyled run, so measuring and painting need no second path
    // for plain mode.
    if (FPlain) {
        FLines.clear();
        for (const QString& l : SplitLines(FCaption))
            FLines.push_back(TMarkupLine{PlainRun(l)});
    } else {
        FLines = ParseMarkup(FCaption);
    }
    if (FAutoSize) {
        const QSize s = TextSize();
        // A right-aligned label keeps its right edge: at x 100 and width 80, a text 50 wide moves
        // the left edge to 130.
        const int left = (FAlign & Qt::AlignRight) ? x() + width() - s.width() : x();
        setGeometry(left, y(), s.width(), s.height());
    }
    updateGeometry();
    update();
}

TMarkupLine TMarkupLabel::FitLine(const TMarkupLine& line, int width) const
{
    if (LineWidth(line) <= width)
        return line;
    TMarkupLine out;
    if (FPlain) {
        // Remeasure gives a plain line exactly one run, so FElide acts on the whole text and can
        // cut the middle out of a path.
        TMarkupRun r = line.value(0);
        r.Text = QFontMetrics(RunFont(r)).elidedText(r.Text, FElide, width);
        out.push_back(r);
        return out;
    }
    int used = 0;
    for (const TMarkupRun& r : line) {
        const QFontMetrics fm(RunFont(r));
        const int w = fm.horizontalAdvance(r.Text);
        // A run stays whole only if an ellipsis still fits after it. With width 100, an ellipsis
        // of 10 and runs of 60 and 50, the first stays (60 <= 90) and the second is elided to the
        // remaining 40. Runs after the cut one are dropped.
        if (used + w <= width - fm.horizontalAdvance(QChar(0x2026))) {
            out.push_back(r);
            used += w;
            continue;
        }
        TMarkupRun cut = r;
        cut.Text = fm.elidedText(r.Text, Qt::ElideRight, width - used);
        if (!cut.Text.isEmpty())
            out.push_back(cut);
        break;
    }
    return out;
}

QStringList TMarkupLabel::DisplayedLines() const
{
    QStringList out;
    for (const TMarkupLine& l : FLines) {
        QString s;
        // The same FitLine and width as in paintEvent, so the result matches what is drawn.
        for (const TMarkupRun& r : FitLine(l, width()))
            s += r.Text;
        out << s;
    }
    return out;
}

void TMarkupLabel::paintEvent(QPaintEvent*)
{
    if (FCaption.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QSize ts = TextSize();
    const int h = LineHeight();
    int top = 0;
    if (FAlign & Qt::AlignBottom)
        top = height() - ts.height();
    else if (FAlign & Qt::AlignVCenter)
        top = (height() - ts.height()) / 2;
    const QColor base = FTextColor.isValid() ? FTextColor : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    for (const TMarkupLine& whole : FLines) {
        const TMarkupLine line = FitLine(whole, width());
        // Measured after eliding, so a shortened line is aligned by what is really drawn.
        const int w = LineWidth(line);
        int x = 0;
        if (FAlign & Qt::AlignRight)
            x = width() - w;
        else if (FAlign & Qt::AlignHCenter)
            x = (width() - w) / 2;
        for (const TMarkupRun& r : line) {
            const QFont f = RunFont(r);
            const QFontMetrics fm(f);
            p.setFont(f);
            // A disabled label ignores the colours of its runs; a colour set by SetTextColor still
            // applies, as base prefers it in both states.
            p.setPen(r.Color.isValid() && isEnabled() ? r.Color : base);
            // drawText takes the baseline, so the ascent is added to the line's top edge.
            p.drawText(x, top + fm.ascent(), r.Text);
            x += fm.horizontalAdvance(r.Text);
        }
        top += h + FLineSpace;
    }
}

void TMarkupLabel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Run widths depend on the font, so the old size no longer holds.
    if (e->type() == QEvent::FontChange)
        Remeasure();
}

void TMarkupLabel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Lines are elided while painting, so a new width needs no new parse.
    update();
}
