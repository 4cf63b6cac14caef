// The global hot key that brings the main window back: the Super (Windows) key with a letter,
// grabbed on the X11 root window.  Other display servers offer no global grab to programs, so
// there it does nothing.  Main thread.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QChar>
#include <functional>
#include <vector>

struct xcb_connection_t;

enum TKRHotKeyResult {
    hkRegistered = 0,
    hkNoKey = 1,   // no key is set, or the key has no place on this keyboard
    hkNotX11 = 2,  // no X11 display: the setting has no effect
    hkTaken = 3,   // another program holds the combination
};

class TKRGlobalHotKey : public QAbstractNativeEventFilter {
public:
    TKRGlobalHotKey();
    ~TKRGlobalHotKey() override;

    // Grabs Super + key on the display the application runs on (any earlier grab is let go).
    TKRHotKeyResult Register(QChar key);
    // The same on a given connection and root window (tests use their own display).
    TKRHotKeyResult Register(QChar key, xcb_connection_t* connection, unsigned root);
    void Unregister();
    bool Registered() const { return !FGrabbed.empty(); }
    // The key last asked for, grabbed or not.
    QChar Key() const { return FKey; }

    std::function<void()> OnPressed;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QChar FKey;
    xcb_connection_t* FConnection = nullptr;
    unsigned FRoot = 0;
    unsigned char FKeyCode = 0;
    std::vector<unsigned short> FGrabbed; // modifier sets grabbed (with Caps Lock, Num Lock)
    bool FFilterInstalled = false;
};
