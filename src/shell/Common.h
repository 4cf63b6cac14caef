// The program's shared globals and the helpers every part uses: error and delete questions,
// folder pickers, the user folders, the private temporary folder, clipboard text and path
// auto-completion.  Everything here runs on the main thread unless a line says otherwise.
#pragma once

#include "platform/Win32.h"
#include "shell/CommonText.h" // the unit's text and command-line helpers
#include "shell/LangManager.h"

#include <QImage>
#include <QString>
#include <functional>

class QWidget;
class TKorvandelSetting;
class TKRFileSkin;
namespace quaneShell { class TKRDriveList; }
using quaneShell::TKRDriveList;

// Set once by the main window at start-up before any worker exists, then read everywhere
// without a lock.  Null before the main window creates them.  (GlobalLangManager lives with
// the language manager.)
extern TKorvandelSetting* GlobalSetting;
extern TKRFileSkin* GlobalSkin;
extern TKRDriveList* GlobalDriveList;
// The system offers the newer desktop features; always so here.
extern bool IsVistaOrLater;

// What these helpers read of the settings object.  The shell cannot see the settings class,
// so the settings side fills these in when it creates the object (answering the defaults
// while GlobalSetting is null); an empty one counts as the setting's default.
struct TCommonSettingAccess {
    std::function<bool()> ShowDelBtn;               // offer "Delete" beside "send to trash"
    std::function<int()> DefDelBtn;                 // 0 Delete, 1 Yes, 2 No
    std::function<QString(int kind)> UserFolderPath; // override of GetUserFolder kinds 1..5, macros expanded
};
extern TCommonSettingAccess CommonSettingAccess;

// The application's main window: the delete warning measures against it, dialogs centre on it.
// The main window registers itself; until then the active window stands in.
void SetApplicationMainForm(QWidget* form);
QWidget* ApplicationMainForm();

// --- Errors and questions -----------------------------------------------------------------

// Every message box of the program (ShowMsgBox, ShowSystemError, the main window's own) asks
// this hook first when one is installed: it gets the title, the text and the MB_ flags and
// answers with an ID code instead of the box being shown.  Tests install one; nothing else
// does.  Returns the hook that was in place.  Main thread.
using TMessageBoxHook = std::function<int(const QString& title, const QString& text, UINT flags)>;
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);
// True, with the hook's answer in *result, when a hook answered.
bool AnswerMessageBoxByHook(const QString& title, const QString& text, UINT flags, int* result);

// The system's text for an error code, or the translated unknown-error text with the number.
QString SystemErrorText(DWORD code);
// Shows the error box for a code (title empty: the program's error title), after the quoted path
// of the file or folder it concerns when one is given.  With `ask` the box asks whether to go on
// with the rest of the files (Yes/No), else it has OK alone.  True for Yes or OK.  Modal, stays
// on top.
bool ShowSystemError(DWORD code, const QString& title, bool ask, const QString& path = QString());

// Delete modes of ConfirmDelete.
enum TDeleteMode { qdmRecycleBin = 0, qdmDelete = 1, qdmShred = 2 };
// Asks whether `count` items (one: `name`) should be deleted in `mode`.  True to go ahead; the
// Delete button of the trash question turns the mode into qdmDelete.
bool ConfirmDelete(int count, const QString& name, int& mode);

// --- Folders --------------------------------------------------------------------------------

// The folder-tree window of the panels: (start path, caption) -> chosen folder or empty.
// Installed by the panels at start-up; PickFolderFromTree uses the standard folder dialog while
// none is installed.
using TFolderTreePicker = std::function<QString(const QString& startPath, const QString& caption)>;
void SetFolderTreePicker(TFolderTreePicker picker);
QString PickFolderFromTree(const QString& path, const QString& caption = QString());
// The standard folder dialog; `initial` and `root` are used when they exist.  A choice outside
// `root` gives an empty result.  `displayName` (may be null) receives the folder's name.
QString SelectFolderDialog(QWidget* owner, const QString& initial, const QString& text = QString(),
                           QString* displayName = nullptr, const QString& root = QString());
// The folder dialog started at the network mounts of the desktop.
QString BrowseForNetwork(QWidget* owner, const QString& initial, QString* displayName = nullptr);

// User folder kinds of GetUserFolder.
enum TUserFolderKind { qufDesktop = 0, qufDocuments, qufPictures, qufMusic, qufVideos, qufDownloads };
// The user's folder of a kind: the setting's override when it exists, else the desktop's
// (XDG) folder; empty when that does not exist or for an unknown kind.
QString GetUserFolder(int kind);

// The program's private temporary folder "KorvandelTmp" under the user's runtime folder (or the
// temporary folder when there is no usable runtime folder).  Created with mode 0700; an entry of
// that name that is a symlink, not a folder, not the user's own or open to others is never used:
// a fresh private folder takes its place.  Empty when none can be made.  Any thread.
QString GetAppTempFolder();
// The same rule inside `base` for the entry `name`; when that is unusable, a fresh private
// folder `base`/`name`-XXXXXX is made and returned instead.
QString PrivateFolderIn(const QString& base, const QString& name);

// --- Clipboard, editing -----------------------------------------------------------------------

void CopyTextToClipboard(const QString& text);
// File-system path completion on an edit, the edit of a combo box, or the first edit inside
// `w` when `isEdit` is false.
void EnableAutoComplete(QWidget* w, bool isEdit);
// Mode 1 asks the input method for plain Latin input, mode 0 allows native input again; other
// values change nothing.
void SetImeMode(QWidget* w, int mode);
// Copies a block of pixels with their alpha from one image to another, clipped to both images.
void CopyPngBlock(const QImage& src, int x, int y, int w, int h, QImage& dst, int tx, int ty);
