// Pieces of the JSON runtime shared with the composite reader and writer.
#pragma once

#include <string>
#include <string_view>

#include "util/record/json_doc.h"
#include "util/record/record.h"

namespace record {
struct EncodeOptions;  // json.h
}  // namespace record

namespace record::internal {

// One value of a parsed document.
struct JsonDom {
  const JsonDoc& doc;
  const JsonDoc::Node& node;
};
// The record's own fields (not its parts) as one object.
bool EncodeOwnFields(const RecordInfo& info, const void* rec, std::string* out, std::string* err,
                     const EncodeOptions& opts);
// Decodes one value with a decoder of its own (Go's json.Unmarshal of it).
bool DecodeDom(const JsonDom& j, const TypeInfo& t, void* v, std::string* err);
bool DecodeOwnFields(const JsonDom& j, const RecordInfo& info, void* rec, std::string* err);

// composite.cc
bool EncodeComposite(const RecordInfo& info, const void* rec, std::string* out, std::string* err,
                     const EncodeOptions& opts);
bool DecodeComposite(const JsonDom& j, const RecordInfo& info, void* rec, std::string* err);

}  // namespace record::internal
