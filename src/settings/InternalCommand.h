// The sixty internal commands. Key bindings, function keys and the toolbar store commands by
// their names; an id is its name's index, 0, "None", meaning no command.
#pragma once

#include <QString>

// The one table of the internal commands: X(id, name, built), in id order. A new command is a
// new last row (the ids are fixed: each must equal its row, which the build checks); built
// says the main window has a handler for it, so that its controls are enabled.
#define KORV_INTERNAL_COMMANDS(X) \
    X(0, None, false) \
    X(1, Open, true) \
    X(2, OpenWithParam, true) \
    X(3, CopyTo, true) \
    X(4, MoveTo, true) \
    X(5, CopyToLeft, true) \
    X(6, CopyToRight, true) \
    X(7, MoveToLeft, true) \
    X(8, MoveToRight, true) \
    X(9, Delete, true) \
    X(10, RecycleBin, true) \
    X(11, Shred, true) \
    X(12, Rename, true) \
    X(13, AdvRename, true) \
    X(14, ChangeAttr, true) \
    X(15, Properties, true) \
    X(16, EditDescription, true) \
    X(17, Favorites, true) \
    X(18, NewFolder, true) \
    X(19, Refresh, true) \
    X(20, GoToDesktop, true) \
    X(21, GoToDocuments, true) \
    X(22, GoToMusic, true) \
    X(23, GoToPictures, true) \
    X(24, GoToVideos, true) \
    X(25, GoToDownloads, true) \
    X(26, View, true) \
    X(27, Edit, true) \
    X(28, SelectAll, true) \
    X(29, AddToArchive, true) \
    X(30, Extract, true) \
    X(31, AutoExtract, true) \
    X(32, CloseTab, true) \
    X(33, SelectAllWithFolder, true) \
    X(34, FindNext, true) \
    X(35, ExchangePath, true) \
    X(36, ShowPathHistory, true) \
    X(37, FocusAddressBar, true) \
    X(38, NetworkDialog, true) \
    X(39, SelectSameName, true) \
    X(40, SelectSameExt, true) \
    X(41, SelectCurrAndMove, true) \
    X(42, Select, true) \
    X(43, DeselectAll, true) \
    X(44, FTPSiteManager, true) \
    X(45, Back, true) \
    X(46, Forward, true) \
    X(47, OpenAllSelected, true) \
    X(48, FolderTree, true) \
    X(49, GoToRoot, true) \
    X(50, GoToParent, true) \
    X(51, GoToLastDest, true) \
    X(52, EditCopy, true) \
    X(53, EditCut, true) \
    X(54, EditPaste, true) \
    X(55, InvertSelection, true) \
    X(56, NewTab, true) \
    X(57, CommandLine, true) \
    X(58, SplitFile, true) \
    X(59, JoinFiles, true)

// The ids by name: icCopyTo is 3.
enum TInternalCommand : int {
#define KORV_INTERNAL_COMMAND_ID(id, name, built) ic##name = id,
    KORV_INTERNAL_COMMANDS(KORV_INTERNAL_COMMAND_ID)
#undef KORV_INTERNAL_COMMAND_ID
};

constexpr int InternalCommandCount = 0
#define KORV_INTERNAL_COMMAND_ONE(id, name, built) +1
    KORV_INTERNAL_COMMANDS(KORV_INTERNAL_COMMAND_ONE)
#undef KORV_INTERNAL_COMMAND_ONE
    ;

// The names with their stored letter case; compare them ignoring case.
extern const char16_t* const InternalCommandNames[InternalCommandCount];

// The name of an id; "" for an id outside 0 to InternalCommandCount - 1.
QString InternalCommandName(int id);
// The id whose name equals the text ignoring case (the whole text, so "CopyTo:x" is none); 0
// when no name does.
int InternalCommandIndex(const QString& name);
// The display text: the language text of FUNC_ + the name in upper case, with the name as the
// caller passed it as the default.
QString InternalCommandCaption(const QString& name);
