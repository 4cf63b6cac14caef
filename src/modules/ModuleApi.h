// The functions the program's modules give (see ProgramModuleFunction in platform/LazyLibrary.h):
// the module defines the function under its name, the program looks it up by that name.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;
class QUrl;

// korvandel-keychain.so: runs one job of the desktop's secret store (Secret Service, through
// QtKeychain) for the entry `key` of `service`, waiting at most timeoutMs in a local event
// loop.  op: kKeychainRead (sets *password), kKeychainWrite (stores *password), kKeychainDelete.
// Returns 0 (done), 1 (no such entry), 2 (no store can be reached: none, or an error) or 3 (no
// answer in time: the store is waiting, e.g. on its own prompt; the job goes on).  One thread
// for every call (the program's store worker).
enum { kKeychainRead = 0, kKeychainWrite = 1, kKeychainDelete = 2 };
using TKeychainRun = int (*)(int op, const QString& service, const QString& key, QString* password, int timeoutMs);
inline constexpr char kKeychainModule[] = "korvandel-keychain.so";
inline constexpr char kKeychainRunName[] = "korvKeychainRun";

// korvandel-http.so: starts a GET of url with the user agent given, no proxy, and redirects
// only as safe as the address asked for; done(body, ok) runs once, on the owner's thread, unless
// the owner goes first (the request is the owner's child).  ok: the answer came whole, status
// 200, within maxBody bytes; transferTimeoutMs bounds idle time, 2 x transferTimeoutMs the whole.
using THttpGet = void (*)(QObject* owner, const QUrl& url, const QString& userAgent, int transferTimeoutMs,
                          qint64 maxBody, std::function<void(const QByteArray& body, bool ok)> done);
inline constexpr char kHttpModule[] = "korvandel-http.so";
inline constexpr char kHttpGetName[] = "korvHttpGet";
