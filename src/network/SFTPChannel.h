// The byte pipe under the SFTP client: one SSH channel carrying the "sftp" subsystem, or, for a
// local server, the pipes of an sftp-server process. Blocking; used by one thread at a time.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Every failure of the SFTP client and its transport. The text is what the user is shown.
class ESimpleSFTPError : public std::runtime_error {
public:
    explicit ESimpleSFTPError(const QString& message);
    QString Message;
};

// The server broke the protocol (a length out of bounds, a truncated field, data that was not
// asked for). The session cannot be trusted after it and is ended.
class ESFTPProtocolError : public ESimpleSFTPError {
public:
    using ESimpleSFTPError::ESimpleSFTPError;
};

// The channel itself failed (closed by the peer, time-out, transport error). Ends the session.
class ESFTPChannelError : public ESimpleSFTPError {
public:
    using ESimpleSFTPError::ESimpleSFTPError;
};

class TSFTPChannel {
public:
    virtual ~TSFTPChannel() = default;
    // Sends every byte or raises ESFTPChannelError.
    virtual void Write(const char* data, std::size_t size) = 0;
    // Returns after exactly `size` bytes; raises ESFTPChannelError when the peer closes, on an
    // error, when no byte came for timeoutMs, at Until, or once Cancel is set.
    virtual void ReadExact(char* data, std::size_t size, int timeoutMs) = 0;
    // Closes the channel; never raises. Safe to call twice.
    virtual void Close() = 0;

    // The deadline of the reply or listing being read (steady clock, milliseconds; 0 none).
    std::int64_t Until = 0;
    // Set from any thread: the wait ends within a tenth of a second.
    const std::atomic<bool>* Cancel = nullptr;
    static std::int64_t Now();
};
