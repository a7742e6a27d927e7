// The language module: a shared library Intl/<program>.<lang>.so beside the program that carries
// the string table translated; while one is loaded, LoadAppString answers from it first.
#pragma once

#include "app/AppStrings.h"

#include <cstddef>
#include <string>

// The symbol a language module exports: its table (sorted by id) and the number of entries.
extern "C" {
using PlLanguageStringsFunction = const AppStringDef* (*)(std::size_t* count);
}
inline constexpr const char* kLanguageStringsSymbol = "PlLanguageStrings";

// The user-interface language from LC_ALL, LC_MESSAGES or LANG ("de_DE.UTF-8" is "de-DE");
// empty for none, "C" and "POSIX".
std::string LanguageFromEnvironment();
// <program folder>/Intl/<program name>.<language>.so
std::string LanguageModulePath(const std::string& programName, const std::string& language);
// Loads the module at path (replacing one loaded before); false, logged, when it cannot be
// loaded or lacks the table.
bool LoadLanguageModule(const std::string& path);
// Loads the module of the environment's language for the running program (or for programName
// when given); false when there is none.
bool LoadLanguageModuleForUser(const std::string& programName = {});
// Unloads the module; the built-in table answers again.
void UnloadLanguageModule();
// The loaded module's text of id, or null.
const char16_t* LanguageModuleString(uint32_t id);
