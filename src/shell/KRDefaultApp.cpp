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
    decltype(&g_app_info_get_display_name) DisplayName = nullptr;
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
        DisplayName = reinterpret_cast<decltype(DisplayName)>(dlsym(lib, "g_app_info_get_display_name"));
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

// The desktop's application for a MIME type, or null; the caller unrefs it.
static GAppInfo* defaultAppFor(const TGio& g, const QString& mime)
{
    if (!g.Usable() || mime.isEmpty())
        return nullptr;
    gchar* type = g.ContentTypeFromMimeType(mime.toUtf8().constData());
    if (!type)
        return nullptr;
    GAppInfo* app = g.DefaultForType(type, FALSE);
    g.Free(type);
    return app;
}

bool HasDefaultApplication(const QString& path)
{
    const TGio& g = gio();
    GAppInfo* app = defaultAppFor(g, QMimeDatabase().mimeTypeForFile(path).name());
    if (!app)
        return false;
    g.ObjectUnref(app);
    return true;
}

QString DefaultApplicationName(const QString& mimeType)
{
    const TGio& g = gio();
    GAppInfo* app = g.DisplayName ? defaultAppFor(g, mimeType) : nullptr;
    if (!app)
        return QString();
    const char* name = g.DisplayName(app);
    const QString out = name ? QString::fromUtf8(name) : QString();
    g.ObjectUnref(app);
    return out;
}

} // namespace quaneShell
