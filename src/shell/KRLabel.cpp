/*
 * Draws a caption of one or more lines, plain or with markup, and can size its widget to the text.
 * LineRuns turns a line into styled runs and FitLine shortens them to the widget's width;
 * RunsExtent measures and DrawRuns draws them in the same grapheme steps. Remeasure stores the
 * uncut text size in FTextRect and, through CalcTextRect, the first line's height in FLineHeight.
 * AdjustBounds, sizeHint and DoDrawText rely on these, so a new caption, font or markup mode has
 * to go through Remeasure.
 */
#include "shell/KRLabel.h"
#include "shell/CommonText.h"
#include "shell/KRColor.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// Calls f(grapheme) for each user-perceived character, so that surrogate pairs and combining
// marks are measured and drawn together.
template <typename F>
void ForEachGrapheme(const QString& text, F f)
{
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = bf.toNextBoundary();
        // toNextBoundary gives -1 when there is no further boundary; the rest of the text is then
        // taken as one piece, so the loop always moves on.
        if (next <= start)
            next = text.size();
        f(text.mid(start, next - start));
        start = next;
    }
}

QFont RunFont(const QFont& base, const TKRMarkupRun& run)
{
    QFont f = base;
    if (run.Bold)
        f.setBold(true);
    if (run.Italic)
        f.setItalic(true);
    if (run.Underline)
        f.setUnderline(true);
    return f;
}

} // namespace

TKRLabel::TKRLabel(QWidget* parent) : QWidget(parent)
{
    Remeasure();
}

void TKRLabel::SetCaption(const QString& text)
{
    if (text == FCaption)
        return;
    FCaption = text;
    Remeasure();
}

void TKRLabel::Remeasure()
{
    // Must come first: AdjustBounds and, after updateGeometry, a layout asking for sizeHint read
    // the rectangle set here.
    FTextRect = CalcTextRect();
    update();
    AdjustBounds();
    updateGeometry();
}

void TKRLabel::SetDropShadow(bool v)
{
    if (v == FDropShadow)
        return;
    FDropShadow = v;
    update();
    AdjustBounds();
}

void TKRLabel::SetDropShadowOffsetX(int v)
{
    if (v == FDropShadowOffsetX)
        return;
    FDropShadowOffsetX = v;
    AdjustBounds();
    update();
}

void TKRLabel::SetDropShadowOffsetY(int v)
{
    if (v == FDropShadowOffsetY)
        return;
    FDropShadowOffsetY = v;
    AdjustBounds();
    update();
}

void TKRLabel::SetDropShadowColor(TColor c)
{
    if (c == FDropShadowColor)
        return;
    FDropShadowColor = c;
    update();
}

void TKRLabel::SetLineSpace(int v)
{
    if (v == FLineSpace)
        return;
    FLineSpace = v;
    update();
    AdjustBounds();
}

void TKRLabel::SetAlignment(TAlignment a)
{
    FAlignment = a;
    update();
}

void TKRLabel::SetLayout(TTextLayout l)
{
    FLayout = l;
    update();
}

void TKRLabel::SetAutoSize(bool v)
{
    if (v == FAutoSize)
        return;
    // Switching it off keeps the present size, since AdjustBounds then returns at once.
    FAutoSize = v;
    AdjustBounds();
}

void TKRLabel::SetFontColor(TColor c)
{
    FFontColor = c;
    update();
}

void TKRLabel::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TKRLabel::SetTransparent(bool v)
{
    FTransparent = v;
    update();
}

QString TKRLabel::GetTextOnly(const QString& text) const
{
    return MarkupTextOnly(text);
}

QString TKRLabel::GetActualText() const
{
    return FPlain ? FCaption : GetTextOnly(FCaption);
}

void TKRLabel::SetPlain(bool v)
{
    if (v == FPlain)
        return;
    FPlain = v;
    Remeasure();
}

void TKRLabel::SetElideMode(Qt::TextElideMode m)
{
    FElideMode = m;
    update();
}

QSize TKRLabel::sizeHint() const
{
    // Starts from the uncut text. Shadow offsets count by absolute value, since a shadow to the
    // left needs as much room as one to the right: 100 by 16 with offsets -2 and 3 gives 102 by
    // 19.
    QSize s = FTextRect.size();
    if (FDropShadow)
        s += QSize(std::abs(FDropShadowOffsetX), std::abs(FDropShadowOffsetY));
    return s;
}

QSize TKRLabel::TextExtent(const QString& text) const
{
    // The text is taken as one line of markup, even when the label is plain.
    const std::vector<TKRMarkupRun> runs = ParseMarkupLine(text);
    return RunsExtent(TMarkupLine(runs.begin(), runs.end()));
}

QSize TKRLabel::RunsExtent(const TMarkupLine& runs) const
{
    int w = 0, h = 0;
    for (const TKRMarkupRun& run : runs) {
        const QFontMetrics fm(RunFont(font(), run));
        ForEachGrapheme(run.Text, [&](const QString& g) {
            // Advances are summed per grapheme exactly as DrawRuns moves its x. Measuring a whole
            // run at once could give another width through kerning or ligatures, and aligned text
            // would be off.
            w += fm.horizontalAdvance(g);
            h = std::max(h, fm.height());
        });
    }
    return QSize(w, h);
}

TMarkupLine TKRLabel::LineRuns(const QString& line) const
{
    if (FPlain) {
        TMarkupLine one;
        if (!line.isEmpty()) {
            TKRMarkupRun run;
            run.Text = line;
            one.push_back(run);
        }
        return one;
    }
    const std::vector<TKRMarkupRun> runs = ParseMarkupLine(line);
    return TMarkupLine(runs.begin(), runs.end());
}

TMarkupLine TKRLabel::FitLine(const TMarkupLine& runs, int width) const
{
    if (FElideMode == Qt::ElideNone || RunsExtent(runs).width() <= width)
        return runs;
    TMarkupLine out;
    // A single run can be cut where FElideMode says, also at the start or in the middle.
    if (runs.size() == 1) {
        TKRMarkupRun r = runs.front();
        r.Text = QFontMetrics(RunFont(font(), r)).elidedText(r.Text, FElideMode, std::max(width, 0));
        if (!r.Text.isEmpty())
            out.push_back(r);
        return out;
    }
    // Styled runs are cut at the end: the ellipsis takes the style of the run it ends.
    int used = 0;
    for (const TKRMarkupRun& r : runs) {
        const QFontMetrics fm(RunFont(font(), r));
        const int w = RunsExtent(TMarkupLine{r}).width();
        // A run is kept whole only if an ellipsis would still fit after it. With a width of 100,
        // an ellipsis of 10 and runs of 60 and 50, the first stays (60 is within 90) and the
        // second is cut to the remaining 40.
        if (used + w <= width - fm.horizontalAdvance(QChar(0x2026))) {
            out.push_back(r);
            used += w;
            continue;
        }
        TKRMarkupRun cut = r;
        cut.Text = fm.elidedText(r.Text, Qt::ElideRight, std::max(width - used, 0));
        if (!cut.Text.isEmpty())
            out.push_back(cut);
        break;
    }
    return out;
}

QStringList TKRLabel::DisplayedLines() const
{
    QStringList out;
    for (const QString& line : SplitCaptionLines(FCaption)) {
        QString s;
        for (const TKRMarkupRun& r : FitLine(LineRuns(line), width()))
            s += r.Text;
        out << s;
    }
    return out;
}

QRect TKRLabel::CalcTextRect()
{
    int width = 0, height = 0;
    const QStringList lines = SplitCaptionLines(FCaption);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QSize ext = RunsExtent(LineRuns(lines[i]));
        // The first line sets FLineHeight, and every further line adds that height plus FLineSpace
        // whatever its own height, matching the step in DoDrawText. Three lines with a first one
        // of 16 and a space of 2 give 16 + 18 + 18 = 52.
        if (i == 0) {
            height += ext.height();
            FLineHeight = ext.height();
        } else {
            height += FLineSpace + FLineHeight;
        }
        width = std::max(width, ext.width());
    }
    return QRect(0, 0, width, height);
}

int TKRLabel::CaptionWidth()
{
    // Measures again instead of reading FTextRect, which also sets FLineHeight anew.
    return CalcTextRect().width();
}

void TKRLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    int w = FTextRect.width();
    int h = FTextRect.height();
    int left = x();
    // Right-justified text keeps its right edge: at x 100 and width 80, a new width of 50 gives
    // left 130, and both end at 180. The shadow below widens w and moves left by the same dx for
    // that reason.
    if (FAlignment == taRightJustify)
        left = x() + width() - w;
    if (FDropShadow) {
        const int dx = std::abs(FDropShadowOffsetX);
        w += dx;
        if (FAlignment == taRightJustify)
            left -= dx;
        h += std::abs(FDropShadowOffsetY);
    }
    setGeometry(left, y(), w, h);
}

void TKRLabel::DrawCaption(QPainter& p, int x, const QColor& color, const QString& line, int y)
{
    const std::vector<TKRMarkupRun> runs = ParseMarkupLine(line);
    DrawRuns(p, x, color, TMarkupLine(runs.begin(), runs.end()), y);
}

void TKRLabel::DrawRuns(QPainter& p, int x, const QColor& color, const TMarkupLine& runs, int y)
{
    const QColor fontColor = KRColorToQColor(FFontColor, palette());
    const QColor shadow = KRColorToQColor(FDropShadowColor, palette());
    for (const TKRMarkupRun& run : runs) {
        const QFont f = RunFont(font(), run);
        const QFontMetrics fm(f);
        p.setFont(f);
        // A valid color from the caller goes before the run's own, and that before FFontColor;
        // DoDrawText passes an invalid one so that markup colours show.
        const QColor c = color.isValid() ? color : (run.Color.isValid() ? run.Color : fontColor);
        ForEachGrapheme(run.Text, [&](const QString& g) {
            if (FDropShadow) {
                p.setPen(shadow);
                p.drawText(x + FDropShadowOffsetX, y + FDropShadowOffsetY + fm.ascent(), g);
            }
            p.setPen(c);
            p.drawText(x, y + fm.ascent(), g);
            x += fm.horizontalAdvance(g);
        });
    }
    p.setFont(font());
}

void TKRLabel::DoDrawText(QPainter& p, QRect rect)
{
    int top = rect.top();
    // QRect::bottom() is the last row inside, so tlBottom adds 1: for 100 rows from 0 and a text
    // 40 high, top is 99 + 1 - 40 = 60.
    if (FLayout == tlCenter)
        top = rect.top() + (rect.height() - FTextRect.height()) / 2;
    else if (FLayout == tlBottom)
        top = rect.bottom() + 1 - FTextRect.height();
    // A shadow going up could leave the widget at the top edge, so the text moves down by that
    // much; x is shifted likewise below for a shadow to the left.
    if (FDropShadow && FDropShadowOffsetY < 0)
        top += -FDropShadowOffsetY;
    const int advance = FLineHeight + FLineSpace;
    for (const QString& line : SplitCaptionLines(FCaption)) {
        if (!line.isEmpty()) {
            const TMarkupLine whole = LineRuns(line);
            const TMarkupLine runs = FitLine(whole, width());
            const int w = RunsExtent(runs).width();
            int x = rect.left();
            // These use the widget's width, not that of rect, so rect has to be the whole widget,
            // as paintEvent passes it.
            if (FAlignment == taRightJustify)
                x = width() - w;
            else if (FAlignment == taCenter)
                x = (width() - w) / 2;
            if (FDropShadow && FDropShadowOffsetX < 0)
                x += -FDropShadowOffsetX;
            if (isEnabled()) {
                DrawRuns(p, x, QColor(), runs, top);
            } else {
                // Embossed plain text: highlight one pixel down-right, shadow on top.
                // Drawn character by character like the enabled text, so it keeps the
                // measured width.
                // A plain or shortened line shows its runs; a whole marked-up one its plain-text
                // form.
                QString plain;
                // A width different from the uncut line's tells that FitLine shortened it.
                if (FPlain || w != RunsExtent(whole).width())
                    for (const TKRMarkupRun& r : runs)
                        plain += r.Text;
                else
                    plain = GetTextOnly(line);
                const QFontMetrics fm(font());
                const int base = top + fm.ascent();
                p.setFont(font());
                for (int pass = 0; pass < 2; ++pass) {
                    p.setPen(KRColorToQColor(pass == 0 ? clBtnHighlight : clBtnShadow, palette()));
                    int cx = x + (pass == 0 ? 1 : 0);
                    ForEachGrapheme(plain, [&](const QString& g) {
                        p.drawText(cx, base + (pass == 0 ? 1 : 0), g);
                        cx += fm.horizontalAdvance(g);
                    });
                }
            }
        }
        top += advance;
    }
}

void TKRLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!FTransparent)
        p.fillRect(rect(), KRColorToQColor(FColor, palette()));
    DoDrawText(p, rect());
}

void TKRLabel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // A new font changes every measured size; an enabled or palette change alters only how the
    // text is painted, so a repaint is enough.
    if (e->type() == QEvent::FontChange)
        Remeasure();
    else if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange)
        update();
}

void TKRLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // A press released outside the label is no click. On a double-click Qt sends a release after
    // each press, so OnClick is called twice, with OnDblClick in between.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick(this);
}

void TKRLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

void TKRLabel::enterEvent(QEnterEvent*)
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TKRLabel::leaveEvent(QEvent*)
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}

TKRLabel* NewDialogLabel(QWidget* parent)
{
    auto* l = new TKRLabel(parent);
    l->SetElideMode(Qt::ElideRight);
    // Mouse events pass to the widget underneath, so OnClick and OnDblClick stay silent on these
    // labels.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}
