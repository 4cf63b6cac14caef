// Whether the desktop has an application for a file's type, asked of GIO (the desktop's own
// MIME associations).  GIO's headers go first: Qt's keyword macros would clash with them.
//
// GIO is loaded when first asked, not linked: with the seven libraries it brings it would
// otherwise be mapped and relocated at every start, before the window can be painted.
#include <gio/gio.h>

#include "shell/KRShellUtils.h"

#include <QMimeDatabase>

#include <dlfcn.h>

namespace quaneShell {

namespace {

struct TGio {
    decltype(&g_content_type_from_mime_type) ContentTypeFromMimeType = nullptr;
    decltype(&g_app_info_get_default_for_type) DefaultForType = nullptr;
    decltype(&g_free) Free = nullptr;
    decltype(&g_object_unref) ObjectUnref = nullptr;

    TGio()
    {
        // Kept loaded for the rest of the process, as a linked library would be.
        void* lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        ContentTypeFromMimeType = reinterpret_cast<decltype(ContentTypeFromMimeType)>(dlsym(lib, "g_content_type_from_mime_type"));
        DefaultForType = reinterpret_cast<decltype(DefaultForType)>(dlsym(lib, "g_app_info_get_default_for_type"));
        Free = reinterpret_cast<decltype(Free)>(dlsym(lib, "g_free"));
        ObjectUnref = reinterpret_cast<decltype(ObjectUnref)>(dlsym(lib, "g_object_unref"));
    }
    bool Usable() const { return ContentTypeFromMimeType && DefaultForType && Free && ObjectUnref; }
};

const TGio& gio()
{
    static const TGio loaded;
    return loaded;
}

} // namespace

bool HasDefaultApplication(const QString& path)
{
    const TGio& g = gio();
    if (!g.Usable())
        return false;
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    gchar* type = g.ContentTypeFromMimeType(mime.toUtf8().constData());
    if (!type)
        return false;
    GAppInfo* app = g.DefaultForType(type, FALSE);
    g.Free(type);
    if (!app)
        return false;
    g.ObjectUnref(app);
    return true;
}

} // namespace quaneShell
