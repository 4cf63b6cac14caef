/*
 * Turns POSIX errno values into the program's own error codes, and those codes into English
 * sentences for the user. A failed system call's errno goes through the first switch, and the
 * resulting code can travel through the program and reach the second one when a message is needed.
 * Both functions are plain lookups without state, so they can be called in any order and from any
 * thread. Each code that the first switch returns has a sentence of its own in the second.
 */
#include "platform/Win32.h"

#include <cerrno>

// The mapping loses detail: several errno values share one code, so the errno cannot be worked out
// again from the result. The value comes in as an argument and the global errno is not read here,
// so a caller has to save errno before another call overwrites it.
DWORD ErrnoToWin32(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    // ENOENT also arises when a parent folder of the path is missing, so this code does not prove
    // that only the last component is absent. ERROR_PATH_NOT_FOUND comes from ENOTDIR alone, where
    // something used as a folder on the way is not one.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // Three cases share this return. EROFS gives ERROR_WRITE_PROTECT, while EACCES and EPERM both
    // give ERROR_ACCESS_DENIED.
    case EROFS: return err == EROFS ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // The result is ERROR_ALREADY_EXISTS, not ERROR_FILE_EXISTS. Code that tests for a name
    // collision after a system call must compare with this one.
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_DISK_QUOTA_EXCEEDED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EISDIR: return ERROR_DIRECTORY;
    case EIO: return ERROR_GEN_FAILURE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EMLINK: return ERROR_TOO_MANY_LINKS;
    case ENOSYS:
    // On Linux ENOTSUP has the same number as EOPNOTSUPP, so it is covered here, and a case label
    // of its own would not compile.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ECANCELED: return ERROR_CANCELLED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENXIO:
    case ENODEV: return ERROR_NOT_READY;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    // An errno without a case, such as EINTR or EAGAIN, ends here with the same code as EIO, so
    // callers cannot tell an unmapped error from a real input/output error.
    default: return ERROR_GEN_FAILURE;
    }
}

// The sentences are fixed English text and do not pass through a translation lookup here. A new
// code in the header needs a case here too, or the user sees only its number.
QString Win32ErrorText(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS: return QStringLiteral("The operation completed successfully.");
    case ERROR_INVALID_FUNCTION: return QStringLiteral("Incorrect function.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The system cannot find the file specified.");
    case ERROR_PATH_NOT_FOUND: return QStringLiteral("The system cannot find the path specified.");
    case ERROR_TOO_MANY_OPEN_FILES: return QStringLiteral("The system cannot open the file.");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE: return QStringLiteral("The handle is invalid.");
    case ERROR_NOT_ENOUGH_MEMORY: return QStringLiteral("Not enough memory resources are available to process this command.");
    case ERROR_INVALID_DATA: return QStringLiteral("The data is invalid.");
    case ERROR_INVALID_DRIVE: return QStringLiteral("The system cannot find the drive specified.");
    case ERROR_NOT_SAME_DEVICE: return QStringLiteral("The system cannot move the file to a different disk drive.");
    case ERROR_NO_MORE_FILES: return QStringLiteral("There are no more files.");
    case ERROR_WRITE_PROTECT: return QStringLiteral("The media is write protected.");
    case ERROR_NOT_READY: return QStringLiteral("The device is not ready.");
    case ERROR_CRC: return QStringLiteral("Data error (cyclic redundancy check).");
    case ERROR_WRITE_FAULT: return QStringLiteral("The system cannot write to the specified device.");
    case ERROR_READ_FAULT: return QStringLiteral("The system cannot read from the specified device.");
    case ERROR_GEN_FAILURE: return QStringLiteral("A device attached to the system is not functioning.");
    case ERROR_SHARING_VIOLATION: return QStringLiteral("The process cannot access the file because it is being used by another process.");
    case ERROR_LOCK_VIOLATION: return QStringLiteral("The process cannot access the file because another process has locked a portion of the file.");
    case ERROR_HANDLE_EOF: return QStringLiteral("Reached the end of the file.");
    case ERROR_HANDLE_DISK_FULL:
    // Both disk-full codes, 39 and 112, give the same sentence. ErrnoToWin32 produces only the
    // second, from ENOSPC.
    case ERROR_DISK_FULL: return QStringLiteral("There is not enough space on the disk.");
    case ERROR_NOT_SUPPORTED: return QStringLiteral("The request is not supported.");
    case ERROR_BAD_NETPATH: return QStringLiteral("The network path was not found.");
    case ERROR_BAD_NET_NAME: return QStringLiteral("The network name cannot be found.");
    case ERROR_FILE_EXISTS: return QStringLiteral("The file exists.");
    case ERROR_CANNOT_MAKE: return QStringLiteral("The directory or file cannot be created.");
    case ERROR_INVALID_PARAMETER: return QStringLiteral("The parameter is incorrect.");
    case ERROR_BROKEN_PIPE: return QStringLiteral("The pipe has been ended.");
    case ERROR_OPEN_FAILED: return QStringLiteral("The system cannot open the device or file specified.");
    case ERROR_INVALID_NAME: return QStringLiteral("The filename, directory name, or volume label syntax is incorrect.");
    case ERROR_DIR_NOT_EMPTY: return QStringLiteral("The directory is not empty.");
    case ERROR_BUSY: return QStringLiteral("The requested resource is in use.");
    case ERROR_ALREADY_EXISTS: return QStringLiteral("Cannot create a file when that file already exists.");
    case ERROR_FILENAME_EXCED_RANGE: return QStringLiteral("The filename or extension is too long.");
    case ERROR_FILE_TOO_LARGE: return QStringLiteral("The file is too large to be read.");
    case ERROR_DIRECTORY: return QStringLiteral("The directory name is invalid.");
    case ERROR_FILE_INVALID: return QStringLiteral("The volume for a file has been externally altered so that the opened file is no longer valid.");
    case ERROR_NO_UNICODE_TRANSLATION: return QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page.");
    case ERROR_CANCELLED: return QStringLiteral("The operation was canceled by the user.");
    case ERROR_REQUEST_ABORTED: return QStringLiteral("The request was aborted.");
    case ERROR_CONNECTION_REFUSED: return QStringLiteral("The remote computer refused the network connection.");
    case ERROR_INVALID_INDEX: return QStringLiteral("Invalid index.");
    case ERROR_TIMEOUT: return QStringLiteral("This operation returned because the timeout period expired.");
    case ERROR_TOO_MANY_LINKS: return QStringLiteral("An attempt was made to create more links on a file than the file system supports.");
    // ErrnoToWin32 returns this code for EDQUOT, so a user over quota reads this wording and not
    // the disk-full sentence.
    case ERROR_DISK_QUOTA_EXCEEDED: return QStringLiteral("The requested operation could not be completed due to a file system limitation.");
    case ERROR_CANT_ACCESS_FILE: return QStringLiteral("The file cannot be accessed by the system.");
    case ERROR_CANT_RESOLVE_FILENAME: return QStringLiteral("The name of the file cannot be resolved by the system.");
    // Some codes of the header have no case and also end here: ERROR_SEEK gives "Unknown error
    // occurred. Error number: 25". The number is written in decimal.
    default: return QStringLiteral("Unknown error occurred. Error number: %1").arg(code);
    }
}
