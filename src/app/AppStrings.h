// The program's string table: the texts shown to the user, by number.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

struct AppStringDef {
    uint32_t id;
    const char16_t* text;
};

// Sorted by id.
inline constexpr AppStringDef kAppStrings[] = {
    {128, u"New Clip - Pennloft"},
    {129, u"&Title:"},
    {130, u"Ta&gs:"},
    {131, u"&Notebook:"},
    {132, u"&Add Note"},
    {133, u"&Cancel"},
    {134, u"Sign in to Pennloft"},
    {135, u"&User name:"},
    {136, u"&Password:"},
    {137, u"&Sign in"},
    {138, u"Pennloft"},
    {139, u"An error occurred while processing clipped data (%s)."},
    {140, u"conversion failed"},
    {141, u"Invalid password."},
    {142, u"Unable to create Pennloft object (0x%X)."},
    {144, u"Source:"},
    {145, u"Author:"},
    {146,
     u"An error occurred while tagging the note.\n\nWould you like to create the note without the "
     u"tags?\n\nPress Yes to clip the note without the tags.\nPress No to cancel clipping."},
    {147, u"unable to get default notebook:\n%s"},
    {148, u"unable to construct note data"},
    {149, u"import failed:\n%s"},
    {150, u"out of memory"},
    {151, u"You have reached the quota for your account. "},
    {153, u"Notes added: %1!d!."},
    {154, u"A sync is required before any clipping can be done.\n\nPlease, use the Pennloft "
          u"application to sync, then try clipping again."},
    {156, u"Processing clipped data..."},
    {157, u"Click to add a tag..."},
    {158, u"Could not locate Pennloft application."},
    {159, u"Pennloft is not ready. Please try again later."},
    {160, u"Pennloft is not responding. Please try again later."},
    {161, u"New Clip"},
    {162, u"Out of memory."},
    {163, u"Untitled note"},
    {164,
     u"Not all notes could be successfully converted.\n\nWould you like to skip notes that failed "
     u"to convert and add the rest?\n\nPress Yes to skip notes that failed to convert.\nPress No "
     u"to cancel clipping."},
    {166, u"&Add Notes"},
    {167, u"Creating %1!d! notes"},
    {168, u"The note cannot be clipped because the number of resources in the note exceeds "
          u"the limit."},
    {169, u"Shared Notebooks"},
    {170, u"owned by %s"},
    {171, u"Business Notebooks"},
    {172, u"Please, log into the Pennloft application, then try clipping again."},
};

constexpr bool AppStringsSorted() {
    for (size_t i = 1; i < std::size(kAppStrings); ++i) {
        if (kAppStrings[i - 1].id >= kAppStrings[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(AppStringsSorted());

// The caption of every message box.
inline constexpr uint32_t IDS_APP_CAPTION = 138;

// The string with that id: from the language module's table when one is installed and has it,
// else from the program's own; empty when neither has it.
std::u16string LoadAppString(uint32_t id);

// A language module is a shared library exporting this function (C linkage); it returns its
// translated table, sorted by id, and its length.
using PlStringTableFn = const AppStringDef* (*)(size_t* count);
inline constexpr const char* kPlStringTableSymbol = "PlStringTable";
// Installs a loaded module's table (null removes it); the table must outlive its use. Set once
// at start-up before other threads run.
void SetAppStringModule(const AppStringDef* table, size_t count);
