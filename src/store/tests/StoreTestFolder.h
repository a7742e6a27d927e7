// A store in a temporary folder of its own, removed with everything in it at the end.
#pragma once

#include "store/NoteStore.h"

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class CStoreTestFolder {
public:
    CStoreTestFolder() {
        char path[] = "/tmp/pl-store-test-XXXXXX";
        folder = mkdtemp(path) != nullptr ? path : "";
    }
    ~CStoreTestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CStoreTestFolder(const CStoreTestFolder&) = delete;
    CStoreTestFolder& operator=(const CStoreTestFolder&) = delete;

    // Cheap password hashing keeps the tests quick; the stored form is the same.
    static StoreOptions FastOptions() {
        StoreOptions options;
        options.hashOps = crypto_pwhash_OPSLIMIT_MIN;
        options.hashMemory = crypto_pwhash_MEMLIMIT_MIN;
        return options;
    }

    std::string folder;
};
