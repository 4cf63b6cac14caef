// The program's vocabulary of numbers: error codes, message-box flags and results, window
// message numbers, file attribute bits, drop effects, virtual-key codes, colours and file times.
// These are the values that the stored files, the language files and the program's own logic
// give meaning to; they are defined here without any system header of another platform.
#pragma once

#include <QString>
#include <cstdint>

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// --- Error codes -----------------------------------------------------------------------------
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_DRIVE = 15,
    ERROR_CURRENT_DIRECTORY = 16,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_CRC = 23,
    ERROR_SEEK = 25,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_NETWORK_BUSY = 54,
    ERROR_UNEXP_NET_ERR = 59,
    ERROR_NETNAME_DELETED = 64,
    ERROR_BAD_NET_NAME = 67,
    ERROR_FILE_EXISTS = 80,
    ERROR_CANNOT_MAKE = 82,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_CALL_NOT_IMPLEMENTED = 120,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_DIRECTORY = 267,
    ERROR_FILE_INVALID = 1006,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
    ERROR_CANCELLED = 1223,
    ERROR_REQUEST_ABORTED = 1235,
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_INVALID_INDEX = 1413,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
    ERROR_TIMEOUT = 1460,
    ERROR_NOT_A_REPARSE_POINT = 4390,
    ERROR_TOO_MANY_LINKS = 1142,
    ERROR_DISK_QUOTA_EXCEEDED = 1295,
    ERROR_CANT_ACCESS_FILE = 1920,
};

// Maps a POSIX errno value to the error code above (ERROR_GEN_FAILURE for one without a match).
DWORD ErrnoToWin32(int err);
// The English text for an error code, as the system would word it; the fallback is
// "Unknown error occurred. Error number: %d" with the number filled in.
QString Win32ErrorText(DWORD code);

// --- Message boxes ---------------------------------------------------------------------------
enum : UINT {
    MB_OK = 0x00000000,
    MB_OKCANCEL = 0x00000001,
    MB_ABORTRETRYIGNORE = 0x00000002,
    MB_YESNOCANCEL = 0x00000003,
    MB_YESNO = 0x00000004,
    MB_RETRYCANCEL = 0x00000005,
    MB_CANCELTRYCONTINUE = 0x00000006,
    MB_TYPEMASK = 0x0000000F,
    MB_ICONHAND = 0x00000010,
    MB_ICONERROR = MB_ICONHAND,
    MB_ICONSTOP = MB_ICONHAND,
    MB_ICONQUESTION = 0x00000020,
    MB_ICONEXCLAMATION = 0x00000030,
    MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONASTERISK = 0x00000040,
    MB_ICONINFORMATION = MB_ICONASTERISK,
    MB_ICONMASK = 0x000000F0,
    MB_DEFBUTTON1 = 0x00000000,
    MB_DEFBUTTON2 = 0x00000100,
    MB_DEFBUTTON3 = 0x00000200,
    MB_DEFBUTTON4 = 0x00000300,
    MB_DEFMASK = 0x00000F00,
    MB_APPLMODAL = 0x00000000,
    MB_SYSTEMMODAL = 0x00001000,
    MB_TASKMODAL = 0x00002000,
    MB_HELP = 0x00004000,
    MB_SETFOREGROUND = 0x00010000,
    MB_TOPMOST = 0x00040000,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDCLOSE = 8,
    IDHELP = 9,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
};

// --- Window messages ---------------------------------------------------------------------------
enum : UINT {
    WM_USER = 0x0400,
    WM_APP = 0x8000,
    WM_QUERYENDSESSION = 0x0011,
};

// --- File attributes ---------------------------------------------------------------------------
enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x00000001,
    FILE_ATTRIBUTE_HIDDEN = 0x00000002,
    FILE_ATTRIBUTE_SYSTEM = 0x00000004,
    FILE_ATTRIBUTE_DIRECTORY = 0x00000010,
    FILE_ATTRIBUTE_ARCHIVE = 0x00000020,
    FILE_ATTRIBUTE_DEVICE = 0x00000040,
    FILE_ATTRIBUTE_NORMAL = 0x00000080,
    FILE_ATTRIBUTE_TEMPORARY = 0x00000100,
    FILE_ATTRIBUTE_SPARSE_FILE = 0x00000200,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400,
    FILE_ATTRIBUTE_COMPRESSED = 0x00000800,
    FILE_ATTRIBUTE_OFFLINE = 0x00001000,
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000,
    FILE_ATTRIBUTE_ENCRYPTED = 0x00004000,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

// --- Drop effects ------------------------------------------------------------------------------
enum : DWORD {
    DROPEFFECT_NONE = 0,
    DROPEFFECT_COPY = 1,
    DROPEFFECT_MOVE = 2,
    DROPEFFECT_LINK = 4,
    DROPEFFECT_SCROLL = 0x80000000,
};

// --- Drive types -------------------------------------------------------------------------------
enum : UINT {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// --- Virtual-key codes -------------------------------------------------------------------------
enum : WORD {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
    VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
    VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
    // '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_SLEEP = 0x5F,
    VK_NUMPAD0 = 0x60, VK_NUMPAD1 = 0x61, VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63,
    VK_NUMPAD4 = 0x64, VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66, VK_NUMPAD7 = 0x67,
    VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69,
    VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
    VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B,
    VK_F13 = 0x7C, VK_F14 = 0x7D, VK_F15 = 0x7E, VK_F16 = 0x7F, VK_F17 = 0x80, VK_F18 = 0x81,
    VK_F19 = 0x82, VK_F20 = 0x83, VK_F21 = 0x84, VK_F22 = 0x85, VK_F23 = 0x86, VK_F24 = 0x87,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4, VK_RMENU = 0xA5,
    VK_BROWSER_BACK = 0xA6, VK_BROWSER_FORWARD = 0xA7,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};

// The 16-bit key word of a shortcut: virtual-key code in the low byte plus these modifier bits.
enum : WORD {
    scShift = 0x2000,
    scCtrl = 0x4000,
    scAlt = 0x8000,
    scNone = 0,
};
using TShortCut = WORD;

// --- Colours -----------------------------------------------------------------------------------
// A colour as 0x00BBGGRR.  The top byte 0xFF marks one of the named system colours below.
using TColor = std::int32_t;
constexpr TColor RGB(int r, int g, int b) { return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

enum : TColor {
    clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
    clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
    clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
    clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
    clNone = 0x1FFFFFFF, clDefault = 0x20000000,
    clSystemColor = TColor(0xFF000000),
    clScrollBar = TColor(0xFF000000), clBackground = TColor(0xFF000001),
    clActiveCaption = TColor(0xFF000002), clInactiveCaption = TColor(0xFF000003),
    clMenu = TColor(0xFF000004), clWindow = TColor(0xFF000005), clWindowFrame = TColor(0xFF000006),
    clMenuText = TColor(0xFF000007), clWindowText = TColor(0xFF000008),
    clCaptionText = TColor(0xFF000009), clActiveBorder = TColor(0xFF00000A),
    clInactiveBorder = TColor(0xFF00000B), clAppWorkSpace = TColor(0xFF00000C),
    clHighlight = TColor(0xFF00000D), clHighlightText = TColor(0xFF00000E),
    clBtnFace = TColor(0xFF00000F), clBtnShadow = TColor(0xFF000010), clGrayText = TColor(0xFF000011),
    clBtnText = TColor(0xFF000012), clInactiveCaptionText = TColor(0xFF000013),
    clBtnHighlight = TColor(0xFF000014), cl3DDkShadow = TColor(0xFF000015), cl3DLight = TColor(0xFF000016),
    clInfoText = TColor(0xFF000017), clInfoBk = TColor(0xFF000018), clHotLight = TColor(0xFF00001A),
    clGradientActiveCaption = TColor(0xFF00001B), clGradientInactiveCaption = TColor(0xFF00001C),
    clMenuHighlight = TColor(0xFF00001D), clMenuBar = TColor(0xFF00001E),
};

// --- File times --------------------------------------------------------------------------------
// A file time: 100-nanosecond ticks since 1601-01-01 00:00 UTC, as the stored files and the
// sort order use it.
using FILETIME64 = std::int64_t;
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL; // 1970-01-01 in ticks
constexpr std::int64_t FILETIME_TICKS_PER_SECOND = 10000000LL;

// File systems hold times far beyond what file times reach (tmpfs takes any 64-bit second):
// such a time saturates at the nearest end of the file-time range, never wraps.
constexpr FILETIME64 UnixToFileTime(std::int64_t sec, std::int64_t nsec = 0)
{
    std::int64_t ticks = 0;
    FILETIME64 ft = 0;
    if (__builtin_mul_overflow(sec, FILETIME_TICKS_PER_SECOND, &ticks)
        || __builtin_add_overflow(ticks, FILETIME_UNIX_EPOCH + nsec / 100, &ft))
        return sec < 0 ? INT64_MIN : INT64_MAX;
    return ft;
}
// Floor division: times before 1970 map to the second (millisecond) that holds them. The epoch
// is a whole number of seconds, so dividing first keeps every file time in range.
constexpr std::int64_t FileTimeFloorDiv(FILETIME64 ft, std::int64_t unit)
{
    return ft / unit - (ft % unit < 0 ? 1 : 0);
}
constexpr std::int64_t FileTimeToUnix(FILETIME64 ft)
{
    return FileTimeFloorDiv(ft, FILETIME_TICKS_PER_SECOND) - FILETIME_UNIX_EPOCH / FILETIME_TICKS_PER_SECOND;
}
constexpr std::int64_t FileTimeToUnixMSecs(FILETIME64 ft)
{
    return FileTimeFloorDiv(ft, 10000) - FILETIME_UNIX_EPOCH / 10000;
}

// --- Shell display-name kinds ------------------------------------------------------------------
enum : DWORD {
    SHGDN_NORMAL = 0x0000,
    SHGDN_INFOLDER = 0x0001,
    SHGDN_FORPARSING = 0x8000,
};
