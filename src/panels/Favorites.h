// The user's favorite folders: 20 numbered slots with a name and a path, kept in favorits.save
// in the user-data folder. The settings object owns the one instance and decides when the file
// is read and written. Main thread only.
#pragma once

#include "platform/Win32.h"

#include <QString>

#include <array>

// One slot; empty when its name or path is empty.
struct TKRFavoriteItem {
    int Index = 0;
    QString Name;
    QString Path;
};

class TKRFolderFavorites {
public:
    static constexpr int SlotCount = 20;
    // The longest name a file may give a slot.
    static constexpr int MaxNameLength = 255;

    TKRFolderFavorites();

    // Every slot gets its number back and an empty name and path.
    void Clear();
    // Empties the slots, then reads favorits.save in any of its forms: "KORVANDELFAV.VER2.1"
    // (current), "KORVANDELFAV.VER2" (rewritten at once in the current form), or a file without
    // a header (line i is slot i). Lines that do not fit are skipped. Returns ERROR_SUCCESS or
    // the error that kept the file from being read (the slots then stay empty).
    // Whatever a later save would not write back (skipped or doubled lines, names cut to
    // MaxNameLength, a file that could not be read) is first kept in a copy beside the file,
    // and LoadNotice says so; a file read whole leaves LoadNotice empty.
    DWORD LoadFromFile(const QString& path);
    QString LoadNotice;
    // Writes the header and one line per non-empty slot, atomically. A slot whose name or path
    // cannot stand in the file's line (CR, LF or NUL; a TAB in the name) is left out.
    DWORD SaveToFile(const QString& path) const;

    // Number of non-empty slots.
    int Count() const;
    // True when the slot's name or path is empty (also for a number outside 0 to 19).
    bool IsEmpty(int slot) const;
    // Stores name and path in the slot; slot -1 takes the first empty slot. Returns the slot
    // used, or -1 when nothing was stored: no empty slot, a number outside the slots, or a name
    // or path that the file could not hold.
    int SetFavorite(int slot, const QString& name, const QString& path);

    // Slot access; std::out_of_range "Index out of bounds(n)" outside 0 to 19.
    TKRFavoriteItem& operator[](int slot);
    const TKRFavoriteItem& operator[](int slot) const;

private:
    std::array<TKRFavoriteItem, SlotCount> m_items;
};

// Tells the settings object how to make and store the favorites. Called once at start-up,
// before the settings object is created; calling it again does no harm.
void RegisterFolderFavorites();
