// Writes a stored note as a page a browser opens: index.html rendered from the note markup,
// with every resource beside it as a file, shown where the note's media elements stand.
#pragma once

#include "platform/com/HResult.h"

#include <string>

class CNoteStore;

// Renders the note into folder (made 0700 when missing): index.html and one file per resource,
// named by its MD5 with an extension from its type. Images appear as pictures, other resources
// as links. PL_E_NOT_FOUND, PL_E_BAD_DOCUMENT for markup that cannot be rendered, E_FAIL when
// a file cannot be written; error says why.
HRESULT RenderNoteToFolder(CNoteStore& store, int64_t userId, uint32_t noteId,
                           const std::string& folder, std::string& error);
