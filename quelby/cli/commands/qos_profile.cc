/*
 * Handles the qos-profile commands. Each editing command except the revert fetches the current
 * entry, changes one part of it (switch, profiles or attachments), and sends the whole entry back
 * with the flag that names the changed part. The edits of the lists are made by the util::netutils
 * functions, which return a new list or an error. An error met before SendEntry is printed and
 * ends the command with nothing sent. The two list commands share one call and differ in their
 * text template.
 */
#include "quelby/cli/commands/qos_profile.h"

#include <cctype>
#include <cstdlib>

#include "pellix/server/common/network.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "util/goflag/goflag.h"
#include "util/netutils/firewall_ports.h"
#include "util/netutils/qos.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace agent = pellix::server::common;
namespace net = util::netutils;

namespace {

// The current entry; false once a failure has been printed.
bool FetchEntry(ExecutionContext* ec, net::QosEntry* entry, agent::QosListResp* whole = nullptr) {
  auto [resp, err] = ec->Ctx->QuelbyService->ListQos();
  if (err) {
    output::Error(ec, err->Message);
    return false;
  }
  if (resp) {
    *entry = resp->Entry;
    if (whole) *whole = *resp;
  }
  return true;
}

// Sends the entry with one change flag set; the success text on success.
// A reply whose code is not KNoError is a failure with the reply's message.
void SendEntry(ExecutionContext* ec, agent::QosUpdateReq req, const std::string& done) {
  auto [resp, err] = ec->Ctx->QuelbyService->UpdateQos(req);
  if (err) return output::Error(ec, err->Message);
  // The call itself can succeed while the reply refuses the change, so the code is checked too. A
  // refusal without a message shows the name of its code instead.
  if (resp && resp->Code != agent::OpErrorCode::KNoError)
    return output::Error(ec, resp->Message.empty() ? agent::String(resp->Code) : resp->Message);
  utils::HandleSuccessMessage(done, ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// Takes the entry by value so that callers can move theirs in. The change flags keep their
// defaults here; the caller sets the one for the part it edited.
agent::QosUpdateReq Request(net::QosEntry entry) {
  agent::QosUpdateReq req;
  req.Entry = std::move(entry);
  return req;
}

// The exclusive upper bound of a rule priority, looked up at each call. Without the flag it is
// 32677, which makes 32676 the highest priority accepted.
uint64_t MaxPriority() {
  const goflag::Flag* f = goflag::CommandLine().Lookup("qos_max_priority");
  return f && f->value ? std::strtoull(f->value->String().c_str(), nullptr, 10) : 32677;
}

// Shows the whole reply under one key whichever list was asked for; the template alone picks
// profiles or attachments for text output.
void PrintList(ExecutionContext* ec, const Template<agent::QosListResp>& text) {
  auto [resp, err] = ec->Ctx->QuelbyService->ListQos();
  if (err) return output::Error(ec, err->Message);
  output::Show(ec, "qos-profile", resp ? *resp : agent::QosListResp{}, text);
}

}  // namespace

void QosListProfiles(ExecutionContext* ec) { PrintList(ec, KListQosProfilesTemplate); }
void QosListActiveProfiles(ExecutionContext* ec) { PrintList(ec, KListQosAttachmentsTemplate); }

void QosEnableProfiles(ExecutionContext* ec) {
  net::QosEntry entry;
  if (!FetchEntry(ec, &entry)) return;
  bool enable = ec->GetBool("enable");
  entry.QosEnable = enable;
  agent::QosUpdateReq req = Request(std::move(entry));
  // Tells the receiver that the switch is what changed, for turning it off as well as on; the new
  // state is in QosEnable.
  req.ToggleQos = true;
  SendEntry(ec, std::move(req), enable ? "Successfully enabled qos feature." : "Successfully disabled qos feature.");
}

void QosAddProfile(ExecutionContext* ec) {
  net::QosEntry entry;
  if (!FetchEntry(ec, &entry)) return;
  std::string direction = "OUTPUT";
  // A missing or empty direction leaves OUTPUT. Another text is put in upper case before the
  // lookup, so "output" is found as OUTPUT.
  if (auto d = ec->GetStringPtr("direction"); d && !d->empty()) {
    direction = *d;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : direction) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!net::KDirectionMap().count(direction)) return output::Error(ec, direction + " is not a valid direction.");
  }
  // 0 means that no priority was given. A given 0 is refused below, so the two cannot be mixed up.
  uint32_t priority = 0;
  if (auto p = ec->GetUint32Ptr("priority")) {
    if (*p < 1 || *p >= MaxPriority())
      return output::Error(ec, "Qos rule priority " + std::to_string(*p) + " out of range. Allowed range is 1 to 32676");
    priority = *p;
  }
  net::QosProfile profile;
  profile.Name = ec->GetString("name");
  profile.Priority = priority;
  profile.Direction = direction;
  for (auto& port : ec->GetStringSlice("ports")) profile.Ports.push_back(port);
  // Works on the fetched profiles, so the returned list holds the result for the whole entry and
  // can replace the old one. The force parameter is used nowhere else.
  auto [profiles, e] = net::AddQosProfileInQosEntry(profile, entry.Profiles, ec->GetBool("force"));
  if (e) return output::Error(ec, e.Message());
  entry.Profiles = std::move(profiles);
  agent::QosUpdateReq req = Request(std::move(entry));
  req.UpdateProfile = true;
  SendEntry(ec, std::move(req), "Successfully added qos profile.");
}

void QosActivateProfile(ExecutionContext* ec) {
  net::QosEntry entry;
  if (!FetchEntry(ec, &entry)) return;
  if (entry.Profiles.empty()) return output::Error(ec, "Qos profile set in the cluster are empty.");
  uint32_t dscp = ec->GetUint32("mark-dscp");
  // DSCP is a six-bit field, so 63 is its largest value; 0 is the default marking and would mark
  // nothing.
  if (dscp < 1 || dscp > 63) return output::Error(ec, "Qos DSCP value out of range. Allowed range is 1 to 63");
  net::QosAttachment a;
  a.Profile = ec->GetString("profile-name");
  for (auto& ip : ec->GetStringSlice("ipset-entries")) a.IpsetNames.push_back(ip);
  a.Action = "mark";
  a.ActionValue = dscp;
  a.Description = ec->GetString("desc");
  a.IsImplicit = false;
  // Gets the whole entry, since the attachment refers to a profile by name, but returns
  // attachments alone. That is why UpdateAttachment is the flag set below.
  auto [attachments, e] = net::ActivateQosProfileInQosEntry(a, entry);
  if (e) return output::Error(ec, e.Message());
  entry.Attachments = std::move(attachments);
  agent::QosUpdateReq req = Request(std::move(entry));
  req.UpdateAttachment = true;
  SendEntry(ec, std::move(req), "Successfully activate the profile.");
}

void QosRemoveProfiles(ExecutionContext* ec) {
  net::QosEntry entry;
  if (!FetchEntry(ec, &entry)) return;
  // Gets the whole entry rather than the profile list, so attachments are at hand too; what comes
  // back replaces the profiles.
  auto [profiles, e] = net::RemoveQosProfilesInQosEntry(ec->GetStringSlice("names"), entry);
  if (e) return output::Error(ec, e.Message());
  entry.Profiles = std::move(profiles);
  agent::QosUpdateReq req = Request(std::move(entry));
  req.UpdateProfile = true;
  SendEntry(ec, std::move(req), "Successfully removed qos profile.");
}

void QosDeactivateProfile(ExecutionContext* ec) {
  net::QosEntry entry;
  if (!FetchEntry(ec, &entry)) return;
  // Deactivating edits attachments and leaves the profiles in place, so an entry with profiles but
  // no attachment stops here.
  if (entry.Attachments.empty()) return output::Error(ec, "Qos rule sets in the cluster are invalid.");
  auto [attachments, e] = net::DeactivateQosProfilesInQosEntry(ec->GetStringSlice("profile-names"), entry.Attachments);
  if (e) return output::Error(ec, e.Message());
  entry.Attachments = std::move(attachments);
  agent::QosUpdateReq req = Request(std::move(entry));
  req.UpdateAttachment = true;
  SendEntry(ec, std::move(req), "Successfully removed attachment to deactivate profile.");
}

// Needs no fetch: the entry in the request stays default-constructed and RevertToDefault alone
// says what to do.
void QosRevertProfile(ExecutionContext* ec) {
  agent::QosUpdateReq req;
  req.RevertToDefault = true;
  SendEntry(ec, std::move(req), "Successfully reverted all qos profiles.");
}

}  // namespace quelby::cli::commands
