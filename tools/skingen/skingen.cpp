// Draws the images of the default skin "black" and writes its conf.ini.  Everything is drawn
// here with QPainter so that the artwork is reproducible: run it again after changing a colour
// or a glyph and commit the output folder.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <functional>

namespace {

// The palette of the skin.
const QColor kTrack(0x1C, 0x1C, 0x1C);
const QColor kFace(0x2A, 0x2A, 0x2A);
const QColor kFaceHot(0x3A, 0x3A, 0x3A);
const QColor kEdge(0x10, 0x10, 0x10);
// Paired with kGlyphHot: button strips draw the same shapes once in each colour. These constants
// reach the images only, as the colours in WriteConf are separate literals and have to be changed
// by hand to match.
const QColor kGlyph(0x9A, 0x9A, 0x9A);
const QColor kGlyphHot(0xF0, 0xF0, 0xF0);
const QColor kAccent(0x4A, 0x8F, 0xD8);
const QColor kAmber(0xE0, 0xB0, 0x50);

// Output folder, set by main before the first drawing function runs. Save and WriteConf put their
// own slash after it.
QString gOut;

// A new QImage holds uninitialised pixels, so the fill is what makes undrawn areas transparent
// instead of random.
QImage Blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Writes one PNG into the output folder, replacing a file of the same name. A failed write ends
// the whole program through qFatal, so later images and conf.ini are not written, while files
// already saved stay behind.
void Save(const QImage& img, const char* name)
{
    const QString path = gOut + u'/' + QString::fromLatin1(name);
    if (!img.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
}

// Draws into a fresh image with antialiasing.
QImage Draw(int w, int h, const std::function<void(QPainter&)>& f)
{
    // Each image gets its own painter, so pens, brushes and clips set by f never carry over into
    // the next image. With antialiasing on, a 1-wide line is sharp only when centred on a half
    // coordinate: at y = 0.5 it fills row 0, at y = 1 it would smear over rows 0 and 1. That is
    // why so many coordinates below end in .5.
    QImage img = Blank(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // f runs to its end before Draw returns, so callers can capture their locals by reference.
    f(p);
    return img;
}

QPolygonF Tri(QPointF a, QPointF b, QPointF c) { return QPolygonF({a, b, c}); }

// Round caps reach half the width past both end points, so a glyph needs that much room inside its
// cell: a 1.6-wide line ending at 9 reaches 9.8.
QPen Stroke(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// --- scroll bar -----------------------------------------------------------------------------
void ScrollBar()
{
    Save(Draw(12, 8, [](QPainter& p) {
             p.fillRect(0, 0, 12, 8, kTrack);
             p.fillRect(0, 0, 1, 8, kEdge);
             p.fillRect(11, 0, 1, 8, kEdge);
         }),
         "scroll_bg.png");
    // Two halves, normal and pressed, the arrow pointing up.
    Save(Draw(24, 12, [](QPainter& p) {
             for (int half = 0; half < 2; ++half) {
                 // The second half is the same drawing moved 12 pixels to the right, so only the
                 // colours differ.
                 const int x = half * 12;
                 p.fillRect(x, 0, 12, 12, half ? kFaceHot : kTrack);
                 p.setPen(Qt::NoPen);
                 p.setBrush(half ? kGlyphHot : kGlyph);
                 p.drawPolygon(Tri(QPointF(x + 2.5, 8), QPointF(x + 9.5, 8), QPointF(x + 6, 3.5)));
             }
         }),
         "scroll_btn.png");
    // An 8-row top cap, an 8-row middle and an 8-row bottom cap.
    Save(Draw(12, 24, [](QPainter& p) {
             p.setPen(QPen(QColor(0x5A, 0x5A, 0x5A), 1));
             p.setBrush(QColor(0x48, 0x48, 0x48));
             // The radius is half the 7-pixel width, which makes both ends semicircles. They curve
             // only within about the first and last 4 rows, so they stay inside the 8-row caps and
             // the middle has straight sides.
             p.drawRoundedRect(QRectF(2.5, 0.5, 7, 23), 3.5, 3.5);
             p.setPen(QPen(QColor(0x66, 0x66, 0x66), 1));
             // The grip marks sit in rows 10, 12 and 14, inside the middle part (rows 8 to 15), so
             // the caps stay plain. The pen's default square cap adds half a pixel at both ends,
             // so a mark fills columns 4 to 7.
             for (int y : {10, 12, 14})
                 p.drawLine(QPointF(4.5, y + 0.5), QPointF(7.5, y + 0.5));
         }),
         "scroll_thumb.png");
}

// --- tab strip --------------------------------------------------------------------------------
void Tabs()
{
    // Rows of 24 pixels: active, normal, hot.  5-pixel caps, a 10-pixel middle.
    Save(Draw(20, 72, [](QPainter& p) {
             // Indexed by row, so the order must stay active, normal, hot.
             const QColor fills[3] = {QColor(0x30, 0x30, 0x30), QColor(0x1E, 0x1E, 0x1E), QColor(0x27, 0x27, 0x27)};
             for (int row = 0; row < 3; ++row) {
                 const int y = row * 24;
                 p.save();
                 // The rounded rectangle below is 26 high and starts at y + 2.5, so it ends at y +
                 // 28.5, past the 24-pixel row. The clip cuts off its lower rounded corners,
                 // leaving a tab with an open, flat bottom, and keeps it from painting into the
                 // next row.
                 p.setClipRect(0, y, 20, 24);
                 p.setPen(QPen(row == 0 ? QColor(0x48, 0x48, 0x48) : QColor(0x2C, 0x2C, 0x2C), 1));
                 p.setBrush(fills[row]);
                 p.drawRoundedRect(QRectF(0.5, y + 2.5, 19, 26), 4, 4);
                 if (row == 0) {
                     // Only the active tab gets the accent line. It is drawn after the body so
                     // that it covers the top border.
                     p.setPen(QPen(kAccent, 2));
                     p.drawLine(QPointF(3, y + 3.5), QPointF(17, y + 3.5));
                 }
                 p.restore();
             }
         }),
         "tabs.png");
    // Four columns (menu, left, right, close) by two rows (normal, hot) of 12 x 12.
    Save(Draw(48, 24, [](QPainter& p) {
             for (int row = 0; row < 2; ++row) {
                 const QColor c = row ? kGlyphHot : kGlyph;
                 const double y = row * 12;
                 // Has to be set again for each row: the close cross at the end of the previous
                 // row leaves a stroke pen behind, which would outline these triangles.
                 p.setPen(Qt::NoPen);
                 p.setBrush(c);
                 p.drawPolygon(Tri(QPointF(2, y + 4.5), QPointF(10, y + 4.5), QPointF(6, y + 8.5)));
                 // The leading 12, 24 or 36 in the x values is the left edge of the column, and
                 // the rest is the position inside the 12-pixel cell.
                 p.drawPolygon(Tri(QPointF(12 + 8, y + 2), QPointF(12 + 8, y + 10), QPointF(12 + 3.5, y + 6)));
                 p.drawPolygon(Tri(QPointF(24 + 4, y + 2), QPointF(24 + 4, y + 10), QPointF(24 + 8.5, y + 6)));
                 // The hot close cross turns red, unlike the other three hot glyphs, which use
                 // kGlyphHot.
                 p.setPen(Stroke(row ? QColor(0xE8, 0x60, 0x60) : c, 1.6));
                 p.drawLine(QPointF(36 + 3, y + 3), QPointF(36 + 9, y + 9));
                 p.drawLine(QPointF(36 + 9, y + 3), QPointF(36 + 3, y + 9));
             }
         }),
         "tab_btns.png");
}

// --- address bar buttons: history (left half) and refresh (right half), normal over hot ----
void AddressButtons()
{
    Save(Draw(40, 38, [](QPainter& p) {
             for (int row = 0; row < 2; ++row) {
                 const QColor c = row ? kGlyphHot : kGlyph;
                 const double y = row * 19;
                 p.setPen(Stroke(c, 1.6));
                 // Clears the solid brush that the arrow head of the previous row leaves set.
                 // Without it the clock face and the arc in the second row would be filled.
                 p.setBrush(Qt::NoBrush);
                 // history: a small clock
                 p.drawEllipse(QPointF(10, y + 9.5), 5, 5);
                 p.drawLine(QPointF(10, y + 9.5), QPointF(10, y + 6.5));
                 p.drawLine(QPointF(10, y + 9.5), QPointF(12.5, y + 10.5));
                 // refresh: an open circle with an arrow head
                 QPainterPath arc;
                 // arcMoveTo puts the path at the start of the arc; without it arcTo would first
                 // draw a line from the origin. Angles run counterclockwise from three o'clock, so
                 // starting at 60 and sweeping 280 ends at 340 degrees, leaving an 80-degree gap
                 // at the right. The arrow head sits at the 60-degree end.
                 arc.arcMoveTo(QRectF(25, y + 4.5, 10, 10), 60);
                 arc.arcTo(QRectF(25, y + 4.5, 10, 10), 60, 280);
                 p.drawPath(arc);
                 p.setPen(Qt::NoPen);
                 p.setBrush(c);
                 p.drawPolygon(Tri(QPointF(31.5, y + 3), QPointF(35.5, y + 5.5), QPointF(31.5, y + 8)));
             }
         }),
         "addr_btns.png");
}

// --- vertical command bar ---------------------------------------------------------------------
void Glyph16(QPainter& p, int cell, const QColor& c)
{
    const double x = cell * 16;
    p.setPen(Stroke(c, 1.5));
    p.setBrush(Qt::NoBrush);
    // Draws a shaft from a to the tip b, then two barbs. d points from the tip back along the
    // shaft, so one formula serves both directions.
    auto arrow = [&](bool right, double y, bool twin) {
        const double a = right ? x + 3 : x + 13, b = right ? x + 12 : x + 4;
        p.drawLine(QPointF(a, y), QPointF(b, y));
        const double d = right ? -3.5 : 3.5;
        p.drawLine(QPointF(b, y), QPointF(b + d, y - 3));
        p.drawLine(QPointF(b, y), QPointF(b + d, y + 3));
        // The second head lies beyond the first, by 0.9 of a barb. For a right arrow the tips are
        // at x + 12 and x + 15.15; with half the 1.5 pen width added this reaches x + 15.9, just
        // inside the cell. Longer barbs or a wider pen would spill into the next glyph.
        if (twin) {
            p.drawLine(QPointF(b - d * 0.9, y), QPointF(b - d * 0.9 + d, y - 3));
            p.drawLine(QPointF(b - d * 0.9, y), QPointF(b - d * 0.9 + d, y + 3));
        }
    };
    switch (cell) {
    case 0: case 1: // sync the path to the other side: a folder tab over an arrow
        p.drawRect(QRectF(x + 3.5, 2.5, 9, 5));
        arrow(cell == 0, 11.5, false);
        break;
    case 2: // select all: a ticked box
        p.drawRect(QRectF(x + 2.5, 2.5, 11, 11));
        p.drawPolyline(QPolygonF({QPointF(x + 5, 8), QPointF(x + 7.5, 10.5), QPointF(x + 11.5, 5)}));
        break;
    case 3: // clear the selection: an empty box with a dash
        p.drawRect(QRectF(x + 2.5, 2.5, 11, 11));
        p.drawLine(QPointF(x + 5.5, 8), QPointF(x + 10.5, 8));
        break;
    case 4: case 5: // copy to the other side
        arrow(cell == 4, 8, true);
        break;
    // The bars end at x + 13, x + 10 and x + 7, on rows 4, 8 and 12.
    case 6: // sort: bars getting shorter
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(x + 3, 4 + 4 * i), QPointF(x + 13 - 3 * i, 4 + 4 * i));
        break;
    case 8: // column count: three columns
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(x + 2.5 + 4 * i, 3.5, 3, 9));
        break;
    // Cell 7 has no case and ends up here, so its 16 pixels stay transparent but still hold their
    // place in the strip.
    default:
        break;
    }
}

void VerticalBar()
{
    // The width is 9 cells of 16. Both strips must keep the same size and cell order, so a new
    // cell means changing the width and the loop limit in both lines.
    Save(Draw(144, 16, [](QPainter& p) { for (int i = 0; i < 9; ++i) Glyph16(p, i, kGlyph); }), "vbbtn.png");
    Save(Draw(144, 16, [](QPainter& p) { for (int i = 0; i < 9; ++i) Glyph16(p, i, kGlyphHot); }), "vbbtn_over.png");
    Save(Draw(10, 30, [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x50, 0x50, 0x50));
             // Six pairs of dots, 4.5 apart, run from y = 4 to y = 26.5 within the 30 rows.
             for (int i = 0; i < 6; ++i) {
                 p.drawEllipse(QPointF(3, 4 + i * 4.5), 1.2, 1.2);
                 p.drawEllipse(QPointF(7, 4 + i * 4.5), 1.2, 1.2);
             }
         }),
         "vertthumb.png");
    // Work-folder buttons: five numbered tags, as set, unset and hot.
    auto tags = [](const QColor& fill, const QColor& text, bool outline) {
        return Draw(80, 16, [&](QPainter& p) {
            QFont f;
            // A pixel size keeps the digits the same height whatever the screen resolution; a
            // point size would depend on it.
            f.setPixelSize(9);
            f.setBold(true);
            p.setFont(f);
            for (int i = 0; i < 5; ++i) {
                const QRectF r(i * 16 + 1.5, 2.5, 13, 11);
                p.setPen(QPen(outline ? fill : fill.darker(130), 1));
                p.setBrush(outline ? QBrush(Qt::NoBrush) : QBrush(fill));
                p.drawRoundedRect(r, 2.5, 2.5);
                p.setPen(text);
                p.drawText(r, Qt::AlignCenter, QString::number(i + 1));
            }
        });
    };
    Save(tags(kAccent, QColor(Qt::white), false), "wf_set.png");
    Save(tags(kGlyph, kGlyph, true), "wf_unset.png");
    Save(tags(kGlyphHot, kGlyphHot, true), "wf_over.png");
}

// --- toolbar and function bar backgrounds -----------------------------------------------------
QImage Gradient(int w, int h, const QColor& top, const QColor& bottom)
{
    return Draw(w, h, [&](QPainter& p) {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(0, 0, w, h, g);
    });
}

void Backgrounds()
{
    // The height of 51 has to agree with tbheight in WriteConf.
    QImage tb = Gradient(8, 51, QColor(0x2A, 0x2A, 0x2A), QColor(0x1A, 0x1A, 0x1A));
    {
        // The inner block ends this painter before Save reads the image. Row 50 is the last row,
        // so the dark line closes the bottom edge.
        QPainter p(&tb);
        p.fillRect(0, 50, 8, 1, kEdge);
    }
    Save(tb, "tb_background.png");
    QImage bb = Gradient(8, 19, QColor(0x24, 0x24, 0x24), QColor(0x18, 0x18, 0x18));
    {
        QPainter p(&bb);
        // Here the extra line is a lighter one in the top row, drawn over the start of the
        // gradient.
        p.fillRect(0, 0, 8, 1, QColor(0x34, 0x34, 0x34));
    }
    Save(bb, "bb_background.png");
    // A dark column next to a light one gives the divider an engraved look.
    Save(Draw(2, 13, [](QPainter& p) {
             p.fillRect(0, 0, 1, 13, kEdge);
             p.fillRect(1, 0, 1, 13, QColor(0x38, 0x38, 0x38));
         }),
         "bb_divider.png");
}

// --- toolbar icons, 32 x 32 -------------------------------------------------------------------
void Folder(QPainter& p, const QColor& c)
{
    QPainterPath path;
    path.moveTo(4, 9);
    path.lineTo(12, 9);
    path.lineTo(15, 12);
    path.lineTo(28, 12);
    path.lineTo(28, 26);
    path.lineTo(4, 26);
    path.closeSubpath();
    p.setPen(Stroke(c, 2));
    p.setBrush(QColor(c.red(), c.green(), c.blue(), 40));
    p.drawPath(path);
}

// Draws the shaft and two barbs of fixed size, whatever the length. u is the unit direction and n
// is perpendicular to it; each barb ends 7 back from the tip and 6 to the side. From (26, 16) to
// (6, 16), u is (-1, 0) and the barbs end at (13, 10) and (13, 22). The two points must differ,
// because the direction is divided by their distance. The pen stays changed afterwards.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double w = 2.5)
{
    p.setPen(Stroke(c, w));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    const QPointF u = d / len, n(-u.y(), u.x());
    p.drawLine(to, to - u * 7 + n * 6);
    p.drawLine(to, to - u * 7 - n * 6);
}

void Icons()
{
    const QColor c(0xD0, 0xD0, 0xD0);
    Save(Draw(32, 32, [&](QPainter& p) { Arrow(p, QPointF(26, 16), QPointF(6, 16), c); }), "icon_back.png");
    Save(Draw(32, 32, [&](QPainter& p) { Arrow(p, QPointF(6, 16), QPointF(26, 16), c); }), "icon_forward.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             Folder(p, c);
             Arrow(p, QPointF(16, 24), QPointF(16, 14), kAccent, 2.2);
         }),
         "icon_parent.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             QPainterPath arc;
             // Starts at 70 degrees and sweeps 290 counterclockwise to 360, leaving the upper
             // right open for the arrow head. The head comes after the arc because its brush would
             // otherwise fill the arc as well.
             arc.arcMoveTo(QRectF(6, 6, 20, 20), 70);
             arc.arcTo(QRectF(6, 6, 20, 20), 70, 290);
             p.setPen(Stroke(c, 2.5));
             p.drawPath(arc);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(Tri(QPointF(17, 2), QPointF(25, 7), QPointF(17, 12)));
         }),
         "icon_refresh.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             QPolygonF star;
             for (int i = 0; i < 10; ++i) {
                 // Even points lie on the outer radius and odd ones on the inner, 36 degrees
                 // apart. The start angle of -90 degrees points up, since y grows downwards, so
                 // the first point is (16, 4.5). The centre is at y = 17 because a five-pointed
                 // star reaches less far down than up: its lowest points are near y = 27.
                 const double r = i % 2 ? 5.5 : 12.5, a = -M_PI / 2 + i * M_PI / 5;
                 star << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
             }
             p.setPen(Stroke(kAmber, 2));
             p.setBrush(QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 70));
             p.drawPolygon(star);
         }),
         "icon_favorites.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             Folder(p, c);
             p.setPen(Stroke(kAccent, 2.2));
             p.drawLine(QPointF(16, 15), QPointF(16, 23));
             p.drawLine(QPointF(12, 19), QPointF(20, 19));
         }),
         "icon_newfolder.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(Stroke(c, 2));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(5, 5, 14, 17), 2, 2);
             // The front sheet has an opaque fill so that it hides the corner of the sheet behind
             // it; the two must be drawn in this order.
             p.setBrush(QColor(0x26, 0x26, 0x26));
             p.drawRoundedRect(QRectF(12, 11, 14, 17), 2, 2);
         }),
         "icon_copy.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(QPen(c, 2, Qt::DashLine, Qt::RoundCap));
             p.drawRoundedRect(QRectF(4, 5, 13, 16), 2, 2);
             p.setPen(Stroke(c, 2));
             p.drawRoundedRect(QRectF(15, 11, 13, 16), 2, 2);
             // Comes last because Arrow replaces the pen used for the sheets.
             Arrow(p, QPointF(8, 26), QPointF(14, 20), kAccent, 2);
         }),
         "icon_move.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(Stroke(c, 2));
             p.setBrush(Qt::NoBrush);
             p.drawLine(QPointF(6, 9), QPointF(26, 9));
             p.drawLine(QPointF(13, 9), QPointF(14, 5));
             p.drawLine(QPointF(14, 5), QPointF(18, 5));
             p.drawLine(QPointF(18, 5), QPointF(19, 9));
             // The can is left open at the top, where the lid line at y = 9 already closes it.
             QPainterPath can;
             can.moveTo(8, 9);
             can.lineTo(10, 27);
             can.lineTo(22, 27);
             can.lineTo(24, 9);
             p.drawPath(can);
             for (double x : {13.0, 16.0, 19.0})
                 p.drawLine(QPointF(x, 13), QPointF(x, 23));
         }),
         "icon_trash.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(Stroke(c, 2));
             p.setBrush(QColor(0x26, 0x26, 0x26));
             // The connecting lines come first so that the opaque boxes drawn after them cover
             // their ends.
             p.drawLine(QPointF(9, 9), QPointF(9, 25));
             p.drawLine(QPointF(9, 17), QPointF(16, 17));
             p.drawLine(QPointF(9, 25), QPointF(16, 25));
             p.drawRect(QRectF(5, 4, 8, 6));
             p.drawRect(QRectF(16, 14, 10, 6));
             p.drawRect(QRectF(16, 22, 10, 6));
         }),
         "icon_tree.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(Stroke(c, 2));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(16, 16), 11, 11);
             p.drawEllipse(QPointF(16, 16), 5, 11);
             p.drawLine(QPointF(5, 16), QPointF(27, 16));
             p.setPen(Stroke(kAccent, 2));
             // At 5.5 above or below the centre, a circle of radius 11 is about 9.5 wide on either
             // side, so lines from 7 to 25 with round caps end on its rim.
             p.drawLine(QPointF(7, 10.5), QPointF(25, 10.5));
             p.drawLine(QPointF(7, 21.5), QPointF(25, 21.5));
         }),
         "icon_ftp.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(Stroke(c, 2));
             p.setBrush(QColor(0x16, 0x16, 0x16));
             p.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
             p.setPen(Stroke(kAccent, 2));
             // A polyline is never filled, so the brush set for the window does not affect the
             // prompt mark.
             p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(12, 16), QPointF(8, 20)}));
             p.setPen(Stroke(c, 2));
             p.drawLine(QPointF(14, 21), QPointF(22, 21));
         }),
         "icon_terminal.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             Folder(p, c);
             Arrow(p, QPointF(10, 19), QPointF(22, 19), kAccent, 2.2);
         }),
         "icon_goto.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(Stroke(c, 2));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(14, 14), 8, 8);
             // The handle starts at the rim: a radius of 8 at 45 degrees from (14, 14) reaches
             // about (19.7, 19.7).
             p.drawLine(QPointF(20, 20), QPointF(27, 27));
         }),
         "icon_view.png");
    Save(Draw(32, 32, [&](QPainter& p) {
             p.setPen(QPen(kGlyph, 2, Qt::DashLine));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
             QFont f;
             f.setPixelSize(16);
             f.setBold(true);
             p.setFont(f);
             // Replaces the dashed pen of the frame, as text is drawn in the pen's colour.
             p.setPen(kGlyph);
             p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
         }),
         "tb_noimage.png");
}

// Writes conf.ini from a fixed table, one entry per line. The image names repeat by hand those
// passed to Save, so renaming an image means changing both places. The icon files and
// tb_noimage.png have no entry here.
void WriteConf()
{
    // Keep the comma after every entry: the compiler joins neighbouring string literals, so a
    // missing one would silently merge two settings into one line.
    const char* lines[] = {
        "KORVANDELSKIN1.0",
        // frames and menus
        "lframelocal=3A6EA5", "lframearc=B08030", "lframeftp=3A9A5E", "lframenet=8A4AA5", "lframeinactive=2A2A2A",
        "lframetree=3C3C3C", "lframewidth=3",
        "mmainback=1E1E1E", "mmaintext=C8C8C8", "mmainover=FFFFFF", "mmainoverback=3A3A3A",
        "mback=202020", "mtext=D0D0D0", "mborder=3C3C3C", "mdisabled=6A6A6A", "mhighlight=3A6EA5", "mover=FFFFFF",
        "mrback=262626", "mrtext=8C8C8C", "mrover=FFFFFF", "mdivider=3C3C3C",
        // panes
        "lfoldersubtext1=E8E8E8", "ldisksubtext1=E8E8E8", "lfilesubtext1=E8E8E8",
        "ldrivesback=202020", "ldrivestext=CCCCCC", "ldriveshot=FFFFFF", "ldrivesframe=1A1A1A", "lfolderdivider=3C3C3C",
        "lback=141414",
        "scrollbg=scroll_bg.png", "scrollbtn=scroll_btn.png", "scrollthumb=scroll_thumb.png",
        "tabback=181818", "tabtext=8A8A8A", "tabhot=D0D0D0", "tabactive=FFFFFF", "tabimgs=tabs.png",
        "tabbtnimgs=tab_btns.png",
        "laback=141414", "latext=8C8C8C", "laover=D0D0D0", "lacurr=E0C8A0", "ladivider=5A5A5A", "lafocus=2E2E2E",
        "labtnimgs=addr_btns.png",
        "lfolderback=181818", "lfoldertext=A0A0A0", "lselinfotext=E0C8A0", "lfileback=181818", "lfiletext=A0A0A0",
        "ftplogback=101010", "ftplogtext=A0C0A0",
        // main window
        "vbback=1A1A1A", "vbthumb=vertthumb.png", "vbbtnimgs=vbbtn.png", "vbbtnoverimgs=vbbtn_over.png",
        "vbwfimgset=wf_set.png", "vbwfimgunset=wf_unset.png", "vbwfimgover=wf_over.png",
        "tbheight=51", "tbtopoffset=9", "tbtext=C0C0C0", "tbbackimg=tb_background.png", "tbbtnwidth=32",
        "tbbtnheight=32",
        "bbbackimg=bb_background.png", "bbdividerimg=bb_divider.png", "bbtext=C8C8C8", "bbkeytext=6FA8E0",
        "bbover=FFFFFF",
    };
    // Opened without the Text flag, so the explicit "\r\n" below reaches the file unchanged on
    // every platform.
    QFile f(gOut + QStringLiteral("/conf.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write conf.ini");
    for (const char* l : lines) {
        f.write(l);
        f.write("\r\n");
    }
}

} // namespace

// Takes the output folder as the first argument and returns 2 without writing anything if it is
// missing. The application object comes first because Qt needs it for drawing text, and it also
// removes the options it recognises from argc and argv before they are checked. gOut must be set
// before the drawing functions, which do not depend on each other.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // fonts for the numbered glyphs
    if (argc < 2) {
        QTextStream(stderr) << "usage: skingen OUTPUT_FOLDER\n";
        return 2;
    }
    gOut = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts a folder that already exists. If the folder
    // can't be created, the run stops at the first Save.
    QDir().mkpath(gOut);
    ScrollBar();
    Tabs();
    AddressButtons();
    VerticalBar();
    Backgrounds();
    Icons();
    // Written last, so a run into a new folder that fails on an image leaves no conf.ini there.
    WriteConf();
    return 0;
}
