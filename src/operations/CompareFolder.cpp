/*
 * Lists the entries below two folders, pairs them by relative name and grades each pair, then
 * turns the rows into counts or an HTML page. CompareFolders drives the work:
 * CollectCompareEntries fills one list per side through the recursive Collect, both lists are
 * sorted by NameLess, and a merge walks them side by side. Sorting and merging must use the same
 * order, or equal names would pass each other unpaired. CompareReportHtml takes finished rows and
 * depends on the class names from CompareClass matching its style sheet. Nothing is kept between
 * calls.
 */
#include "operations/CompareFolder.h"

#include "operations/ToolFiles.h"
#include "platform/NameCodec.h"
#include "shell/KRShellUtils.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRTools;

namespace {

char KindOf(mode_t mode)
{
    return S_ISREG(mode) ? 'f' : S_ISDIR(mode) ? 'd' : S_ISLNK(mode) ? 'l' : 'o';
}

// 0, or the errno when the folder could not be read.
int Collect(int dirFd, const QString& prefix, bool recursive, std::vector<TKRCompareEntry>& out)
{
    // fdopendir takes over dirFd, and closedir at the end closes it; when it fails the descriptor
    // is still ours to close. errno is saved first because close may overwrite it.
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        const int err = errno;
        ::close(dirFd);
        return err;
    }
    // Sub-folders are noted here and walked once the listing is done. Each keeps its raw name
    // bytes, which openat needs, and the index of its entry in out.
    std::vector<std::pair<QByteArray, size_t>> folders;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        // An entry that vanished since readdir is left out. Without AT_SYMLINK_NOFOLLOW a link
        // would be listed as the kind of its target.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The prefix is empty for the base folder, so its file gives "/a.txt"; within "/sub" the
        // name becomes "/sub/b.txt". A base path plus this name is therefore a full path.
        const QString name = prefix + u'/' + platform::DecodeName(e->d_name);
        out.push_back({name, KindOf(st.st_mode)});
        if (recursive && S_ISDIR(st.st_mode))
            folders.emplace_back(QByteArray(e->d_name), out.size() - 1);
    }
    for (const auto& [bytes, at] : folders) {
        // O_NOFOLLOW makes the open fail if the folder was replaced by a link since it was listed.
        // The new descriptor belongs to the inner Collect, which closes it.
        const int sub = ::openat(::dirfd(d), bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A copy, because the inner call receives it by reference as its prefix while out grows
        // and may move its strings.
        const QString name = out[at].Name;
        const int err = sub >= 0 ? Collect(sub, name, recursive, out) : errno;
        out[at].Error = err; // out may have grown: by index, not by reference
    }
    ::closedir(d);
    // Zero speaks for this folder alone: a sub-folder that failed carries the errno in its own
    // entry.
    return 0;
}

// The exact comparison breaks ties, so "/A" comes before "/a" and neither is less than the other
// only when the names are identical. The merge in CompareFolders relies on that.
bool NameLess(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// readlink writes no terminating zero, so its count cuts the buffer. The target stays as raw
// bytes, since it is compared and not shown.
QByteArray LinkTarget(const QString& path)
{
    QByteArray buf(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(platform::EncodeName(path).constData(), buf.data(), size_t(buf.size()));
    return n < 0 ? QByteArray() : buf.left(n);
}

} // namespace

std::vector<TKRCompareEntry> CollectCompareEntries(const QString& base, bool recursive, int* baseError)
{
    std::vector<TKRCompareEntry> out;
    // There is no O_NOFOLLOW here, unlike in the walk below: the base may itself be a link to a
    // folder.
    const int fd = ::open(platform::EncodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int err = fd >= 0 ? Collect(fd, QString(), recursive, out) : errno;
    if (baseError)
        *baseError = err;
    return out;
}

int CompareFileContents(const QString& a, const QString& b, const std::atomic<bool>* stop)
{
    TReadFile fa, fb;
    // Files of different sizes are settled without reading a byte.
    if (fa.Open(a) || fb.Open(b) || fa.Size != fb.Size)
        return 1;
    constexpr std::size_t kBlock = 256 * 1024;
    std::unique_ptr<char[]> ba(new char[kBlock]), bb(new char[kBlock]);
    for (;;) {
        if (stop && *stop)
            return -1;
        // Both reads ask for the same block size, so unequal counts mean different content. This
        // needs ReadFull to come up short at the end of the file and not before.
        const ssize_t na = ReadFull(fa.Fd, ba.get(), kBlock);
        const ssize_t nb = ReadFull(fb.Fd, bb.get(), kBlock);
        // A failed read is no proof of equality.
        if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.get(), bb.get(), size_t(na)) != 0)
            return 1;
        // The counts are equal at this point, so zero means both files ended together.
        if (na == 0)
            return 0;
    }
}

std::vector<TKRCompareRow> CompareFolders(const QString& left, const QString& right, bool recursive, bool contents,
                                          const std::atomic<bool>* stop,
                                          const std::function<void(int done, int total)>& progress,
                                          std::vector<TKRCompareUnread>* unread)
{
    int leftError = 0, rightError = 0;
    std::vector<TKRCompareEntry> l = CollectCompareEntries(left, recursive, &leftError);
    std::vector<TKRCompareEntry> r = CollectCompareEntries(right, recursive, &rightError);
    // Filled before the sort, so the folders come in walk order: the left side first, and a side's
    // own folder ahead of those below it. In this loop right is the side flag and hides the path
    // parameter.
    if (unread) {
        unread->clear();
        for (const bool right : {false, true}) {
            if (const int e = right ? rightError : leftError)
                unread->push_back({right, QString(), e});
            for (const TKRCompareEntry& x : right ? r : l)
                if (x.Error)
                    unread->push_back({right, x.Name, x.Error});
        }
    }
    auto less = [](const TKRCompareEntry& a, const TKRCompareEntry& b) { return NameLess(a.Name, b.Name); };
    std::sort(l.begin(), l.end(), less);
    std::sort(r.begin(), r.end(), less);
    std::vector<TKRCompareRow> rows;
    // Counts entries, not rows, and a pair takes up two. With 3 entries left and 2 right, both of
    // them paired, progress might run 2, 4, 5 of 5.
    const int total = int(l.size() + r.size());
    size_t i = 0, j = 0;
    while ((i < l.size() || j < r.size()) && !(stop && *stop)) {
        // With "/a", "/c" on the left and "/b", "/c" on the right, the merge gives "/a" only left,
        // "/b" only right, then "/c" as a pair.
        if (i < l.size() && j < r.size() && l[i].Name == r[j].Name) {
            const TKRCompareEntry& a = l[i];
            const TKRCompareEntry& b = r[j];
            int code = qccDiff;
            // Kinds and errors are settled first, so the branches below need to look at a.Kind
            // alone. Folders and special files then count as the same without being opened; what a
            // folder holds gets rows of its own.
            if (a.Kind != b.Kind || a.Error || b.Error)
                code = qccDiff; // a folder not read is not known to be alike
            else if (a.Kind == 'd' || a.Kind == 'o')
                code = qccSame;
            else if (a.Kind == 'l')
                code = LinkTarget(left + a.Name) == LinkTarget(right + b.Name) ? qccSame : qccDiff;
            else if (contents) {
                // A stop inside a file gives -1 and leaves the loop before a row is added, so no
                // half-compared pair is reported.
                const int c = CompareFileContents(left + a.Name, right + b.Name, stop);
                if (c < 0)
                    break;
                code = c == 0 ? qccSame : qccDiff;
            } else {
                // A result of zero counts as equal only when ok was set as well; && makes sure ok
                // is read after the call.
                bool ok = false;
                code = quaneShell::CompareFileTime(left + a.Name, right + b.Name, &ok) == 0 && ok ? qccSame : qccDiff;
            }
            rows.push_back({a.Name, code, b.Name});
            ++i;
            ++j;
        } else if (j >= r.size() || (i < l.size() && NameLess(l[i].Name, r[j].Name))) {
            rows.push_back({l[i].Name, qccOnlyLeft, QString()});
            ++i;
        } else {
            // The right side still has an entry here: had it run out, the branch above would have
            // taken the left one.
            rows.push_back({QString(), qccOnlyRight, r[j].Name});
            ++j;
        }
        if (progress)
            progress(int(i + j), total);
    }
    return rows;
}

QString CompareMarker(int code)
{
    switch (code) {
    case qccSame: return QStringLiteral("=");
    case qccDiff: return QStringLiteral("< >");
    case qccOnlyLeft: return QStringLiteral("<  ");
    case qccOnlyRight: return QStringLiteral("  >");
    default: return {};
    }
}

// These names must match the style rules in CompareReportHtml, or the rows lose their colours.
QString CompareClass(int code)
{
    switch (code) {
    case qccSame: return QStringLiteral("same");
    case qccDiff: return QStringLiteral("diff");
    case qccOnlyLeft: return QStringLiteral("onlyleft");
    case qccOnlyRight: return QStringLiteral("onlyright");
    default: return {};
    }
}

// The code itself is the index, so a code outside 0 to 3 is skipped and not counted.
std::array<int, 4> CompareCounts(const std::vector<TKRCompareRow>& rows)
{
    std::array<int, 4> n{};
    for (const TKRCompareRow& r : rows)
        if (r.Code >= 0 && r.Code < 4)
            ++n[size_t(r.Code)];
    return n;
}

// One pass over the characters, so the ampersand of an inserted reference is not escaped again, as
// it would be by replacing one character after another.
QString HtmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray CompareReportHtml(const QString& left, const QString& right, const std::vector<TKRCompareRow>& rows)
{
    // VisibleName runs first, so whatever it spells out is escaped too.
    auto esc = [](const QString& s) { return HtmlEscape(platform::VisibleName(s)); };
    QString html;
    const QStringList head = {
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"),
        QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\">"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"),
        QStringLiteral("<title>Korvandel Folder Compare</title>"),
        QStringLiteral("<style type=\"text/css\">"
                       "body,td{font-family:Tahoma,Arial,Verdana;font-size:9pt}"
                       ".onlyleft{color:#008000;padding:4px}"
                       ".onlyright{color:#0000FF;padding:4px}"
                       ".same{color:#666666;padding:4px}"
                       ".diff{color:#FF0000;padding:4px}"
                       ".line1{background:#FFFFFF}"
                       ".line2{background:#F1F5FA}"
                       ".header{background:#666666;color:#FFFFFF}"
                       ".headleft{padding:2px 0 2px 12px}"
                       ".headright{padding:2px 12px 2px 0}"
                       "</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<div style=\"border:1px solid silver;padding:4px;position:absolute\">"),
        QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">"),
    };
    html += head.join(u'\t') + QLatin1String("\r\n");
    // Both texts go into a single arg call: with one call after the other, a "%2" inside the left
    // path would be taken for the second placeholder.
    html += QStringLiteral("<tr class=\"header\"><td align=\"right\" class=\"headleft\">%1</td><td>&nbsp;</td>"
                           "<td class=\"headright\">%2</td></tr>\r\n")
                .arg(esc(left), esc(right));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TKRCompareRow& r = rows[i];
        const QString cls = CompareClass(r.Code);
        // Rows alternate between line1 and line2: index 0 gives 1, index 1 gives 2, index 2 gives
        // 1 again.
        html += QStringLiteral("<tr class=\"line%1\">\r\n").arg(i % 2 + 1);
        html += QStringLiteral("<td align=\"right\" class=\"%1\">%2</td>\r\n").arg(cls, esc(r.Left));
        html += QStringLiteral("<td width=\"50\" align=\"center\" class=\"%1\">%2</td>\r\n").arg(cls, HtmlEscape(CompareMarker(r.Code)));
        html += QStringLiteral("<td class=\"%1\">%2</td>\r\n").arg(cls, esc(r.Right));
        html += QLatin1String("</tr>\r\n");
    }
    html += QLatin1String("</table></div></body>\r\n</html>");
    return "\xEF\xBB\xBF" + html.toUtf8();
}
