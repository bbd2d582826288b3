// Every template prints its records (or messages) with any one of their
// optional fields left out (as the service may send them), instead of
// failing on it.
#include <set>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "pellix/base/platform_gflags.pb.h"
#include "quelby/base/quelby_proxy.pb.h"

#include "pellix/breakfix/models/models.rec.h"
#include "pellix/restservices/models/models.rec.h"
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/disks.rec.h"
#include "pellix/server/common/hosts.rec.h"
#include "pellix/server/common/network.rec.h"
#include "pellix/server/common/nfs_shares.rec.h"
#include "pellix/server/common/packages.rec.h"
#include "pellix/server/common/security.rec.h"
#include "pellix/server/common/snapshots.rec.h"
#include "pellix/server/common/status.rec.h"
#include "pellix/server/common/upgrade_checks.rec.h"
#include "quelby/cli/commands/records/baseos_patch.rec.h"
#include "quelby/cli/commands/records/disk.rec.h"
#include "quelby/cli/commands/records/patch.rec.h"
#include "quelby/cli/commands/records/text_struct.rec.h"
#include "quelby/restApi/v1/models/models.rec.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/disks.rec.h"
#include "quelby/server/data/linux_commands.rec.h"
#include "quelby/server/data/public/alerts.rec.h"
#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/database_sources.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/server/data/public/quotas.rec.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "quelby/server/data/public/storage_domains.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "quelby/server/data/snmp.rec.h"
#include "quelby/server/data/support_access.rec.h"
#include "util/netutils/firewall_entry.rec.h"
#include <string>
#include <vector>
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "util/gotemplate/template.h"
#include "util/proto/record_message.h"

namespace quelby::cli::commands {
namespace {

template <class M>
struct Message {};

bool IsRecord(const record::TypeInfo* t) { return t->kind == record::Kind::kRecord; }
bool IsReference(const record::TypeInfo* t) {
  return t->kind == record::Kind::kPtr || t->kind == record::Kind::kOptional;
}

// A value of 1 in a scalar the filler made, so that sections shown only
// for a non-zero count are printed.
void SetOne(const record::TypeInfo* t, void* p) {
  switch (t->kind) {
    case record::Kind::kInt8: *static_cast<int8_t*>(p) = 1; break;
    case record::Kind::kInt16: *static_cast<int16_t*>(p) = 1; break;
    case record::Kind::kInt32: *static_cast<int32_t*>(p) = 1; break;
    case record::Kind::kInt:
    case record::Kind::kInt64: *static_cast<int64_t*>(p) = 1; break;
    case record::Kind::kUint8: *static_cast<uint8_t*>(p) = 1; break;
    case record::Kind::kUint16: *static_cast<uint16_t*>(p) = 1; break;
    case record::Kind::kUint32: *static_cast<uint32_t*>(p) = 1; break;
    case record::Kind::kUint:
    case record::Kind::kUint64: *static_cast<uint64_t*>(p) = 1; break;
    default: break;
  }
}

// Fills a record: every optional field and nested record present, every
// list of records with one element; the optional field numbered `absent`
// (in the order met) is left out. `count` ends as the number met.
struct Filler {
  int absent = -1;
  int count = 0;

  void Fill(const record::TypeInfo* t, void* p, int depth) {
    if (depth > 7) return;
    switch (t->kind) {
      case record::Kind::kRecord:
        for (const auto& f : t->record->fields)
          if (!f.skip) Fill(f.type(), f.get(p), depth + 1);
        break;
      case record::Kind::kOptional:
      case record::Kind::kPtr:
        if (t->elem->kind == record::Kind::kProto || t->elem->kind == record::Kind::kAny ||
            t->elem->kind == record::Kind::kRaw || count++ == absent)
          break;
        if (IsRecord(t->elem)) Fill(t->elem, t->emplace(p), depth);
        else SetOne(t->elem, t->emplace(p));
        break;
      case record::Kind::kSlice:
        // A list element itself is always there.
        if (IsRecord(t->elem)) Fill(t->elem, t->emplace(p), depth);
        else if (IsReference(t->elem) && IsRecord(t->elem->elem))
          Fill(t->elem->elem, t->elem->emplace(t->emplace(p)), depth);
        break;
      default: break;
    }
  }
};

// Fills a message: every field set (texts "x", numbers 1, enumerations
// their second value), nested messages too, one element in each repeated
// field; the field numbered `absent` (in the order met) is left out.
struct MessageFiller {
  int absent = -1;
  int count = 0;

  void Fill(google::protobuf::Message* m, int depth) {
    using google::protobuf::FieldDescriptor;
    if (depth > 7) return;
    const google::protobuf::Descriptor* d = m->GetDescriptor();
    const google::protobuf::Reflection* r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      if (count++ == absent) continue;
      const bool rep = f->is_repeated();
      switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_MESSAGE: Fill(rep ? r->AddMessage(m, f) : r->MutableMessage(m, f), depth + 1); break;
        case FieldDescriptor::CPPTYPE_INT32: rep ? r->AddInt32(m, f, 1) : r->SetInt32(m, f, 1); break;
        case FieldDescriptor::CPPTYPE_INT64: rep ? r->AddInt64(m, f, 1) : r->SetInt64(m, f, 1); break;
        case FieldDescriptor::CPPTYPE_UINT32: rep ? r->AddUInt32(m, f, 1) : r->SetUInt32(m, f, 1); break;
        case FieldDescriptor::CPPTYPE_UINT64: rep ? r->AddUInt64(m, f, 1) : r->SetUInt64(m, f, 1); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: rep ? r->AddDouble(m, f, 1) : r->SetDouble(m, f, 1); break;
        case FieldDescriptor::CPPTYPE_FLOAT: rep ? r->AddFloat(m, f, 1) : r->SetFloat(m, f, 1); break;
        case FieldDescriptor::CPPTYPE_BOOL: rep ? r->AddBool(m, f, true) : r->SetBool(m, f, true); break;
        case FieldDescriptor::CPPTYPE_STRING: rep ? r->AddString(m, f, "x") : r->SetString(m, f, "x"); break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          const google::protobuf::EnumDescriptor* e = f->enum_type();
          const google::protobuf::EnumValueDescriptor* v = e->value(e->value_count() > 1 ? 1 : 0);
          rep ? r->AddEnum(m, f, v) : r->SetEnum(m, f, v);
          break;
        }
      }
    }
  }
};

std::vector<std::string> failures;

// Renders with every field set, then with each left out in turn
// (render(n, &err) leaves out the n-th field, -1 none, and answers how many
// it met); a value whose made-up fields the template refuses is not checked.
template <class Render>
void CheckEachLeftOut(const char* name, Render render) {
  std::string err;
  const int fields = render(-1, &err);
  if (!err.empty()) return;
  std::set<std::string> seen;
  for (int absent = 0; absent < fields; ++absent) {
    render(absent, &err);
    if (!err.empty() && seen.insert(err).second) failures.push_back(std::string(name) + ": " + err);
  }
}

// The same of a message: every field set, then each left out in turn.
template <class M>
void CheckMessage(const char* name, const TemplateText& text) {
  if (text.empty()) return;
  auto render = [&](int absent, std::string* err) {
    util::proto::MessagePtr<M> v;
    MessageFiller f{absent};
    f.Fill(&v.emplace(), 0);
    std::string out;
    err->clear();
    utils::TemplatizeValue("t", text, utils::KPrintFuncMap(), gotemplate::Value::Of(v), &out, err);
    return f.count;
  };
  CheckEachLeftOut(name, render);
}

template <class T>
struct MessageOf {};
template <class M>
struct MessageOf<Message<M>> {
  using type = M;
};

template <class T>
void Check(const char* name, const TemplateText& text) {
  if constexpr (requires { typename MessageOf<T>::type; }) {
    CheckMessage<typename MessageOf<T>::type>(name, text);
  } else if constexpr (requires { T::Info(); }) {
    if (text.empty()) return;
    auto render = [&](int absent, std::string* err) {
      T v{};
      Filler f{absent};
      f.Fill(record::TypeOf<T>(), &v, 0);
      std::string out;
      err->clear();
      utils::TemplatizeValue("t", text, utils::KPrintFuncMap(), gotemplate::Value::Of(v), &out, err);
      return f.count;
    };
    CheckEachLeftOut(name, render);
  }
}

template <class... R>
struct ChecksOf {
  void operator()(const char* name, const TemplateText& text) const { (Check<R>(name, text), ...); }
};
struct NoChecks {
  void operator()(const char*, const TemplateText&) const {}
};

TEST(TemplatesWithAbsentFields, EveryTemplatePrintsARecordMissingAnyOptionalField) {
#define RECORD_NAMESPACE(alias, ns) namespace alias = ::ns;
#define MESSAGE(m) Message<m>
#define PRINTS(...) ChecksOf<__VA_ARGS__>()
#define NO_RECORD NoChecks()
#define TEMPLATE(name, record, ...) record(#name, name);
#define FRAGMENT(name, record, ...) record(#name, name);
#define COMPOSITE(name, record, ...) record(#name, name);
#include "quelby/cli/commands/template_rows.inc"
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace quelby::cli::commands
