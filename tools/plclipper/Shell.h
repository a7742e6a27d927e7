// Start-up pieces of the service shell: the user-interface language and its module, and the
// autostart entry that starts the service with the user's session.
#pragma once

#include <string>
#include <string_view>

// "de_DE.UTF-8" or "de_DE@euro" becomes "de-DE", "fr" stays "fr"; "C", "POSIX" and empty give
// empty.
std::u16string LocaleToLanguage(std::string_view locale);
// Empty, "English" and "en-US" (any case) mean the program's own strings.
bool IsBuiltInLanguage(std::u16string_view language);
// The language of LC_ALL, LC_MESSAGES or LANG (the first set), replaced by the
// "ApplicationLanguage" setting when that is set.
std::u16string ChooseLanguage();
// "<folder>/Intl/<name without extension>.<language>.so" for the program at exePath.
std::string LanguageModulePath(const std::string& exePath, std::u16string_view language);

// Loads the module of the chosen language and makes its string table the one the program
// reads; null (own strings) when the language is built in or the module is missing or has no
// table. The handle is given back to UnloadLanguageModule at the end.
void* LoadLanguageModule();
void UnloadLanguageModule(void* module);

// The autostart entry: done once, then recorded in the "PlclipperShortcut" setting. An entry
// of older versions ("Pennloft Clipper.desktop") is removed; the program's own entry is named
// after the executable. Failures are logged and the service runs on.
void PutAutostartEntry();
// The text of a freedesktop entry that starts the program at exePath.
std::string AutostartEntryText(const std::string& exePath);
