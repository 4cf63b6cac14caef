// A small tmpfs mounted for one test, as a second file system (moves across devices, a full
// disk, a read-only file system). Needs root; without it isMounted() is false and skipReason()
// says why, for GTEST_SKIP.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TmpfsMount {
public:
    explicit TmpfsMount(const QString& options = QStringLiteral("size=1m"));
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString skipReason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    // Makes the mount read-only (what it holds stays readable).
    bool remountReadOnly();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};
