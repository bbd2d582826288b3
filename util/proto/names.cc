/*
 * Derives record names, JSON keys and enumeration facts from schema descriptors. Type names start
 * from the full name with the package cut off, field names from the bare schema name, and both
 * pass through the same word rule. The option lookups tell which enumeration an int32 field holds
 * and whether its values are written by name.
 */
#include "util/proto/names.h"

#include "util/proto/options.pb.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

namespace util::proto {

namespace {

bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// The type's path below its package, joined with "_".
template <class D>
std::string Path(const D* d) {
  std::string full = d->full_name();
  const std::string& pkg = d->file()->package();
  // The extra 1 skips the dot after the package: tarvex.configs.BgpConfig.Peer gives
  // BgpConfig.Peer.
  std::string rel = pkg.empty() ? full : full.substr(pkg.size() + 1);
  for (char& c : rel)
    if (c == '.') c = '_';
  return rel;
}

}  // namespace

std::string WordRule(std::string_view s) {
  std::string t;
  t.reserve(s.size() + 1);
  size_t i = 0;
  if (!s.empty() && s[0] == '_') {
    t += 'X';
    i = 1;
  }
  // Traced on is_64_bit, which becomes Is_64Bit: the first underscore stands before a digit and is
  // kept, the second stands before b and is dropped. A digit takes no letters with it, so a letter
  // after it starts a new word, as in c2s to C2S.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_' && i + 1 < s.size() && Lower(s[i + 1])) continue;
    if (Digit(c)) {
      t += c;
      continue;
    }
    if (Lower(c)) c = static_cast<char>(c - 'a' + 'A');
    t += c;
    while (i + 1 < s.size() && Lower(s[i + 1])) t += s[++i];
  }
  return t;
}

std::string JsonKeyOf(std::string_view schema_name) {
  std::string k = WordRule(schema_name);
  if (!k.empty() && k[0] >= 'A' && k[0] <= 'Z') k[0] = static_cast<char>(k[0] - 'A' + 'a');
  return k;
}

std::string RecordName(const Descriptor* d) { return WordRule(Path(d)); }
std::string RecordName(const EnumDescriptor* e) { return WordRule(Path(e)); }
std::string FieldName(const FieldDescriptor* f) { return WordRule(f->name()); }
std::string JsonKey(const FieldDescriptor* f) { return JsonKeyOf(f->name()); }

std::string RegisteredName(const EnumDescriptor* e) {
  const auto& opts = e->file()->options();
  // A registered package that is set but empty still counts as set and gives the bare record name.
  const std::string& pkg = opts.HasExtension(tarvex::proto::registered_package)
                               ? opts.GetExtension(tarvex::proto::registered_package)
                               : e->file()->package();
  return pkg.empty() ? RecordName(e) : pkg + "." + RecordName(e);
}

const EnumDescriptor* EnumOf(const FieldDescriptor* f) {
  if (f->enum_type()) return f->enum_type();
  if (f->cpp_type() != FieldDescriptor::CPPTYPE_INT32) return nullptr;
  const auto& opts = f->options();
  if (!opts.HasExtension(tarvex::proto::enum_type)) return nullptr;
  const std::string& name = opts.GetExtension(tarvex::proto::enum_type);
  const auto* pool = f->file()->pool();
  const EnumDescriptor* e = pool->FindEnumTypeByName(name);
  // Linking is forced only for the generated pool and only after a miss. A name that is still not
  // found gives null, just as for an int32 field without the option.
  if (!e && pool == google::protobuf::DescriptorPool::generated_pool()) {
    // The enum's file may not be in the pool yet.
    tarvex::proto::AddAllLinkedDescriptors();
    e = pool->FindEnumTypeByName(name);
  }
  return e;
}

bool WritesNames(const EnumDescriptor* e) { return e->options().GetExtension(tarvex::proto::json_name); }

bool WritesNames(const EnumDescriptor* e, tarvex::proto::Binding document) {
  if (document == tarvex::proto::kServiceBinding) return e->options().GetExtension(tarvex::proto::service_json_name);
  return WritesNames(e);
}

tarvex::proto::Binding FileBinding(const google::protobuf::FileDescriptor* f) {
  return f->options().GetExtension(tarvex::proto::binding);
}

bool PlainBinding(const google::protobuf::FileDescriptor* f) { return FileBinding(f) == tarvex::proto::kPlainBinding; }

bool IsSecret(const FieldDescriptor* f) { return f->options().GetExtension(tarvex::proto::secret); }

std::string EnumString(const EnumDescriptor* e, int value) {
  if (const auto* v = e->FindValueByNumber(value)) return v->name();
  return std::to_string(value);
}

}  // namespace util::proto
