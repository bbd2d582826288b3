// Firewall profiles: every change reads the node agent's whole firewall
// entry, edits one of its lists with the node network library and sends the
// entry back with the flag of that list.
#include "quelby/cli/commands/firewall_profile.h"

#include <algorithm>
#include <cctype>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "pellix/server/common/network.rec.h"
#include "util/netutils/firewall.h"

namespace quelby::cli::commands {

namespace {
namespace agent = ::pellix::server::common;
namespace net = ::util::netutils;
using context::ExecutionContext;

// Both profile listings show their result under this one key and differ only in the template.
constexpr char kOutputKey[] = "firewall-profile";
// Compared after upper-casing in FirewallAddProfile, so "input" is accepted as "INPUT" while "in"
// is refused.
constexpr const char* kDirections[] = {"INPUT", "OUTPUT", "FORWARD", "ALL", "NAT_INPUT"};

void List(ExecutionContext* ec, const Template<agent::FirewallListResp>& templateText) {
  auto [list, err] = output::Service(ec)->ListFirewall();
  if (output::Failed(ec, err)) return;
  output::Show(ec, kOutputKey, output::ValueOf(list), templateText);
}

// The update flags stay at their defaults here; the caller sets the one for the list it changed.
agent::FirewallUpdateReq RequestOf(const net::FirewallEntry& entry) {
  agent::FirewallUpdateReq req;
  req.Entry = entry;
  return req;
}

// Reads the node agent's firewall entry; false after a reported failure.
bool ReadEntry(ExecutionContext* ec, net::FirewallEntry* entry) {
  auto [list, err] = output::Service(ec)->ListFirewall();
  if (output::Failed(ec, err)) return false;
  // An answer that holds no list still counts as a successful read and leaves the entry as the
  // caller constructed it, which is empty for the handlers below.
  if (list) *entry = list->Entry;
  return true;
}

// Sends the whole entry; a non-zero code in the answer is a failure with the
// answer's message.
void Send(ExecutionContext* ec, const agent::FirewallUpdateReq& req, const std::string& success) {
  auto [reply, err] = output::Service(ec)->UpdateFirewall(req);
  if (output::Failed(ec, err)) return;
  // The call can succeed while the agent refuses the update, so the answer's own code is checked
  // as well; the value-initialized code means no error.
  if (reply && reply->Code != agent::OpErrorCode{}) {
    output::Error(ec, reply->Message);
    return;
  }
  output::Success(ec, success);
}

// Sends the entry with one list replaced by the edit's result and that
// list's flag set; a refused edit is reported instead.
template <class List>
void SendEdited(ExecutionContext* ec, const net::FirewallEntry& entry, util::errors::Result<List> edited,
                List net::FirewallEntry::*list, bool agent::FirewallUpdateReq::*flag, const std::string& success) {
  // The edit was computed before this call, as an argument. When the library refused it, nothing
  // is sent and the agent's entry stays as it was.
  if (edited.second) {
    output::Error(ec, edited.second.Message());
    return;
  }
  // Starting from the entry as read sends the untouched lists back unchanged. The two member
  // pointers have to name a matching pair, such as Profiles with UpdateProfile; nothing here
  // checks that the flag belongs to the list.
  agent::FirewallUpdateReq req = RequestOf(entry);
  req.Entry.*list = std::move(edited.first);
  req.*flag = true;
  Send(ec, req, success);
}

// An entry without attachments cannot be activated or deactivated.
bool HasAttachments(ExecutionContext* ec, const net::FirewallEntry& entry) {
  if (!entry.Attachments.empty()) return true;
  output::Error(ec, "Firewall rule sets in the cluster are invalid.");
  return false;
}

}  // namespace

void FirewallListProfiles(ExecutionContext* ec) { List(ec, KListProfilesTemplate); }

void FirewallListActiveProfiles(ExecutionContext* ec) { List(ec, KListAttachmentsTemplate); }

// Validates the directions against the ports, builds the profile and lets the library merge it
// into the profiles just read. Every refusal returns before SendEdited, so a bad argument changes
// nothing on the node.
void FirewallAddProfile(ExecutionContext* ec) {
  net::FirewallEntry entry;
  if (!ReadEntry(ec, &entry)) return;
  const std::string name = ec->GetString("name");
  const std::vector<std::string> ports = ec->GetStringSlice("ports");
  std::vector<std::string> directions = ec->GetStringSlice("directions");
  if (!directions.empty()) {
    // Ports and directions pair up by position: two ports with INPUT,OUTPUT pass, while two ports
    // with a single direction are refused instead of the direction being repeated.
    if (directions.size() != ports.size()) {
      output::Error(ec, "The number of the ports and directions must be the same.");
      return;
    }
    for (std::string& d : directions) {
      // The lambda takes unsigned char because toupper is undefined for negative char values. The
      // loop variable is a reference, so the upper-cased text is also what the profile stores.
      std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::toupper(c); });
      if (std::find(std::begin(kDirections), std::end(kDirections), d) == std::end(kDirections)) {
        output::Error(ec, d + " is not a valid direction.");
        return;
      }
    }
  } else {
    // One entry per port keeps both lists the same length: three ports give INPUT three times.
    directions.assign(ports.size(), "INPUT");
  }
  const bool force = ec->GetBool("force");
  net::FirewallProfile profile;
  profile.Name = name;
  profile.Ports = ToSlice(ports);
  profile.Directions = ToSlice(directions);
  SendEdited(ec, entry, net::AddFirewallProfileInFirewallEntry(profile, entry.Profiles, force),
             &net::FirewallEntry::Profiles, &agent::FirewallUpdateReq::UpdateProfile,
             "Successfully added firewall profile.");
}

void FirewallActivateProfile(ExecutionContext* ec) {
  net::FirewallEntry entry;
  // The order matters: attachments are looked at only after the read succeeded, and each check has
  // already reported its own failure, so a plain return is enough.
  if (!ReadEntry(ec, &entry) || !HasAttachments(ec, entry)) return;
  // Reverting wins over the other parameters, which are not even read. The request carries a
  // default entry instead of the one just read, with RevertToDefault as the only flag set.
  if (ec->GetBool("revert-to-default")) {
    agent::FirewallUpdateReq req;
    req.RevertToDefault = true;
    Send(ec, req, "Successfully activate the profile.");
    return;
  }
  const std::string action = ec->GetString("action");
  // The command's rule only asks for an action or a revert, so the value itself is checked here.
  // The comparison is case-sensitive: "Allow" is refused.
  if (action != "allow" && action != "deny") {
    output::Error(ec, "Firewall action has to be either allow or deny.");
    return;
  }
  net::FirewallAttachment attachment;
  attachment.Profile = ec->GetString("profile-name");
  attachment.IfaceGroups = ToSlice(ec->GetStringSlice("interface-groups"));
  attachment.Subnets = ToSlice(ec->GetStringSlice("ipset-entries"));
  attachment.Action = action;
  attachment.Description = ec->GetString("desc");
  // No parameter of this command supplies interfaces or ipset names, so both are set to explicit
  // empty slices.
  attachment.Interfaces = record::Slice<std::string>::Empty();
  attachment.IpsetNames = record::Slice<std::string>::Empty();
  SendEdited(ec, entry, net::ActivateFirewallProfileInFirewallEntry(attachment, entry),
             &net::FirewallEntry::Attachments, &agent::FirewallUpdateReq::UpdateAttachment,
             "Successfully activate the profile.");
}

void FirewallRemoveProfiles(ExecutionContext* ec) {
  net::FirewallEntry entry;
  if (!ReadEntry(ec, &entry)) return;
  // Removal gives the library the whole entry, where adding gives it only the profiles. The list
  // that comes back still replaces Profiles alone.
  SendEdited(ec, entry, net::RemoveFirewallProfilesInFirewallEntry(ec->GetStringSlice("names"), entry),
             &net::FirewallEntry::Profiles, &agent::FirewallUpdateReq::UpdateProfile,
             "Successfully removed firewall profile.");
}

void FirewallDeactivateProfile(ExecutionContext* ec) {
  net::FirewallEntry entry;
  if (!ReadEntry(ec, &entry) || !HasAttachments(ec, entry)) return;
  // Only the attachments are edited; the profiles they refer to go back to the agent as they were
  // read.
  SendEdited(ec, entry,
             net::StopFirewallProfilesInFirewallEntry(ec->GetStringSlice("profile-names"), entry.Attachments),
             &net::FirewallEntry::Attachments, &agent::FirewallUpdateReq::UpdateAttachment,
             "Successfully removed attachment to deactivate profile.");
}

}  // namespace quelby::cli::commands
