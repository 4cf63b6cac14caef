// A secret store for tests that holds its reads, as a keyring whose unlock prompt is open.
#pragma once

#include "network/FTPConnection.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A store whose reads wait until Release (at most a few seconds), as a keyring whose unlock
// prompt is open; it notes every call.
class TBlockingStore : public TKRSecretStore {
public:
    TKRSecretResult ReadPassword(const QString& key, QString& password) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        Reads.push_back(key);
        ReadOn = std::this_thread::get_id();
        m_wake.wait_for(hold, std::chrono::seconds(3), [this] { return m_released; });
        password = Password.isNull() ? "pw of " + key : Password;
        return srOk;
    }
    TKRSecretResult WritePassword(const QString& key, const QString&) override { return Note(key); }
    TKRSecretResult DeletePassword(const QString& key) override { return Note(key); }
    void Release()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_wake.notify_all();
    }
    int ReadCount()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return int(Reads.size());
    }
    QString Password; // the answer of every read; null: "pw of " and the key
    QStringList Reads, Changed;
    std::thread::id ReadOn;

private:
    TKRSecretResult Note(const QString& key)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        Changed.push_back(key);
        return srOk;
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
};
