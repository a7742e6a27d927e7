// Loading a language module with dlopen and looking strings up in it.
#include "app/LanguageModule.h"

#include "app/AppLog.h"
#include "platform/Folders.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

struct LoadedModule {
    std::mutex lock;
    void* handle = nullptr;
    const AppStringDef* table = nullptr;
    std::size_t count = 0;
};

LoadedModule& Module() {
    static LoadedModule module;
    return module;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::string LanguageFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) {
            continue;
        }
        std::string locale = value;
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX" || locale.empty()) {
            return {};
        }
        std::replace(locale.begin(), locale.end(), '_', '-');
        return locale;
    }
    return {};
}

std::string LanguageModulePath(const std::string& programName, const std::string& language) {
    return GetModuleFolder() + "/Intl/" + programName + "." + language + ".so";
}

bool LoadLanguageModule(const std::string& path) {
    UnloadLanguageModule();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        g_AppLog.Log(u"Language module %s cannot be loaded: %s", Wide(path).c_str(),
                     Wide(error ? error : "").c_str());
        return false;
    }
    auto strings =
        reinterpret_cast<PlLanguageStringsFunction>(dlsym(handle, kLanguageStringsSymbol));
    std::size_t count = 0;
    const AppStringDef* table = strings ? strings(&count) : nullptr;
    if (!table || count == 0) {
        g_AppLog.Log(u"Language module %s holds no string table", Wide(path).c_str());
        dlclose(handle);
        return false;
    }
    LoadedModule& module = Module();
    std::lock_guard<std::mutex> lock(module.lock);
    module.handle = handle;
    module.table = table;
    module.count = count;
    return true;
}

bool LoadLanguageModuleForUser(const std::string& programName) {
    std::string language = LanguageFromEnvironment();
    if (language.empty()) {
        return false;
    }
    std::string program = programName;
    if (program.empty()) {
        std::string path = GetModulePath();
        program = path.substr(path.find_last_of('/') + 1);
    }
    std::string path = LanguageModulePath(program, language);
    if (FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
        return LoadLanguageModule(path);
    }
    return false;
}

void UnloadLanguageModule() {
    LoadedModule& module = Module();
    std::lock_guard<std::mutex> lock(module.lock);
    if (module.handle) {
        dlclose(module.handle);
    }
    module.handle = nullptr;
    module.table = nullptr;
    module.count = 0;
}

const char16_t* LanguageModuleString(uint32_t id) {
    LoadedModule& module = Module();
    std::lock_guard<std::mutex> lock(module.lock);
    if (!module.table) {
        return nullptr;
    }
    const AppStringDef* end = module.table + module.count;
    const AppStringDef* it = std::lower_bound(
        module.table, end, id, [](const AppStringDef& def, uint32_t v) { return def.id < v; });
    return it != end && it->id == id ? it->text : nullptr;
}
