// The German language module: the whole string table, translated. Built as
// Intl/plclipper.de-DE.so and loaded with dlopen when the user's language is de-DE.
#include "app/AppStrings.h"

#include <iterator>

namespace {

// Holds a German text for each string id of the program and hands the table out through one
// exported C function. A compile-time check compares the ids row by row with kAppStrings, so a
// missing, extra or misplaced row stops the build. New rows therefore go in at the same position
// as in that table.
constexpr AppStringDef kGerman[] = {
    {128, u"Neuer Clip - Pennloft"},
    {129, u"&Titel:"},
    {130, u"Schlag&wörter:"},
    {131, u"&Notizbuch:"},
    {132, u"Notiz &hinzufügen"},
    {133, u"&Abbrechen"},
    {134, u"Bei Pennloft anmelden"},
    {135, u"&Benutzername:"},
    {136, u"&Passwort:"},
    {137, u"&Anmelden"},
    {138, u"Pennloft"},
    {139, u"Beim Verarbeiten der ausgeschnittenen Daten ist ein Fehler aufgetreten (%s)."},
    {140, u"Umwandlung fehlgeschlagen"},
    {141, u"Ungültiges Passwort."},
    {142, u"Pennloft-Objekt kann nicht erstellt werden (0x%X)."},
    {144, u"Quelle:"},
    {145, u"Autor:"},
    {146, u"Beim Verschlagworten der Notiz ist ein Fehler aufgetreten.\n\nMöchten Sie die Notiz "
          u"ohne Schlagwörter anlegen?\n\nJa: Notiz ohne Schlagwörter anlegen.\nNein: Clip "
          u"abbrechen."},
    {147, u"Standard-Notizbuch nicht verfügbar:\n%s"},
    {148, u"Notizdaten können nicht erstellt werden"},
    {149, u"Import fehlgeschlagen:\n%s"},
    {150, u"Nicht genügend Speicher"},
    {151, u"Sie haben das Kontingent Ihres Kontos erreicht. "},
    {153, u"Notizen hinzugefügt: %1!d!."},
    {154, u"Vor dem ersten Clip ist eine Synchronisierung nötig.\n\nBitte synchronisieren Sie "
          u"mit der Pennloft-Anwendung und versuchen Sie es dann erneut."},
    {156, u"Ausgeschnittene Daten werden verarbeitet..."},
    {157, u"Klicken, um ein Schlagwort hinzuzufügen..."},
    {158, u"Die Pennloft-Anwendung wurde nicht gefunden."},
    {159, u"Pennloft ist nicht bereit. Bitte versuchen Sie es später erneut."},
    {160, u"Pennloft antwortet nicht. Bitte versuchen Sie es später erneut."},
    {161, u"Neuer Clip"},
    {162, u"Nicht genügend Speicher."},
    {163, u"Unbenannte Notiz"},
    {164, u"Nicht alle Notizen konnten umgewandelt werden.\n\nMöchten Sie die fehlerhaften "
          u"Notizen überspringen und die übrigen hinzufügen?\n\nJa: fehlerhafte Notizen "
          u"überspringen.\nNein: Clip abbrechen."},
    {166, u"Notizen &hinzufügen"},
    {167, u"%1!d! Notizen werden angelegt"},
    {168, u"Die Notiz kann nicht ausgeschnitten werden, weil sie mehr Ressourcen enthält als "
          u"erlaubt."},
    {169, u"Freigegebene Notizbücher"},
    {170, u"Besitzer: %s"},
    {171, u"Business-Notizbücher"},
    {172, u"Bitte melden Sie sich bei der Pennloft-Anwendung an und versuchen Sie es dann "
          u"erneut."},
};

// A translation for every string of the program, and nothing else.
constexpr bool SameIds() {
    // Equal sizes let the loop index both arrays with one counter. Swapping the rows 128 and 129
    // would pass this test but fail in the loop at i = 0.
    if (std::size(kGerman) != std::size(kAppStrings)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kGerman); ++i) {
        if (kGerman[i].id != kAppStrings[i].id) {
            return false;
        }
    }
    return true;
}
// Covers the ids alone. Inserts such as %s and %1!d! have to be kept by hand when a text is
// changed, as nothing here compares them.
static_assert(SameIds(), "the German table must translate the whole string table");

} // namespace

// C linkage keeps the name unmangled, so it can be looked up after dlopen, and default visibility
// exports it even if the module is built with hidden symbols. The caller must pass a valid count.
extern "C" __attribute__((visibility("default"))) const AppStringDef* PlStringTable(size_t* count) {
    *count = std::size(kGerman);
    // Points into the module's own data, so the table and its texts last only as long as the
    // module stays loaded.
    return kGerman;
}
