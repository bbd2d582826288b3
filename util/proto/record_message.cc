/*
 * Builds Go-style type names for schema messages and adapts the JSON writer and reader to the
 * success flag and error string that record type entries use.
 */
#include "util/proto/record_message.h"

namespace util::proto::internal {

std::string GoTypeName(const google::protobuf::Descriptor* d) {
  std::string pkg = d->file()->package();
  auto dot = pkg.rfind('.');
  if (dot != std::string::npos) pkg = pkg.substr(dot + 1);
  return (pkg.empty() ? "" : pkg + ".") + RecordName(d);
}

// Only the last namespace is kept: tarvex::configs::ClusterConfigProto_Node gives
// configs.ClusterConfigProto_Node.
std::string GoTypeNameOfClass(std::string_view cpp_name) {
  size_t c = cpp_name.rfind("::");
  std::string_view cls = c == std::string_view::npos ? cpp_name : cpp_name.substr(c + 2);
  std::string_view ns = c == std::string_view::npos ? std::string_view() : cpp_name.substr(0, c);
  size_t d = ns.rfind("::");
  if (d != std::string_view::npos) ns.remove_prefix(d + 2);
  std::string name = WordRule(cls);
  return ns.empty() ? name : std::string(ns) + "." + name;
}

bool EncodeHeld(const google::protobuf::Message& m, std::string* out, std::string* err, bool printed_answer) {
  JsonOptions o;
  o.mask_secrets = printed_answer;
  o.unnamed_as_number = printed_answer;
  util::errors::Error e = AppendJson(m, out, o);
  if (e) *err = e.Message();
  return !e;
}

bool DecodeHeld(std::string_view json, google::protobuf::Message* m, std::string* err) {
  bool stopped = false;
  util::errors::Error e = UnmarshalJson(json, m, &stopped);
  if (e) *err = e.Message();
  // An error that did not stop the reading gives true with *err filled, so a true result alone
  // does not mean that everything matched.
  return !e || !stopped;
}

}  // namespace util::proto::internal
