// The catalogue of the output templates, read from their rows
// (template_rows.inc): for each, its kind, the entities and operations that
// print with it, its text and the record it prints.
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
#include "quelby/restApi/v2/models/models.rec.h"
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
namespace agent = ::pellix::server::common;
namespace data = ::quelby::server::data;
namespace fru = ::pellix::breakfix::models;
namespace pub = ::quelby::server::data::public_;
namespace restservices = ::pellix::restservices::models;
namespace v2 = ::quelby::restApi::v2::models;
constexpr TemplateKind kFixed = TemplateKind::kFixed;
constexpr TemplateKind kComposite = TemplateKind::kComposite;
constexpr TemplateKind kFragment = TemplateKind::kFragment;
}  // namespace

const std::vector<TemplateEntry>& TemplateCatalogue() {
  static const std::vector<TemplateEntry> catalogue = [] {
    std::vector<TemplateEntry> rows;
    // A template no operation prints with is a fragment.
    auto add = [&rows](const char* name, bool composite, std::vector<TemplateUse> uses, const TemplateText* text,
                       const record::TypeInfo* (*type)()) {
      const TemplateKind kind = composite ? kComposite : uses.empty() ? kFragment : kFixed;
      rows.push_back({name, kind, std::move(uses), text, type});
    };
#define PRINTS(r) &record::TypeOf<r>
#define NO_RECORD nullptr
#define USES(...) std::vector<TemplateUse>{__VA_ARGS__}
#define TEMPLATE(name, record, uses, ...) add(#name, false, uses, &name, record);
#define COMPOSITE(name, record, uses, ...) add(#name, true, uses, &name, record);
#include "quelby/cli/commands/template_rows.inc"
#undef TEMPLATE
#undef COMPOSITE
#undef USES
#undef NO_RECORD
#undef PRINTS
    return rows;
  }();
  return catalogue;
}

const TemplateEntry* FindTemplate(std::string_view name) {
  for (const TemplateEntry& e : TemplateCatalogue())
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace quelby::cli::commands
