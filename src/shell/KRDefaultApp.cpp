// Whether the desktop has an application for a file's type, asked of GIO (the desktop's own
// MIME associations).  GIO's headers go first: Qt's keyword macros would clash with them.
//
// GIO is loaded when first asked, not linked: with the seven libraries it brings it would
// otherwise be mapped and relocated at every start, before the window can be painted.
#include <gio/gio.h>

#include "shell/KRShellUtils.h"

#include <QMimeDatabase>

#include "platform/NameCodec.h"

#include <algorithm>

#include <dlfcn.h>

namespace quaneShell {

namespace {

// The GIO functions used here, looked up by name. Every pointer starts null and stays null when
// the library or the symbol is missing, so callers ask Usable, Lists or Launches for the group
// they need before the first call.
struct TGio {
    decltype(&g_content_type_from_mime_type) ContentTypeFromMimeType = nullptr;
    decltype(&g_app_info_get_default_for_type) DefaultForType = nullptr;
    decltype(&g_free) Free = nullptr;
    decltype(&g_object_unref) ObjectUnref = nullptr;
    decltype(&g_app_info_get_all_for_type) AllForType = nullptr;
    decltype(&g_app_info_get_all) All = nullptr;
    decltype(&g_app_info_get_id) GetId = nullptr;
    decltype(&g_app_info_get_name) GetName = nullptr;
    decltype(&g_app_info_get_icon) GetIcon = nullptr;
    decltype(&g_app_info_should_show) ShouldShow = nullptr;
    decltype(&g_icon_to_string) IconToString = nullptr;
    decltype(&g_app_info_launch) Launch = nullptr;
    decltype(&g_file_new_for_path) FileForPath = nullptr;
    // g_desktop_app_info_new: a GDesktopAppInfo, which is a GAppInfo.
    GAppInfo* (*DesktopAppInfoNew)(const char* desktopId) = nullptr;
    decltype(&g_list_free) ListFree = nullptr;
    decltype(&g_list_append) ListAppend = nullptr;
    decltype(&g_error_free) ErrorFree = nullptr;

    TGio()
    {
        // Kept loaded for the rest of the process, as a linked library would be.
        void* lib = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        load(lib, ContentTypeFromMimeType, "g_content_type_from_mime_type");
        load(lib, DefaultForType, "g_app_info_get_default_for_type");
        load(lib, Free, "g_free");
        load(lib, ObjectUnref, "g_object_unref");
        load(lib, AllForType, "g_app_info_get_all_for_type");
        load(lib, All, "g_app_info_get_all");
        load(lib, GetId, "g_app_info_get_id");
        load(lib, GetName, "g_app_info_get_name");
        load(lib, GetIcon, "g_app_info_get_icon");
        load(lib, ShouldShow, "g_app_info_should_show");
        load(lib, IconToString, "g_icon_to_string");
        load(lib, Launch, "g_app_info_launch");
        load(lib, FileForPath, "g_file_new_for_path");
        load(lib, DesktopAppInfoNew, "g_desktop_app_info_new");
        load(lib, ListFree, "g_list_free");
        load(lib, ListAppend, "g_list_append");
        load(lib, ErrorFree, "g_error_free");
    }
    // F is taken from the field, so the address gets the signature of the pointer it fills. dlsym
    // gives null for an unknown name, which disables only the groups that need it.
    template <typename F>
    static void load(void* lib, F& f, const char* name) { f = reinterpret_cast<F>(dlsym(lib, name)); }
    bool Usable() const { return ContentTypeFromMimeType && DefaultForType && Free && ObjectUnref; }
    // Listing needs the basic four as well, because the type conversion, the default and the
    // releases go through them; a GIO without one of the listing functions still answers
    // HasDefaultApplication.
    bool Lists() const
    {
        return Usable() && AllForType && All && GetId && GetName && GetIcon && ShouldShow && IconToString && ListFree;
    }
    bool Launches() const { return Usable() && Launch && FileForPath && DesktopAppInfoNew && ListFree && ListAppend && ErrorFree; }
};

// Loads on the first call, once for the process, even with several threads calling; a failed load
// is kept too and not tried again.
const TGio& gio()
{
    static const TGio loaded;
    return loaded;
}

} // namespace

namespace {
DefaultAppHook& defaultAppHook()
{
    static DefaultAppHook hook;
    return hook;
}
} // namespace

// The swap leaves the old hook in the parameter, so a caller can put it back later; an empty hook
// returns the question to GIO.
DefaultAppHook SetDefaultAppHook(DefaultAppHook hook)
{
    std::swap(defaultAppHook(), hook);
    return hook;
}

// The file's MIME type is found by Qt, then GIO is asked for the default of that type. An answer
// of false also covers a missing library and a type GIO cannot convert.
bool HasDefaultApplication(const QString& path)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    // A set hook decides alone and returns before gio(), so this call does not load the library.
    if (defaultAppHook())
        return defaultAppHook()(mime);
    const TGio& g = gio();
    if (!g.Usable())
        return false;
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

namespace {

// Id and name belong to app and are copied here; only the icon's text is a new string that must be
// freed. A missing part stays empty.
TKRDesktopApp describe(const TGio& g, GAppInfo* app)
{
    TKRDesktopApp a;
    if (const char* id = g.GetId(app))
        a.Id = QString::fromUtf8(id);
    if (const char* name = g.GetName(app))
        a.Name = QString::fromUtf8(name);
    if (GIcon* icon = g.GetIcon(app)) {
        if (gchar* text = g.IconToString(icon)) {
            a.IconName = QString::fromUtf8(text);
            g.Free(text);
        }
    }
    return a;
}

// Takes the list's references: every element is unreferenced and the list freed.
void collect(const TGio& g, GList* list, QList<TKRDesktopApp>& out, bool onlyShown)
{
    for (GList* l = list; l; l = l->next) {
        auto* app = static_cast<GAppInfo*>(l->data);
        if (!onlyShown || g.ShouldShow(app)) {
            TKRDesktopApp a = describe(g, app);
            // The same Id is taken once, so a default already put in out is not listed twice; an
            // application without an Id is dropped, as LaunchDesktopApplication could not start
            // it.
            const bool seen = std::any_of(out.begin(), out.end(), [&](const TKRDesktopApp& o) { return o.Id == a.Id; });
            if (!a.Id.isEmpty() && !seen)
                out << a;
        }
        g.ObjectUnref(app);
    }
    g.ListFree(list);
}

} // namespace

QList<TKRDesktopApp> DesktopApplicationsFor(const QString& mimeType)
{
    QList<TKRDesktopApp> apps;
    const TGio& g = gio();
    if (!g.Lists() || mimeType.isEmpty())
        return apps;
    gchar* type = g.ContentTypeFromMimeType(mimeType.toUtf8().constData());
    if (!type)
        return apps;
    // The default comes first and without the ShouldShow test that collect applies to the rest.
    if (GAppInfo* def = g.DefaultForType(type, FALSE)) {
        apps << describe(g, def);
        g.ObjectUnref(def);
    }
    collect(g, g.AllForType(type), apps, true);
    g.Free(type);
    return apps;
}

QList<TKRDesktopApp> AllDesktopApplications()
{
    QList<TKRDesktopApp> apps;
    const TGio& g = gio();
    if (!g.Lists())
        return apps;
    collect(g, g.All(), apps, true);
    std::sort(apps.begin(), apps.end(),
              [](const TKRDesktopApp& a, const TKRDesktopApp& b) { return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0; });
    return apps;
}

bool LaunchDesktopApplication(const QString& appId, const QStringList& paths)
{
    const TGio& g = gio();
    if (!g.Launches() || appId.isEmpty())
        return false;
    GAppInfo* app = g.DesktopAppInfoNew(appId.toUtf8().constData());
    if (!app)
        return false;
    // ListAppend returns the head, which changes from null at the first file, so the result must
    // be stored. With no paths files stays null and the application starts without any.
    GList* files = nullptr;
    for (const QString& p : paths)
        files = g.ListAppend(files, g.FileForPath(platform::EncodeName(p).constData()));
    GError* error = nullptr;
    const bool ok = g.Launch(app, files, nullptr, &error);
    if (error)
        g.ErrorFree(error);
    // Launch takes over neither the list nor its files: each reference from FileForPath is dropped
    // first, then the list, since the loop still walks its nodes.
    for (GList* l = files; l; l = l->next)
        g.ObjectUnref(l->data);
    g.ListFree(files);
    g.ObjectUnref(app);
    return ok;
}

} // namespace quaneShell
