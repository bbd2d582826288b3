// The one way this tree reads JSON text into a Json::Value.
//
// jsoncpp's readers throw when the text nests deeper than their limit (and
// on a few other inputs); here every such case is a parse failure like any
// other, so text from a peer or a local file can never end the process.
// Thread-safe: no shared state.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include <json/value.h>

namespace tarvex {

struct JsonReadOptions {
  // Deepest nesting accepted; deeper text fails to parse.
  int stack_limit = 1000;
  // Whether text after the first complete value makes the parse fail.
  bool fail_if_extra = false;
  // Whether the root must be an array or an object.
  bool strict_root = false;
  // Whether comments (// and /* */) are allowed.
  bool allow_comments = true;
  // Whether a comma may end an array or object ("[1,]").
  bool allow_trailing_commas = true;
};

// Parses 'text' into '*out'. False on malformed or too-deep text, with the
// reader's reason in '*error' when given; '*out' is then null. Never throws.
bool ParseJson(std::string_view text, Json::Value* out, std::string* error = nullptr,
               const JsonReadOptions& options = {});

// The same over the whole of 'in'.
bool ParseJsonStream(std::istream& in, Json::Value* out, std::string* error = nullptr,
                     const JsonReadOptions& options = {});

}  // namespace tarvex
