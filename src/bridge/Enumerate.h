// Walking a collection of the main application: its enumerator, one VARIANT at a time, each
// element queried for the item interface.
#pragma once

#include "bridge/AppTypes.h"

#include <functional>

// Logs failures with the texts of the clip road when set.
struct EnumerateLogTexts {
    const char16_t* noEnumerator; // "Unable to get ... enumerator: 0x%X"
};

// Calls visit for every element of collection that holds an interface answering T; elements
// of another type or without T are skipped (and logged when log is set). The failure result
// when the enumerator cannot be had; S_OK otherwise.
template <class T>
HRESULT EnumerateCollection(IPennloftCollection* collection, const std::function<void(T*)>& visit,
                            const EnumerateLogTexts* log = nullptr);

// Defined in Enumerate.cpp for every item interface.
extern template HRESULT EnumerateCollection<IPennloftNotebook>(IPennloftCollection*,
                                                         const std::function<void(IPennloftNotebook*)>&,
                                                         const EnumerateLogTexts*);
extern template HRESULT EnumerateCollection<IPennloftTag>(IPennloftCollection*,
                                                    const std::function<void(IPennloftTag*)>&,
                                                    const EnumerateLogTexts*);
extern template HRESULT EnumerateCollection<IPennloftNote>(IPennloftCollection*,
                                                     const std::function<void(IPennloftNote*)>&,
                                                     const EnumerateLogTexts*);
