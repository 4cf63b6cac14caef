// The saved tabs of the panes (tabs.save) and the copy/move destination history
// (history_dest.save), both owned by the settings object. Main thread only.
#pragma once

#include "platform/Win32.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The saved tabs: one list per pane, each line a tab's caption, a TAB and its folder.
class TKRTabSetting {
public:
    explicit TKRTabSetting(int count);

    int Count() const { return int(Lists.size()); }
    std::vector<QStringList> Lists;

    // Reads tabs.save. A missing file changes nothing (ERROR_FILE_NOT_FOUND is returned but is
    // no failure). A file in the older "[Tabs%d]" form is read and rewritten at once in the
    // current form. Returns ERROR_SUCCESS or the read error; the lists are then empty.
    DWORD LoadFromFile(const QString& path);
    // Writes tabs.save atomically. Lines that hold CR, LF or NUL are left out.
    DWORD SaveToFile(const QString& path) const;

    // The pane's list, read and filled directly by the caller. The pane must be 0 to Count()-1
    // (std::out_of_range otherwise).
    QStringList& GetTabList(int pane);
    // Appends a whole line (caption, TAB, folder) to the pane's list.
    void AddTab(int pane, const QString& line);
    // Appends a tab made of its parts; a TAB inside the caption becomes a blank, so that the
    // folder still begins after the first TAB of the line.
    void AddTab(int pane, const QString& caption, const QString& folder);
    void ClearTabs(int pane);
    void ClearAll();
};

// One destination of the history.
struct TKRDestPath {
    QString Path;
    int Count = 0;
    QDateTime LastUse;
};

// Copy and move destinations with use count and last use.
class TKRDestPathHistory {
public:
    TKRDestPathHistory() = default;

    int MaxAgeDays = 60;

    int Count() const { return int(Items.size()); }
    // The record at that index; std::out_of_range ("List index out of bounds (n)") outside the
    // list. The pointer stays valid until that record is removed.
    TKRDestPath* GetItem(int index) const;

    // Appends the records of history_dest.save; records last used MaxAgeDays ago or earlier
    // are dropped. The older "path=count" form is read and rewritten at once. A missing file
    // changes nothing. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND or the read error.
    DWORD LoadFromFile(const QString& path);
    // Writes the records whose path still exists. Paths holding TAB, CR, LF or NUL are left out.
    DWORD SaveToFile(const QString& path) const;

    // One use of a destination: counts up the record of that folder (exact comparison; one
    // trailing "/" is ignored unless the folder is "/") or appends a new one.
    void AddPath(const QString& folder);
    // Removes the first record of that folder (normalised as in AddPath).
    void RemovePath(const QString& folder);
    void Clear() { Items.clear(); }
    // 0: ascending use count; 1: newest last use first; any other kind changes nothing.
    void SortHistory(int kind);

    std::vector<std::unique_ptr<TKRDestPath>> Items;
};

// The 19-character time of a destination record, "yyyy/mm/dd hh:nn:ss", read from its fixed
// digit places (the separators are not looked at). An invalid QDateTime when a place holds no
// digits or the date does not exist.
QDateTime ParseHistoryTime(const QString& text);
// The time text of a record, as ParseHistoryTime reads it.
QString FormatHistoryTime(const QDateTime& time);
