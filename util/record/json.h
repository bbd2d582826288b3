// Go-compatible JSON for generated records: declaration order with embedded
// fields promoted, omitempty, nil vs empty, enums by name, sorted map keys,
// Base64 bytes, HTML-safe escaping and Go float formatting. Decoding matches
// keys exactly, then without regard to case, and ignores unknown keys.
#pragma once

#include <string>
#include <string_view>

#include "util/record/record.h"

namespace record {

struct EncodeOptions {
  bool mask_secrets = false;  // write fields marked secret as "****"
  // The JSON is an answer printed for the user (never a request): message
  // fields mask their secrets and write numbers their enumerations lack.
  bool printed_answer = false;
  // Go's Encoder.SetEscapeHTML: false writes <, > and & as they are.
  bool escape_html = true;
};

// Encodes the value as compact JSON. False (with Go's error text) when an
// enumeration has no name for its value or a float is NaN/Inf.
bool EncodeJson(const TypeInfo& t, const void* v, std::string* out, std::string* err,
                const EncodeOptions& opts = {});

// Decodes JSON into the value. Type mismatches are reported (first one) after
// the rest has been decoded, as Go does; syntax errors decode nothing.
bool DecodeJson(std::string_view text, const TypeInfo& t, void* v, std::string* err);

template <class T>
bool ToJson(const T& v, std::string* out, std::string* err = nullptr, const EncodeOptions& o = {}) {
  std::string e;
  bool ok = EncodeJson(*TypeOf<T>(), &v, out, &e, o);
  if (err) *err = e;
  return ok;
}

// Compact JSON or empty text on failure.
template <class T>
std::string ToJsonString(const T& v, const EncodeOptions& o = {}) {
  std::string out, err;
  if (!EncodeJson(*TypeOf<T>(), &v, &out, &err, o)) return "";
  return out;
}

template <class T>
bool FromJson(std::string_view text, T* v, std::string* err = nullptr) {
  std::string e;
  bool ok = DecodeJson(text, *TypeOf<T>(), v, &e);
  if (err) *err = e;
  return ok;
}

// Go's json.Indent(dst, src, prefix, indent) over compact JSON.
std::string IndentJson(std::string_view compact, std::string_view prefix = "",
                       std::string_view indent = "  ");

// Appends s as a JSON string the way Go's encoder writes it.
void AppendJsonString(std::string* out, std::string_view s);

// strconv.FormatFloat(f, 'f', -1, bits): shortest round-trip digits, no
// exponent ("123456789012345680000").
std::string FormatFloatF(double f, int bits);

// Go's encoder form of a float (bits 32 or 64); NaN/Inf are the caller's.
std::string FormatJsonFloat(double f, int bits);

std::string Base64Encode(std::string_view data);
bool Base64Decode(std::string_view text, std::string* out, std::string* err);

// Masks log text: in a JSON body every member whose name contains password,
// passwd, secret, token, key, credential, accesscode or otpcode (any case)
// gets "****" as its value, at any depth. Text that is not JSON is replaced
// by a note with its length, since it cannot be checked.
std::string MaskJsonSecrets(std::string_view text);

// Whether a JSON member name is one the masking above hides.
bool IsSecretKeyName(std::string_view name);

// Re-encodes any JSON text in Go's style (member order kept).
bool CompactJson(std::string_view text, std::string* out, std::string* err);

}  // namespace record
