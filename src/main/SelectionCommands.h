// The rules of the selection and find commands, over a pane's list control: Select All's cycle
// and the vertical bar's toggle, Invert, the same-type and same-name groups, selection by
// masks and Find.  They change only the marks or the focus.  Main thread.
#pragma once

#include <QString>
#include <QStringView>

class TKRCustomFileListView;

namespace KRSelect {

// Whether Select All takes folders: the setting, inverted while Shift is held.
inline bool WithFolders(bool selectFolderSetting, bool shiftHeld) { return selectFolderSetting != shiftHeld; }

// The menu's Select All: nothing marked selects the files (everything when the list holds no
// file); all files marked and no real folder selects the folders too; anything else clears.
void SelectAllCycle(TKRCustomFileListView* list, bool withFolders);
// The vertical bar's Select All: alternates between the files alone and files with folders.
void SelectAllToggle(TKRCustomFileListView* list, bool withFolders);
// Inverts every clickable file, and every folder when withFolders.
void InvertSelection(TKRCustomFileListView* list, bool withFolders);
// The group of the focused entry (files of its extension, or all folders; files of its name
// without extension) is marked whole when any of it is unmarked, otherwise unmarked whole.
void SelectSameExt(TKRCustomFileListView* list);
void SelectSameName(TKRCustomFileListView* list);

// A wildcard mask: "*" any run of characters, "?" one character, letter case ignored; "*.*"
// and "*" match every name, also one without a dot.  An empty mask matches nothing.
bool MatchesMask(QStringView name, QStringView mask);
// The masks of `text`, cut at every ";" and taken as typed: the files they match are marked
// (select) or unmarked; folders are never touched.
void SelectByMasks(TKRCustomFileListView* list, const QString& text, bool select);

// Moves the focus to the next entry after the focused one, wrapping round to it, whose name
// begins with (prefix) or contains `text`, letter case ignored.  False, and nothing changes,
// without a focus or a match.
bool FindInList(TKRCustomFileListView* list, const QString& text, bool prefix);

} // namespace KRSelect
