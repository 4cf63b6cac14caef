// Geometry of the file list control: the four layouts, column fitting, scroll ranges, item
// rectangles and hit tests.  Every divisor is kept at 1 or more: a pane can be 0 or 1 pixel
// wide while it is hidden or being laid out.
#include "controls/KRFileListView.h"
#include "platform/NameCodec.h"

#include "controls/KRScrollBar.h"
#include "shell/KRSysImageList.h"

#include <QFontMetrics>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// Rounds the quotient up for a of 0 or more: 10 entries in columns of 4 rows give (10 + 3) / 4 = 3
// columns. The parameters are 64-bit so that callers can pass a product such as rows times columns
// without overflow. A divisor of 0 or less gives 0.
int ceilDiv(long long a, long long b)
{
    if (b <= 0)
        return 0;
    return int((a + b - 1) / b);
}

} // namespace

// --- text measuring -------------------------------------------------------------------------

void TKRTextMeasure::SetFont(const QFont& font)
{
    FFont = font;
    const QFontMetrics fm(font);
    // The sample joins a Latin capital, a descender and a Hangul syllable, so a font whose Hangul
    // comes out taller than its nominal height still gets rows high enough.
    FHeight = fm.boundingRect(QStringLiteral("Ag\uD55C")).height();
    FHeight = qMax(FHeight, fm.height());
    // The cached advances belong to the font set before; -1 marks a character not measured yet.
    FAdvance.fill(-1);
}

// Const for its callers, yet it fills FAdvance as it goes. TryWidth and TryLineCount only read
// that cache, and report failure where this method would go to the font.
int TKRTextMeasure::Width(QStringView text) const
{
    // Summing cached advances is exact for the Latin scripts of file names, where no kerning
    // or shaping applies in the list's fonts; anything else is measured as a whole.
    int w = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // One character beyond the cache discards the partial sum, since shaping can make the
        // width of the whole text differ from the sum of its characters.
        if (u >= FAdvance.size())
            return QFontMetrics(FFont).horizontalAdvance(text.toString());
        int& a = FAdvance[u];
        if (a < 0)
            a = QFontMetrics(FFont).horizontalAdvance(c);
        w += a;
    }
    return w;
}

void TKRTextMeasure::Prepare() const
{
    // Latin-1 only: each advance loads its glyph, and most of the extended Latin letters are
    // never seen.  Width fills the others as names bring them, so later copies carry them too.
    constexpr std::size_t kPreparedChars = 0x100;
    const QFontMetrics fm(FFont);
    for (std::size_t u = 0; u < kPreparedChars; ++u)
        if (FAdvance[u] < 0)
            FAdvance[u] = QChar(char16_t(u)).isSurrogate() ? 0 : fm.horizontalAdvance(QChar(char16_t(u)));
}

// Sums cached advances only and gives up at the first one missing. On failure width is left
// untouched, so the caller must test the result; an empty text succeeds with 0.
bool TKRTextMeasure::TryWidth(QStringView text, int& width) const
{
    int w = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= FAdvance.size() || FAdvance[u] < 0)
            return false;
        w += FAdvance[u];
    }
    width = w;
    return true;
}

// Counts lines as if the parts were one joined text, from cached advances alone. With a width of
// 50 and advances of 20, five characters break as 2 + 2 + 1 and give 3. Empty parts give 0. A
// control character or one without a cached advance gives -1, which tells the caller to measure
// the text the slow way.
int TKRTextMeasure::TryLineCount(std::initializer_list<QStringView> parts, int maxWidth, int maxLines) const
{
    // The greedy break of ThumbnailLineEnd: a character that would pass the width starts a
    // new line, unless it is the first of its line.
    maxWidth = qMax(1, maxWidth);
    maxLines = qMax(0, maxLines);
    int lines = 0, w = 0;
    for (const QStringView part : parts)
        for (const QChar c : part) {
            const ushort u = c.unicode();
            if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u >= FAdvance.size() || FAdvance[u] < 0)
                return -1;
            if (lines == 0 || w + FAdvance[u] > maxWidth) {
                // Once the limit is passed the answer is settled, so the rest of the text is not
                // looked at, even if it holds characters that would have given -1.
                if (++lines > maxLines)
                    return maxLines;
                w = 0;
            }
            w += FAdvance[u];
        }
    return lines;
}

namespace {

// Where the thumbnail line that starts at pos ends: as many characters as fit, at least one,
// never splitting a surrogate pair.
int ThumbnailLineEnd(const TKRTextMeasure& m, QStringView text, int pos, int maxWidth)
{
    const int n = int(text.size());
    int end = pos;
    int w = 0;
    while (end < n) {
        // A high surrogate at the very end of the text has no partner and is stepped over as a
        // single unit.
        const int step = (text[end].isHighSurrogate() && end + 1 < n) ? 2 : 1;
        const int cw = m.Width(text.mid(end, step));
        // The test end > pos lets the first character through even when it is wider than the line.
        // Without it a narrow width would return pos itself, and the loops of BreakThumbnailText
        // and ThumbnailLineCount would stop advancing.
        if (end > pos && w + cw > maxWidth)
            break;
        w += cw;
        end += step;
    }
    return end;
}

} // namespace

// Splits the text into at most maxLines lines and sets cut when the last one had to be shortened.
// With every advance 10, a width of 50 and two lines, "abcdefghijkl" becomes "abcde" and "fg...".
QStringList BreakThumbnailText(const TKRTextMeasure& m, const QString& text, int maxWidth, int maxLines, bool& cut)
{
    cut = false;
    QStringList lines;
    if (maxLines <= 0)
        return lines;
    maxWidth = qMax(1, maxWidth);
    int pos = 0;
    const int n = int(text.size());
    while (pos < n && int(lines.size()) < maxLines) {
        const int end = ThumbnailLineEnd(m, text, pos, maxWidth);
        if (int(lines.size()) == maxLines - 1 && end < n) {
            // The last allowed line: shorten the rest until it fits with "...".
            QString rest = text.mid(pos);
            const QString dots = QStringLiteral("...");
            // Chops from the end, a surrogate pair at a time where there is one. If the dots alone
            // are wider than the line, rest runs empty and the line is just "...", which then
            // exceeds maxWidth.
            while (!rest.isEmpty() && m.Width(rest + dots) > maxWidth)
                rest.chop(rest.size() > 1 && rest[rest.size() - 1].isLowSurrogate() ? 2 : 1);
            lines << rest + dots;
            cut = true;
            return lines;
        }
        lines << text.mid(pos, end - pos);
        pos = end;
    }
    return lines;
}

// Gives the number of lines BreakThumbnailText would return for the same arguments, without
// building strings. Both take their breaks from ThumbnailLineEnd, so the height reserved for a
// name and the lines made from it agree.
int ThumbnailLineCount(const TKRTextMeasure& m, QStringView text, int maxWidth, int maxLines)
{
    maxWidth = qMax(1, maxWidth);
    int lines = 0;
    for (int pos = 0; pos < int(text.size()) && lines < maxLines; ++lines)
        pos = ThumbnailLineEnd(m, text, pos, maxWidth);
    return lines;
}

int TKRCustomFileListView::GetTextWidth(const QString& text) const { return FMeasure.Width(text); }

QString TKRCustomFileListView::StrCharCase(const QString& text, TKRCharCase cc)
{
    switch (cc) {
    case qccNormal: return text;
    case qccLower: return text.toLower();
    case qccUpper: return text.toUpper();
    // Lowers everything, then raises a letter from a to z at the start or after a space: "MY
    // file.TXT" becomes "My File.txt". The 32 is the ASCII distance between the cases, so a letter
    // outside a to z stays lower case.
    case qccCapital: {
        QString s = text.toLower();
        for (int i = 0; i < s.size(); ++i)
            if ((i == 0 || s[i - 1] == QLatin1Char(' ')) && s[i] >= QLatin1Char('a') && s[i] <= QLatin1Char('z'))
                s[i] = QChar(s[i].unicode() - 32);
        return s;
    }
    }
    return text;
}

QString TKRCustomFileListView::StrCharCase(const QString& text) const { return StrCharCase(text, FCharCase); }

// Room at the left of an entry, before its first field. The automatic, name and details layouts
// start their item width from it, and ColumnClick starts its walk over the columns there.
int TKRCustomFileListView::GetListHeaderWidth() const { return FShowIcon ? 30 : 14; }

int TKRCustomFileListView::GetBasicItemWidth() const
{
    const TKRFileListField* n = Field(qfifName);
    const TKRFileListField* e = Field(qfifExt);
    // The 30 and 14 are those of GetListHeaderWidth and have to change together with them.
    return (n ? n->Width : 0) + (e ? e->Width : 0) + (FShowIcon ? 30 : 14);
}

int TKRCustomFileListView::CountDrives() const { return FFileList->CountOfKind(fkDrive); }
int TKRCustomFileListView::CountFolders() const { return FFileList->CountOfKind(fkFolder); }

// --- field measurement ----------------------------------------------------------------------

int TKRCustomFileListView::GetFieldMaxWidth(int index, bool refit)
{
    // Gives the widest text of a field in pixels, without the 10 pixels of padding that callers
    // add. The result is kept in the field's MaxWidth. For the name and the extension it also
    // stores the totals that GetAdjustedNameWidth and GetAdjustedExtWidth work from.
    const int n = FFileList->Count();
    if (n == 0 || index < 0 || index >= FFields->Count())
        return 0;
    TKRFileListField* f = FFields->GetItems(index);
    // Only -1 means not measured: a stored 0 is a valid answer and is returned as it is. A cached
    // return leaves the totals of the last measurement in place.
    if (!refit && f->MaxWidth != -1)
        return f->MaxWidth;
    int maxw = 0;
    // Measured with the refill, when it was read: only the few texts the reading thread could
    // not measure are left for here.
    const TKRListMeasures* measured = ListMeasures();
    switch (f->Id) {
    case qfifName: {
        // Summed in 64 bits and capped at INT_MAX when stored, since the widths of very many long
        // names can pass the range of an int.
        long long total = measured ? measured->NameTotal : 0;
        maxw = measured ? measured->NameMax : 0;
        auto add = [&](const QString& text) {
            const int w = FMeasure.Width(text);
            maxw = qMax(maxw, w);
            total += w;
        };
        if (measured)
            std::for_each(measured->Names.begin(), measured->Names.end(), add);
        else
            for (int i = 0; i < n; ++i) {
                FFileList->PrefetchAhead(i);
                const TKRFileItem* it = FFileList->GetItems(i);
                // Drive entries are left out here; UpdateDisplay measures their captions by
                // themselves into FDriveLabelWidth.
                if (it->Kind == fkFile || it->Kind == fkFolder)
                    add(StrCharCase(NameCellText(it)));
            }
        FMaxNameWidth = maxw;
        FTotalNameWidth = int(qMin<long long>(total, INT_MAX));
        break;
    }
    case qfifExt: {
        long long total = measured ? measured->ExtTotal : 0;
        int count = measured ? measured->ExtCount : 0;
        maxw = measured ? measured->ExtMax : 0;
        auto add = [&](const QString& text) {
            const int w = FMeasure.Width(text);
            maxw = qMax(maxw, w);
            // Only extensions that take up width are counted, so entries without one do not pull
            // the average down.
            if (w > 0) {
                total += w;
                ++count;
            }
        };
        if (measured)
            std::for_each(measured->Exts.begin(), measured->Exts.end(), add);
        else
            for (int i = 0; i < n; ++i) {
                FFileList->PrefetchAhead(i, true);
                const QString ext = ExtCellText(FFileList->GetItems(i));
                if (!ext.isEmpty())
                    add(StrCharCase(ext));
            }
        FMaxExtWidth = maxw;
        FTotalExtWidth = int(qMin<long long>(total, INT_MAX));
        FAvgExtWidth = count > 0 ? int(total / count) : 0;
        break;
    }
    case qfifSize: {
        // A folder's cell is fitted as a file's, by the text it shows ("[DIR]" or its computed
        // size); the folders are the block at the top of the list.
        maxw = FMeasure.Width(GetString(QStringLiteral("DIR"), QStringLiteral("[DIR]")));
        auto folder = [&](const TKRFileItem* it) {
            // A folder whose count is still -1 adds nothing here, because the width of the "[DIR]"
            // text is already the starting value.
            if (it->Kind == fkFolder && it->FolderFileCount != -1)
                maxw = qMax(maxw, FMeasure.Width(SizeCellText(it)));
        };
        if (measured) {
            // The files were measured with the refill; the folders of a sorted list are its
            // top block.
            maxw = qMax(maxw, measured->SizeMax);
            for (int i = 0, folders = qMin(n, CountFolders()); i < folders; ++i)
                folder(FFileList->GetItems(i));
            break;
        }
        for (int i = 0; i < n; ++i) {
            FFileList->PrefetchAhead(i);
            const TKRFileItem* it = FFileList->GetItems(i);
            // A file of size 0 falls to the else branch, where the lambda passes over everything
            // but folders, so it adds no width.
            if (it->Kind == fkFile && it->Size != 0)
                maxw = qMax(maxw, FMeasure.Width(SizeToStr(it->Size)));
            else
                folder(it);
        }
        break;
    }
    case qfifModified: {
        // The texts depend only on the local day and the local minute (second with "s" in
        // the picture): measure each distinct one once.
        const bool seconds = FTimeFormat.contains(QLatin1Char('s')) || FTimeFormat.isEmpty();
        QSet<qint64> days, times;
        int maxDate = 0, maxTime = 0;
        qint64 lastLocal = 0;
        bool any = false;
        for (int i = 0; i < n; ++i) {
            FFileList->PrefetchAhead(i);
            const TKRFileItem* it = FFileList->GetItems(i);
            if (it->Kind != fkFile && it->Kind != fkFolder)
                continue;
            const qint64 local = LocalSecs(it->Time);
            // Entries made together share their second: no lookup for a run of them.
            if (any && local == lastLocal)
                continue;
            any = true;
            lastLocal = local;
            // Rounds towards minus infinity, which plain division does not do for times before
            // 1970: -1 gives (-1 - 86399) / 86400 = -1, so the time of day below comes out as
            // 86399 and not as a negative number.
            const qint64 day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
            if (!days.contains(day)) {
                days.insert(day);
                maxDate = qMax(maxDate, FMeasure.Width(DateToStr(it->Time)));
            }
            // Seconds since local midnight, or minutes when the picture shows no seconds: 3661
            // becomes 61, so every entry of that minute shares one measurement.
            const qint64 tod = (local - day * 86400) / (seconds ? 1 : 60);
            if (!times.contains(tod)) {
                times.insert(tod);
                maxTime = qMax(maxTime, FMeasure.Width(TimeToStr(it->Time)));
            }
        }
        // The widest date and the widest time may come from different entries, so the sum is an
        // upper bound that holds for each pair.
        maxw = days.isEmpty() ? 0 : maxDate + FMeasure.Width(QStringLiteral("  ")) + maxTime;
        break;
    }
    case qfifAttr: {
        bool attrText = false, letters = false;
        // Stops as soon as both forms have been met. Each form is measured by one sample text
        // instead of entry by entry.
        for (int i = 0; i < n && !(attrText && letters); ++i) {
            FFileList->PrefetchAhead(i);
            if (FFileList->GetItems(i)->UseAttrText)
                attrText = true;
            else
                letters = true;
        }
        if (attrText)
            maxw = FMeasure.Width(QStringLiteral("drwxrwxrwx"));
        if (letters)
            maxw = qMax(maxw, FMeasure.Width(QStringLiteral("ARHS")));
        break;
    }
    case qfifDesc:
        if (measured) {
            maxw = measured->DescMax;
            for (const QString& t : measured->Descs)
                maxw = qMax(maxw, FMeasure.Width(t));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const TKRFileItem* it = FFileList->GetItems(i);
            if (it->Kind != fkFile && it->Kind != fkFolder)
                continue;
            // A description goes before the file type, and the type is used only while
            // FShowFileType is on. Otherwise the last arm gives the empty description, which the
            // next test passes over.
            const QString& t = !it->Description.isEmpty() ? it->Description : (FShowFileType ? it->FileType : it->Description);
            if (!t.isEmpty())
                maxw = qMax(maxw, FMeasure.Width(t));
        }
        break;
    case qfifLocation:
        for (int i = 0; i < n; ++i) {
            const TKRFileItem* it = FFileList->GetItems(i);
            if ((it->Kind == fkFile || it->Kind == fkFolder) && !it->Location.isEmpty())
                maxw = qMax(maxw, FMeasure.Width(it->Location));
        }
        break;
    default:
        for (int i = 0; i < n; ++i) {
            const TKRFileItem* it = FFileList->GetItems(i);
            // Fields from qfifCustom upwards map to the lines of ExtraInfo by their distance from
            // it. An entry with fewer lines simply adds nothing.
            const int line = f->Id - qfifCustom;
            if (it->ExtraInfo && line < it->ExtraInfo->size())
                maxw = qMax(maxw, FMeasure.Width(it->ExtraInfo->at(line)));
        }
        break;
    }
    // Stored even when it is 0, so a field without any text is not measured again until a refit.
    f->MaxWidth = maxw;
    return maxw;
}

// Keeps a few very long names from setting the width for all. With 100 entries, a total of 10000
// and a maximum of 400, the average is 100, twice that is below 400, and the result is 160 instead
// of 410. GetFieldMaxWidth must have run for the name field first, as it sets the total and the
// maximum.
int TKRCustomFileListView::GetAdjustedNameWidth() const
{
    const int items = FFileList->Count() - CountDrives();
    // More than 5 entries are needed before the average counts for anything; the same test keeps
    // the division below away from 0.
    if (items > 5 && FMeasure.Width(QStringLiteral("WWWWW")) < FMaxNameWidth + 10) {
        const double avg = double(FTotalNameWidth) / items;
        if (2 * avg < FMaxNameWidth)
            return int(avg * 1.5 + 10);
    }
    return FMaxNameWidth + 10;
}

// The rule of GetAdjustedNameWidth, with the average taken over entries that have an extension. An
// average of 30 against a maximum of 80 gives 30 * 1.5 + 10 = 55 instead of 90.
int TKRCustomFileListView::GetAdjustedExtWidth() const
{
    const int items = FFileList->Count() - CountDrives();
    if (items > 5 && FAvgExtWidth > 0 && FMeasure.Width(QStringLiteral("WAA")) < FMaxExtWidth + 10
        && 2 * FAvgExtWidth < FMaxExtWidth)
        return int(FAvgExtWidth * 1.5 + 10);
    return FMaxExtWidth + 10;
}

// --- fitting --------------------------------------------------------------------------------

void TKRCustomFileListView::FitFileNameFields(int available)
{
    // Shares the available pixels between the name and the extension. Both get their full width if
    // that fits, then the extension is reduced to its adjusted width, and as a last resort both
    // shrink in proportion.
    TKRFileListField* name = Field(qfifName);
    TKRFileListField* ext = Field(qfifExt);
    if (!name)
        return;
    available = qMax(0, available);
    if (FAttachExtension || !ext) {
        // The name is not stretched past its longest text, so pixels may be left over. The
        // extension's width is set to 0 because other sums read it without asking whether it is
        // attached.
        name->Width = qMin(available, name->MaxWidth + 10);
        if (ext)
            ext->Width = 0;
    } else {
        // The sample texts set a least width, so columns do not collapse when every name or
        // extension is short.
        name->Width = qMax(name->MaxWidth + 10, FMeasure.Width(QStringLiteral("WWWWAAAA")) + 10);
        ext->Width = qMax(ext->MaxWidth + 10, FMeasure.Width(QStringLiteral("WWA")) + 10);
        if (name->Width + ext->Width > available) {
            const int adj = GetAdjustedExtWidth();
            // The extension keeps its adjusted width only while more than 20 pixels remain for the
            // name.
            if (available - adj > 20) {
                ext->Width = adj;
                name->Width = available - adj;
            } else {
                // Widths of 210 and 90 with 90 pixels available become 210 * 90 / 300 = 63 and 27.
                // The product is taken in 64 bits because both factors can be large.
                const long long sum = (long long)name->Width + ext->Width;
                name->Width = sum > 0 ? int(name->Width * (long long)available / sum) : 0;
                ext->Width = sum > 0 ? int(ext->Width * (long long)available / sum) : 0;
            }
        }
    }
    name->Width = qMax(0, name->Width);
    if (ext)
        ext->Width = qMax(0, ext->Width);
}

int TKRCustomFileListView::FitVisibleFields(int used, int firstIndex, int available, bool refit)
{
    // Takes the width already used in a column of the automatic layout and turns on further fields
    // while they fit. The caller must have reset Shown first, because fields that find no room are
    // not touched here. Returns the width then in use.
    TKRFileListField* size = Field(qfifSize);
    TKRFileListField* name = Field(qfifName);
    TKRFileListField* ext = Field(qfifExt);
    const int lhw = GetListHeaderWidth();
    // Even the basic fields are too wide: no further field is tried, and the name and extension
    // get what the icon area and a shown size field leave. A size field wider than the whole
    // column is hidden instead.
    if (used > available) {
        if (FAlwaysShowSize && size && size->Width > available) {
            size->Shown = false;
            FitFileNameFields(available - lhw);
        } else
            FitFileNameFields(available - lhw - (size && size->Shown ? size->Width : 0));
        return available;
    }
    for (int i = qMax(0, firstIndex); i < FFields->Count(); ++i) {
        TKRFileListField* f = FFields->GetItems(i);
        // The name, the extension and a size that is always shown are part of used already; adding
        // them again would count them twice.
        if (f->Id == qfifName || (FAlwaysShowSize && f->Id == qfifSize) || (FAttachExtension && f->Id == qfifExt)
            || (f->Id == qfifExt && !FAttachExtension) || !f->Visible)
            continue;
        const int m = GetFieldMaxWidth(i, refit);
        const int w = m + 10;
        if (m <= 0)
            continue; // nothing to show in this field
        // Stops at the first field that does not fit, so a narrower one after it is not tried and
        // the field order is kept. With 200 of 400 used, a field of 110 is shown (310) and one of
        // 120 ends the loop (430). A field that would fill the column exactly ends it too.
        if (used + w >= available)
            break;
        f->Shown = true;
        f->Width = w;
        used += w;
    }
    // The name and extension widths are part of used, so they are added back to the free pixels
    // before the two are fitted afresh.
    if (used < available && name)
        FitFileNameFields(available + name->Width + (FAttachExtension || !ext ? 0 : ext->Width) - used);
    return used;
}

// A column of n rows has only n - 1 gaps, so one gap is added to the height before dividing. A
// height of 100 with rows of 18 and gaps of 2 gives 102 / 20 = 5, which takes 98.
int TKRCustomFileListView::RowsFor(int height) const
{
    return qMax(1, (height + FLineSpace) / qMax(1, FLineSpace + FRowHeight));
}

// A size that outgrows the measured maximum raises it directly and lays the list out without a
// refit, which spares measuring every entry again. A narrower size, a null item or a column not
// measured yet only needs a repaint.
void TKRCustomFileListView::ItemSizeChanged(const TKRFileItem* item)
{
    TKRFileListField* f = Field(qfifSize);
    const int w = item && f ? FMeasure.Width(SizeCellText(item)) : 0;
    if (f && f->MaxWidth != -1 && w > f->MaxWidth) {
        f->MaxWidth = w;
        UpdateDisplay(false);
        return;
    }
    update();
}

void TKRCustomFileListView::UpdateDisplay(bool refit)
{
    // An empty list keeps the geometry of the last layout, which is why the scroll handlers,
    // AdjustPage and GetItemAt each test the count themselves.
    if (FFileList->Count() == 0)
        return;
    switch (FListStyle) {
    case qlsAuto: UpdateDisplayAuto(refit); break;
    case qlsNames: UpdateDisplayNames(refit); break;
    case qlsDetails: UpdateDisplayDetails(refit); break;
    case qlsThumbnails: UpdateDisplayThumbnails(); break;
    default: break;
    }
    FDriveLabelWidth = 0;
    const int n = FFileList->Count();
    // Drive entries come last: walk back until each is met.
    for (int i = n - 1, left = CountDrives(); i >= 0 && left > 0; --i) {
        const TKRFileItem* it = FFileList->GetItems(i);
        if (it->Kind != fkDrive)
            continue;
        --left;
        FDriveLabelWidth = qMax(FDriveLabelWidth, FMeasure.Width(StrCharCase(DriveEntryCaption(it->Name, it->Ext, false))));
    }
    update();
}

void TKRCustomFileListView::UpdateDisplayAuto(bool refit)
{
    // Lays entries out top to bottom, then left to right. The basic item width sets how many
    // columns fit, the rows and columns are settled from that, and FitVisibleFields then fills
    // each column with further fields.
    const int n = FFileList->Count();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const int lhw = GetListHeaderWidth();
    FRowHeight = qMax(FMeasure.Height() + 2, FShowIcon ? 16 : 0);
    FRowCount = RowsFor(ch);
    FItemWidth = lhw;
    TKRFileListField* name = Field(qfifName);
    TKRFileListField* ext = Field(qfifExt);
    TKRFileListField* size = Field(qfifSize);
    if (name) {
        // Called for what it stores: the adjusted width in the next line reads the totals and the
        // maximum set here.
        GetFieldMaxWidth(FFields->IndexOfId(qfifName), refit);
        name->Width = GetAdjustedNameWidth();
        FItemWidth += name->Width;
    }
    if (ext) {
        if (FAttachExtension)
            ext->MaxWidth = ext->Width = 0;
        else {
            GetFieldMaxWidth(FFields->IndexOfId(qfifExt), refit);
            ext->Width = GetAdjustedExtWidth();
            FItemWidth += ext->Width;
        }
    }
    // Turns off whatever an earlier layout showed. This must come before FitVisibleFields, which
    // only turns fields on, apart from a size that does not fit.
    for (int i = 0; i < FFields->Count(); ++i) {
        TKRFileListField* f = FFields->GetItems(i);
        f->Shown = f->Id == qfifName || (f->Id == qfifExt && !FAttachExtension);
    }
    if (FAlwaysShowSize && size) {
        size->Shown = true;
        size->Width = GetFieldMaxWidth(FFields->IndexOfId(qfifSize), refit) + 10;
        FItemWidth += size->Width;
    }
    const int first = FAttachExtension ? 1 : 2;
    const int hbar = FScrollBarSize;
    // The rows that remain once a horizontal scroll bar takes its height from the bottom.
    auto rowsWithBar = [&] { return qMax(1, (ch + FLineSpace - hbar) / qMax(1, FLineSpace + FRowHeight)); };
    if (FCustomColCount > 0) {
        FColCount = FCustomColCount;
        const int w = cw / FColCount;
        FitVisibleFields(FItemWidth, first, w, refit);
        FItemWidth = qMax(1, w);
        // The columns in view cannot hold every entry, so a horizontal bar will be needed and the
        // rows are counted again without its height.
        if ((long long)FColCount * FRowCount < n)
            FRowCount = rowsWithBar();
    } else {
        const int maxCols = qMax(1, cw / qMax(1, FItemWidth));
        if (FRowCount < n && maxCols > 1) {
            const int needed = ceilDiv(n, FRowCount);
            if (maxCols < needed) {
                FRowCount = rowsWithBar();
                const int pages = ceilDiv(n, FRowCount);
                // Gives up one column when that does not add a page, so the others get wider. With
                // 100 entries, 19 rows and 4 columns there are 6 columns in all; 6 over 4 and 6
                // over 3 both make 2 pages, so 3 are used.
                FColCount = ceilDiv(pages, maxCols) == ceilDiv(pages, maxCols - 1) ? maxCols - 1 : maxCols;
            } else
                FColCount = needed;
            FColCount = qMax(1, FColCount);
            const int w = cw / FColCount;
            FitVisibleFields(FItemWidth, first, w, refit);
            FItemWidth = qMax(1, w);
        } else {
            FColCount = 1;
            FitVisibleFields(FItemWidth, first, cw, refit);
            FItemWidth = qMax(1, cw);
            // All entries stand in one visible column; if they do not fit its height, the list
            // goes on sideways and the bar takes some rows.
            if (FRowCount < n)
                FRowCount = rowsWithBar();
        }
    }
    // Counts every column, also those outside the view. UpdateScrollBar compares this with the
    // client width to decide on the bar, so it must be set after the final row count.
    FContentWidth = ceilDiv(n, FRowCount) * FItemWidth;
    UpdateScrollBar();
}

void TKRCustomFileListView::UpdateDisplayNames(bool refit)
{
    // The same arrangement as the automatic layout, but with only the name and extension shown, so
    // the column width is made to suit the names instead of leaving room for other fields.
    const int n = FFileList->Count();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const int lhw = GetListHeaderWidth();
    FRowHeight = qMax(FMeasure.Height() + 2, FShowIcon ? 16 : 0);
    FRowCount = RowsFor(ch);
    TKRFileListField* name = Field(qfifName);
    TKRFileListField* ext = Field(qfifExt);
    if (!name)
        return;
    FItemWidth = lhw + GetFieldMaxWidth(FFields->IndexOfId(qfifName), refit) + 10;
    if (ext) {
        if (FAttachExtension)
            ext->MaxWidth = ext->Width = 0;
        else
            FItemWidth += GetFieldMaxWidth(FFields->IndexOfId(qfifExt), refit) + 10;
    }
    for (int i = 0; i < FFields->Count(); ++i) {
        TKRFileListField* f = FFields->GetItems(i);
        f->Shown = f->Id == qfifName || (f->Id == qfifExt && !FAttachExtension);
    }
    const bool withExt = ext && !FAttachExtension;
    // Fits the two fields into FItemWidth, which must be set first. It tries full widths, then
    // adjusted ones, then lets the name take what is left. In 200 pixels with a 30 pixel icon
    // area, adjusted widths of 160 and 40 make 230, so the name is cut to 130.
    auto pairRule = [&] {
        name->Width = name->MaxWidth + 10;
        if (ext)
            ext->Width = withExt ? ext->MaxWidth + 10 : 0;
        const int e = withExt ? ext->Width : 0;
        if (lhw + name->Width + e > FItemWidth) {
            name->Width = GetAdjustedNameWidth();
            if (withExt)
                ext->Width = GetAdjustedExtWidth();
        }
        const int e2 = withExt ? ext->Width : 0;
        if (lhw + name->Width + e2 > FItemWidth)
            name->Width = qMax(0, FItemWidth - lhw - e2);
    };
    const int hbar = FScrollBarSize;
    auto rowsWithBar = [&] { return qMax(1, (ch + FLineSpace - hbar) / qMax(1, FLineSpace + FRowHeight)); };
    if (FCustomColCount > 0) {
        FColCount = FCustomColCount;
        FItemWidth = qMax(1, cw / FColCount);
        if (FAttachExtension)
            name->Width = qMax(0, FItemWidth - lhw);
        else
            pairRule();
        if ((long long)FColCount * FRowCount < n)
            FRowCount = rowsWithBar();
    } else if (FRowCount < n) {
        // The sample texts keep columns from becoming too narrow to read when all names are short.
        FItemWidth = qMax(FItemWidth, FAttachExtension
            ? FMeasure.Width(QStringLiteral("WWWWAAAA.WWA")) + lhw + 10
            : FMeasure.Width(QStringLiteral("WWWWAAAA")) + lhw + FMeasure.Width(QStringLiteral("WWA")) + 20);
        name->Width = name->MaxWidth + 10;
        if (withExt)
            ext->Width = ext->MaxWidth + 10;
        const int nw = GetAdjustedNameWidth();
        const int ew = withExt ? GetAdjustedExtWidth() : 0;
        // Counts columns by the adjusted widths, so a few very long names do not force the list
        // into a single column.
        const int fit = cw / qMax(1, nw + lhw + ew);
        if (fit < 2) {
            // Not even one full item fits: the single column takes the pane's width, the extension
            // its adjusted width and the name the rest, down to 0.
            if (cw < FItemWidth) {
                name->Width = qMax(0, cw - lhw - ew);
                if (withExt)
                    ext->Width = ew;
                FItemWidth = qMax(1, cw);
                FColCount = 1;
            } else {
                FColCount = qMax(1, cw / FItemWidth);
                FItemWidth = qMax(1, cw / FColCount);
            }
            if ((long long)FRowCount * FColCount < n)
                FRowCount = rowsWithBar();
        } else {
            FColCount = fit;
            if ((long long)fit * FRowCount < n)
                FRowCount = rowsWithBar();
            // Drops one column if the number of pages stays the same. With 100 entries and 19
            // rows, 4 columns hold 76 and 3 hold 57 to a page, so both need 2 pages and 3 wider
            // columns are used.
            if (FColCount > 1 && ceilDiv(n, (long long)FRowCount * FColCount) == ceilDiv(n, (long long)FRowCount * (FColCount - 1)))
                --FColCount;
            FItemWidth = qMax(1, cw / FColCount);
            if (withExt)
                ext->Width = ew;
            name->Width = qMax(0, FItemWidth - lhw - ew);
        }
    } else {
        FColCount = 1;
        FItemWidth = qMax(1, cw);
        pairRule();
    }
    FContentWidth = ceilDiv(n, FRowCount) * FItemWidth;
    UpdateScrollBar();
}

void TKRCustomFileListView::UpdateDisplayDetails(bool refit)
{
    // One entry to a row, with every visible field as a column. Columns start at their natural or
    // fixed width, the name and extension give way when the pane is too narrow, and they take up
    // spare width when it is not.
    const int n = FFileList->Count();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const int lhw = GetListHeaderWidth();
    const int vsw = FScrollBarSize, hsh = FScrollBarSize;
    FRowHeight = qMax(FMeasure.Height() + 2, FShowIcon ? 16 : 0);
    const int pitch = qMax(1, FRowHeight + FLineSpace);
    FRowCount = qMax(1, (ch - FHeaderHeight) / pitch);
    FColCount = 1;
    TKRFileListField* name = Field(qfifName);
    TKRFileListField* ext = Field(qfifExt);
    FItemWidth = lhw;
    for (int i = 0; i < FFields->Count(); ++i) {
        TKRFileListField* f = FFields->GetItems(i);
        f->Shown = f->Visible && !(f->Id == qfifExt && FAttachExtension);
        if (!f->Shown) {
            f->Width = 0;
            continue;
        }
        int w;
        if (f->FixedWidth != -1)
            w = f->FixedWidth;
        else {
            const int m = GetFieldMaxWidth(i, refit);
            // A field without any text gets no width at all, not even the padding, and ColumnClick
            // passes over it.
            w = m < 1 ? 0 : m + 10;
        }
        f->Width = w;
        FItemWidth += w;
    }
    // The second test covers a list that fits by itself but not beside the vertical bar it needs.
    // Columns with a FixedWidth keep it.
    if (FItemWidth > cw || (FRowCount < n && FItemWidth > cw - vsw)) {
        if (name && name->Shown && name->FixedWidth == -1)
            name->Width = GetAdjustedNameWidth();
        if (ext && ext->Shown && ext->FixedWidth == -1)
            ext->Width = GetAdjustedExtWidth();
        FItemWidth = lhw;
        for (int i = 0; i < FFields->Count(); ++i) {
            const TKRFileListField* f = FFields->GetItems(i);
            if (f->Visible && f->Shown)
                FItemWidth += f->Width;
        }
    }
    // A long name never pushes the other columns out of sight: the name column gives way (its
    // text is drawn elided) down to a width that still shows the start of a name.
    const int room = FRowCount < n ? cw - vsw : cw;
    if (name && name->Shown && name->FixedWidth == -1 && FItemWidth > room) {
        const int least = FMeasure.Width(QStringLiteral("WWWWAAAA")) + 10;
        // For an item width of 700 in a room of 600, with a name of 250 that may shrink to 190,
        // give is 60. The item is then 640 wide and a horizontal bar covers the rest.
        const int give = qMin(FItemWidth - room, qMax(0, name->Width - least));
        name->Width -= give;
        FItemWidth -= give;
    }
    // What the name and extension hold together; the space offered to FitFileNameFields is the
    // pane less all the other columns.
    const int pair = (name && name->Shown ? name->Width : 0) + (ext && ext->Shown ? ext->Width : 0);
    if (FItemWidth >= cw || FRowCount < n) {
        if (FItemWidth < cw - vsw)
            FitFileNameFields(cw - vsw - (FItemWidth - pair));
    } else
        FitFileNameFields(cw - (FItemWidth - pair));
    if (ext && !ext->Shown)
        ext->Width = 0;
    // The horizontal bar will be shown, so its height comes off the visible rows.
    if (cw < FItemWidth)
        FRowCount = qMax(1, (ch - hsh - FHeaderHeight) / pitch);
    // Rows reach at least to the edge of the pane or the vertical bar, so a hit test right of the
    // last column still finds the entry.
    FItemWidth = qMax(FItemWidth, FRowCount < n ? cw - vsw : cw);
    FItemWidth = qMax(1, FItemWidth);
    FContentWidth = FItemWidth;
    // There are n - 1 gaps between n rows: 10 rows of 18 with gaps of 2 make 198. The header is
    // not included, so the limits that need it add it.
    FContentHeight = n * FRowHeight + (n - 1) * FLineSpace;
    UpdateScrollBar();
}

// Starts the table of row positions afresh. FThumbTops[r] is the top of row r and its last value
// is the bottom of the part laid so far, so the single 0 means that no row is laid. FThumbCount
// and FThumbEdge record the entry count and text width that the table stands for.
void TKRCustomFileListView::ResetThumbnailRows(int cols, int width)
{
    FColCount = FThumbCols = qMax(1, cols);
    FItemWidth = qMax(1, width / FColCount);
    FThumbCount = FFileList->Count();
    FThumbEdge = EffectiveThumbSize();
    FThumbTops.assign(1, 0);
}

// The smaller of the two counts is used because entries may have gone since the table was started;
// indexing by the old count would run past the list.
int TKRCustomFileListView::ThumbnailRows() const { return ceilDiv(qMin(FThumbCount, FFileList->Count()), FThumbCols); }

// Appends exactly one row, as high as its tallest text needs. Texts of 16 and 34 pixels under an
// FRowHeight of 108 make a row of 142. Rows must be laid in order, since each top builds on the
// one before.
void TKRCustomFileListView::LayThumbnailRow() const
{
    const int n = qMin(FThumbCount, FFileList->Count());
    const int first = ThumbnailRowsLaid() * FThumbCols;
    int rowMax = 0;
    for (int i = first; i < qMin(n, first + FThumbCols); ++i) {
        // Rows are laid out by the thousand on a jump far down: each name a miss otherwise.
        FFileList->PrefetchAhead(i, true);
        // The limit of 4 lines and the gap of 2 are also passed in GetItemRect and GetItemAt. They
        // must agree, or rectangles and hit tests would no longer match the rows.
        rowMax = qMax(rowMax, GetThumbnailTextHeight(FFileList->GetItems(i), FThumbEdge, 4, 2));
    }
    FThumbTops.push_back(FThumbTops.back() + FRowHeight + rowMax);
}

void TKRCustomFileListView::LayThumbnailRowsTo(int row) const
{
    // Rows past the end are clamped to the last one. With no entries this is -1 and the loop does
    // not run.
    row = qMin(row, ThumbnailRows() - 1);
    while (ThumbnailRowsLaid() <= row)
        LayThumbnailRow();
}

// Lays rows until the finished part reaches below y, a position in the content and not in the
// view, or until none are left.
void TKRCustomFileListView::LayThumbnailRowsBelow(int y) const
{
    const int rows = ThumbnailRows();
    while (ThumbnailRowsLaid() < rows && FThumbTops.back() <= y)
        LayThumbnailRow();
}

bool TKRCustomFileListView::ThumbnailLayoutDone() const { return ThumbnailRowsLaid() >= ThumbnailRows(); }

int TKRCustomFileListView::ThumbnailContentHeight() const
{
    const long long rows = ThumbnailRows();
    const long long laid = ThumbnailRowsLaid();
    const long long bottom = FThumbTops.back();
    if (laid >= rows)
        return int(bottom);
    // Rows not laid yet are taken to be as high as the average so far. With 10 of 1000 rows laid
    // and 1400 pixels used, the estimate is 1400 + 990 * 140 = 140000. Before the first row, one
    // line of text is assumed.
    const long long mean = laid > 0 ? bottom / laid : FRowHeight + FMeasure.Height() + 2;
    return int(qMin<long long>(INT_MAX, bottom + (rows - laid) * mean));
}

void TKRCustomFileListView::SyncThumbnailRange()
{
    if (FListStyle != qlsThumbnails)
        return;
    const int h = qMax(0, ThumbnailContentHeight() - 1);
    if (h == FContentHeight)
        return;
    // Must be stored before UpdateScrollBar, which ends in SetScrollTop and so comes back to
    // SyncThumbnailRange. The equal height then returns at once instead of going round again.
    FContentHeight = h;
    UpdateScrollBar();
}

void TKRCustomFileListView::LayThumbnailsIdle()
{
    // The end of an update lays the list out anew.
    if (FListStyle != qlsThumbnails || FThumbCount != FFileList->Count() || FFileList->IsUpdating()) {
        FThumbTimer.stop();
        return;
    }
    // A few thousand entries a turn: input and painting wait for a few milliseconds at most.
    LayThumbnailRowsTo(ThumbnailRowsLaid() + qMax(1, 4000 / FThumbCols));
    if (ThumbnailLayoutDone())
        FThumbTimer.stop();
    SyncThumbnailRange();
}

void TKRCustomFileListView::UpdateDisplayThumbnails()
{
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    const int ts = EffectiveThumbSize();
    FShellImageList->ThumbnailSize = ts;
    FScrollLeft = 0;
    FRowHeight = ts + 12;
    // Without a scroll bar first; the rows down to the bottom edge tell whether one is needed.
    ResetThumbnailRows(cw / (ts + 12), cw);
    // Laying stops at the bottom edge, so a big folder costs only one screen of rows to learn
    // whether a bar is needed.
    LayThumbnailRowsBelow(ch);
    // Fewer pixels may mean fewer columns, which changes every row, so the table starts again.
    // With a size of 96 and a width of 760, 760 / 108 gives 7 columns, but 748 / 108 gives 6.
    if (FThumbTops.back() > ch)
        ResetThumbnailRows((cw - 12) / (ts + 12), cw - 12);
    FRowCount = qMax(1, ch / qMax(1, FRowHeight));
    // Rows down to the bottom of the present view must be real before it is painted. The rest of
    // the height is an estimate that LayThumbnailsIdle corrects as the timer runs.
    LayThumbnailRowsBelow(FScrollTop + ch);
    FContentHeight = qMax(0, ThumbnailContentHeight() - 1);
    UpdateScrollBar();
    if (ThumbnailLayoutDone())
        FThumbTimer.stop();
    else
        FThumbTimer.start();
}

int TKRCustomFileListView::GetThumbnailTextHeight(const TKRFileItem* item, int maxWidth, int maxLines, int lineGap) const
{
    // Gives lines times font height plus a gap for each line: 2 lines of 14 with gaps of 2 take
    // 32. A drive caption gets 8 more, and no item gives 0.
    if (!item)
        return 0;
    // The quick way works on the stored name, so it is left out where the shown text differs:
    // drive captions and any changed letter case.
    if (item->Kind != fkDrive && FCharCase == qccNormal) {
        // Told from the cached advances without making the name, which a layout of a big
        // folder would do for every entry.  A name shown escaped holds a control character or
        // one beyond the cached range, and so is measured as shown below.
        const int nl = item->Kind != fkFolder && !item->Ext.isEmpty()
            ? FMeasure.TryLineCount({item->Name, u".", item->Ext}, maxWidth, maxLines)
            : FMeasure.TryLineCount({item->Name}, maxWidth, maxLines);
        if (nl >= 0)
            return nl * FMeasure.Height() + lineGap * nl;
    }
    const QString text = item->Kind == fkDrive ? DriveEntryCaption(item->Name, item->Ext, true)
                                               : platform::VisibleName(item->GetFileName());
    const int nl = ThumbnailLineCount(FMeasure, StrCharCase(text), maxWidth, maxLines);
    return nl * FMeasure.Height() + lineGap * nl + (item->Kind == fkDrive ? 8 : 0);
}

int TKRCustomFileListView::GetThumbnailRowHeight(int index) const
{
    if (index < 0 || index >= qMin(FThumbCount, FFileList->Count()))
        return 0;
    const int row = index / FThumbCols;
    LayThumbnailRowsTo(row);
    // The table holds one more value than rows laid, so row + 1 is valid even for the last row.
    return FThumbTops[row + 1] - FThumbTops[row];
}

int TKRCustomFileListView::ThumbnailTop(int index) const
{
    if (index < 0 || index >= qMin(FThumbCount, FFileList->Count()))
        return 0;
    const int row = index / FThumbCols;
    LayThumbnailRowsTo(row);
    return FThumbTops[row];
}

// Shares FItemWidth and FThumbCols with the row table, so an entry's left edge and its row follow
// from one division of the index.
int TKRCustomFileListView::ThumbnailLeft(int index) const { return FItemWidth * (index % FThumbCols); }

// --- scroll bars and scrolling ----------------------------------------------------------------

void TKRCustomFileListView::UpdateScrollBar()
{
    // Decides which bars the current layout needs, sets their ranges from the content sizes, and
    // finally brings the scroll offset inside the new range. The layout methods must set
    // FContentWidth or FContentHeight before they call it.
    const int n = FFileList->Count();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    TKRScrollBar* hb = FHScrollBar;
    TKRScrollBar* vb = FVScrollBar;
    // at: the offset the view shows now, where the bar's own position can be stale (a style
    // change starts at the top); -1 keeps the bar's position.
    auto setup = [](TKRScrollBar* b, int max, int page, int small, int large, int at = -1) {
        max = qMax(1, max);
        b->SetParams(at < 0 ? -1 : qBound(0, at, max), 0, max);
        b->SetPageSize(qMax(0, page));
        b->SetSmallChange(qMax(1, small));
        b->SetLargeChange(qMax(1, large));
        // Clamps again from the position the bar has now, as a kept position can lie outside the
        // new maximum.
        b->SetParams(qBound(0, b->Position(), max), 0, max);
    };
    bool showH = false, showV = false;
    if (n == 0 || FListStyle == qlsPreview1 || FListStyle == qlsPreview2) {
        hb->hide();
        vb->hide();
        LayoutScrollBars();
        return;
    }
    if (FListStyle == qlsAuto || FListStyle == qlsNames) {
        showH = cw < FContentWidth;
        vb->hide();
        hb->setVisible(showH);
        LayoutScrollBars();
        // The bar counts pages or columns here, not pixels. For a content of 900 with items of 100
        // in 3 columns, the page range is ceilDiv(900, 300) - 1 = 2, so positions 0 to 2.
        // HScrollBarScroll turns them back into pixels.
        if (showH) {
            if (FScrollStep == qssPage)
                setup(hb, ceilDiv(FContentWidth, (long long)FItemWidth * FColCount) - 1, 1, 1, 1);
            else
                setup(hb, ceilDiv(n, FRowCount) - 1, FColCount, 1, FColCount);
        } else
            FScrollLeft = 0;
    } else if (FListStyle == qlsDetails) {
        // Each bar takes room from the other, so the vertical one is first judged alone, then the
        // horizontal one, then the vertical one again. With 200 pixels for rows of 195, a
        // horizontal bar of 16 leaves 184 and brings in the vertical bar too.
        const bool vNeeded = ch - FHeaderHeight < FContentHeight;
        showH = cw - (vNeeded ? FScrollBarSize : 0) < FContentWidth;
        showV = ch - FHeaderHeight - (showH ? FScrollBarSize : 0) < FContentHeight;
        hb->setVisible(showH);
        vb->setVisible(showV);
        LayoutScrollBars();
        const int rw = GetRealClientWidth();
        const int rh = GetRealClientHeight();
        if (showH) {
            setup(hb, FContentWidth - 1, rw, 10, rw);
            FScrollLeft = qBound(0, FScrollLeft, qMax(0, FContentWidth - rw));
        } else
            FScrollLeft = 0;
        if (showV) {
            // In page mode a position is a page number, otherwise it is a pixel offset;
            // SetScrollTop and VScrollBarScroll have to use the same units.
            if (FScrollStep == qssPage)
                setup(vb, ceilDiv(n, FRowCount) - 1, 1, 1, 1);
            else
                setup(vb, FContentHeight - 1, rh - FHeaderHeight, FRowHeight + FLineSpace, rh - FHeaderHeight);
        }
    } else if (FListStyle == qlsThumbnails) {
        hb->hide();
        showV = ch < FContentHeight;
        vb->setVisible(showV);
        LayoutScrollBars();
        // A stale position clamped into a new range would scroll the view there and lay out
        // every row above it.
        if (showV)
            setup(vb, FContentHeight - 1, ch, FRowHeight, ch, FScrollTop);
    }
    // isVisibleTo leaves out whether the control itself is shown, so a layout made while the pane
    // is hidden keeps its offset.
    if (!vb->isVisibleTo(this) && FListStyle != qlsAuto && FListStyle != qlsNames)
        FScrollTop = 0;
    // Keep the offsets inside the new ranges.
    const int old = FScrollTop;
    // Makes the value differ from any real offset, so SetScrollTop does not take its early return
    // and the old offset is clamped even if nothing else changed.
    FScrollTop = -1;
    SetScrollTop(old);
}

void TKRCustomFileListView::SetScrollTop(int value)
{
    // Rows laid out since the range was set (a jump to an entry far down) correct it first.
    SyncThumbnailRange();
    if (value == FScrollTop)
        return;
    const int n = FFileList->Count();
    const int pitch = qMax(1, FRowHeight + FLineSpace);
    const int rh = GetRealClientHeight();
    int limit;
    if (FListStyle != qlsDetails)
        limit = FContentHeight - rh;
    else if (FScrollStep == qssPage)
        limit = (ceilDiv(n, FRowCount) - 1) * FRowCount * pitch;
    else
        limit = FContentHeight + FHeaderHeight - rh;
    // The outer maximum wins when the content is shorter than the view and limit is negative, so
    // the offset is then 0.
    FScrollTop = qMax(0, qMin(value, limit));
    if (FVScrollBar->isVisibleTo(this)) {
        const int pos = FListStyle == qlsDetails && FScrollStep == qssPage ? FScrollTop / qMax(1, pitch * FRowCount) : FScrollTop;
        FVScrollBar->SetPosition(pos);
    }
    update();
}

void TKRCustomFileListView::VScrollBarScroll(int pos)
{
    if (FFileList->Count() == 0)
        return;
    const int pitch = FRowHeight + FLineSpace;
    // The reverse of the position set in SetScrollTop: page 2 with 20 rows and a pitch of 20 is an
    // offset of 800.
    FScrollTop = FListStyle == qlsDetails && FScrollStep == qssPage ? pos * FRowCount * pitch : pos;
    update();
}

void TKRCustomFileListView::HScrollBarScroll(int pos)
{
    if (FFileList->Count() == 0)
        return;
    // The bar counts columns or pages in these two layouts, and plain pixels in the details
    // layout.
    if (FListStyle == qlsAuto || FListStyle == qlsNames)
        FScrollLeft = FScrollStep == qssPage ? pos * FColCount * FItemWidth : pos * FItemWidth;
    else if (FListStyle == qlsDetails)
        FScrollLeft = pos;
    update();
}

void TKRCustomFileListView::AdjustPage()
{
    // Scrolls to bring the entry at FItemIndex into view and moves the bars to match. Nothing
    // happens without entries, columns or a current entry.
    const int n = FFileList->Count();
    if (n == 0 || FColCount == 0 || FItemIndex < 0)
        return;
    const int f = FItemIndex;
    const int iw = qMax(1, FItemWidth);
    if (FListStyle == qlsAuto || FListStyle == qlsNames) {
        if (FScrollStep == qssPage) {
            // Goes to the page that holds the entry: index 130 with 20 rows and 3 columns is on
            // page 130 / 60 = 2, so the offset is 6 item widths.
            FScrollLeft = FColCount * (f / (FRowCount * FColCount)) * iw;
            if (FHScrollBar->isVisibleTo(this))
                FHScrollBar->SetPosition(FScrollLeft / (iw * FColCount));
        } else {
            // The left edge of the entry's column. Left of the view it becomes the first column
            // shown; otherwise the offset makes it the last one: with 3 columns of 100, an edge at
            // 500 gives an offset of 300.
            const int c = (f / FRowCount) * iw;
            if (c < FScrollLeft)
                FScrollLeft = c;
            else
                FScrollLeft = qMax(0, c - iw * (FColCount - 1));
            if (FHScrollBar->isVisibleTo(this))
                FHScrollBar->SetPosition(FScrollLeft / iw);
        }
    } else if (FListStyle == qlsDetails) {
        FScrollLeft = 0;
        if (FHScrollBar->isVisibleTo(this))
            FHScrollBar->SetPosition(0);
        const int p = FRowHeight + FLineSpace;
        // Rounds down to the start of a page, so index 45 with 20 rows puts row 40 at the top.
        if (FScrollStep == qssPage)
            SetScrollTop(FRowCount * (f / FRowCount) * p);
        else if (p * f < FScrollTop)
            SetScrollTop(p * f);
        else if (GetRealClientHeight() + FScrollTop - FLineSpace < p * f + FRowHeight)
            SetScrollTop(p * f + FHeaderHeight + FRowHeight - GetRealClientHeight());
    } else if (FListStyle == qlsThumbnails) {
        // Asking for the top lays every row down to this entry. SetScrollTop then corrects the
        // range before it clamps, so a jump far down is not held back by an old estimate.
        const int t = ThumbnailTop(f);
        const int h = GetThumbnailRowHeight(f);
        if (GetRealClientHeight() + FScrollTop < t + h)
            SetScrollTop(t + h - GetRealClientHeight());
        else if (t < FScrollTop)
            SetScrollTop(t);
    }
    update();
}

int TKRCustomFileListView::GetPageEndIndex() const
{
    // The index of the last entry the view can hold, counted from FTopIndex and limited to the
    // list's last one. An empty list gives a negative index.
    return qMin(FTopIndex + FRowCount * FColCount - 1, FFileList->Count() - 1);
}

// --- rectangles and hit tests -----------------------------------------------------------------

QRect TKRCustomFileListView::GetItemRect(const TKRFileItem* item) const
{
    // Works in view coordinates from the entry's Index, so the scroll offsets are already taken
    // off. No item, or a style without a list, gives an empty rectangle.
    if (!item)
        return QRect();
    const int i = item->Index;
    const int pitch = FRowHeight + FLineSpace;
    int l, t, r, b;
    switch (FListStyle) {
    case qlsAuto:
    case qlsNames:
        // Entries run down a column first: index 45 with 20 rows is in column 2, row 5.
        l = (i / qMax(1, FRowCount)) * FItemWidth - FScrollLeft;
        t = (i % qMax(1, FRowCount)) * pitch;
        r = l + FItemWidth;
        b = t + FRowHeight;
        break;
    case qlsDetails:
        l = -FScrollLeft;
        t = pitch * i + FHeaderHeight - FScrollTop;
        r = l + FItemWidth;
        b = t + FRowHeight;
        break;
    case qlsThumbnails:
        l = ThumbnailLeft(i);
        t = ThumbnailTop(i) - FScrollTop;
        r = l + FItemWidth;
        // Uses the entry's own text height, so the rectangle can end above the bottom of a row
        // that a longer name made taller.
        b = t + FRowHeight + GetThumbnailTextHeight(item, EffectiveThumbSize(), 4, 2);
        break;
    default:
        return QRect();
    }
    // Half-open like a window rectangle: QRect(l, t, width, height).
    return QRect(l, t, r - l, b - t);
}

TKRFileItem* TKRCustomFileListView::GetItemAt(int x, int y) const
{
    // The reverse of GetItemRect: finds the entry under a point of the view, or null for the
    // header, the space after the last entry and points outside.
    const int n = FFileList->Count();
    if (x < 0 || y < 0 || n == 0)
        return nullptr;
    const int pitch = qMax(1, FRowHeight + FLineSpace);
    long long index = -1;
    switch (FListStyle) {
    case qlsAuto:
    case qlsNames:
        // Below the last row of the columns there is nothing: 20 rows with a pitch of 20 and gaps
        // of 2 end at 398. A gap between two rows belongs to the row above it.
        if (y >= pitch * FRowCount - FLineSpace)
            return nullptr;
        index = y / pitch + (long long)FRowCount * ((x + FScrollLeft) / qMax(1, FItemWidth));
        break;
    case qlsDetails:
        if (y <= FHeaderHeight)
            return nullptr;
        // Adding the gap gives the space between two rows to the lower one: with a pitch of 20 and
        // gaps of 2, an offset of 18 below the first row's top already counts as row 1.
        index = (y + FScrollTop + FLineSpace - FHeaderHeight) / pitch;
        if (x + FScrollLeft >= FItemWidth)
            return nullptr;
        break;
    case qlsThumbnails: {
        const int ts = EffectiveThumbSize();
        const int col = (x + FScrollLeft) / qMax(1, FItemWidth);
        const int cy = y + FScrollTop;
        if (col >= FThumbCols)
            return nullptr;
        // The row under the point may not be laid yet, and the search below sees only laid rows.
        LayThumbnailRowsBelow(cy);
        const int laid = ThumbnailRowsLaid();
        // Finds the last row whose top is at or above the point. With tops 0, 140 and 290, the
        // position 200 finds 290 as the first greater one and steps back to row 1. The final value
        // of the table is a bottom edge and is left out of the search.
        const int row = int(std::upper_bound(FThumbTops.begin(), FThumbTops.begin() + laid, cy) - FThumbTops.begin()) - 1;
        const int i = row * FThumbCols + col;
        if (row < 0 || row >= laid || i >= qMin(n, FThumbCount))
            return nullptr;
        const TKRFileItem* it = FFileList->GetItems(i);
        // The left edge of the picture square, centred in its cell: a cell of 124 with a size of
        // 96 has (124 - 108) / 2 = 8 pixels at its side.
        const int sq = ThumbnailLeft(i) + (FItemWidth - ts - 12) / 2;
        // Only the square and the entry's own text count as a hit. The margins of the cell and the
        // space under a short name give null, as does a point below the last row.
        if (x > sq && x < sq + ts + 12 && cy < FThumbTops[row] + FRowHeight + GetThumbnailTextHeight(it, ts, 4, 2) - 2)
            return FFileList->GetItems(i);
        return nullptr;
    }
    default:
        return nullptr;
    }
    // The last column or page may have room for more entries than there are, so an index past the
    // end is an ordinary click on empty space.
    if (index < 0 || index >= n)
        return nullptr;
    return FFileList->GetItems(int(index));
}

// The first 12 pixels of an entry, which lie inside the room GetListHeaderWidth keeps free before
// the name. Thumbnails have no such strip.
TKRFileItem* TKRCustomFileListView::GetSelAreaAt(int x, int y) const
{
    if (FListStyle == qlsThumbnails)
        return nullptr;
    TKRFileItem* it = GetItemAt(x, y);
    if (!it)
        return nullptr;
    const QRect r = GetItemRect(it);
    return x >= r.left() && x < r.left() + 12 ? it : nullptr;
}

QString TKRCustomFileListView::GetFieldTitle(int index) const
{
    if (index < 0 || index >= FFields->Count())
        return QString();
    // Indexed by field Id, so the order must follow the field constants from 0 up to qfifDesc.
    // Later fields have no built-in title and rely on the text found under their name.
    static const char* const titles[] = {"Name", "Ext", "Location", "Size", "Date modified", "Attr", "Description"};
    const TKRFileListField* f = FFields->GetItems(index);
    const QString def = f->Id >= 0 && f->Id <= qfifDesc ? QString::fromLatin1(titles[f->Id]) : QString();
    return GetString(QStringLiteral("FIELD_") + f->Name, def);
}

void TKRCustomFileListView::ColumnClick(int x, int y)
{
    // Turns a click in the header of the details layout into a field. The walk adds up the same
    // widths in the same order as the layout: after 30 pixels of icon area and a column of 200, x
    // = 250 falls in the second column.
    if (FListStyle != qlsDetails || y < 0 || y >= FHeaderHeight)
        return;
    int left = GetListHeaderWidth() - FScrollLeft;
    for (int i = 0; i < FFields->Count(); ++i) {
        const TKRFileListField* f = FFields->GetItems(i);
        if (!f->Visible || !f->Shown || f->Width == 0)
            continue;
        // Both comparisons are strict, so a click exactly on the border between two columns
        // reports neither.
        if (x > left && x < left + f->Width) {
            if (OnColumnClick)
                OnColumnClick(this, TKRFileInfoField(f->Id));
            return;
        }
        left += f->Width;
    }
}
