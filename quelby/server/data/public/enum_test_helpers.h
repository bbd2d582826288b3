// Test helpers: an enumeration list read from JSON (numbers or the error)
// and written back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/record/json.h"

namespace quelby::server::data::public_::testing {

// Reads a JSON list of E; the stored numbers joined by "," in *numbers.
template <class E>
std::string ReadAs(std::string_view json, std::string* numbers) {
  record::Slice<E> v;
  std::string err;
  record::FromJson(json, &v, &err);
  for (size_t i = 0; i < v.size(); ++i)
    *numbers += (i ? "," : "") + std::to_string(static_cast<int64_t>(v[i]));
  return err;
}

// Writes one value as a list element; the JSON or the error.
template <class E>
std::string WriteAs(int64_t n) {
  record::Slice<E> v{static_cast<E>(n)};
  std::string out, err;
  if (!record::ToJson(v, &out, &err)) return "error: " + err;
  return out;
}

struct ReadCase {
  const char* what;
  std::string (*read)(std::string_view json, std::string* numbers);
  const char* json;
  const char* numbers;  // stored values, joined by ","
  const char* err;      // "" when the read succeeds
};

struct WriteCase {
  const char* what;
  std::string (*write)(int64_t n);
  int64_t n;
  const char* want;  // the JSON, or "error: " and the error
};

}  // namespace quelby::server::data::public_::testing
