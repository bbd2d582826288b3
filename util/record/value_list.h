// Allowed-value lists: each is filled once at start from the JSON array text
// stored in the program, in its catalogue's order, and is read-only after.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/record/record.h"

namespace record {

// Decodes a JSON array of strings (white space allowed around tokens).
bool DecodeStringArray(std::string_view text, std::vector<std::string>* out, std::string* err);

// Appends the values of the array text to the list; a text that does not
// decode ends the program with the decoder's error.
void RegisterValueList(ValueList* list, std::string_view array_text);

// Go's %v of a []interface{} of strings: "[a b c]".
std::string FormatValues(const std::vector<std::string>& values);

}  // namespace record
