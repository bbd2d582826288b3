// Composite records and the binary form of records.
//
// A composite record is the merge of ordered parts: records held by value,
// the record's own fields, and untyped values (record::Any). It is written
// as one object holding every part's members in part order (keys are not
// merged; parts writing null or {} add nothing) and read by decoding the
// whole input once per part, each part picking out its own keys. The
// generic JSON writer and reader (json.h) take this road wherever a
// composite stands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/record/json.h"
#include "util/record/record.h"

namespace record {

// Merges the JSON objects of the parts, in order: trailing nulls dropped, a
// lone first part unchanged, nulls and {} skipped, {} when nothing is left;
// empty text when every part is null.
std::string ConcatJsonObjects(const std::vector<std::string>& parts);

// The composite's text by the merge above; false with the first part's error.
bool MarshalComposite(const RecordInfo& info, const void* rec, std::string* out, std::string* err,
                      const EncodeOptions& opts = {});

// Reads the text (NUL bytes at both ends dropped) into each part in turn.
// On failure the parts before the failing one are already replaced.
bool UnmarshalComposite(std::string_view text, const RecordInfo& info, void* rec, std::string* err);

// Drops NUL bytes at both ends.
std::string_view TrimNul(std::string_view text);

// The record's JSON text; empty for an absent record.
bool MarshalBinary(const TypeInfo& t, const void* rec, std::string* out, std::string* err);
// Reads the text (NUL bytes at both ends dropped) into a fresh record and,
// on success only, replaces the target with it.
bool UnmarshalBinary(std::string_view text, const TypeInfo& t, void* rec, std::string* err);

template <class T>
bool MarshalBinary(const T* rec, std::string* out, std::string* err = nullptr) {
  std::string e;
  bool ok = MarshalBinary(*TypeOf<T>(), rec, out, &e);
  if (err) *err = e;
  return ok;
}

template <class T>
bool UnmarshalBinary(std::string_view text, T* rec, std::string* err = nullptr) {
  std::string e;
  bool ok = UnmarshalBinary(text, *TypeOf<T>(), rec, &e);
  if (err) *err = e;
  return ok;
}

template <class T>
bool MarshalJSON(const T& rec, std::string* out, std::string* err = nullptr) {
  std::string e;
  bool ok = MarshalComposite(T::Info(), &rec, out, &e);
  if (err) *err = e;
  return ok;
}

template <class T>
bool UnmarshalJSON(std::string_view text, T* rec, std::string* err = nullptr) {
  std::string e;
  bool ok = UnmarshalComposite(text, T::Info(), rec, &e);
  if (err) *err = e;
  return ok;
}

}  // namespace record
