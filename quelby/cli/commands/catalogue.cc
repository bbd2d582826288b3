// The catalogue of the output templates, read from their rows
// (template_rows.inc): for each, its kind, its text and the record it
// prints.
#include <string>
#include <vector>

#include "pellix/breakfix/models/models.rec.h"
#include "pellix/restservices/models/models.rec.h"
#include "pellix/server/common/cluster.rec.h"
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
#include "pellix/server/common/disks.rec.h"
#include "quelby/server/data/disks.rec.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/restApi/v1/models/models.rec.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/linux_commands.rec.h"
#include "quelby/server/data/public/alerts.rec.h"
#include "util/netutils/firewall_entry.rec.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/database_sources.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/server/data/public/quotas.rec.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "quelby/server/data/public/storage_domains.rec.h"
#include "quelby/server/data/public/users.rec.h"
#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "quelby/server/data/snmp.rec.h"
#include "quelby/server/data/support_access.rec.h"

namespace quelby::cli::commands {

namespace {
// Builds a table of the output templates once and looks entries up by name. The rows file is
// included inside a function body, where the macros defined just before it turn a row into a call
// of add. TypesOf supplies the record types a row prints as a list of getter functions, and
// FindTemplate searches the finished table.
constexpr TemplateKind kFixed = TemplateKind::kFixed;
constexpr TemplateKind kComposite = TemplateKind::kComposite;
constexpr TemplateKind kFragment = TemplateKind::kFragment;

// A message a template prints (through protobuf reflection, not a record).
template <class M>
struct Message {};

// Stores the address of the getter and does not call it, so building the catalogue asks for no
// type information.
template <class T>
struct TypeOfPrinted {
  static constexpr auto get = &record::TypeOf<T>;
};
// A message has no record type, so its getter is null. The pointer type is spelled out because a
// plain nullptr would not show which function type is meant.
template <class M>
struct TypeOfPrinted<Message<M>> {
  static constexpr const record::TypeInfo* (*get)() = nullptr;
};

// Keeps the order of the arguments and leaves a null for a message, which add removes later.
template <class... R>
std::vector<const record::TypeInfo* (*)()> TypesOf() {
  return {TypeOfPrinted<R>::get...};
}

}  // namespace

// The static is initialised on the first call, which C++ makes safe against concurrent first
// calls. The vector is const afterwards, so pointers to its entries stay valid.
const std::vector<TemplateEntry>& TemplateCatalogue() {
  static const std::vector<TemplateEntry> catalogue = [] {
    std::vector<TemplateEntry> rows;
    auto add = [&rows](const char* name, TemplateKind kind, const TemplateText* text,
                       std::vector<const record::TypeInfo* (*)()> types) {
      // For example, a message and one record arrive as a null and a getter, and one getter
      // remains. A row that prints only messages ends with an empty list, just like NO_RECORD.
      std::erase(types, nullptr);
      rows.push_back({name, kind, text, std::move(types)});
    };
// C++ allows a namespace alias in a function body, so an alias made this way ends with the lambda.
#define RECORD_NAMESPACE(alias, ns) namespace alias = ::ns;
#define MESSAGE(m) Message<m>
#define PRINTS(...) TypesOf<__VA_ARGS__>()
#define NO_RECORD {}
// The name is used twice, as text for the lookup and as the object whose address is stored.
// Arguments after the record are dropped.
#define TEMPLATE(name, record, ...) add(#name, kFixed, &name, record);
#define FRAGMENT(name, record, ...) add(#name, kFragment, &name, record);
#define COMPOSITE(name, record, ...) add(#name, kComposite, &name, record);
#include "quelby/cli/commands/template_rows.inc"
    return rows;
  }();
  return catalogue;
}

// Compares the exact name in row order; the first match wins, and an unknown name gives null,
// which callers must check.
const TemplateEntry* FindTemplate(std::string_view name) {
  for (const TemplateEntry& e : TemplateCatalogue())
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace quelby::cli::commands
