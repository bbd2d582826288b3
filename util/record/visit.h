// In-place walk over the texts of a record value, for callers that change
// what is shown without changing the record's shape (masking secrets,
// escaping control characters before printing). Works on a copy the caller
// owns; any thread, no shared state.
#pragma once

#include <functional>
#include <string>

#include "util/record/record.h"

namespace record {

enum class TextKind {
  kString,  // a string, or a string behind a pointer, list or map value
  kBytes,   // a byte list, its bytes as a string
  kJson,    // raw or untyped JSON, its text
};

// Called for every non-nil text reached; secret is true when the text sits
// anywhere below a field marked secret. The visitor may change the text; for
// kJson it must leave valid JSON.
using TextVisitor = std::function<void(std::string* text, TextKind kind, bool secret)>;

// Called for every non-nil message-schema value with its message (the
// google::protobuf::Message that ProtoOps::message gives), to change in place.
using MessageVisitor = std::function<void(void* message, bool secret)>;

// Visits the texts of records (every field, embedded ones too), pointers,
// optionals, lists and map values. Map keys and enumerations are not
// visited; messages go to on_message when given.
void VisitTexts(const TypeInfo& t, void* v, const TextVisitor& fn, const MessageVisitor& on_message = nullptr);

template <class T>
void VisitTexts(T* v, const TextVisitor& fn, const MessageVisitor& on_message = nullptr) {
  VisitTexts(*TypeOf<T>(), v, fn, on_message);
}

}  // namespace record
