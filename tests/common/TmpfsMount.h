// A small tmpfs mounted for one test, as a second file system (moves across devices, a full
// disk, a read-only file system). Needs root; without it isMounted() is false and skipReason()
// says why, for GTEST_SKIP.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class TmpfsMount {
public:
    explicit TmpfsMount(const QString& options = QStringLiteral("size=1m"));
    // Mounted on the existing folder at (a mount inside a tree the test made).
    TmpfsMount(const QString& options, const QString& at);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString skipReason() const { return m_reason; }
    QString path() const { return m_dir ? m_dir->path() : m_at; }
    // Makes the mount read-only (what it holds stays readable).
    bool remountReadOnly();

private:
    void mount(const QString& options);

    std::unique_ptr<QTemporaryDir> m_dir; // the mount point, when the test named none
    QString m_at;
    bool m_mounted = false;
    QString m_reason;
};
