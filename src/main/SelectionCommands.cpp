#include "main/SelectionCommands.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"

#include <QStringList>
#include <string>
#include <vector>

namespace KRSelect {

namespace {

bool isPlain(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool IsRealFolder(const TKRFileItem& it) { return it.Kind == fkFolder && !it.FileNameEquals(u".."); }

// What the list holds marked: whether every file is, and how its real folders stand.
struct TMarks {
    bool AllFiles = true;
    bool AllFolders = true;
    bool AnyFolder = false;
    bool AnyFolderMarked = false;
};

TMarks CountMarks(const TKRCustomFileListView* list)
{
    TMarks m;
    const TKRFileList* l = list->FileList();
    for (int k = 0, n = l->Count(); k < n; ++k) {
        l->PrefetchAhead(k);
        const TKRFileItem& it = *l->GetItems(k);
        if (it.Kind == fkFile) {
            m.AllFiles = m.AllFiles && it.Selected;
        } else if (IsRealFolder(it)) {
            m.AnyFolder = true;
            m.AllFolders = m.AllFolders && it.Selected;
            m.AnyFolderMarked = m.AnyFolderMarked || it.Selected;
        }
    }
    return m;
}

// Marks the group whole when any of it is unmarked, otherwise unmarks it whole.
void ToggleGroup(TKRCustomFileListView* list, const std::function<bool(const TKRFileItem&)>& inGroup)
{
    bool anyOff = false;
    const TKRFileList* l = list->FileList();
    for (int k = 0, n = l->Count(); k < n && !anyOff; ++k) {
        l->PrefetchAhead(k);
        const TKRFileItem& it = *l->GetItems(k);
        anyOff = !it.Selected && inGroup(it) && !it.FileNameEquals(u"..");
    }
    list->SetSelectionWhere([&](const TKRFileItem& it) { return inGroup(it) ? int(anyOff) : -1; });
}

} // namespace

void SelectAllCycle(TKRCustomFileListView* list, bool withFolders)
{
    if (!list)
        return;
    if (list->GetSelCount() == 0) {
        list->SelectAll(list->FileList()->CountOfKind(fkFile) == 0 ? true : withFolders);
        return;
    }
    const TMarks m = CountMarks(list);
    if (m.AllFiles && !m.AnyFolderMarked && m.AnyFolder)
        list->SetSelectionWhere([](const TKRFileItem& it) { return IsRealFolder(it) ? 1 : -1; });
    else
        list->ClearSelection();
}

void SelectAllToggle(TKRCustomFileListView* list, bool withFolders)
{
    if (!list)
        return;
    if (list->GetSelCount() == 0) {
        list->SelectAll(withFolders);
        return;
    }
    const TMarks m = CountMarks(list);
    if (m.AllFiles && m.AllFolders) {
        list->ClearSelection();
        list->SelectAll(false);
    } else {
        list->SelectAll(m.AllFiles);
    }
}

void InvertSelection(TKRCustomFileListView* list, bool withFolders)
{
    if (!list)
        return;
    list->SetSelectionWhere([withFolders](const TKRFileItem& it) {
        if (!it.Clickable || !(it.Kind == fkFile || (it.Kind == fkFolder && withFolders)))
            return -1;
        return it.Selected ? 0 : 1;
    });
}

void SelectSameExt(TKRCustomFileListView* list)
{
    const TKRFileItem* f = list ? list->GetItemFocused() : nullptr;
    if (!f)
        return;
    if (f->Kind == fkFile) {
        const QString ext = f->Ext;
        ToggleGroup(list, [&ext](const TKRFileItem& it) {
            return it.Kind == fkFile && it.Ext.compare(ext, Qt::CaseInsensitive) == 0;
        });
    } else if (f->Kind == fkFolder) {
        ToggleGroup(list, [](const TKRFileItem& it) { return it.Kind == fkFolder; });
    }
}

void SelectSameName(TKRCustomFileListView* list)
{
    const TKRFileItem* f = list ? list->GetItemFocused() : nullptr;
    if (!f || f->Kind != fkFile)
        return;
    const QString name = f->Name;
    // Only a letter folds to a plain (ASCII) letter, and each is one unit: a plain name is
    // matched only by names of its length, told without reading them.
    const bool plain = isPlain(name);
    ToggleGroup(list, [&name, plain](const TKRFileItem& it) {
        return it.Kind == fkFile && (!plain || it.Name.size() == name.size())
            && it.Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

namespace {

// Letter case folded for comparing: ASCII without a table lookup, the rest by Unicode's folding.
inline char16_t fold(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return c.toCaseFolded().unicode();
}

QString foldMask(QStringView mask)
{
    QString out;
    out.reserve(mask.size());
    for (QChar c : mask)
        out += QChar(fold(c));
    return out;
}

bool matchesEverything(QStringView mask) { return mask == u"*" || mask == u"*.*"; }

// `mask` already folded.
bool matchFolded(QStringView name, QStringView mask)
{
    // One character of the name: a surrogate pair counts as one for "?".
    auto step = [&name](qsizetype i) {
        return i + 1 < name.size() && name[i].isHighSurrogate() && name[i + 1].isLowSurrogate() ? i + 2 : i + 1;
    };
    qsizetype n = 0, m = 0;
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == u'?' || mask[m].unicode() == fold(name[n]))) {
            n = mask[m] == u'?' ? step(n) : n + 1;
            ++m;
        } else if (starMask >= 0) {
            // Let the last star take one more character and try again from there.
            m = starMask + 1;
            n = starName = step(starName);
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace


namespace {

// A file's whole name, base "." extension, read in place.
struct TWholeName {
    QStringView Base, Ext;
    qsizetype Size() const { return Base.size() + (Ext.isEmpty() ? 0 : 1 + Ext.size()); }
    QChar At(qsizetype i) const
    {
        if (i < Base.size())
            return Base[i];
        return i == Base.size() ? QChar(u'.') : Ext[i - Base.size() - 1];
    }
};

// A mask of `kind`: "*" and a tail without another "*" is matched from the end (most names
// are told apart by their last characters, and the base need not be read at all); a text and
// one final "*" is matched from the start; anything else by matchFolded.
struct TMask {
    enum { Any, Tail, Head, Other } Kind = Other;
    QString Folded;
};

TMask compileMask(QStringView mask)
{
    TMask m;
    m.Folded = foldMask(mask);
    const QStringView f(m.Folded);
    if (matchesEverything(mask))
        m.Kind = TMask::Any;
    else if (f.startsWith(u'*') && !f.mid(1).contains(u'*'))
        m.Kind = TMask::Tail;
    else if (f.endsWith(u'*') && f.indexOf(u'*') == f.size() - 1 && !f.contains(u'?'))
        m.Kind = TMask::Head;
    return m;
}

bool matchTail(const TWholeName& name, QStringView tail)
{
    qsizetype i = name.Size();
    for (qsizetype m = tail.size(); m-- > 0;) {
        if (i == 0)
            return false;
        if (tail[m] == u'?') {
            // One character: a surrogate pair counts as one.
            i -= i >= 2 && name.At(i - 1).isLowSurrogate() && name.At(i - 2).isHighSurrogate() ? 2 : 1;
        } else if (fold(name.At(--i)) != tail[m].unicode()) {
            return false;
        }
    }
    return true;
}

bool matchHead(const TWholeName& name, QStringView head)
{
    if (name.Size() < head.size())
        return false;
    for (qsizetype i = 0; i < head.size(); ++i)
        if (fold(name.At(i)) != head[i].unicode())
            return false;
    return true;
}

// Whether the mask matches; `buffer` holds the whole name once a mask needed it (`built`).
bool matchMask(const TWholeName& name, const TMask& mask, std::u16string& buffer, bool& built)
{
    switch (mask.Kind) {
    case TMask::Any:
        return true;
    case TMask::Tail:
        return matchTail(name, QStringView(mask.Folded).mid(1));
    case TMask::Head:
        return matchHead(name, QStringView(mask.Folded).chopped(1));
    case TMask::Other:
        break;
    }
    if (!built) {
        buffer.assign(reinterpret_cast<const char16_t*>(name.Base.data()), std::size_t(name.Base.size()));
        if (!name.Ext.isEmpty()) {
            buffer += u'.';
            buffer.append(reinterpret_cast<const char16_t*>(name.Ext.data()), std::size_t(name.Ext.size()));
        }
        built = true;
    }
    return matchFolded(QStringView(buffer.data(), qsizetype(buffer.size())), mask.Folded);
}

} // namespace

bool MatchesMask(QStringView name, QStringView mask)
{
    if (mask.isEmpty())
        return false;
    TWholeName whole;
    SplitFileName(name, whole.Base, whole.Ext);
    std::u16string buffer;
    bool built = false;
    return matchMask(whole, compileMask(mask), buffer, built);
}

void SelectByMasks(TKRCustomFileListView* list, const QString& text, bool select)
{
    if (!list || text.isEmpty())
        return;
    // Blanks around a mask are part of it: "*.txt; *.doc" has a second mask that begins with one.
    std::vector<TMask> masks;
    bool all = false;
    for (const QString& mask : text.split(u';')) {
        if (mask.isEmpty())
            continue;
        masks.push_back(compileMask(mask));
        all = all || masks.back().Kind == TMask::Any;
    }
    if (masks.empty())
        return;
    // One pass for all the masks (each marks or unmarks what it matches, so the union is the
    // same); no name is made: a mask that needs it whole has it put together in one buffer.
    std::u16string buffer;
    list->SetSelectionWhere([&](const TKRFileItem& it) {
        if (it.Kind != fkFile)
            return -1;
        if (all)
            return int(select);
        const TWholeName name{it.Name, it.Ext};
        bool built = false;
        for (const TMask& mask : masks)
            if (matchMask(name, mask, buffer, built))
                return int(select);
        return -1;
    });
}

bool FindInList(TKRCustomFileListView* list, const QString& text, bool prefix)
{
    if (!list || text.isEmpty() || list->ItemIndex() < 0)
        return false;
    const TKRFileList* l = list->FileList();
    const int n = l->Count();
    const int focus = list->ItemIndex();
    const bool dotted = text.contains(u'.');
    // From the entry after the focus round to it; the first hit takes the focus.
    auto scan = [&](const auto& hit) {
        for (int step = 1; step <= n; ++step) {
            const int k = (focus + step) % n;
            l->PrefetchAhead(k);
            if (hit(*l->GetItems(k))) {
                list->SetItemIndex(k);
                return true;
            }
        }
        return false;
    };
    // A plain text is looked for by folding the name's letters in place (the same folding as
    // the library's, which only makes sense here for a plain text).
    if (isPlain(text)) {
        const QString folded = foldMask(text);
        auto found = [&folded](const TWholeName& name) {
            for (qsizetype at = 0, last = name.Size() - folded.size(); at <= last; ++at) {
                qsizetype i = 0;
                while (i < folded.size() && fold(name.At(at + i)) == folded[i].unicode())
                    ++i;
                if (i == folded.size())
                    return true;
            }
            return false;
        };
        auto plainHit = [&](const TKRFileItem& it) {
            const bool whole = it.Kind == fkFolder || it.Kind == fkDrive || it.Ext.isEmpty();
            const TWholeName name{it.Name, whole ? QStringView() : QStringView(it.Ext)};
            if (prefix)
                return matchHead(name, folded);
            if (whole || dotted)
                return found(name);
            return found({it.Name, {}}) || found({it.Ext, {}});
        };
        return scan(plainHit);
    }
    // Tried on the name's parts where that decides, so that most entries need no name made.
    auto hit = [&](const TKRFileItem& it) {
        if (it.Kind == fkFolder || it.Kind == fkDrive || it.Ext.isEmpty())
            return prefix ? it.Name.startsWith(text, Qt::CaseInsensitive) : it.Name.contains(text, Qt::CaseInsensitive);
        if (prefix)
            return text.size() <= it.Name.size() ? it.Name.startsWith(text, Qt::CaseInsensitive)
                                                 : it.GetFileName().startsWith(text, Qt::CaseInsensitive);
        if (!dotted)
            return it.Name.contains(text, Qt::CaseInsensitive) || it.Ext.contains(text, Qt::CaseInsensitive);
        return it.GetFileName().contains(text, Qt::CaseInsensitive);
    };
    return scan(hit);
}

} // namespace KRSelect
