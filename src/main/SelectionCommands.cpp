#include "main/SelectionCommands.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"

#include <QStringList>
#include <vector>

namespace KRSelect {

namespace {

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
    ToggleGroup(list, [&name](const TKRFileItem& it) {
        return it.Kind == fkFile && it.Name.compare(name, Qt::CaseInsensitive) == 0;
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

bool MatchesMask(QStringView name, QStringView mask)
{
    if (mask.isEmpty())
        return false;
    return matchesEverything(mask) || matchFolded(name, foldMask(mask));
}

void SelectByMasks(TKRCustomFileListView* list, const QString& text, bool select)
{
    if (!list || text.isEmpty())
        return;
    // Each file's name is made once for all the masks.
    const TKRFileList* l = list->FileList();
    std::vector<QString> names(std::size_t(l->Count()));
    for (int k = 0; k < l->Count(); ++k)
        if (l->GetItems(k)->Kind == fkFile)
            names[std::size_t(k)] = l->GetItems(k)->GetFileName();
    // Blanks around a mask are part of it: "*.txt; *.doc" has a second mask that begins with one.
    for (const QString& mask : text.split(u';')) {
        if (mask.isEmpty())
            continue;
        const bool all = matchesEverything(mask);
        const QString folded = foldMask(mask);
        list->SetSelectionWhere([&](const TKRFileItem& it) {
            if (it.Kind != fkFile)
                return -1;
            const bool inList = it.Index >= 0 && std::size_t(it.Index) < names.size();
            return all || matchFolded(inList ? names[std::size_t(it.Index)] : it.GetFileName(), folded) ? int(select) : -1;
        });
    }
}

bool FindInList(TKRCustomFileListView* list, const QString& text, bool prefix)
{
    if (!list || text.isEmpty() || list->ItemIndex() < 0)
        return false;
    const TKRFileList* l = list->FileList();
    const int n = l->Count();
    const int focus = list->ItemIndex();
    const bool dotted = text.contains(u'.');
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
    for (int step = 1; step <= n; ++step) {
        const int k = (focus + step) % n;
        if (hit(*l->GetItems(k))) {
            list->SetItemIndex(k);
            return true;
        }
    }
    return false;
}

} // namespace KRSelect
