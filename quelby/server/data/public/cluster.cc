// Text forms of the cluster records.
#include <string>

#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/cluster_enums.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {

// Lists the models only; vendors don't appear, and no models gives an empty string.
std::string ClusterHardwareInfoText(const ClusterHardwareInfo& v) {
  std::string out;
  for (size_t i = 0; i < v.HardwareModels.size(); ++i) {
    if (i) out += ", ";
    out += v.HardwareModels[i];
  }
  return out;
}

// Unset values print as "<nil>", as Go prints a nil pointer.
std::string ClusterText(const Cluster& c) {
  // Name, DNS servers and the two trailing flags live in the embedded settings, the other values
  // in the cluster itself. The output has no labels, so the order of the add calls is the only
  // thing that tells the values apart.
  const UpdateClusterParams& p = c.UpdateClusterParams;
  std::string out;
  auto add = [&out](const std::string& s) {
    if (!out.empty()) out += " ";
    out += s;
  };
  add(record::FormatV(p.Name));
  add(record::FormatV(c.Id));
  add(record::FormatV(c.IncarnationId));
  add(record::FormatV(c.CreatedTimeMsecs));
  add(record::FormatV(c.NodeCount));
  add(record::FormatV(c.ClusterSoftwareVersion));
  // An operation that is set but outside the table prints as "kInvalid", which keeps it distinct
  // from an unset one.
  add(c.CurrentOperation ? String(*c.CurrentOperation) : "<nil>");
  add(record::FormatV(c.CurrentOpScheduledTimeSecs));
  add(c.HardwareInfo ? ClusterHardwareInfoText(*c.HardwareInfo) : "<nil>");
  add(record::FormatV(c.Stats));
  add(record::FormatV(p.DnsServerIps));
  add(record::FormatV(p.EnableUpgradePkgPolling));
  add(record::FormatV(p.EnableActiveMonitoring));
  return out + "\n";
}

}  // namespace quelby::server::data::public_
