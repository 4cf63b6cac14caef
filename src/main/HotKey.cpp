/*
 * Claims one key together with the Mod4 modifier (usually the Super key) for the whole X screen
 * and calls OnPressed when it is struck. The public Register finds Qt's X connection and hands
 * over to the overload that makes the grabs; the X server then delivers the key presses, which
 * nativeEventFilter picks out of Qt's event stream. Only one key is held at a time, and Unregister
 * relies on the connection, root and key code stored with the grabs.
 */
#include "main/HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <cstdlib>

namespace {

// The key code that produces the letter's key symbol (Latin letters and digits share their
// ASCII codes with their key symbols); 0 when the keyboard has none.
unsigned char keyCodeOf(xcb_connection_t* c, QChar key)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    if (!map)
        return 0;
    // The table is flat, with per symbols for each key code, and row k belongs to code first + k.
    // With first 8 and per 7, code 38 is row 30 and takes entries 210 to 216. syms points into
    // map, so map is freed only after the search.
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    const xcb_keysym_t lower = key.toLower().unicode(), upper = key.toUpper().unicode();
    unsigned char found = 0;
    for (int k = 0; k < count && !found; ++k)
        for (int j = 0; j < per && !found; ++j)
            if (syms[k * per + j] == lower || syms[k * per + j] == upper)
                found = static_cast<unsigned char>(first + k);
    std::free(map);
    return found;
}

} // namespace

TKRGlobalHotKey::TKRGlobalHotKey() = default;

TKRGlobalHotKey::~TKRGlobalHotKey()
{
    Unregister();
    // Qt keeps a plain pointer to the filter, so it has to be taken out before this object is
    // gone, provided the application still exists.
    if (FFilterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

TKRHotKeyResult TKRGlobalHotKey::Register(QChar key)
{
    FKey = key;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        Unregister();
        return hkNotX11;
    }
    xcb_connection_t* c = x11->connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return hkNotX11;
    // Installed once and kept through later changes of key; with no grabs the filter lets every
    // event pass.
    if (!FFilterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        FFilterInstalled = true;
    }
    return Register(key, c, screen->root);
}

TKRHotKeyResult TKRGlobalHotKey::Register(QChar key, xcb_connection_t* connection, unsigned root)
{
    // The former key is given up first, so it is gone even when the new one cannot be had.
    Unregister();
    FKey = key;
    if (key.isNull() || !key.isLetterOrNumber() || key.unicode() > 0x7F || !connection)
        return hkNoKey;
    const unsigned char code = keyCodeOf(connection, key);
    if (!code)
        return hkNoKey;
    // Stored before the first grab, because Unregister needs them to undo the earlier grabs when a
    // later one fails.
    FConnection = connection;
    FRoot = root;
    FKeyCode = code;
    // Caps Lock and Num Lock are modifiers of their own to X: the combination is grabbed with
    // each of them too, or it would stop working while one is on.
    const unsigned short base = XCB_MOD_MASK_4;
    // Mod4 is 64, Lock 2 and Mod2, where Num Lock usually sits, 16, so the four grabs use the
    // masks 64, 66, 80 and 82.
    for (unsigned short extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
        const unsigned short mods = base | extra;
        xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer to this one grab, so a refusal is known here. All four
        // must succeed; otherwise those already made are released.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            Unregister();
            return hkTaken;
        }
        FGrabbed.push_back(mods);
    }
    xcb_flush(connection);
    return hkRegistered;
}

void TKRGlobalHotKey::Unregister()
{
    if (FConnection) {
        for (unsigned short mods : FGrabbed)
            xcb_ungrab_key(FConnection, FKeyCode, FRoot, mods);
        // xcb buffers its requests; without the flush the key could stay grabbed until something
        // else is sent.
        xcb_flush(FConnection);
    }
    FGrabbed.clear();
    FConnection = nullptr;
    FKeyCode = 0;
}

bool TKRGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (FGrabbed.empty() || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before the type
    // is compared.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Mod4 is tested as a single bit, since state also carries Caps Lock and Num Lock and would
    // not equal one fixed mask.
    if (press->detail != FKeyCode || !(press->state & XCB_MOD_MASK_4) || press->root != FRoot)
        return false;
    if (OnPressed)
        OnPressed();
    // True ends the handling here, so Qt does not see the key press as ordinary input.
    return true;
}
