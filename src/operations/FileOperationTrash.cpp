#include "operations/FileOperation.h"

#include "operations/FileOperationShared.h"
#include "platform/FileOps.h"
#include "platform/Trash.h"

#include <sys/stat.h>

using namespace KRFileSys;
using namespace KRFileOpShared;

int TKRFileOperation::RecycleFolder(int parentFd, const QByteArray& name, const QString& path, const TKRIdentity* expect,
                                    bool asked)
{
    FLastSrcFile = path;
    FLastDestFile.clear();
    const int filesBefore = DoneFiles;
    UpdateFileLabels();
    DoneFiles = filesBefore; // the folder is no file: what it holds is counted once it is gone
    CallFileEvent(OnBeforeFile);
    struct stat st;
    int result = int(StatAt(parentFd, name, st));
    const TKRIdentity id = result == ERROR_SUCCESS ? IdentityOf(st) : TKRIdentity();
    if (result == ERROR_SUCCESS && expect && id != *expect)
        result = int(ERROR_ENTRY_CHANGED);
    if (result == ERROR_SUCCESS && !asked) {
        if (ConfirmState != dcAll)
            ConfirmState = 0;
        const DWORD attrs = attributesOf(st, name);
        if (ConfirmState != dcAll && (attrs & kAttrConfirm))
            ConfirmState = ConfirmAttrDelete(path, attrs);
        if (ConfirmState == dcCancel) {
            SetAborted(true);
            result = frPending;
        } else if (ConfirmState == dcNo) {
            result = frSkipped;
        }
    }
    if (result == ERROR_SUCCESS && Aborted)
        result = int(ERROR_CANCELLED);
    if (result == ERROR_SUCCESS) {
        if (const QString mp = MountPointOf(parentFd, name, path, S_ISDIR(st.st_mode)); !mp.isEmpty()) {
            result = int(ERROR_BUSY);
            RecycleFailed(path, ERROR_BUSY, TrashMountRefusalText(path, mp));
        }
    }
    if (result == ERROR_SUCCESS) {
        // Only the entry looked at goes (one swapped in for it since stays), in one rename.
        QString why;
        result = int(KRTrash::MoveToTrashAt(parentFd, name, path, &id, nullptr, nullptr, &why));
        // A top entry that changed is told on its own by the caller.
        if (result != ERROR_SUCCESS && !(expect && result == int(ERROR_ENTRY_CHANGED)))
            RecycleFailed(path, DWORD(result), why);
    }
    CallFileEvent(OnAfterFile);
    return result;
}
