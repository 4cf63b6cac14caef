#include "platform/LazyLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <vector>
#include <unistd.h>

namespace platform {

TLazyLibrary::TLazyLibrary(const char* soname, const char* const* names, std::size_t count)
    : FSoname(soname), FNames(names), FCount(count)
{
}

void TLazyLibrary::Open()
{
    const std::string prefix = std::string(FSoname) + " could not be loaded: ";
    // RTLD_NOW: a symbol missing in the library's own dependencies is found here, where it can
    // be reported, rather than ending the process at the first call.  RTLD_LOCAL: its symbols
    // stay out of the global scope, as they were while it was linked only by the program.
    // Kept open for the rest of the process, as a linked library would be.
    void* handle = dlopen(FSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        FError = prefix + (why ? why : "not found");
        return;
    }
    auto functions = std::make_unique<void*[]>(FCount);
    for (std::size_t i = 0; i < FCount; ++i) {
        dlerror();
        functions[i] = dlsym(handle, FNames[i]);
        if (!functions[i]) {
            const char* why = dlerror();
            FError = prefix + (why ? why : std::string("no function ") + FNames[i]);
            dlclose(handle);
            return;
        }
    }
    FFunctions = std::move(functions);
}

bool TLazyLibrary::Load(QString* error)
{
    std::call_once(FOnce, [this] { Open(); });
    if (FError.empty())
        return true;
    if (error)
        *error = QString::fromLocal8Bit(FError);
    return false;
}

void* TLazyLibrary::Function(std::size_t index)
{
    std::call_once(FOnce, [this] { Open(); });
    if (FError.empty())
        return FFunctions[index];
    std::fprintf(stderr, "%s: %s (needed for %s)\n", program_invocation_short_name, FError.c_str(), FNames[index]);
    std::fflush(stderr);
    std::abort();
}

void* ProgramModuleFunction(const char* file, const char* name, QString* error)
{
    static std::mutex lock;
    static std::map<std::string, std::pair<void*, std::string>> opened; // handle, or why none
    std::lock_guard<std::mutex> g(lock);
    auto it = opened.find(file);
    if (it == opened.end()) {
        std::vector<std::string> places;
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, std::size_t(n));
            dir.erase(dir.find_last_of('/') + 1);
            places.push_back(dir + file);
            places.push_back(dir + "../lib/korvandel/" + file); // installed: <prefix>/bin beside <prefix>/lib
        }
#ifdef KORV_MODULE_DIR
        places.push_back(std::string(KORV_MODULE_DIR "/") + file);
#endif
        void* handle = nullptr;
        std::string why = "not found";
        for (const std::string& path : places) {
            if (::access(path.c_str(), F_OK) != 0)
                continue;
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
            const char* e = dlerror();
            why = e ? e : "not loadable";
        }
        it = opened.emplace(file, std::make_pair(handle, handle ? std::string() : why)).first;
    }
    std::string failure = it->second.second;
    void* function = nullptr;
    if (it->second.first) {
        dlerror();
        function = dlsym(it->second.first, name);
        if (!function)
            failure = std::string("no function ") + name;
    }
    if (!function && error)
        *error = QString::fromLocal8Bit(std::string(file) + " could not be loaded: " + failure);
    return function;
}

} // namespace platform
