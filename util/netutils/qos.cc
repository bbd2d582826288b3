#include "util/netutils/qos.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/netutils/firewall_ports.h"
#include "util/record/text.h"

namespace util::netutils {

using util::errors::Error;
using util::errors::Result;

namespace {

Error Warn(const std::string& text) {
  glog::Warning(text);
  return Error::New(text);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

constexpr goflag::FlagDef kQosFlags[] = {
    {"enable_tarvex_qos", goflag::FlagType::kBool, "true",
     "If true, Pellix enables the QoS functionality in tarvex system."},
    {"enable_egress_ipv4_dscp_marking", goflag::FlagType::kBool, "true",
     "If true, Pellix enables the egress ipv4 dscp marking."},
    {"enable_egress_ipv6_dscp_marking", goflag::FlagType::kBool, "true",
     "If true, Pellix enables the egress ipv6 dscp marking."},
    {"qos_max_priority", goflag::FlagType::kUint64, "32677", "This value is defined to adjust the max qos priority."},
};

}  // namespace

// A name some other module defined first keeps that definition.
void RegisterQosFlags() { goflag::RegisterFlagTable(kQosFlags); }

Result<record::Slice<QosProfile>> AddQosProfileInQosEntry(QosProfile& profile, record::Slice<QosProfile> profiles,
                                                        bool unlockPorts) {
  std::set<std::string> taken;
  for (const auto& p : profiles) {
    if (p.Name == profile.Name) return {profiles, Warn(glog::Sprintf("Qos profile Name %s is already in use.", profile.Name))};
    if (p.Priority == profile.Priority)
      for (const auto& port : p.Ports) taken.insert(Lower(port));
  }
  for (auto& port : profile.Ports) {
    port = Lower(port);
    if (Error e = ValidatePort(port, unlockPorts)) return {profiles, e};
    if (taken.count(port))
      return {profiles, Warn(glog::Sprintf("Qos port %s is in use in other profile with same priority. Please consider "
                                           "using different priority",
                                           port))};
  }
  glog::Info("Adding qos profile: ", record::FormatV(profile));
  profiles.push_back(profile);
  return {profiles, Error()};
}

Result<record::Slice<QosProfile>> RemoveQosProfilesInQosEntry(const std::vector<std::string>& names,
                                                            const QosEntry& entry) {
  std::set<std::string> index, attached;
  for (const auto& p : entry.Profiles) index.insert(p.Name);
  for (const auto& a : entry.Attachments) attached.insert(a.Profile);
  for (const auto& n : names) {
    if (!index.count(n)) return {entry.Profiles, Warn(glog::Sprintf("Qos Profile %s cannot be found.", n))};
    if (attached.count(n))
      return {entry.Profiles,
              Warn(glog::Sprintf("Qos profile %s is activated, please deactivate it before deleting the profile.", n))};
    index.erase(n);
    glog::Info("Deleting qos profile with name: ", n);
  }
  record::Slice<QosProfile> out;
  for (const auto& p : entry.Profiles)
    if (index.count(p.Name)) out.push_back(p);
  return {out, Error()};
}

Result<record::Slice<QosAttachment>> ActivateQosProfileInQosEntry(const QosAttachment& attachment,
                                                                const QosEntry& entry) {
  glog::Info("Validating qos profile: ", attachment.Profile);
  record::Slice<QosAttachment> out = entry.Attachments;
  bool known = std::any_of(entry.Profiles.begin(), entry.Profiles.end(),
                           [&](const QosProfile& p) { return p.Name == attachment.Profile; });
  if (!known) return {out, Warn(glog::Sprintf("Profile %s does not exist.\n", attachment.Profile))};
  QosAttachment stored = attachment;
  auto it = std::find_if(out.begin(), out.end(), [&](const QosAttachment& a) { return a.Profile == attachment.Profile; });
  if (it != out.end()) {
    stored.IpsetNames = it->IpsetNames;
    *it = stored;
  } else {
    out.push_back(stored);
  }
  glog::Info("Adding qos attachment: ", record::FormatV(stored));
  return {out, Error()};
}

Result<record::Slice<QosAttachment>> DeactivateQosProfilesInQosEntry(const std::vector<std::string>& names,
                                                                   record::Slice<QosAttachment> attachments) {
  if (names.empty()) return {attachments, Warn("No profile name specified to remove.\n")};
  std::set<std::string> index;
  for (const auto& a : attachments) index.insert(a.Profile);
  for (const auto& n : names) {
    if (!index.count(n)) return {attachments, Warn(glog::Sprintf("Active profile name %s cannot be found.\n", n))};
    index.erase(n);
    glog::Info("Removing qos attachment with name: ", n);
  }
  record::Slice<QosAttachment> out;
  for (const auto& a : attachments)
    if (index.count(a.Profile)) out.push_back(a);
  return {out, Error()};
}

namespace {
const bool kRegistered = (RegisterQosFlags(), true);
}  // namespace

}  // namespace util::netutils
