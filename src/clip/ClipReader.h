// First stage of a clip's conversion: reads the (already validated) message bytes once, through
// the XML parser's events, into per-note records (ClipRecords.h). Content text goes straight
// into the page as UTF-8, resource data is decoded and hashed as each data element ends; only
// the small rest of each note becomes elements.
#pragma once

#include "clip/ClipRecords.h"

#include <cstdint>
#include <functional>
#include <string_view>

// Replaces records with what the bytes hold. False when the bytes do not parse (records then
// hold what was read up to the failure); a document without a root leaves records.root null.
bool ReadClipRecords(const uint8_t* bytes, uint32_t length, CClipRecords& records);
// The same for bytes handed over a piece at a time (each call gives the next piece, ending where a
// character does, and empty once there is no more), so that they need never be held whole.
bool ReadClipRecords(const std::function<std::string_view()>& pieces, CClipRecords& records);
