/*
 * A text label that paints itself in one of three ways: plain without smoothing at level 0, with
 * the system's font smoothing for aaSharp, or else through DrawAntiAliasedText, which draws large
 * and scales down. Setters that affect the size call AdjustBounds, which resizes the label to
 * CalcSize while auto-size is on. paintEvent and CalcSize share TextFlags, so the measured and the
 * drawn text are laid out alike.
 */
#include "controls/KRAALabel.h"
#include "controls/KRControlTypes.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

// Draws the text factor times larger without smoothing, then makes each pixel's alpha from the
// share of its factor x factor block that the text covers.
QImage DrawAntiAliasedText(int width, int height, int factor, const QString& text, const QFont& font,
                           const QColor& color, int flags)
{
    factor = std::clamp(factor, 1, 4);
    QImage result(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    // With no area there is nothing to draw, and the result is an image without pixels.
    if (width <= 0 || height <= 0)
        return result;

    QImage work(width * factor, height * factor, QImage::Format_ARGB32);
    work.fill(Qt::transparent);
    QFont big = font;
    // QFontInfo gives a pixel size also for a font set in points, whose own pixelSize is -1. The
    // lower bound keeps the size valid for setPixelSize.
    big.setPixelSize(std::max(1, QFontInfo(font).pixelSize() * factor));
    // Smoothing is off so that a large pixel is either text or not; the loop below counts every
    // touched pixel as full.
    big.setStyleStrategy(QFont::NoAntialias);
    {
        // The block ends the painter before the image's lines are read.
        QPainter p(&work);
        p.setFont(big);
        // The pen's colour does not reach the result: only alpha is read, and the real colour is
        // put in below.
        p.setPen(Qt::red);
        p.drawText(QRect(0, 0, work.width(), work.height()), flags, text);
    }
    const int cells = factor * factor;
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < factor; ++dy) {
                const auto* in = reinterpret_cast<const QRgb*>(work.constScanLine(y * factor + dy));
                for (int dx = 0; dx < factor; ++dx)
                    sum += qAlpha(in[x * factor + dx]) ? 255 : 0;
            }
            // At factor 2, a block with 3 of its 4 pixels covered gives 765 / 4 = 191. The colour
            // is not multiplied by alpha, as Format_ARGB32 expects.
            out[x] = qRgba(color.red(), color.green(), color.blue(), sum / cells);
        }
    }
    return result;
}

TKRAALabel::TKRAALabel(QWidget* parent) : QWidget(parent)
{
    AdjustBounds();
}

void TKRAALabel::SetCaption(const QString& s)
{
    if (s == FCaption)
        return;
    FCaption = s;
    AdjustBounds();
    update();
}

void TKRAALabel::SetAntiAliasLevel(int v)
{
    // Level 0 turns smoothing off, 1 to 4 are factors. The bounds are recomputed because CalcSize
    // adds a margin for levels above 0.
    v = std::clamp(v, 0, 4);
    if (v == FAntiAliasLevel)
        return;
    FAntiAliasLevel = v;
    AdjustBounds();
    update();
}

void TKRAALabel::SetAntiAliasStyle(TKRAntiAliasStyle s)
{
    if (s == FAntiAliasStyle)
        return;
    FAntiAliasStyle = s;
    update();
}

void TKRAALabel::SetInnerShadow(bool v)
{
    if (v == FInnerShadow)
        return;
    FInnerShadow = v;
    AdjustBounds();
    update();
}

void TKRAALabel::SetInnerShadowColor(TColor c)
{
    if (c == FInnerShadowColor)
        return;
    FInnerShadowColor = c;
    update();
}

void TKRAALabel::SetAlignment(TAlignment a) { FAlignment = a; update(); }
void TKRAALabel::SetLayout(TTextLayout l) { FLayout = l; update(); }
// Wrapping also changes how the size is found: the width is then kept and only the height follows
// the text.
void TKRAALabel::SetWordWrap(bool v) { FWordWrap = v; AdjustBounds(); update(); }
void TKRAALabel::SetEllipsisPosition(TEllipsisPosition e) { FEllipsis = e; update(); }
void TKRAALabel::SetAutoSize(bool v) { FAutoSize = v; AdjustBounds(); }
void TKRAALabel::SetFontColor(TColor c) { FFontColor = c; update(); }

int TKRAALabel::TextFlags() const
{
    int f = FAlignment == taRightJustify ? Qt::AlignRight : FAlignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    f |= FLayout == tlCenter ? Qt::AlignVCenter : FLayout == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
    if (FWordWrap)
        f |= Qt::TextWordWrap;
    return f;
}

QString TKRAALabel::ShownText(int width) const
{
    // Wrapped text is not shortened, since it goes on in the next line.
    if (FEllipsis == epNone || FWordWrap)
        return FCaption;
    // A path is cut in the middle, so its start and its end stay readable; the other styles cut at
    // the end.
    const Qt::TextElideMode mode = FEllipsis == epPathEllipsis ? Qt::ElideMiddle : Qt::ElideRight;
    return QFontMetrics(font()).elidedText(FCaption, mode, std::max(width, 0));
}

QSize TKRAALabel::CalcSize() const
{
    // An empty caption is measured as one blank, so the label keeps a line's height.
    const QString text = FCaption.isEmpty() ? QStringLiteral(" ") : FCaption;
    const QFontMetrics fm(font());
    // Unwrapped text is measured in a box so large that it does not limit the result; wrapped text
    // is measured at the present width, at least 1.
    QSize s = fm.boundingRect(QRect(0, 0, FWordWrap ? std::max(width(), 1) : 100000, 100000), TextFlags(), text).size();
    // Room for the scaled drawing, which paintEvent places one pixel right and down. aaSharp gets
    // the same margin, so changing the style leaves the size alone.
    if (FAntiAliasLevel > 0)
        s += QSize(2, 2);
    // One more pixel for the text that is drawn offset over its shadow.
    if (FInnerShadow)
        s += QSize(1, 1);
    return s;
}

void TKRAALabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    const QSize s = CalcSize();
    resize(FWordWrap ? width() : s.width(), s.height());
}

void TKRAALabel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Only the font changes the size; enabling or disabling changes the colour and needs just a
    // repaint.
    if (e->type() == QEvent::FontChange)
        AdjustBounds();
    if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange)
        update();
}

void TKRAALabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    const QColor fg = isEnabled() ? KRColorToQColor(FFontColor, pal) : KRColorToQColor(clGrayText, pal);
    const QColor shadow = KRColorToQColor(FInnerShadowColor, pal);
    const QString text = ShownText(width());
    const int flags = TextFlags();
    const QRect r = rect();

    if (FAntiAliasLevel == 0) {
        QFont f = font();
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        // The shadow keeps the label's own place and is drawn first; the text goes over it, moved
        // by one pixel each way.
        if (FInnerShadow) {
            p.setPen(shadow);
            p.drawText(r, flags, text);
            p.setPen(fg);
            p.drawText(r.translated(1, 1), flags, text);
        } else {
            p.setPen(fg);
            p.drawText(r, flags, text);
        }
        return;
    }
    // This style uses the level only as on or off: 1 and 4 look the same here.
    if (FAntiAliasStyle == aaSharp) {
        QFont f = font();
        f.setStyleStrategy(QFont::PreferAntialias);
        p.setFont(f);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (FInnerShadow) {
            p.setPen(shadow);
            p.drawText(r, flags, text);
        }
        p.setPen(fg);
        p.drawText(FInnerShadow ? r.translated(1, 1) : r, flags, text);
        return;
    }
    // Shadow at (0, 0) and text at (1, 1) give the same one-pixel offset as above. The text's
    // image goes to (1, 1) without a shadow too, so switching the shadow does not move it.
    if (FInnerShadow)
        p.drawImage(0, 0, DrawAntiAliasedText(r.width(), r.height(), FAntiAliasLevel, text, font(), shadow, flags));
    p.drawImage(1, 1, DrawAntiAliasedText(r.width(), r.height(), FAntiAliasLevel, text, font(), fg, flags));
}
