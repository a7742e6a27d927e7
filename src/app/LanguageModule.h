// Loading a language module file (a shared library carrying the translated string table) by
// path, for tools and tests that choose the module themselves; the service chooses its module by
// the user's language at start-up.
#pragma once

#include <string>

// Loads the module at path and makes its table the one LoadAppString reads (replacing one loaded
// here before); false, logged, when it cannot be loaded or lacks the table.
bool LoadLanguageModuleFile(const std::string& path);
// Unloads the module loaded by LoadLanguageModuleFile; the program's own strings answer again.
void UnloadLanguageModuleFile();
