// What an import hands on to the announcements: the new notes' ids, the tags the import used
// and the id of the database they are in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CImportReport {
    std::vector<uint32_t> noteIds;
    std::vector<uint32_t> tagIds;
    std::u16string databaseId;
};
