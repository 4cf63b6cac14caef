// The properties window: what Linux knows of one entry (name, type, location, size and size on
// disk, owner and group, mode, times, link target, the mount it lies on) or the totals of
// several.  A folder's totals are counted on a worker while the window is shown; closing the
// window stops the count.  Changes of mode go through the attributes dialog.  Main thread.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QFormLayout;
class QLabel;
class QPushButton;

// One entry's facts, read with lstat (a link is described as a link).
struct TKRPathFacts {
    bool Exists = false;
    int Error = 0; // errno when it could not be read
    QString Name, Folder;
    QString TypeText;  // "Folder", "Symbolic link", or the MIME type's comment
    QString MimeType;
    bool IsFolder = false, IsLink = false;
    QString LinkTarget; // the link's text, as stored
    std::uint64_t Size = 0, SizeOnDisk = 0;
    unsigned Mode = 0; // the permission bits with set-id and sticky
    QString ModeText;  // "-rwxr-xr-x"
    unsigned Uid = 0, Gid = 0;
    QString Owner, Group;
    QDateTime Modified, Accessed, Changed, Born; // Born invalid where the file system keeps none
    QString MountPoint, FsType;
};
TKRPathFacts ReadPathFacts(const QString& path);

// Totals below folders (and of plain entries given), counted without following links to folders
// or entering other mounts; every hard-linked file once.
struct TKRTreeTotals {
    std::uint64_t Files = 0, Folders = 0, Bytes = 0, BytesOnDisk = 0;
    std::uint64_t Unreadable = 0; // folders that could not be read: the totals are short of them
    bool Stopped = false;
};
// Blocking; any thread. Stops soon after `stop` is set; `progress` (may be empty) hears the
// totals so far now and then.
TKRTreeTotals CountTree(const QStringList& paths, const std::atomic<bool>& stop,
                        const std::function<void(const TKRTreeTotals&)>& progress = {});

class TfProperties : public QDialog {
    Q_OBJECT
public:
    // `names` in `folder`; one name shows its facts, several their totals.
    TfProperties(const QString& folder, const QStringList& names, QWidget* parent = nullptr);
    ~TfProperties() override;

    // The totals as the worker delivered them (main thread), and whether it is done.
    TKRTreeTotals Totals() const { return FTotals; }
    bool Counting() const { return FCounting; }
    // Asked by "Change Attributes...": the window closes first.
    std::function<void()> OnChangeAttributes;
    // Puts the window at a client rectangle, its frame kept on the screen; a plain resize
    // while unset. The window grows through it once its rows are known.
    std::function<void(QWidget* window, const QRect& client)> PlaceWindow;

    QLabel* lTotals = nullptr;
    QPushButton* btnAttributes = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void AddRow(const QString& key, const QString& label, const QString& value);
    void ShowTotals(const TKRTreeTotals& t, bool done);
    // Grows the shown window to what its rows need (within the screen, by PlaceWindow).
    void FitToRows();
    QFormLayout* FForm = nullptr;
    QWidget* FRows = nullptr; // the scrolling area of the rows
    TKRTreeTotals FTotals;
    bool FCounting = false;
    std::shared_ptr<std::atomic<bool>> FStop;
    std::thread FCounter;
};
