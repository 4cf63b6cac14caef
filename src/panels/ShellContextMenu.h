// The desktop's menu for files and folders: Open, Open With (the applications the desktop offers
// for the first item's type, its default first), Open With Other..., and the program's own verbs.
// It stands where another desktop would show its shell's menu; no shell extension is loaded and
// nothing goes through a shell. Main thread.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;
class QWidget;

// The program's verbs the menu offers; an empty one is left out.
struct TKRShellMenuVerbs {
    std::function<void()> Open;
    std::function<void()> OpenWithOther;
    std::function<void()> Cut, Copy, Paste;
    std::function<void()> Rename, Delete;
    std::function<void()> Restore; // entries of a trash folder
    std::function<void()> Properties;
    // Starts a desktop application with the paths; replaced by tests.
    std::function<bool(const QString& appId, const QStringList& paths)> Launch;
};

// Fills `menu` for the items (full paths of one folder). Returns the number of applications
// put under Open With: those of mimeType, or when it is empty of ShellMenuMimeType(paths).
int FillShellContextMenu(QMenu* menu, const QStringList& paths, const TKRShellMenuVerbs& verbs,
                         const QString& mimeType = QString());

// The MIME type the menu lists applications for: the first path's, by name and content.
QString ShellMenuMimeType(const QStringList& paths);

// The menu for the items shown at a point in screen coordinates; returns once it is closed and
// the chosen verb has run. False when it was dismissed.
bool ShowShellContextMenu(QWidget* owner, const QStringList& paths, const QPoint& globalPos,
                          const TKRShellMenuVerbs& verbs);
