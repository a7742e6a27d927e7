// Fourth stage of a clip's conversion: writing the export document from the converted notes.
// The notes carry everything but the data of their resources, which waits as decoded bytes in
// the note results and is written as base64 lines straight into the text; the document never
// holds it as text.
#pragma once

#include <unordered_map>

class CBuffer;
class CXMLElement;

// The decoded bytes of data elements whose text is not in the tree.
using CHeldResourceData = std::unordered_map<const CXMLElement*, const CBuffer*>;

// Appends the root element as UTF-8 (write flags 0: no line breaks, no indentation, attributes
// in name order) with the data elements in held written from their bytes, in lines of 76
// characters. False (out as it was) when out cannot grow.
bool WriteExportElement(const CXMLElement& root, const CHeldResourceData& held, CBuffer& out);
