// Painting of the file list control.  The client area is drawn into one buffer (kept, so a
// paint while the list is being refilled shows the last frame again) and only the exposed
// part is redrawn; only entries on screen are visited.
#include "controls/KRFileListView.h"

#include "controls/KRControlTypes.h"
#include "controls/KRFileColorMap.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/KRSysImageList.h"
#include "shell/LangManager.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

QColor qc(TColor c) { return KRColorToQColor(c); }

// Attribute letters of an entry without a permission text.
QString attrLetters(DWORD a)
{
    QString s;
    if (a & FILE_ATTRIBUTE_ARCHIVE)
        s += QLatin1Char('A');
    if (a & FILE_ATTRIBUTE_READONLY)
        s += QLatin1Char('R');
    if (a & FILE_ATTRIBUTE_HIDDEN)
        s += QLatin1Char('H');
    if (a & FILE_ATTRIBUTE_SYSTEM)
        s += QLatin1Char('S');
    return s;
}

// Holds no horizontal alignment, so callers add their own. TextSingleLine turns a line break
// inside a name into a space, which keeps the cell one line high.
constexpr int kTextFlags = Qt::AlignVCenter | Qt::TextSingleLine;
// Names shown with escapes: a strong red that reads on the light and the dark skins.
constexpr TColor kEscapedNameColor = 0x003030E0;

} // namespace

// --- pure colour helpers ----------------------------------------------------------------------

TColor ColorBlend(TColor a, TColor b, float t)
{
    // t is the share of the first colour: 1 gives a, 0 gives b. Channels of 200 and 100 with t =
    // 0.25 give 125. The fraction is cut off, not rounded.
    auto ch = [t](int x, int y) { return int(t * x + (1 - t) * y); };
    return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)), ch(GetBValue(a), GetBValue(b)));
}

QString DriveEntryCaption(const QString& root, const QString& label, bool thumbnail)
{
    const QString shortName = platform::DriveShortName(root);
    // A drive without a label of its own is named by its short name: once.
    if (label.isEmpty() || label == shortName)
        return shortName;
    // With label "Data" and short name "sda1" a thumbnail reads "Data (sda1)" and a list row "sda1
    // Data".
    return thumbnail ? QStringLiteral("%1 (%2)").arg(label, shortName) : shortName + QStringLiteral("  ") + label;
}

QString NumberPrefix(const QString& text)
{
    // Takes the leading run of digits, separators and the ">" of a lower bound. ">12.5 MB" gives
    // ">12.5", so the space stays with the unit that DrawListItem cuts off after it. Text that
    // starts otherwise gives an empty string.
    int i = 0;
    while (i < text.size() && (text[i].isDigit() || text[i] == QLatin1Char('.') || text[i] == QLatin1Char(',') || text[i] == QLatin1Char('>')))
        ++i;
    return text.left(i);
}

TColor ColorAdjustLuma(TColor c, int delta)
{
    QColor q(GetRValue(c), GetGValue(c), GetBValue(c));
    int h, s, l;
    q.getHsl(&h, &s, &l);
    // The HLS model counts lightness 0..240.
    int l240 = (l * 240 + 127) / 255;
    // The clamp keeps a large delta from leaving the scale. Lightness 128 of 255 becomes 120 of
    // 240; a delta of 20 makes it 140, which goes back as 149.
    l240 = qBound(0, l240 + delta, 240);
    // getHsl reports hue -1 for greys. Their saturation is 0, so putting hue 0 in its place
    // doesn't change the colour.
    const QColor r = QColor::fromHsl(qMax(0, h), s, (l240 * 255 + 120) / 240);
    return RGB(r.red(), r.green(), r.blue());
}

static int luma240(TColor c)
{
    const QColor q(GetRValue(c), GetGValue(c), GetBValue(c));
    // Same scale and rounding as in ColorAdjustLuma, so the thresholds tested with this value and
    // the deltas passed there are in the same units.
    return (q.lightness() * 240 + 127) / 255;
}

TKRFocusColors ListFocusColors(TColor brush, TColor text, TColor select, TColor back, bool focusedItem,
                               bool selected, bool controlFocused)
{
    TColor top = brush, bottom = brush, pen = brush;
    if (selected && !focusedItem)
        top = bottom = pen = select;
    // In this state DrawListItem passes the plain background as brush, which would leave the bar
    // invisible, so the bar is built from the text colour instead.
    if (focusedItem && !controlFocused)
        top = bottom = pen = text;
    // Top and bottom are still equal here, and moving one of them by 20 steps makes the gradient.
    // A very dark colour has no room to go darker, so its top is lightened; otherwise the bottom
    // is darkened.
    if (luma240(top) < 20)
        top = ColorAdjustLuma(top, 20);
    else
        bottom = ColorAdjustLuma(bottom, -20);
    pen = luma240(pen) < 30 ? ColorAdjustLuma(pen, 30) : ColorAdjustLuma(pen, -30);
    // With the control focused, the focused row keeps its full colours, because its text is drawn
    // in the background colour and needs a solid bar. The other states are mixed down to a faint
    // tint, since their text keeps its normal colours.
    if (controlFocused) {
        if (!focusedItem) {
            top = ColorBlend(top, back, 0.15f);
            bottom = ColorBlend(bottom, back, 0.15f);
            pen = ColorBlend(pen, back, 0.2f);
        }
    } else if (focusedItem) {
        // The unfocused control's current row gets a flat fill, with both ends at 6% of the text
        // colour, and is marked mainly by its lines, which are mixed afresh from the text colour
        // at 25%.
        top = ColorBlend(top, back, 0.06f);
        bottom = top;
        pen = ColorBlend(text, back, 0.25f);
    } else {
        top = ColorBlend(top, back, 0.1f);
        bottom = ColorBlend(bottom, back, 0.1f);
        pen = ColorBlend(pen, back, 0.15f);
    }
    // The last value tells DrawFocus whether to draw the top and bottom lines; a row that is
    // merely selected gets the gradient alone.
    return {top, bottom, pen, focusedItem};
}

TKRFocusColors ThumbFocusColors(TColor select, TColor back, bool focusedItem, bool selected, bool controlFocused,
                                bool dropTarget)
{
    TColor top = select, bottom = select, pen = select;
    if (luma240(top) < 50)
        top = ColorAdjustLuma(top, 50);
    else
        bottom = ColorAdjustLuma(bottom, -50);
    // Shares of the selection colour left in the fill (tb) and the outline (tp). The order of the
    // tests matters: a drop target outranks focus and selection, and it alone leaves tp at 1, so
    // its outline keeps the full colour. DrawThumbnailItem calls this only for focused, selected
    // or drop target entries, so the branches without focusedItem stand for selected ones.
    float tb = 1, tp = 1;
    if (dropTarget)
        tb = 0.5f;
    else if (controlFocused && focusedItem)
        tb = 0.4f, tp = selected ? 0.9f : 0.6f;
    else if (controlFocused)
        tb = 0.2f, tp = 0.4f;
    else if (focusedItem)
        tb = 0.2f, tp = selected ? 0.7f : 0.4f;
    else
        tb = 0.1f, tp = 0.3f;
    return {ColorBlend(top, back, tb), ColorBlend(bottom, back, tb), tp == 1 ? pen : ColorBlend(pen, back, tp), true};
}

// --- painting ---------------------------------------------------------------------------------

void TKRCustomFileListView::InitSelMarkBitmap(TColor color)
{
    // A triangle pointing right: columns 1 to 4 hold 7, 5, 3 and 1 pixels, centred on row 4. The
    // transparent fill comes first because a new QImage has undefined contents.
    QImage img(6, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QRgb c = qc(color).rgba();
    for (int y = 1; y <= 7; ++y)
        img.setPixel(1, y, c);
    for (int y = 2; y <= 6; ++y)
        img.setPixel(2, y, c);
    for (int y = 3; y <= 5; ++y)
        img.setPixel(3, y, c);
    img.setPixel(4, 4, c);
    FSelMark = QPixmap::fromImage(img);
}

TColor TKRCustomFileListView::AttrColorOf(const TKRFileItem* item) const
{
    // Hidden is tested first, so an entry that is both hidden and read-only gets the hidden
    // colour.
    if (item->Attributes & FILE_ATTRIBUTE_HIDDEN)
        return Basic(KRHIDDEN);
    if (item->Attributes & FILE_ATTRIBUTE_READONLY)
        return Basic(KRREADONLY);
    return Basic(KRSIZE);
}

QString TKRCustomFileListView::ElideText(const QString& text, int width, bool& cut) const
{
    // No room at all counts as cut if there was text to show. Every path sets `cut`, which callers
    // rely on when they pass an uninitialised flag.
    if (width <= 0) {
        cut = !text.isEmpty();
        return QString();
    }
    if (FMeasure.Width(text) <= width) {
        cut = false;
        return text;
    }
    const QString e = QFontMetrics(FMeasure.Font()).elidedText(text, Qt::ElideRight, width);
    cut = e != text;
    return e;
}

void TKRCustomFileListView::paintEvent(QPaintEvent* e)
{
    QPainter wp(this);
    const QRect cr = contentsRect();
    // At least 1 x 1, so the pixmap that ListUpdateStarting makes from this size is never a null
    // one.
    const QSize size(qMax(1, GetRealClientWidth()), qMax(1, GetRealClientHeight()));
    const QRect frame(QPoint(0, 0), size);
    if (!FFileList->IsUpdating()) {
        // Straight into the window's own buffer: no frame of ours is kept between refills.
        FBuffer = QPixmap();
        // Remembered for ListUpdateStarting, which takes a valid size as the sign that the list
        // has been painted and has a frame to keep.
        FFrameSize = size;
        // The exposed rectangle moves from widget to client coordinates, where the contents start
        // at 0,0. The painter is shifted the other way for PaintItems, then restored because the
        // code below uses widget coordinates again.
        const QRect clip = e->rect().translated(-cr.topLeft()).intersected(frame);
        if (!clip.isEmpty()) {
            wp.save();
            wp.translate(cr.topLeft());
            PaintItems(wp, clip);
            wp.restore();
        }
    } else if (!FBuffer.isNull()) {
        // While the list is refilled the frame it had stands.
        const QRect src = e->rect().translated(-cr.topLeft()).intersected(QRect(QPoint(0, 0), FBuffer.size()));
        // The kept frame may be smaller than the widget is now; src is limited to the pixmap, so
        // only pixels it has are copied.
        if (!src.isEmpty())
            wp.drawPixmap(src.topLeft() + cr.topLeft(), FBuffer, src);
    } else
        wp.fillRect(cr, qc(Basic(KRBACK)));
    // While FReadingTimer runs the sign is held back, so a read that ends within that time shows
    // none.
    if (FReading && !FReadingTimer.isActive()) {
        // The sign that the folder is being read; the old entries stay usable beneath.
        const QString text = GetString(QStringLiteral("READING"), QStringLiteral("Reading..."));
        const QFontMetrics fm(FMeasure.Font());
        const QRect box(cr.left() + 4, cr.top() + 4, fm.horizontalAdvance(text) + 16, fm.height() + 8);
        wp.fillRect(box, qc(Basic(KRSELECT)));
        wp.setPen(qc(Basic(KRBACK)));
        wp.setFont(FMeasure.Font());
        wp.drawText(box, Qt::AlignCenter, text);
    }
    // Qt allows one active painter per device, so this one has to end before the frame gets its
    // own.
    wp.end();
    QPainter fp(this);
    drawFrame(&fp);
    // Each paint of a filled list starts the timer anew, so a run of paints while scrolling puts
    // off its timeout until they pause. During a refill the entries on screen are not the list's,
    // so it stays untouched.
    if (!FFileList->IsUpdating() && FFileList->Count() > 0)
        FVisibleTimer.start();
}

void TKRCustomFileListView::ListUpdateStarting()
{
    // Only a list that has been on the screen has a frame to keep.
    if (!FFrameSize.isValid() || !isVisible())
        return;
    // This has to run while the old entries are still in the list, since the frame is drawn from
    // them. It is drawn whole, not just the exposed part, because later paints may ask for any
    // area of it.
    FBuffer = QPixmap(FFrameSize);
    QPainter p(&FBuffer);
    PaintItems(p, QRect(QPoint(0, 0), FFrameSize));
}

void TKRCustomFileListView::PaintItems(QPainter& p, const QRect& clip)
{
    p.setClipRect(clip);
    // Set once for the whole pass: the cell and caption code below sets pens but relies on this
    // font, which is also the one FMeasure measures with.
    p.setFont(FMeasure.Font());
    p.fillRect(clip, qc(Basic(KRBACK)));
    if (FFileList->Count() == 0) {
        FTopIndex = -1;
        return;
    }
    if (!FBackImage.isNull())
        DrawBackground(p, QRect(0, 0, GetRealClientWidth(), GetRealClientHeight()));
    // Read once per pass, before any row is drawn, so all rows of a frame go by the same day even
    // when midnight passes.
    FToday = QDate::currentDate();
    DrawItems(p);
    // Drawn after the entries, so the separators lie on top of them. With FItemWidth 200 and three
    // columns they stand at x = 199 and 399; the last column gets none.
    if (FShowGridColumn && FListStyle != qlsThumbnails && FListStyle != qlsDetails) {
        p.setPen(qc(Basic(KRLINE)));
        for (int i = 1; i < FColCount; ++i)
            p.drawLine(i * FItemWidth - 1, 4, i * FItemWidth - 1, GetRealClientHeight() - 4);
    }
}

void TKRCustomFileListView::DrawBackground(QPainter& p, const QRect& r)
{
    const QRect fill = r.intersected(QRect(0, 0, GetRealClientWidth(), r.bottom() + 1));
    p.fillRect(fill, qc(Basic(KRBACK)));
    const int cw = GetRealClientWidth(), ch = GetRealClientHeight();
    // The picture is anchored at the bottom right: a larger one loses its left and top parts, a
    // smaller one is pushed right and down. A 1000 x 400 picture in an 800 x 600 client gives sx =
    // 200 and dy = 200, so its right 800 columns are drawn at (0, 200).
    const int sx = qMax(0, FBackImage.width() - cw), sy = qMax(0, FBackImage.height() - ch);
    const int dx = qMax(0, cw - FBackImage.width()), dy = qMax(0, ch - FBackImage.height());
    p.drawImage(QPoint(dx, dy), FBackImage, QRect(sx, sy, FBackImage.width() - sx, FBackImage.height() - sy));
}

void TKRCustomFileListView::DrawItems(QPainter& p)
{
    const int n = FFileList->Count();
    const int rw = GetRealClientWidth(), rh = GetRealClientHeight();
    // Never below 1, since the details branch divides by it.
    const int pitch = qMax(1, FRowHeight + FLineSpace);
    const QRect clip = p.clipBoundingRect().toAlignedRect();
    if (FListStyle == qlsAuto || FListStyle == qlsNames) {
        const int iw = qMax(1, FItemWidth);
        // Entries run down each column, FRowCount to a column, so the first one visible is the top
        // of the column that holds FScrollLeft. With 10 rows, width 200 and FScrollLeft 450 this
        // is entry 20, and x starts at -50.
        const int first = (FScrollLeft / iw) * FRowCount;
        FTopIndex = first < n ? first : -1;
        int x = (first / qMax(1, FRowCount)) * iw - FScrollLeft, y = 0;
        for (int i = first; i < n && x < rw; ++i) {
            // Entries outside the clip are skipped, but the steps below still run for them,
            // because the position is counted up from entry to entry and not computed from the
            // index.
            if (x + iw > clip.left() && x < clip.right() + 1 && y + FRowHeight > clip.top() && y <= clip.bottom())
                DrawItem(p, x, y, i);
            y += pitch;
            if ((i + 1) % qMax(1, FRowCount) == 0) {
                x += iw;
                y = 0;
            }
        }
    } else if (FListStyle == qlsDetails) {
        const int first = FScrollTop / pitch;
        FTopIndex = first < n ? first : -1;
        // The first row may start above the header's lower edge. With pitch 20, header 18 and
        // FScrollTop 50, row 2 is first and starts at y = 8.
        int y = FHeaderHeight - FScrollTop % pitch;
        for (int i = first; i < n; ++i) {
            // When scrolling by pages, a row that doesn't fit whole at the bottom is left out;
            // otherwise it is drawn cut off. DrawItem(TKRFileItem*) applies the same rule and has
            // to change with it.
            if (FScrollStep == qssPage ? y + pitch > rh : y >= rh)
                break;
            if (y + FRowHeight > clip.top() && y <= clip.bottom())
                DrawItem(p, -FScrollLeft, y, i);
            y += pitch;
        }
        // After the rows, so the header covers the part of the first row that reaches into it.
        if (clip.top() < FHeaderHeight)
            DrawListHeader(p);
    } else if (FListStyle == qlsThumbnails) {
        // Rows are laid out down to the bottom edge; the first one on screen by bisection.
        LayThumbnailRowsBelow(FScrollTop + rh - 1);
        const int cols = FThumbCols;
        const int laid = ThumbnailRowsLaid();
        // Rows differ in height, so their tops are searched: upper_bound finds the first top below
        // FScrollTop and the row before it is the one wanted. Tops 0, 120, 260 with FScrollTop 150
        // give row 1. With no rows laid out the result is -1.
        const int first = int(std::upper_bound(FThumbTops.begin(), FThumbTops.begin() + laid, FScrollTop) - FThumbTops.begin()) - 1;
        FTopIndex = -1;
        for (int row = qMax(0, first); row < laid && FThumbTops[row] < FScrollTop + rh; ++row) {
            const int y = FThumbTops[row] - FScrollTop;
            if (FTopIndex < 0)
                FTopIndex = row * cols;
            // A row's height is the distance to the next top, so FThumbTops must hold one entry
            // more than the rows laid out.
            if (y + FThumbTops[row + 1] - FThumbTops[row] <= clip.top() || y > clip.bottom())
                continue;
            // The last row may be incomplete, so the end is limited to the number of entries.
            for (int i = row * cols; i < qMin(n, (row + 1) * cols); ++i) {
                const int x = ThumbnailLeft(i);
                if (x + FItemWidth > clip.left() && x <= clip.right())
                    DrawItem(p, x, y, i);
            }
        }
        // Reached when the client height is 0 and a row starts exactly at FScrollTop: the loop
        // then visits nothing, but the top index should still be known.
        if (FTopIndex < 0 && first >= 0 && first < laid)
            FTopIndex = first * cols;
    }
}

void TKRCustomFileListView::DrawItem(QPainter& p, int x, int y, int index)
{
    TKRFileItem* it = FFileList->GetItems(index);
    // Calls out to handlers, which may change the list. After this `it` may be dangling, so the
    // index is checked again and the drawing methods fetch the entry by index themselves.
    DoGetData(it);
    if (index >= FFileList->Count())
        return; // a handler changed the list
    if (FListStyle == qlsThumbnails)
        DrawThumbnailItem(p, x, y, index);
    else if (FListStyle == qlsAuto || FListStyle == qlsNames || FListStyle == qlsDetails)
        DrawListItem(p, x, y, index);
}

void TKRCustomFileListView::DrawFocus(QPainter& p, const QRect& r, const TKRFileItem* item, TColor brush, TColor text)
{
    const TKRFocusColors c = ListFocusColors(brush, text, Basic(KRSELECT), Basic(KRBACK), item->Index == FItemIndex,
                                             item->Selected, ControlFocused());
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, qc(c.Top));
    g.setColorAt(1, qc(c.Bottom));
    p.fillRect(r, g);
    if (c.Lines) {
        p.setPen(qc(c.Pen));
        p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
        p.drawLine(r.left(), r.bottom(), r.right() - 1, r.bottom());
    }
}

void TKRCustomFileListView::DrawThumbFocus(QPainter& p, const QRect& r, const TKRFileItem* item)
{
    const TKRFocusColors c = ThumbFocusColors(Basic(KRSELECT), Basic(KRBACK), item->Index == FItemIndex, item->Selected,
                                              ControlFocused(), item->Index == FDropTargetIndex);
    // The same painter goes on to the next entry; without save and restore the antialiasing would
    // blur its lines and the pen would carry over.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inward on each side puts the centre of the one pixel outline on pixel centres,
    // so it comes out sharp and inside r.
    path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, qc(c.Top));
    g.setColorAt(1, qc(c.Bottom));
    p.fillPath(path, g);
    p.setPen(QPen(qc(c.Pen), 1));
    p.drawPath(path);
    p.restore();
}

void TKRCustomFileListView::DrawListItem(QPainter& p, int x, int y, int index)
{
    TKRFileItem* it = FFileList->GetItems(index);
    const int rw = GetRealClientWidth();
    const bool focused = index == FItemIndex;
    const bool ctlFocus = ControlFocused();
    const TColor back = Basic(KRBACK);
    // The entry's colour is resolved against the palette first, because the blending and lightness
    // helpers work on plain red, green and blue values.
    const TColor itemColor = KRQColorToColor(KRColorToQColor(it->Color, palette()));
    TColor brush = back, text = itemColor;
    // Only the focused row of a focused control is drawn inverted: background-coloured text on a
    // bar in the entry's own colour.
    if (focused && ctlFocus) {
        brush = itemColor;
        text = back;
    }
    // The part of the row inside the client width. With x = -50, FItemWidth 200 and a wide client
    // it starts at 0 and is 150 wide. Text and icon still go by x, so they scroll with the row.
    const QRect r(qMax(0, x), y, qMin(rw, x + FItemWidth) - qMax(0, x), FRowHeight);
    if (focused || it->Selected)
        DrawFocus(p, r, it, brush, text);
    // Comes after DrawFocus and fills the row, so a drop target hides the focus or selection bar.
    // The brush is reset because later drawRect calls, such as the drive bar's outline, would be
    // filled with it.
    if (index == FDropTargetIndex) {
        p.setPen(qc(text));
        p.setBrush(qc(brush));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setBrush(Qt::NoBrush);
    }
    if (FShowGridColumn && FListStyle != qlsDetails && r.right() + 1 < FItemWidth * FColCount) {
        p.setPen(qc(Basic(KRLINE)));
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
    if (FShowGridRow) {
        p.setPen(qc(Basic(KRLINE)));
        const int gy = r.bottom() + 1 + FLineSpace / 2 - 1;
        p.drawLine(r.left(), gy, r.right(), gy);
    }
    const QString fileName = it->GetFileName();
    if (FShowIcon) {
        // Entries with a permission text count as hidden by a leading dot, as is usual on Unix,
        // even if the hidden attribute is not set.
        const bool ghost = it->Ghosted || (it->Attributes & FILE_ATTRIBUTE_HIDDEN)
            || (it->UseAttrText && fileName.startsWith(QLatin1Char('.')));
        int icon = it->IconIndex, overlay = it->OverlayIndex;
        // The loader has not delivered an icon yet, so one is chosen by name and attributes. The
        // overlay belongs to the delivered icon and is dropped with it.
        if (icon < 0) {
            icon = it->Kind == fkDrive ? FShellImageList->IconIndexOfName(QStringLiteral("drive-harddisk"))
                                       : FShellImageList->GetIconIndex(fileName, it->Attributes, false);
            overlay = -1;
        }
        FShellImageList->Draw(&p, quaneShell::qsisSmall, x + 12, y + (FRowHeight - 16) / 2, icon, false, ghost, overlay);
    }
    const TColor cellText = text;
    // A name shown with escapes (invalid bytes, control characters) is drawn in a colour of its
    // own too, so it stands out from a look-alike name beside it.
    const TColor nameColor = platform::NeedsVisibleName(fileName) ? kEscapedNameColor : itemColor;
    auto textIn = [&](int l, int rgt, const QString& s, TColor c, int align) {
        // The right edge is exclusive. A column narrower than its two 5 pixel margins leaves no
        // room and is skipped.
        if (rgt <= l)
            return;
        // On the focused row every cell uses the one text colour, because the column colours might
        // not be readable on the bar.
        p.setPen(qc(focused ? cellText : c));
        p.drawText(QRect(l, y, rgt - l, FRowHeight), align | kTextFlags, s);
    };
    int cx = x + GetListHeaderWidth();
    const TKRFileListField* extF = Field(qfifExt);
    const TKRFileListField* sizeF = Field(qfifSize);
    bool truncated = false;
    for (int fi = 0; fi < FFields->Count(); ++fi) {
        const TKRFileListField* f = FFields->GetItems(fi);
        if (!f->Visible || !f->Shown)
            continue;
        const int l = cx + 5, rgt = cx + f->Width - 5;
        switch (f->Id) {
        case qfifName:
            if (it->Kind == fkDrive) {
                // The label width depends on settings of the control, not on this drive, so the
                // usage bars of all drives line up.
                const int lw = qMin(FItemWidth - GetListHeaderWidth() - 10, FDriveLabelWidth);
                const QString label = StrCharCase(DriveEntryCaption(it->Name, it->Ext, false));
                bool cut = false;
                const QString shown = ElideText(label, lw, cut);
                truncated = cut;
                textIn(l, l + lw, shown, itemColor, Qt::AlignLeft);
                quint64 total = 0, free = 0;
                const int itemRight = x + FItemWidth;
                // The bar needs 80 pixels: 70 of its own and 5 on each side. Testing for a total
                // above 0 guards the division below.
                if (itemRight - (l + lw) >= 80 && DriveSpace && DriveSpace(it->Name, total, free) && total > 0) {
                    // Both values are unsigned: a free space above the total would wrap round in
                    // the subtraction. With total 500 and free 125 the bar shows 75%.
                    free = qMin(free, total);
                    const int pct = int(qBound<quint64>(0, (total - free) * 100 / total, 100));
                    const int bh = qMin(8, FRowHeight);
                    const QRect bar(l + lw + 5, y + (FRowHeight - bh) / 2, 70, bh);
                    p.setPen(qc(focused ? text : ColorBlend(Basic(KRFORE), back, 0.3f)));
                    p.drawRect(bar.adjusted(0, 0, -1, -1));
                    // 68 is the width inside the outline, 70 less a pixel on each side, so 75%
                    // fills 51 pixels.
                    p.fillRect(QRect(bar.left() + 1, bar.top() + 1, pct * 68 / 100, bh - 2), qc(ColorBlend(Basic(KRFORE), back, 0.2f)));
                    if (itemRight - bar.left() - 80 > 80) {
                        const QString freeText = ByteSizeToStr(free, FLocale) + QLatin1Char(' ')
                            + GetString(QStringLiteral("DISKFREE"), QStringLiteral("Free"));
                        bool c2;
                        const int fl = bar.left() + 80, fr = itemRight - 5;
                        textIn(fl, fr, ElideText(freeText, fr - fl, c2), Basic(KRSIZE), Qt::AlignLeft);
                    }
                }
            } else {
                int nr = rgt;
                if (it->Kind == fkFolder) {
                    // A folder's name may run on over the extension column and into the free left
                    // part of the size column, up to 5 pixels before the size text. With widths
                    // 200, 50 and 80 and a size text of 35 it ends at 285, and the size starts at
                    // 290. The sum counts on the three columns standing in this order.
                    nr = cx + f->Width + (!FAttachExtension && extF && extF->Shown ? extF->Width : 0);
                    if (sizeF && sizeF->Shown && sizeF->Visible)
                        nr += sizeF->Width - (FMeasure.Width(SizeCellText(it)) + 5) - 5;
                    else
                        nr -= 5;
                }
                const QString want = StrCharCase(NameCellText(it));
                bool cut = false;
                const QString shown = ElideText(want, nr - l, cut);
                truncated = cut;
                textIn(l, nr, shown, nameColor, Qt::AlignLeft);
            }
            break;
        case qfifExt:
            if (const QString ext = ExtCellText(it); !ext.isEmpty()) {
                bool cut = false;
                const QString shown = ElideText(StrCharCase(ext), rgt - l, cut);
                // The name cell may already have set the flag, so it is added to; either part
                // being cut marks the whole name as truncated.
                truncated = truncated || cut;
                textIn(l, rgt, shown, nameColor, Qt::AlignLeft);
            }
            break;
        case qfifSize:
            // A count of -1 means the folder's size is not known, and "[DIR]" is shown instead of
            // a number.
            if (it->Kind == fkFile || (it->Kind == fkFolder && it->FolderFileCount != -1)) {
                // A folder that could not be read through shows its size as a lower bound.
                const QString s = (it->Kind == fkFolder && it->FolderSizePartial ? QStringLiteral(">") : QString()) + SizeToStr(it->Size);
                const TColor numColor = AttrColorOf(it);
                if (focused)
                    textIn(l, rgt, s, cellText, Qt::AlignRight);
                else {
                    // The unit at the right end and the number just before it, so the two
                    // never overlap, whatever the cell's width.
                    const QString num = NumberPrefix(s);
                    const QString unit = s.mid(num.size());
                    // For "12.5 MB" the unit is " MB" with its space, so the gap before it is part
                    // of its width. The number is then right-aligned to where the unit begins.
                    const int unitLeft = rgt - FMeasure.Width(unit);
                    textIn(l, unit.isEmpty() ? rgt : unitLeft, num, numColor, Qt::AlignRight);
                    if (!unit.isEmpty()) {
                        // The unit is recognised by its letter: G before M, in either case.
                        // Others, such as kilobytes, keep the colour of the number.
                        const TColor uc = unit.contains(QLatin1Char('G'), Qt::CaseInsensitive) ? Basic(KRGB)
                            : unit.contains(QLatin1Char('M'), Qt::CaseInsensitive) ? Basic(KRMB) : numColor;
                        // In a very narrow cell the unit would start left of it; qMax keeps it out
                        // of the neighbouring column.
                        textIn(qMax(l, unitLeft), rgt, unit, uc, Qt::AlignRight);
                    }
                }
            } else if (it->Kind == fkFolder)
                textIn(l, rgt, GetString(QStringLiteral("DIR"), QStringLiteral("[DIR]")), itemColor, Qt::AlignRight);
            break;
        case qfifModified:
            if (it->Kind == fkFile || it->Kind == fkFolder) {
                // Date and time share the cell, one at each end, and neither is shortened.
                textIn(l, rgt, DateToStr(it->Time), Basic(KRTIME), Qt::AlignLeft);
                textIn(l, rgt, TimeToStr(it->Time), Basic(KRTIME), Qt::AlignRight);
            }
            break;
        case qfifAttr:
            if (it->Kind == fkFile || it->Kind == fkFolder)
                textIn(l, rgt, it->UseAttrText ? it->AttrText : attrLetters(it->Attributes), Basic(KRATTR), Qt::AlignLeft);
            break;
        case qfifDesc:
            if (it->Kind == fkFile || it->Kind == fkFolder) {
                const QString& d = !it->Description.isEmpty() ? it->Description : (FShowFileType ? it->FileType : it->Description);
                bool cut;
                textIn(l, rgt, ElideText(d, rgt - l, cut), Basic(KRDESC), Qt::AlignLeft);
            }
            break;
        case qfifLocation: {
            bool cut;
            textIn(l, rgt, ElideText(it->Location, rgt - l, cut), itemColor, Qt::AlignLeft);
            break;
        }
        default:
            // Columns from qfifCustom on take their text from ExtraInfo by position, so qfifCustom
            // + 2 reads the third text. An entry without ExtraInfo or with too few texts leaves
            // the cell blank.
            if (it->ExtraInfo && f->Id - qfifCustom < it->ExtraInfo->size()) {
                bool cut;
                textIn(l, rgt, ElideText(it->ExtraInfo->at(f->Id - qfifCustom), rgt - l, cut), itemColor,
                       f->AlignRight ? Qt::AlignRight : Qt::AlignLeft);
            }
            break;
        }
        cx += f->Width;
    }
    // Painting is what finds out whether the name fits, so the flag describes the last time this
    // entry was drawn.
    it->NameTruncated = truncated;
    if (it->Selected)
        p.drawPixmap(x + 2, y + (FRowHeight - FSelMark.height()) / 2, FSelMark);
}

void TKRCustomFileListView::DrawThumbnailText(QPainter& p, int x, int y, const QString& text, int maxWidth, int maxLines,
                                              int lineGap, bool& cut)
{
    const QStringList lines = BreakThumbnailText(FMeasure, StrCharCase(text), maxWidth, maxLines, cut);
    const int lh = FMeasure.Height();
    // One gap goes before each line. With line height 15 and gap 2 the lines start at y + 2 and y
    // + 19. Pen and font are the caller's.
    int ly = y + lineGap;
    for (const QString& line : lines) {
        p.drawText(QRect(x, ly, maxWidth, lh), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, line);
        ly += lh + lineGap;
    }
}

void TKRCustomFileListView::DrawThumbnailItem(QPainter& p, int x, int y, int index)
{
    TKRFileItem* it = FFileList->GetItems(index);
    const int ts = EffectiveThumbSize();
    const TColor back = Basic(KRBACK);
    const QString text = it->Kind == fkDrive ? DriveEntryCaption(it->Name, it->Ext, true) : it->GetFileName();
    const QString shownText = platform::VisibleName(text);
    // The 4 lines and the gap of 2 must match those given to DrawThumbnailText below, or the focus
    // frame and the drive bar would not fit the caption.
    const int t = GetThumbnailTextHeight(it, ts, 4, 2);
    // The frame is 10 pixels wider than the picture and centred: with FItemWidth 140 and ts 96 it
    // is 106 wide and leaves 17 pixels on each side.
    if (index == FItemIndex || it->Selected || index == FDropTargetIndex)
        DrawThumbFocus(p, QRect(x + (FItemWidth - ts - 12) / 2 + 1, y + 1, ts + 10, FRowHeight + t - 2), it);
    const bool ghost = it->Ghosted || (it->Attributes & FILE_ATTRIBUTE_HIDDEN)
        || (it->UseAttrText && text.startsWith(QLatin1Char('.')));
    // The index is checked against the present number of thumbnails as well, so one kept from a
    // larger cache falls back to the icon instead of reading past the end.
    if (it->ThumbIndex < 0 || it->ThumbIndex >= FShellImageList->ThumbnailCount()) {
        const QString iconName = it->Kind == fkFolder && text == QLatin1String("..") ? QStringLiteral("A") : text;
        const int icon = it->Kind == fkDrive ? FShellImageList->IconIndexOfName(QStringLiteral("drive-harddisk"))
                                             : FShellImageList->GetIconIndex(iconName, it->Attributes, false);
        const int px = FShellImageList->ExtraLargeSize;
        FShellImageList->Draw(&p, quaneShell::qsisExtraLarge, x + (FItemWidth - px) / 2, y + (ts - px) / 2 + 6, icon, false, ghost, -1);
    } else {
        const QPixmap& pm = FShellImageList->GetThumbnail(it->ThumbIndex);
        const qreal old = p.opacity();
        if (ghost)
            p.setOpacity(85.0 / 255.0);
        // A picture made for a larger edge is drawn smaller, its aspect kept.
        QSize sz = pm.size();
        // Only ever made smaller: a 256 x 128 picture at edge 96 becomes 96 x 48, while one that
        // already fits keeps its size and is just centred.
        if (sz.width() > ts || sz.height() > ts)
            sz.scale(ts, ts, Qt::KeepAspectRatio);
        p.drawPixmap(QRect(x + (FItemWidth - sz.width()) / 2, y + 6 + (ts - sz.height()) / 2, sz.width(), sz.height()), pm);
        p.setOpacity(old);
    }
    p.setPen(qc(shownText == text ? Basic(KRFORE) : kEscapedNameColor));
    bool cut = false;
    // The caption starts 6 pixels above the end of FRowHeight, and its height t is counted in
    // addition to FRowHeight.
    DrawThumbnailText(p, x + (FItemWidth - ts) / 2, y + FRowHeight - 6, shownText, ts, 4, 2, cut);
    it->NameTruncated = cut;
    quint64 total = 0, free = 0;
    if (it->Kind == fkDrive && DriveSpace && DriveSpace(it->Name, total, free) && total > 0) {
        free = qMin(free, total);
        const int pct = int(qBound<quint64>(0, (total - free) * 100 / total, 100));
        const QRect bar(x + (FItemWidth - ts) / 2 + 8, y + FRowHeight + t - 12, ts - 16, 4);
        p.fillRect(bar, qc(ColorBlend(Basic(KRFORE), back, 0.3f)));
        p.fillRect(QRect(bar.left(), bar.top(), bar.width() * pct / 100, 4), qc(ColorBlend(Basic(KRFORE), back, 0.5f)));
    }
}

void TKRCustomFileListView::DrawListHeader(QPainter& p)
{
    const int rw = GetRealClientWidth();
    const TColor back = Basic(KRBACK), fore = Basic(KRFORE);
    p.fillRect(QRect(0, 0, rw, FHeaderHeight), qc(back));
    // Stays -1 when the sort order belongs to none of these columns; then no title is emphasised
    // and no arrow drawn.
    int sortId = -1;
    switch (FFileList->SortType()) {
    case qfstName: sortId = qfifName; break;
    case qfstType: sortId = qfifExt; break;
    case qfstSize: sortId = qfifSize; break;
    case qfstTime: sortId = qfifModified; break;
    case qfstAttr: sortId = qfifAttr; break;
    case qfstLocation: sortId = qfifLocation; break;
    default: break;
    }
    // Starts where DrawListItem places its first cell and skips the same fields, so titles and
    // cells keep in line while scrolling sideways.
    int x = GetListHeaderWidth() - FScrollLeft;
    for (int i = 0; i < FFields->Count(); ++i) {
        const TKRFileListField* f = FFields->GetItems(i);
        if (!f->Visible || !f->Shown || f->Width == 0)
            continue;
        // A column wholly left of the view is not drawn, but its width is still added below to
        // place the next ones.
        if (x + f->Width >= 0) {
            const bool sorted = f->Id == sortId;
            p.setPen(qc(ColorBlend(fore, back, sorted ? 0.6f : 0.4f)));
            const QString title = QFontMetrics(FMeasure.Font()).elidedText(GetFieldTitle(i), Qt::ElideRight, qMax(0, f->Width - 5));
            p.drawText(QRect(x + 5, 0, qMax(0, f->Width - 5), FHeaderHeight), kTextFlags | Qt::AlignLeft, title);
            if (sorted) {
                p.setPen(qc(ColorBlend(fore, back, 0.3f)));
                const int tx = x + 5 + (f->Width - 5) / 2 - 2;
                for (int row = 0; row < 3; ++row) {
                    // Three lines form a small arrow over the title: widths 5, 3, 1 point down for
                    // descending order, and 1, 3, 5 point up for ascending.
                    const int w = FFileList->SortDescend() ? 5 - 2 * row : 1 + 2 * row;
                    const int off = (5 - w) / 2;
                    p.drawLine(tx + off, row, tx + off + w - 1, row);
                }
            }
            p.setPen(qc(ColorBlend(Basic(KRLINE), back, 0.3f)));
            p.drawLine(x + f->Width, 0, x + f->Width, FHeaderHeight);
        }
        x += f->Width;
        if (x > rw)
            break;
    }
}

void TKRCustomFileListView::DrawItem(TKRFileItem* item)
{
    if (!item)
        return;
    // Unlike the overload with a painter, this one draws nothing itself: it finds the entry's
    // visible part and asks Qt for a repaint, which comes back through paintEvent.
    const QRect r = GetItemRect(item);
    const int rw = GetRealClientWidth(), rh = GetRealClientHeight();
    if (r.right() + 1 < 0 || r.bottom() + 1 < 0 || r.top() > rh || r.left() > rw)
        return;
    // Rows that DrawItems would hide under the header or leave out at the bottom need no repaint.
    if (FListStyle == qlsDetails && (r.bottom() + 1 <= FHeaderHeight || (FScrollStep == qssPage && r.bottom() + 1 > rh)))
        return;
    QRect u = r.intersected(QRect(0, FListStyle == qlsDetails ? FHeaderHeight : 0, rw, rh));
    // The rectangle is in client coordinates, while update() expects widget coordinates, hence the
    // shift by the contents' corner.
    update(u.translated(contentsRect().topLeft()));
}

void TKRCustomFileListView::RefreshRows(int a, int b)
{
    // Meant for pairs such as the old and the new row; an index of -1 or one past the end is
    // skipped. Passing the same row twice does no harm, since Qt merges pending updates.
    for (int i : {a, b})
        if (i >= 0 && i < FFileList->Count())
            DrawItem(FFileList->GetItems(i));
}
