// Whether the desktop has an application for a file's type, asked of GIO (the desktop's own
// MIME associations).  GIO's headers go first: Qt's keyword macros would clash with them.
#include <gio/gio.h>

#include "shell/KRShellUtils.h"


#include <QMimeDatabase>

namespace quaneShell {

bool HasDefaultApplication(const QString& path)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    gchar* type = g_content_type_from_mime_type(mime.toUtf8().constData());
    if (!type)
        return false;
    GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
    g_free(type);
    if (!app)
        return false;
    g_object_unref(app);
    return true;
}

} // namespace quaneShell
