#include "shell/KRShellChangeNotify.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"

#include <QCoreApplication>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <vector>
#include <sys/inotify.h>
#include <unistd.h>

namespace Krshellchangenotify {

namespace {
constexpr int kMaxRestarts = 20;
// Folders below a watched one that get a watch of their own: far more than the kernel's usual
// limit of watches per user (8192), so a runaway tree cannot make the walk endless.
constexpr int kMaxSubfolderWatches = 1 << 16;
}

// One inotify instance watching one folder (and, with sub-folders, each folder below it).
// Lives on the main thread; its signals reach the owner as queued calls, so an owner that
// replaces or frees the watch from its change handler never pulls it away under itself.
class TNotifyWatch {
public:
    // With `later`, the kernel side is set up by the call Arm() returns (on any thread) and the
    // watch reads nothing until then.
    TNotifyWatch(const QString& folder, TShellChangeFilter filter, bool subFolders, std::function<void()> notify,
                 bool later = false)
        : m_folder(folder), m_filter(filter), m_subFolders(subFolders), m_notify(std::move(notify))
    {
        // IN_ATTRIB always: a watched folder whose permissions change may no longer be readable.
        m_mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_ATTRIB;
        if (filter & (cfFileName | cfFolderName))
            m_mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        if (filter & (cfSize | cfLastWrite))
            m_mask |= IN_MODIFY;
        if (subFolders)
            m_mask |= IN_CREATE | IN_MOVED_TO; // to watch folders that appear below

        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0 || later)
            return;
        TArm arm(m_fd, m_folder, m_mask, m_subFolders);
        arm.Run();
        Adopt(arm);
    }
    ~TNotifyWatch() { close(); }

    // The set-up of a watch made `later`; runs once, on any thread.  It works on its own
    // descriptor of the same inotify instance, so a watch freed meanwhile loses nothing but
    // the result, which reaches the watch (queued) only while it exists.
    std::function<void()> Arm()
    {
        if (m_fd < 0)
            return {};
        const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            close();
            return {};
        }
        m_alive = std::make_shared<char>();
        auto arm = std::make_shared<TArm>(fd, m_folder, m_mask, m_subFolders);
        return [arm, alive = std::weak_ptr<char>(m_alive), self = this] {
            arm->Run();
            ::close(arm->Fd);
            // Checked on the main thread, where the watch is freed.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [arm, alive, self] {
                if (alive.lock())
                    self->Adopt(*arm);
            }, Qt::QueuedConnection);
        };
    }

    bool Done() const { return m_fd < 0; }

private:
    // Adding the watches: the kernel walks the folder's cached entries for each, which for a
    // big folder takes milliseconds.
    struct TArm {
        TArm(int fd, const QString& folder, uint32_t mask, bool subFolders)
            : Fd(fd), Folder(folder), Mask(mask), SubFolders(subFolders)
        {
        }
        int Fd;
        QString Folder;
        uint32_t Mask;
        bool SubFolders;
        int RootWd = -1;
        QHash<int, QString> Paths;

        static int AddTo(int fd, uint32_t mask, QHash<int, QString>& paths, const QString& path)
        {
            const int wd = inotify_add_watch(fd, platform::EncodeName(path).constData(), mask);
            if (wd >= 0)
                paths.insert(wd, path);
            return wd;
        }
        int Add(const QString& path) { return AddTo(Fd, Mask, Paths, path); }
        void Run()
        {
            RootWd = Add(Folder);
            if (RootWd < 0 || !SubFolders)
                return;
            for (const QString& sub : platform::FoldersBelow(Folder, kMaxSubfolderWatches))
                Add(sub);
        }
    };

    // Main thread: takes the set-up's result and starts reading the events.
    void Adopt(const TArm& arm)
    {
        m_alive.reset();
        if (m_fd < 0)
            return;
        m_rootWd = arm.RootWd;
        m_paths = arm.Paths;
        if (m_rootWd < 0) {
            close();
            return;
        }
        m_sn = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_sn.get(), &QSocketNotifier::activated, m_sn.get(), [this] { readEvents(); });
    }

    int addWatch(const QString& path) { return TArm::AddTo(m_fd, m_mask, m_paths, path); }

    void close()
    {
        m_alive.reset();
        m_sn.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void readEvents()
    {
        alignas(inotify_event) char buf[64 * 1024];
        bool changed = false;
        bool ended = false;
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    ended = true;
                break;
            }
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += ssize_t(sizeof(inotify_event) + ev->len);
                const QString name = ev->len ? platform::DecodeName(ev->name) : QString();
                changed = handle(*ev, name, ended) || changed;
            }
        }
        if (ended) {
            // Called from the notifier's own signal: it is let go of, not deleted, here.
            m_sn->setEnabled(false);
            m_sn.release()->deleteLater();
            close();
        }
        if (changed || ended)
            m_notify();
    }

    // Whether one event is a change worth reporting; sets `ended` when the watched folder went.
    bool handle(const inotify_event& ev, const QString& name, bool& ended)
    {
        if (ev.mask & IN_Q_OVERFLOW)
            return true; // events were lost: anything may have changed
        const bool root = ev.wd == m_rootWd;
        if (ev.mask & IN_IGNORED) {
            m_paths.remove(ev.wd);
            if (root)
                ended = true;
            return root;
        }
        if (ev.mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
            if (root)
                ended = true;
            return root;
        }
        if (ev.mask & IN_MOVE_SELF)
            return root;
        const bool isDir = ev.mask & IN_ISDIR;
        if (m_subFolders && isDir && (ev.mask & (IN_CREATE | IN_MOVED_TO)) && m_paths.contains(ev.wd))
            addWatch(m_paths.value(ev.wd) + u'/' + name);
        if (ev.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
            return m_filter & (isDir ? cfFolderName : cfFileName);
        if (ev.mask & IN_ATTRIB)
            return (m_filter & (cfAttributes | cfSecurity | cfLastWrite)) || (root && ev.len == 0);
        if (ev.mask & IN_MODIFY)
            return m_filter & (cfSize | cfLastWrite);
        return false;
    }

    QString m_folder;
    TShellChangeFilter m_filter;
    bool m_subFolders;
    std::function<void()> m_notify;
    uint32_t m_mask = 0;
    int m_fd = -1;
    int m_rootWd = -1;
    QHash<int, QString> m_paths;
    std::unique_ptr<QSocketNotifier> m_sn;
    std::shared_ptr<char> m_alive; // while a set-up made `later` runs
};

TKRShellChangeNotify::TKRShellChangeNotify(QObject* owner) : QObject(owner) {}

TKRShellChangeNotify::~TKRShellChangeNotify()
{
    Clear();
    FreeThread();
}

void TKRShellChangeNotify::SetActive(bool value)
{
    if (!FDisabled && value != GetActive())
        ResetThread(value);
}

void TKRShellChangeNotify::SetFolder(const QString& value)
{
    if (value == FFolder)
        return;
    FFolder = value;
    ResetThread(GetActive());
}

void TKRShellChangeNotify::SetSubFolder(bool value)
{
    if (value == FSubFolder)
        return;
    FSubFolder = value;
    ResetThread(GetActive());
}

void TKRShellChangeNotify::SetFilter(TShellChangeFilter value)
{
    if (value == FFilter)
        return;
    FFilter = value;
    ResetThread(GetActive());
}

void TKRShellChangeNotify::ResetThread(bool active)
{
    makeWatch(active, false);
}

std::function<void()> TKRShellChangeNotify::WatchLater(const QString& folder)
{
    if (FDisabled)
        return {};
    FFolder = folder;
    return makeWatch(true, true);
}

std::function<void()> TKRShellChangeNotify::makeWatch(bool active, bool later)
{
    FImmediate = false;
    FreeThread();
    if (!active || FFolder.isEmpty() || !platform::IsFolder(FFolder))
        return {};
    // The queued call checks that the signal still comes from the current watch: a signal of a
    // watch that was replaced in the meantime does nothing.
    const quint64 generation = ++FGeneration;
    FThread = std::make_unique<TNotifyWatch>(FFolder, FFilter, FSubFolder, [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] {
            if (FThread && FGeneration == generation)
                ThreadNotification(this);
        }, Qt::QueuedConnection);
    }, later);
    return later ? FThread->Arm() : std::function<void()>();
}

void TKRShellChangeNotify::FreeThread()
{
    FThread.reset();
}

void TKRShellChangeNotify::ThreadNotification(QObject*)
{
    if (FImmediate || Delay <= 0) {
        Changed();
        return;
    }
    if (FTimer) {
        if (FRestarts >= kMaxRestarts)
            return;
        FTimer->start(Delay);
        ++FRestarts;
        return;
    }
    FRestarts = 0;
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, [this] { Timer(); });
    FTimer->start(Delay);
}

void TKRShellChangeNotify::Timer()
{
    if (FTimer) {
        FTimer->stop();
        FTimer->disconnect(this);
        FTimer->deleteLater();
        FTimer = nullptr;
    }
    Changed();
}

void TKRShellChangeNotify::Changed()
{
    FImmediate = false;
    if (OnChange)
        OnChange(this);
}

bool TKRShellChangeNotify::GetCounting() const
{
    return FTimer && FTimer->isActive();
}

void TKRShellChangeNotify::Trigger()
{
    FImmediate = true;
    if (GetActive() && GetCounting()) {
        FImmediate = false;
        Timer();
    }
}

void TKRShellChangeNotify::Clear()
{
    delete FTimer;
    FTimer = nullptr;
}

} // namespace Krshellchangenotify
