/*
 * Keeps two small stores in text files: the tabs of each pane, and the destination folders with
 * their use counts and last use times. Both loaders look for an exact header line; without it they
 * read the file as the older form and save it at once in the current one. Between load and save
 * the data lives in Lists and Items, which the editing methods change without touching the disk.
 * Saving leaves out entries that would not survive being read back as lines.
 */
#include "settings/TabHistory.h"

#include "platform/PathInfo.h"
#include "settings/IniFile.h"
#include "shell/CommonText.h"

#include <algorithm>
#include <stdexcept>

namespace {

const QString kTabsHeader = QStringLiteral("KORVANDELTABS.VER1");
const QString kDestHeader = QStringLiteral("KORVANDELDEST.VER1");

// A destination folder without its trailing "/", except the root itself.
QString normalisedFolder(const QString& folder)
{
    if (folder.size() > 1 && folder.endsWith(u'/'))
        return folder.left(folder.size() - 1);
    return folder;
}

} // namespace

// ---- TKRTabSetting ----

TKRTabSetting::TKRTabSetting(int count) : Lists(std::max(count, 0)) {}

DWORD TKRTabSetting::LoadFromFile(const QString& path)
{
    QStringList lines;
    const DWORD err = ReadTextLines(path, lines);
    // Tested before ClearAll, so a missing file leaves the present tabs alone, while any other
    // read error empties them.
    if (err == ERROR_FILE_NOT_FOUND)
        return err;
    ClearAll();
    if (err != ERROR_SUCCESS)
        return err;

    // The comparison is case-sensitive. An empty file also fails it and so is written back with
    // the header.
    if (!lines.isEmpty() && lines.first() == kTabsHeader) {
        // Lines before the first section belong to the first pane, when there is one.
        int pane = Count() > 0 ? 0 : -1;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.size() >= 5 && line.startsWith(u"[Tab")) {
                // A section number that is no pane of ours drops the section's lines.
                bool ok = false;
                // Takes what stands between "[Tab" and the last character: "[Tab12]" has seven
                // characters, so two are read from offset 4. The minimum length of five keeps this
                // count from going negative; "[Tab]" yields an empty text and hence no pane.
                const int n = line.mid(4, line.size() - 5).toInt(&ok, 10);
                pane = ok && n >= 0 && n < Count() ? n : -1;
            } else if (!line.isEmpty() && pane >= 0) {
                Lists[pane].append(line);
            }
        }
        return ERROR_SUCCESS;
    }

    // Older form: "[Tabs0]" and "[Tabs1]" sections of caption=folder lines.
    for (int pane = 0; pane < 2 && pane < Count(); ++pane) {
        const QString header = QStringLiteral("[Tabs%1]").arg(pane);
        qsizetype i = 0;
        // Each pane searches from the top, so the two sections may stand in either order.
        while (i < lines.size() && lines[i].compare(header, Qt::CaseInsensitive) != 0)
            ++i;
        // Steps past the section header. When none was found, the index is already at the end and
        // the loop does not run.
        for (++i; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.isEmpty() || line.startsWith(u"[Tabs", Qt::CaseInsensitive))
                break;
            // Converts to the tab-separated form that AddTab builds; lines without "=" are
            // skipped.
            if (line.contains(u'='))
                Lists[pane].append(LineName(line) + u'\t' + LineValue(line));
        }
    }
    (void)SaveToFile(path); // an unwritable folder only keeps the older form one run longer
    return ERROR_SUCCESS;
}

DWORD TKRTabSetting::SaveToFile(const QString& path) const
{
    QStringList out;
    out.append(kTabsHeader);
    for (int pane = 0; pane < Count(); ++pane) {
        // A pane without tabs still gets its section line, and the number is the pane's index,
        // which the loader uses to find it again.
        out.append(QStringLiteral("[Tab%1]").arg(pane));
        for (const QString& line : Lists[pane]) {
            // An unsuitable line is left out of the file without failing the save, and it stays in
            // the list.
            if (!line.isEmpty() && IsSafeLineText(line))
                out.append(line);
        }
    }
    return WriteTextLines(path, out);
}

QStringList& TKRTabSetting::GetTabList(int pane)
{
    // The cast turns a negative pane into a huge index, so the upper bounds check of at() covers
    // both ends. AddTab and ClearTabs rely on this.
    return Lists.at(size_t(pane));
}

void TKRTabSetting::AddTab(int pane, const QString& line)
{
    GetTabList(pane).append(line);
}

void TKRTabSetting::AddTab(int pane, const QString& caption, const QString& folder)
{
    QString c = caption;
    // The first tab character separates caption from folder, so one inside the caption would shift
    // the split.
    c.replace(u'\t', u' ');
    AddTab(pane, c + u'\t' + folder);
}

void TKRTabSetting::ClearTabs(int pane)
{
    GetTabList(pane).clear();
}

void TKRTabSetting::ClearAll()
{
    // Empties the lists but keeps their number, since Count() must go on matching the panes.
    for (QStringList& l : Lists)
        l.clear();
}

// ---- ParseHistoryTime ----

QDateTime ParseHistoryTime(const QString& text)
{
    // Fields are read at fixed offsets. The separators between them are not checked, and text
    // after the nineteenth character is ignored.
    if (text.size() < 19)
        return {};
    // Accepts ASCII digits only, so signs and spaces fail. `out` is written only on success, and
    // with at most four digits the sum cannot overflow.
    auto num = [&](int from, int len, int& out) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c.unicode() - u'0');
        }
        out = v;
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi)
        || !num(17, 2, s))
        return {};
    // Digits alone do not make a date: month 13 or 30 February is rejected here.
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString FormatHistoryTime(const QDateTime& time)
{
    // Writes the layout ParseHistoryTime reads. Fractions of a second are lost, so a reloaded time
    // is cut to the whole second.
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// ---- TKRDestPathHistory ----

TKRDestPath* TKRDestPathHistory::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    // The list keeps ownership. Sorting or adding moves only the smart pointers, so the returned
    // pointer stays good until its record is removed.
    return Items[size_t(index)].get();
}

DWORD TKRDestPathHistory::LoadFromFile(const QString& path)
{
    QStringList lines;
    const DWORD err = ReadTextLines(path, lines);
    if (err != ERROR_SUCCESS)
        return err;

    const QDateTime now = QDateTime::currentDateTime();
    if (!lines.isEmpty() && lines.first() == kDestHeader) {
        const QDateTime limit = now.addDays(-MaxAgeDays);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList f = lines[i].split(u'\t');
            // A path containing a tab would give more than three fields, which is why SaveToFile
            // leaves such paths out.
            if (f.size() != 3)
                continue;
            const QDateTime last = ParseHistoryTime(f[2]);
            // A record exactly MaxAgeDays old is already dropped; so is one whose time cannot be
            // read.
            if (!last.isValid() || last <= limit)
                continue;
            auto rec = std::make_unique<TKRDestPath>();
            rec->Path = f[0];
            rec->Count = StrToIntDef(f[1], 1);
            rec->LastUse = last;
            Items.push_back(std::move(rec));
        }
        return ERROR_SUCCESS;
    }

    // Older form: path=count, one per line, without times.
    for (const QString& line : lines) {
        const qsizetype p = line.indexOf(u'=');
        const QString folder = p < 0 ? line : line.left(p);
        if (folder.isEmpty())
            continue;
        auto rec = std::make_unique<TKRDestPath>();
        rec->Path = folder;
        // "/a=3" gives a count of 3, plain "/a" a count of 1.
        rec->Count = p < 0 ? 1 : StrToIntDef(line.mid(p + 1), 1);
        // The older form has no times, so the records start ageing from this load.
        rec->LastUse = now;
        Items.push_back(std::move(rec));
    }
    (void)SaveToFile(path); // see TKRTabSetting::LoadFromFile
    return ERROR_SUCCESS;
}

DWORD TKRDestPathHistory::SaveToFile(const QString& path) const
{
    QStringList out;
    out.append(kDestHeader);
    for (const auto& rec : Items) {
        if (rec->Path.isEmpty() || !IsSafeLineText(rec->Path) || rec->Path.contains(u'\t'))
            continue;
        // A folder that cannot be found now is left out of the file, but its record stays in
        // Items.
        if (!platform::PathExists(rec->Path))
            continue;
        out.append(rec->Path + u'\t' + QString::number(rec->Count) + u'\t'
                   + FormatHistoryTime(rec->LastUse));
    }
    return WriteTextLines(path, out);
}

void TKRDestPathHistory::AddPath(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // Makes "/a/b/" and "/a/b" count as one folder. The comparison below is case-sensitive.
    const QString f = normalisedFolder(folder);
    for (const auto& rec : Items) {
        if (rec->Path == f) {
            // A known folder is updated where it stands; the order changes only through
            // SortHistory.
            ++rec->Count;
            rec->LastUse = QDateTime::currentDateTime();
            return;
        }
    }
    auto rec = std::make_unique<TKRDestPath>();
    rec->Path = f;
    rec->Count = 1;
    rec->LastUse = QDateTime::currentDateTime();
    Items.push_back(std::move(rec));
}

void TKRDestPathHistory::RemovePath(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // Needs the same trimming as AddPath, or a trailing "/" would keep the stored record from
    // being found.
    const QString f = normalisedFolder(folder);
    const auto it = std::find_if(Items.begin(), Items.end(), [&](const auto& r) { return r->Path == f; });
    // Erasing also destroys the record, so a pointer obtained for it from GetItem must not be used
    // afterwards.
    if (it != Items.end())
        Items.erase(it);
}

void TKRDestPathHistory::SortHistory(int kind)
{
    // The stable sort leaves records with equal keys in their present order, so sorting by one
    // kind and then the other keeps the first order among ties. Another `kind` changes nothing.
    if (kind == 0) {
        std::stable_sort(Items.begin(), Items.end(),
                         [](const auto& a, const auto& b) { return a->Count < b->Count; });
    } else if (kind == 1) {
        std::stable_sort(Items.begin(), Items.end(),
                         [](const auto& a, const auto& b) { return a->LastUse > b->LastUse; });
    }
}
