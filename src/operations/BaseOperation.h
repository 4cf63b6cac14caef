// The base of the background operations and the main window's list of running ones.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Posted to the notify window when a file operation ends: wParam the operation, lParam its type.
enum : UINT { WM_OPERATION_DONE = WM_USER + 1 };

// Where an operation posts its completion. Called on the worker thread: the callee only posts
// (for instance to the main window's message trap) and never blocks or touches a widget.
using TKRNotifyWindow = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;

class TKRBaseOperation {
public:
    explicit TKRBaseOperation(TKRNotifyWindow notifyWindow);
    virtual ~TKRBaseOperation();
    TKRBaseOperation(const TKRBaseOperation&) = delete;
    TKRBaseOperation& operator=(const TKRBaseOperation&) = delete;

    void SetAborted(bool value) { Aborted = value; }
    // Main thread: asks the worker to stop at its next step and answers any open question with
    // Cancel, so that the worker can end (shutdown).
    virtual void Stop() { SetAborted(true); }

    TKRNotifyWindow NotifyWindow;
    int Serial;
    // Written by the worker and by the main thread (the progress window's Cancel, Stop); read
    // by the worker between steps and inside a file's copy.
    std::atomic<bool> Aborted{false};
    QString SourceFolder;
};

// Owns the running operations (main thread only).
class TKROperations {
public:
    TKROperations() = default;
    ~TKROperations();
    TKROperations(const TKROperations&) = delete;
    TKROperations& operator=(const TKROperations&) = delete;

    int Add(TKRBaseOperation* operation); // takes ownership; returns the index
    int GetCount() const { return int(FList.size()); }
    TKRBaseOperation* GetItem(int index) const;
    // Destroys the operation (waiting for its worker) and drops it; nothing when not listed.
    void Remove(TKRBaseOperation* operation);
    // Stops every operation first, so that all workers wind down together, then destroys them.
    void Clear();

private:
    std::vector<std::unique_ptr<TKRBaseOperation>> FList;
};
