// Plain-text rendering of JSON answers and the one-text record that prints
// a text unchanged (with KIpmiTextTemplate of templates.h; the JSON formats
// print {"Text": ...}).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "quelby/cli/commands/records/text_struct.rec.h"
#include "util/record/json.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// The text rendering of compact JSON: one line per member, nested members
// indented one blank per level, "key" padded to 30 characters, ": " and the
// value; braces and brackets dropped; a key alone where an object or a list
// begins or where the value is empty; an empty line between the objects of
// a list.
std::string JsonTextToOutputText(std::string_view compactJson);

// The text rendering of a record (any JSON-encodable value); the encoder's
// error text when it cannot be encoded.
std::string jsonToOutputText(const record::TypeInfo& t, const void* value);
template <class T>
std::string jsonToOutputText(const T& value) {
  return jsonToOutputText(*record::TypeOf<T>(), &value);
}

// The leading blanks of the text and the rest.
std::pair<std::string, std::string> splitOffLeadingSpaces(std::string_view text);

inline textStruct TextOf(std::string text) {
  textStruct t;
  t.Text = std::move(text);
  return t;
}

}  // namespace quelby::cli::commands
