// Message-schema fields in generated records: MessagePtr<T> holds an optional
// message (nil when absent, deep copies), MessageValue<T> one held by value
// (never nil, always written); their type entries route JSON, the text form
// and template access through this layer's rules.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "util/proto/json.h"
#include "util/proto/names.h"
#include "util/proto/text.h"
#include "util/record/record.h"

namespace util::proto {

// Works with a declared but incomplete T, so record headers need not include
// the schema's generated header; what touches T's members is instantiated
// only where it is used.
template <class T>
class MessagePtr {
 public:
  MessagePtr() = default;
  explicit MessagePtr(T v) : p_(new T(std::move(v))) {}
  MessagePtr(const MessagePtr& o) : p_(Clone(o.p_.get())) {}
  MessagePtr(MessagePtr&&) noexcept = default;
  MessagePtr& operator=(const MessagePtr& o) {
    if (this != &o) p_.reset(Clone(o.p_.get()));
    return *this;
  }
  MessagePtr& operator=(MessagePtr&&) noexcept = default;

  T& emplace() {
    T* t = new T();
    p_.reset(t);
    return *t;
  }
  void reset() { p_.reset(); }
  T* get() const { return static_cast<T*>(p_.get()); }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return p_ != nullptr; }
  // The message, null when nil.
  const google::protobuf::Message* message() const { return p_.get(); }

 private:
  template <class>
  friend class MessageValue;
  static google::protobuf::Message* Clone(const google::protobuf::Message* m) {
    if (!m) return nullptr;
    google::protobuf::Message* c = m->New();
    c->CopyFrom(*m);
    return c;
  }
  std::unique_ptr<google::protobuf::Message> p_;
};

// A message held by value: an unset one reads as the empty message. Like
// MessagePtr it works with a declared but incomplete T; the message is made
// on the first write.
template <class T>
class MessageValue {
 public:
  MessageValue() = default;
  explicit MessageValue(T v) : p_(new T(std::move(v))) {}
  MessageValue(const MessageValue& o) : p_(MessagePtr<T>::Clone(o.p_.get())) {}
  MessageValue(MessageValue&&) noexcept = default;
  MessageValue& operator=(const MessageValue& o) {
    if (this != &o) p_.reset(MessagePtr<T>::Clone(o.p_.get()));
    return *this;
  }
  MessageValue& operator=(MessageValue&&) noexcept = default;

  const T& get() const { return p_ ? *static_cast<const T*>(p_.get()) : T::default_instance(); }
  T* mutable_get() {
    if (!p_) p_.reset(new T());
    return static_cast<T*>(p_.get());
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  T& operator*() { return *mutable_get(); }
  T* operator->() { return mutable_get(); }
  void Clear() { p_.reset(); }

 private:
  std::unique_ptr<google::protobuf::Message> p_;
};

namespace internal {

// The Go spelling of a message type: its package's last word and the record
// name ("configs.ClusterConfigProto").
std::string GoTypeName(const google::protobuf::Descriptor* d);

// The same spelling from the generated class's C++ name
// ("tarvex::configs::ClusterConfigProto_Node"), so naming a record's type
// does not build the schema's descriptors.
std::string GoTypeNameOfClass(std::string_view cpp_name);

template <class T>
constexpr std::string_view ClassName() {
  std::string_view f = __PRETTY_FUNCTION__;  // "... [with T = a::b::C; ...]" (gcc), "... [T = a::b::C]" (clang)
  size_t b = f.find("T = ");
  if (b == std::string_view::npos) return {};
  f.remove_prefix(b + 4);
  return f.substr(0, f.find_first_of(";]"));
}

template <class T>
std::string GoTypeNameOf() {
  return GoTypeNameOfClass(ClassName<T>());
}

bool EncodeHeld(const google::protobuf::Message& m, std::string* out, std::string* err, bool printed_answer);
bool DecodeHeld(std::string_view json, google::protobuf::Message* m, std::string* err);

template <class T>
const record::ProtoOps* OpsFor() {
  static const record::ProtoOps ops{
      [](const void* h, std::string* out, std::string* err, bool printed) {
        return EncodeHeld(*static_cast<const MessagePtr<T>*>(h)->message(), out, err, printed);
      },
      [](std::string_view json, void* h, std::string* err) {
        auto* p = static_cast<MessagePtr<T>*>(h);
        if (!*p) p->emplace();
        return DecodeHeld(json, p->get(), err);
      },
      [](const void* h) { return CompactText(*static_cast<const MessagePtr<T>*>(h)->message()); },
      [](const void* h) -> const void* { return static_cast<const MessagePtr<T>*>(h)->message(); },
  };
  return &ops;
}

template <class T>
const record::ProtoOps* ValueOpsFor() {
  static const record::ProtoOps ops{
      [](const void* h, std::string* out, std::string* err, bool printed) {
        return EncodeHeld(static_cast<const MessageValue<T>*>(h)->get(), out, err, printed);
      },
      [](std::string_view json, void* h, std::string* err) {
        return DecodeHeld(json, static_cast<MessageValue<T>*>(h)->mutable_get(), err);
      },
      [](const void* h) { return CompactText(static_cast<const MessageValue<T>*>(h)->get()); },
      [](const void* h) -> const void* {
        return static_cast<const google::protobuf::Message*>(&static_cast<const MessageValue<T>*>(h)->get());
      },
      /*by_value=*/true,
  };
  return &ops;
}

}  // namespace internal
}  // namespace util::proto

namespace record {

template <class T>
struct TypeTraits<util::proto::MessagePtr<T>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kProto, "*" + util::proto::internal::GoTypeNameOf<T>()};
    t.proto = util::proto::internal::OpsFor<T>();
    t.is_nil = [](const void* v) { return !*static_cast<const util::proto::MessagePtr<T>*>(v); };
    t.set_nil = [](void* v) { static_cast<util::proto::MessagePtr<T>*>(v)->reset(); };
    return t;
  }
};

// Never nil: written even under omitempty, and a JSON null leaves it as it
// is (Go's rules for a struct value).
template <class T>
struct TypeTraits<util::proto::MessageValue<T>> {
  static TypeInfo Make() {
    TypeInfo t{Kind::kProto, util::proto::internal::GoTypeNameOf<T>()};
    t.proto = util::proto::internal::ValueOpsFor<T>();
    t.is_nil = [](const void*) { return false; };
    t.set_nil = [](void*) {};
    return t;
  }
};

}  // namespace record
