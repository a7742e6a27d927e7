// A language module loaded by path with dlopen.
#include "app/LanguageModule.h"

#include "app/AppLog.h"
#include "app/AppStrings.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// Keeps the handle of a dlopen'ed library whose string table stands in for the program's own
// strings. Loading drops the former module, opens the new file, asks its exported function for the
// table and installs it; g_lock guards the handle and the switch of tables.
std::mutex g_lock;
void* g_module = nullptr;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

bool LoadLanguageModuleFile(const std::string& path) {
    // Runs before g_lock is taken below, since that mutex is not recursive. A failed load
    // therefore leaves no module installed.
    UnloadLanguageModuleFile();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        g_AppLog.Log(u"Language module %s cannot be loaded: %s", Wide(path).c_str(),
                     Wide(error ? error : "").c_str());
        return false;
    }
    auto table = reinterpret_cast<PlStringTableFn>(dlsym(module, kPlStringTableSymbol));
    size_t count = 0;
    const AppStringDef* strings = table ? table(&count) : nullptr;
    if (!strings || count == 0) {
        g_AppLog.Log(u"Language module %s holds no string table", Wide(path).c_str());
        dlclose(module);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    SetAppStringModule(strings, count);
    g_module = module;
    return true;
}

void UnloadLanguageModuleFile() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_module) {
        // The table comes from the library, so it is withdrawn before dlclose can unmap it.
        SetAppStringModule(nullptr, 0);
        dlclose(g_module);
        g_module = nullptr;
    }
}
