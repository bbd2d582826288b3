// Go-compatible JSON for generated records: declaration order with embedded
// fields promoted, omitempty, nil vs empty, enums by name, sorted map keys,
// Base64 bytes, HTML-safe escaping and Go float formatting. Decoding matches
// keys exactly, then without regard to case, and ignores unknown keys.
// Built on json_text.h (Go's lexical rules) and json_doc.h (the parsed
// document, masking and compacting); both come with this header.
#pragma once

#include <string>
#include <string_view>

#include "util/record/json_doc.h"
#include "util/record/json_text.h"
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

// A JSON list read one element at a time, each as DecodeJson reads it into
// a slice: the whole text is checked first (Start), then each element is
// decoded into a fresh value when asked for (Next), so a long list is never
// held decoded. A failure is DecodeJson's, with its error text: the syntax
// at Start, else the first element that does not decode (Next gives null).
// One thread; the text and the holder must outlive the reader.
class JsonListReader {
 public:
  // slice: a slice type; holder: a value of it that keeps the one element
  // read (left nil at the end).
  JsonListReader(std::string_view text, const TypeInfo& slice, void* holder);
  ~JsonListReader();
  JsonListReader(const JsonListReader&) = delete;
  JsonListReader& operator=(const JsonListReader&) = delete;

  // False with DecodeJson's error where the text does not decode as a
  // slice for a reason other than an element (syntax, not a list).
  bool Start(std::string* err);
  // Elements of the list (0 for null).
  size_t size() const { return size_; }
  // The next element, valid until the next call; null past the end and once
  // an element does not decode (failed()).
  const void* Next();
  bool failed() const { return failed_; }
  // After a failure: DecodeJson's error for the whole text (decodes it).
  std::string Error() const;

 private:
  struct State;
  std::string_view text_;
  const TypeInfo& slice_;
  void* holder_;
  State* state_ = nullptr;
  size_t size_ = 0;
  bool failed_ = false;
};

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

}  // namespace record
