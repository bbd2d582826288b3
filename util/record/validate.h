// Validation of records against their field rules: required members,
// allowed values, item counts, unique items, patterns, integer bounds and
// nested records. Every record reports one composite error, code 422,
// "validation failure list"; its entries are field errors or the nested
// records' own composite errors, in check order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record/record.h"

namespace record {

enum class ErrorKind {
  kComposite,
  kInvalidType,
  kRequired,
  kPattern,
  kEnum,
  kMaximum,
  kMinimum,
  kUniqueItems,
  kTooFewItems,
  kParse,
};

// Codes of the error kinds (the OpenAPI runtime's numbering).
inline constexpr int32_t kCompositeErrorCode = 422;
inline constexpr int32_t kInvalidTypeCode = 601;
inline constexpr int32_t kRequiredCode = 602;
inline constexpr int32_t kPatternCode = 605;
inline constexpr int32_t kEnumCode = 606;
inline constexpr int32_t kMaximumCode = 608;
inline constexpr int32_t kMinimumCode = 609;
inline constexpr int32_t kUniqueItemsCode = 610;
inline constexpr int32_t kTooFewItemsCode = 612;
inline constexpr int32_t kParseCode = 400;

struct ValidationError {
  ErrorKind kind = ErrorKind::kComposite;
  int32_t code = kCompositeErrorCode;
  std::string name;  // property path; may be empty
  std::string in;    // "body", "query", "path", "header"
  std::string message;
  bool has_value = false;
  std::string value;                // enumeration, type and parse errors
  std::vector<std::string> values;  // enumeration: the allowed values in order
  int64_t bound = 0;                // minimum, maximum, too few items
  std::string pattern;
  std::vector<ValidationError> errors;  // composite entries

  bool IsComposite() const { return kind == ErrorKind::kComposite; }
  // The message; a composite adds ":" and each entry's text on a line of its own.
  std::string Text() const;
};

// The registry of string formats, handed on to nested records unread.
struct Formats {};

// Field errors of the runtime's kinds, with its message texts.
ValidationError RequiredError(const std::string& name, const std::string& in);
ValidationError EnumError(const std::string& name, const std::string& in, const std::string& value,
                          const std::vector<std::string>& values);
ValidationError TooFewItemsError(const std::string& name, const std::string& in, int64_t min);
ValidationError PatternError(const std::string& name, const std::string& in, const std::string& pattern);
ValidationError UniqueItemsError(const std::string& name, const std::string& in);
ValidationError MinimumError(const std::string& name, const std::string& in, int64_t min);
ValidationError MaximumError(const std::string& name, const std::string& in, int64_t max);
ValidationError InvalidTypeError(const std::string& name, const std::string& in, const std::string& type,
                                 const std::string& value);
ValidationError ParseError(const std::string& name, const std::string& in, const std::string& value,
                           const std::string& reason);
ValidationError CompositeError(std::vector<ValidationError> errors);

// A nested value's error under the path: a nameless field error takes the
// path as its name and in front of its message; anything else is unchanged.
ValidationError NameError(ValidationError e, const std::string& path);

// Whether the text matches the pattern (RE2) as a whole; a trailing line
// break does not match.
bool MatchesPattern(const char* pattern, const std::string& text);

// Validates a value: a record gives its composite error, a string type with
// an allowed-value list its enumeration error (nameless), others nothing.
std::optional<ValidationError> Validate(const TypeInfo& t, const void* v, const Formats* formats = nullptr);

template <class T>
std::optional<ValidationError> Validate(const T& v, const Formats* formats = nullptr) {
  return Validate(*TypeOf<T>(), &v, formats);
}

// Whether two values are equal in full: unset only equals unset, an absent
// list differs from an empty one.
bool DeepEqual(const TypeInfo& t, const void* a, const void* b);

}  // namespace record
