// The JSON form of configuration messages, with Go's encoder rules over the
// word-rule keys: declaration order, absent fields left out, 64-bit integers
// as numbers, Base64 bytes, enumerations as numbers except those marked to
// write names. Reading matches keys also without regard to case, ignores
// unknown keys, and takes enumerations as names or as any int32 number.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "util/errors/error.h"

namespace util::proto {

struct JsonOptions {
  // Indent with two blanks (the "prettyjson" output).
  bool indent = false;
  // Secret fields are written as "****" (logs and printed answers).
  bool mask_secrets = false;
  // A name-writing enumeration holding a number without a name is written
  // as that number instead of failing (printed answers only, never requests).
  bool unnamed_as_number = false;
};

// Appends the JSON form of m to *out. Fails with "Unknown <enum> Type <n>"
// when a name-writing enumeration holds a number it does not name.
util::errors::Error AppendJson(const google::protobuf::Message& m, std::string* out,
                               const JsonOptions& o = {});

util::errors::Result<std::string> MarshalJson(const google::protobuf::Message& m,
                                              const JsonOptions& o = {});

// Reads JSON into m (fields not in the text are left as they are). A syntax
// error reads nothing; an enumeration error stops the reading; a value of
// the wrong JSON type is reported after the rest has been read.
// When stopped is given, it tells whether the error stopped the reading
// (syntax or enumeration) or is a type mismatch found after it.
util::errors::Error UnmarshalJson(std::string_view text, google::protobuf::Message* m, bool* stopped = nullptr);

}  // namespace util::proto
