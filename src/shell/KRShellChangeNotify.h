// Change notification for one folder: tells its owner, on the main thread, that something in
// the folder changed, after a quiet period.
//
// The folder is watched with inotify, read on the main thread through a socket notifier (no
// watcher thread is needed, so stopping a watch never waits and nothing can call back after
// the notifier is gone). Each batch of relevant events is one change signal; the signals are
// debounced by a timer of Delay ms, restarted by further signals at most 20 times.
//
// A renamed folder stays watched under its new name (the watch belongs to the folder itself);
// a deleted or unmounted folder gives one last signal and the watch ends, while Active still
// reads true until the owner resets it. A lost-events overflow counts as a change.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace Krshellchangenotify {

// What is watched; the values are the system's change-notification flags.
enum : unsigned {
    cfFileName = 0x1,
    cfFolderName = 0x2,
    cfAttributes = 0x4,
    cfSize = 0x8,
    cfLastWrite = 0x10,
    cfSecurity = 0x100,
};
using TShellChangeFilter = unsigned;

class TNotifyWatch;

class TKRShellChangeNotify : public QObject {
    Q_OBJECT
public:
    explicit TKRShellChangeNotify(QObject* owner = nullptr);
    ~TKRShellChangeNotify() override;

    // All members: main thread.
    bool GetActive() const { return FThread != nullptr; }
    // Ignored while FDisabled is set; a Folder that is no existing directory stays inactive.
    void SetActive(bool value);
    QString Folder() const { return FFolder; }
    // Names are compared with case: on this system "Foo" and "foo" are two folders.
    void SetFolder(const QString& value);
    bool SubFolder() const { return FSubFolder; }
    void SetSubFolder(bool value);
    TShellChangeFilter Filter() const { return FFilter; }
    void SetFilter(TShellChangeFilter value);
    // SetFolder(folder) and SetActive(true) at once, except that the watch is set up by the
    // call returned, which may run on any thread: run it before the folder is read, and no
    // change after the read's start goes unreported.  Adding the watch is the slow part for a
    // big folder (the kernel walks its cached entries).  Empty when nothing is watched.
    std::function<void()> WatchLater(const QString& folder);
    // A report is pending (the debounce timer runs).
    bool GetCounting() const;
    // Delivers a pending report now; without one, the next change is reported without delay.
    void Trigger();
    // Drops a pending report.
    void Clear();

    // One change signal of the watch (also callable by the owner): the debounce.
    void ThreadNotification(QObject* sender);

    int Delay = 1500;       // ms; 0 or less reports every signal at once
    bool FDisabled = false; // while set, SetActive does nothing
    std::function<void(TKRShellChangeNotify* sender)> OnChange;

protected:
    virtual void ResetThread(bool active);
    virtual void Changed();
    void Timer();
    void FreeThread();
    std::function<void()> makeWatch(bool active, bool later);

    QString FFolder;
    bool FSubFolder = false;
    TShellChangeFilter FFilter = cfFileName | cfFolderName | cfSize;
    std::unique_ptr<TNotifyWatch> FThread;
    QTimer* FTimer = nullptr; // exists only while a report is pending
    bool FImmediate = false;
    int FRestarts = 0;
    quint64 FGeneration = 0; // tells the current watch's signals from a replaced one's
};

} // namespace Krshellchangenotify

using Krshellchangenotify::TKRShellChangeNotify;
