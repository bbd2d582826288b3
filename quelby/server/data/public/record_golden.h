// Test helpers: a record's golden JSON read and written back, also with its
// keys in another case and with keys the record does not know.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/record/json.h"

namespace quelby::server::data::public_::testing {

struct GoldenCase {
  const char* what;
  std::string (*read_write)(std::string_view text);  // ReadWrite<T>
  const char* golden;  // the exact bytes the record is written as
  std::set<std::string> verbatim = {};  // members kept as they are (Go maps, raw JSON)
};

// A record read from input is written as want (what it drops or adds).
struct RewriteCase {
  const char* what;
  std::string (*read_write)(std::string_view text);
  const char* input;
  const char* want;
};

// Every member name upper-cased and an unknown member added to every object,
// except the values of the members named in verbatim (Go maps, whose keys
// are data, and raw JSON passed through).
inline std::string ShoutedWithUnknownKeys(std::string_view golden, const std::set<std::string>& verbatim = {}) {
  auto j = nlohmann::ordered_json::parse(golden);
  auto walk = [&verbatim](auto& self, nlohmann::ordered_json& v) -> void {
    if (v.is_array()) {
      for (auto& e : v) self(self, e);
    } else if (v.is_object()) {
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      out["zzNotAKey"] = {{"nested", {1, "two", nullptr}}};
      for (auto& [k, e] : v.items()) {
        std::string up = k;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!verbatim.count(k)) self(self, e);
        out[up] = e;
      }
      v = out;
    }
  };
  walk(walk, j);
  return j.dump();
}

// Reads text into a fresh T and writes it back; the JSON written, or
// "error: " and the error.
template <class T>
std::string ReadWrite(std::string_view text) {
  T v;
  std::string out, err;
  if (!record::FromJson(text, &v, &err)) return "error: read: " + err;
  if (!record::ToJson(v, &out, &err)) return "error: write: " + err;
  return out;
}

}  // namespace quelby::server::data::public_::testing
