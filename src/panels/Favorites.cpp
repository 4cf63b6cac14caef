/*
 * Keeps a fixed table of numbered folder slots and turns it into lines of text and back.
 * LoadFromFile picks the line form from the first line, fills the slots and notes in one flag
 * whether anything was lost; if so, keepAside preserves the file before a save can replace it.
 * SaveToFile writes the current form only. RegisterFolderFavorites hands these operations over as
 * callbacks during static initialization, so the code that uses them needs no direct call into
 * this class.
 */
#include "panels/Favorites.h"

#include "settings/IniFile.h"
#include "settings/Setting.h"
#include "platform/FileOps.h"
#include "shell/LangManager.h"

#include <stdexcept>
#include <string>

namespace {

// The first line is compared whole, so it does not matter that the older header is the beginning
// of the newer one. The two forms differ in the separator after the name: a TAB here, "=" in the
// older one.
const QString kHeaderV21 = QStringLiteral("KORVANDELFAV.VER2.1");
const QString kHeaderV2 = QStringLiteral("KORVANDELFAV.VER2");

// The TAB ends the name in the file, so a name holding one would be cut there when read back. A
// path may hold it.
bool fitsName(const QString& name)
{
    return IsSafeLineText(name) && !name.contains(u'\t');
}

// Keeps the favorites file as it is under a free name beside it ("favorits.save.bak", then
// "favorits.save.1.bak" ...): copied, or moved when it could not be read; the notice names it.
void keepAside(const QString& path, bool move, QString& notice)
{
    QString aside;
    const DWORD err = KeepFileAside(path, move, aside);
    if (err == ERROR_SUCCESS)
        notice = LangFormat(LangText(QStringLiteral("MSG_FAVKEPT"),
                                     QStringLiteral("Some favorites in \"%s\" could not be used. The file as it was is kept as \"%s\".")),
                            path, aside);
    else
        notice = LangFormat(LangText(QStringLiteral("MSG_FAVNOTKEPT"),
                                     QStringLiteral("Some favorites in \"%s\" could not be used, and no copy of the file could be kept: %s")),
                            path, Win32ErrorText(err));
}

void checkSlot(int slot)
{
    if (slot < 0 || slot >= TKRFolderFavorites::SlotCount)
        throw std::out_of_range("Index out of bounds(" + std::to_string(slot) + ")");
}

} // namespace

TKRFolderFavorites::TKRFolderFavorites()
{
    Clear();
}

// Index has to equal the position in the array, since SaveToFile writes Index as the slot number.
// A default-made item has 0, so the constructor needs this call too.
void TKRFolderFavorites::Clear()
{
    for (int i = 0; i < SlotCount; ++i)
        m_items[size_t(i)] = TKRFavoriteItem{i, {}, {}};
}

DWORD TKRFolderFavorites::LoadFromFile(const QString& path)
{
    // Comes before the reading, so a failed load leaves empty slots and not the previous file's.
    Clear();
    LoadNotice.clear();
    QStringList lines;
    const DWORD err = ReadTextLines(path, lines);
    if (err != ERROR_SUCCESS) {
        // The next save would replace what could not be read: it goes aside first.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            keepAside(path, true, LoadNotice);
        return err;
    }
    if (lines.isEmpty())
        return ERROR_SUCCESS;
    bool lost = false;
    // Also sets the flag: a name of 300 characters is cut to 255 and counts as a loss.
    auto takeName = [&lost](const QString& name) {
        lost = lost || name.size() > MaxNameLength;
        return name.left(MaxNameLength);
    };
    auto usable = [](const QString& name, const QString& folder) { return fitsName(name) && IsSafeLineText(folder); };

    const bool v21 = lines.first() == kHeaderV21;
    const bool v2 = lines.first() == kHeaderV2;
    if (!v21 && !v2) {
        // No header: line i is slot i, name TAB path.
        for (int i = 0; i < lines.size(); ++i) {
            const qsizetype p = lines[i].indexOf(u'\t');
            // An empty line just leaves its slot empty; any other line that does not fit is a
            // loss. Lines keep their numbers either way: "Docs", TAB, "/srv/docs" as the third
            // line goes to slot 2 whatever stands before it.
            if (i >= SlotCount || p < 0 || !usable(lines[i].left(p), lines[i].mid(p + 1))) {
                lost = lost || !lines[i].isEmpty();
                continue;
            }
            m_items[size_t(i)].Name = takeName(lines[i].left(p));
            m_items[size_t(i)].Path = lines[i].mid(p + 1);
        }
        if (lost)
            keepAside(path, false, LoadNotice);
        return ERROR_SUCCESS;
    }

    const QChar sep = v21 ? u'\t' : u'=';
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // The first separator ends the name; further ones belong to the path.
        const qsizetype p = line.indexOf(sep);
        // Two digits of slot number, then the name up to the separator.
        if (p < 2 || line[0] < u'0' || line[0] > u'9' || line[1] < u'0' || line[1] > u'9'
            || !usable(line.mid(2, p - 2), line.mid(p + 1))) {
            lost = lost || !line.isEmpty();
            continue;
        }
        const int slot = (line[0].unicode() - u'0') * 10 + (line[1].unicode() - u'0');
        // Two digits reach 99, but the slots end at 19.
        if (slot >= SlotCount) {
            lost = true;
            continue;
        }
        lost = lost || !IsEmpty(slot); // the earlier line of the slot is overwritten
        m_items[size_t(slot)].Name = takeName(line.mid(2, p - 2));
        m_items[size_t(slot)].Path = line.mid(p + 1);
    }
    // Has to come before the rewriting below, which replaces the very file that is to be kept.
    if (lost)
        keepAside(path, false, LoadNotice);
    if (v2)
        (void)SaveToFile(path); // an unwritable folder only keeps the older form one run longer
    return ERROR_SUCCESS;
}

DWORD TKRFolderFavorites::SaveToFile(const QString& path) const
{
    QStringList out;
    out.append(kHeaderV21);
    for (const TKRFavoriteItem& it : m_items) {
        // Checked here as well because operator[] lets callers change a slot without going through
        // SetFavorite.
        if (it.Name.isEmpty() || it.Path.isEmpty() || !fitsName(it.Name) || !IsSafeLineText(it.Path))
            continue;
        // Padded to two digits, as LoadFromFile reads exactly two: slot 7 is written as "07". Name
        // and path are added with + and not through arg, so a "%1" in them stays as it is.
        out.append(QStringLiteral("%1").arg(it.Index, 2, 10, QLatin1Char('0')) + it.Name + u'\t' + it.Path);
    }
    return WriteTextLines(path, out);
}

int TKRFolderFavorites::Count() const
{
    int n = 0;
    for (int i = 0; i < SlotCount; ++i)
        n += IsEmpty(i) ? 0 : 1;
    return n;
}

bool TKRFolderFavorites::IsEmpty(int slot) const
{
    // A number outside the slots counts as empty instead of throwing, unlike operator[].
    if (slot < 0 || slot >= SlotCount)
        return true;
    const TKRFavoriteItem& it = m_items[size_t(slot)];
    return it.Name.isEmpty() || it.Path.isEmpty();
}

// The text is checked before a slot is looked for, so a refused call changes nothing. A slot that
// is given by number is overwritten even when it is in use.
int TKRFolderFavorites::SetFavorite(int slot, const QString& name, const QString& path)
{
    if (!fitsName(name) || !IsSafeLineText(path))
        return -1;
    if (slot == -1) {
        // The loop ends as soon as slot is no longer negative, which makes the lowest empty slot
        // win. With all slots in use it stays -1 and is turned away by the range check.
        for (int i = 0; i < SlotCount && slot < 0; ++i) {
            if (IsEmpty(i))
                slot = i;
        }
    }
    if (slot < 0 || slot >= SlotCount)
        return -1;
    m_items[size_t(slot)].Name = name;
    m_items[size_t(slot)].Path = path;
    return slot;
}

// Gives direct access to the stored item, so changes through the reference are not checked; only
// the slot number is.
TKRFavoriteItem& TKRFolderFavorites::operator[](int slot)
{
    checkSlot(slot);
    return m_items[size_t(slot)];
}

const TKRFavoriteItem& TKRFolderFavorites::operator[](int slot) const
{
    checkSlot(slot);
    return m_items[size_t(slot)];
}

void RegisterFolderFavorites()
{
    TKRFolderFavoritesOps ops;
    ops.Create = [] { return new TKRFolderFavorites; };
    // The counterpart of Create: the object comes from new, so it has to be released through this
    // delete.
    ops.Destroy = [](TKRFolderFavorites* f) { delete f; };
    ops.Load = [](TKRFolderFavorites& f, const QString& path) { return f.LoadFromFile(path); };
    ops.Save = [](const TKRFolderFavorites& f, const QString& path) { return f.SaveToFile(path); };
    SetFolderFavoritesOps(ops);
}

namespace {
// Whoever links the favorites gets them installed before main() runs.
const bool g_registered = (RegisterFolderFavorites(), true);
} // namespace
