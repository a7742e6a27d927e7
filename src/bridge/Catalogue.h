// The notebook lists of the New Clip dialog, built afresh for every clip: personal, shared
// (linked notebooks of other owners) and business notebooks by name, and the name of the
// clipping notebook. Every failure is logged and only shortens a list.
#pragma once

#include "bridge/AppTypes.h"

#include <map>
#include <string>

// Name to notebook, in ordinal order of the names; of two notebooks named alike the first one
// enumerated stays.
using CNotebookMap = std::map<std::u16string, CComPtr<IPennloftNotebook>>;

// Adds every notebook of the collection whose name can be read.
void ListNotebooks(IPennloftCollection* collection, CNotebookMap& notebooks);
// Sorts the writable linked notebooks into business notebooks (their business id is the
// user's non-zero one) and shared ones; notebooks that take no new notes are left out.
void ListLinkedNotebooks(IPennloftCollection* collection, CNotebookMap& shared, CNotebookMap& business,
                         int32_t businessId);
// The clipping notebook's name; empty when it cannot be had.
std::u16string GetClippingNotebookName(IPennloftApplication* app);

