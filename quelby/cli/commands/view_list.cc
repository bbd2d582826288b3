// Views as a whole: listing page by page, renaming, cloning, overwriting,
// removal, locking, mount permission, aliases and the subnet whitelist.
#include <charconv>
#include <string>
#include <vector>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/commands/view.h"
#include "quelby/cli/commands/view_output.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "util/record/text.h"
#include "util/utils/net_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;
namespace views = restApi::v2::urlparams::operations::view;
namespace pub = server::data::public_;

namespace {

// The view a v1 call answered with, read again through the v2 listing and
// printed; an empty answer is an error although the change stands.
void PrintViewById(ExecutionContext* ec, const record::Ptr<pub::View>& v1) {
  // A missing view or a view without an id becomes id 0. The listing is still asked with it, and
  // if nothing comes back the message names view 0.
  const int64_t id = v1 && v1->ViewId ? *v1->ViewId : 0;
  views::GetViewsURL query;
  query.ViewIds = {id};
  auto [found, err] = ec->Ctx->QuelbyService->ListViews(query);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  // No page at all and a page without views are treated alike.
  if (!found || found->Views.empty()) {
    output::Error(ec, "View " + std::to_string(id) + " not found\n");
    return;
  }
  PrintViews(ec, found->Views);
}

// Used by the get, add and remove commands alike, so the three print the whitelist in one form.
void PrintWhitelist(ExecutionContext* ec, const v2::View& view) {
  output::Show(ec, "view", view, KSubnetWhitelistDetailsTemplate);
}

// A decimal int32, or 0 for a text that is not one.
int32_t MaskBits(const std::string& text) {
  int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be consumed: "64" gives 64, while "64x" stops at the x and gives 0. An
  // empty text and a number too large for int32 come back with an error code and give 0 as well.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

// Adds (adding) or removes the subnet of the parameters and writes the view
// back whole.
void updateViewSubnetWhitelist(ExecutionContext* ec, bool adding) {
  // Without a view the command ends here and nothing is written back.
  std::optional<v2::View> found = getView(ec);
  if (!found) return;
  v2::View view = std::move(*found);
  // A reference into the view, so edits to the list are part of what UpdateView receives. It must
  // not be used after the view is moved away below.
  auto& list = view.UpdateViewParam.SubnetWhitelist;

  const std::optional<std::string> ip = ec->GetStringPtr("subnet-ip");
  record::Slice<record::Ptr<v2::Subnet>> kept;
  if (ip) {
    // Keeps what does not match, including empty entries and those without an IP. The comparison
    // is by exact text and ignores the mask.
    for (const auto& s : list)
      if (!s || !s->IP || *s->IP != *ip) kept.push_back(s);
  }
  // The entries dropped are the matches: three subnets with two kept means one match. Without an
  // IP the kept list was never filled, so the difference would be wrong and 0 is used.
  const size_t matched = ip ? list.size() - kept.size() : 0;

  if (adding) {
    if (matched > 0) {
      output::Error(ec, "Subnet " + *ip + " already in the whitelist.\n");
      return;
    }
    v2::Subnet s;
    // Set before the fill, so that a given subnet-nfs-squash replaces it. In the other order the
    // default would overwrite the user's choice.
    s.NfsSquash = std::string("kAllSquash");
    context::FillRecord(ec, &s);
    const std::string mask = ec->GetString("subnet-mask");
    if (util::utils::IsIPv6(ip.value_or(""))) {
      s.NetmaskBits = MaskBits(mask);
    } else {
      s.NetmaskIp4 = mask;
    }
    list.push_back(record::Ptr<v2::Subnet>(std::move(s)));
  } else if (ip) {
    // Removal goes ahead only for exactly one match; otherwise it ends before the update and the
    // stored view stays as it was.
    if (matched != 1) {
      output::Error(ec, "Subnet " + *ip + " not found in the whitelist.\n");
      return;
    }
    list = std::move(kept);
  } else if (ec->GetBool("clear-all")) {
    list.clear();
  }

  auto [updated, err] = ec->Ctx->QuelbyService->UpdateView(std::move(view));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  // Prints the view the service answered with, as the local one has been moved from.
  PrintWhitelist(ec, updated ? *updated : v2::View{});
}

// Sets the lock flag of the named view and writes it back.
void SetViewLock(ExecutionContext* ec, bool locked) {
  std::optional<v2::View> found = getView(ec);
  if (!found) return;
  v2::View view = std::move(*found);
  view.UpdateViewParam.ViewLockEnabled = locked;
  // Copied before the view is moved into the update, because the message needs it afterwards.
  const std::string name = view.UpdateViewParam.Name.value_or("");
  auto [updated, err] = ec->Ctx->QuelbyService->UpdateView(std::move(view));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Success(ec, "View " + name + (locked ? " is locked." : " is unlocked."));
}

}  // namespace

void ListViews(ExecutionContext* ec) {
  views::GetViewsURL query;
  context::FillRecord(ec, &query);
  // The two spellings feed one query field, so they are read here and not by the fill. The
  // view-box name is looked at only if the storage-domain one was not given.
  for (int64_t id : ec->GetInt64Slice(Given(ec, "storage-domain-ids") ? "storage-domain-ids" : "view-box-ids"))
    query.StorageDomainIds.push_back(id);
  query.StorageDomainNames =
      ToSlice(ec->GetStringSlice(Given(ec, "storage-domain-names") ? "storage-domain-names" : "view-box-names"));

  record::Slice<record::Ptr<v2::View>> all = record::Slice<record::Ptr<v2::View>>::Empty();
  while (true) {
    // An error on a later page ends the command without printing the views gathered so far.
    auto [page, err] = ec->Ctx->QuelbyService->ListViews(query);
    if (err) {
      output::Error(ec, err->Message);
      return;
    }
    if (!page) break;
    // Moving the entries out does not shorten the page's list, so the check for an empty page
    // further down still sees the true size.
    for (auto& v : page->Views) all.push_back(std::move(v));
    // A missing LastResult counts as "more to come"; the check on the next id then has to end the
    // loop.
    if (page->LastResult.value_or(false)) break;
    // The next page starts after the last view so far. A page that moves
    // nothing on (no view, or the same last id) would come back unchanged
    // without end, so the listing stops there.
    std::optional<int64_t> next = !all.empty() && all.back() ? all.back()->ViewID : std::nullopt;
    if (page->Views.empty() || !next || next == query.MaxViewID) break;
    // If the last view so far has id 20, the next request carries MaxViewID 20 along with the
    // unchanged filters.
    query.MaxViewID = next;
  }
  PrintViews(ec, all);
}

void RenameView(ExecutionContext* ec) {
  views::GetViewsURL query;
  query.ViewNames = ToSlice({ec->GetString("name")});
  // The present name selects the view through the query, and the new name travels separately.
  auto [view, err] = ec->Ctx->QuelbyService->RenameView(query, ec->GetStringPtr("new-name"));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintView(ec, view ? *view : v2::View{});
}

void DeleteView(ExecutionContext* ec) {
  const std::string name = ec->GetString("name");
  views::GetViewsURL query;
  query.ViewNames = ToSlice({name});
  if (auto err = ec->Ctx->QuelbyService->DeleteView(query)) {
    output::Error(ec, err->Message);
    return;
  }
  output::Success(ec, "View " + name + " got deleted.");
}

void CloneView(ExecutionContext* ec) {
  pub::CloneViewRequest req;
  // Created before the fill, so the nested principal name has a record to land in. The request
  // therefore carries a Qos record even without a qos-policy.
  req.UpdateViewParam.Qos.emplace();
  context::FillRecord(ec, &req);
  // An explicit false still sends an override, whereas leaving the parameter out sends none.
  if (auto dedup = ec->GetBoolPtr("disable-inline-dedup")) {
    pub::StoragePolicyOverride o;
    o.DisableInlineDedupAndCompression = dedup;
    req.UpdateViewParam.StoragePolicyOverride = record::Ptr<pub::StoragePolicyOverride>(std::move(o));
  }
  auto [view, err] = ec->Ctx->QuelbyService->CloneView(std::move(req));
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintViewById(ec, view);
}

void OverwriteView(ExecutionContext* ec) {
  pub::OverwriteViewParam param;
  context::FillRecord(ec, &param);
  auto [view, err] = ec->Ctx->QuelbyService->OverwriteView(param);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintViewById(ec, view);
}

void AllowMountOnWindows(ExecutionContext* ec) {
  server::data::MountOnWindowsRequest req;
  context::FillRecord(ec, &req);
  // The view name goes both as the call's own argument and inside the request.
  auto [view, err] = ec->Ctx->QuelbyService->AllowMountOnWindows(req.ViewName, req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintViewById(ec, view);
}

void CloneDirectory(ExecutionContext* ec) {
  pub::CloneDirectoryParams params;
  context::FillRecord(ec, &params);
  if (auto err = ec->Ctx->QuelbyService->CloneDirectory(params)) {
    output::Error(ec, err->Message);
    return;
  }
  // Source /V1/a with parent /V2/b and name c reads "Directory /V1/a was cloned to /V2/b/c."
  output::Success(ec, "Directory " + params.SourceDirectoryPath.value_or("") + " was cloned to " +
                           params.DestinationParentDirectoryPath.value_or("") + "/" +
                           params.DestinationDirectoryName.value_or("") + ".");
}

void LockView(ExecutionContext* ec) { SetViewLock(ec, true); }
void UnlockView(ExecutionContext* ec) { SetViewLock(ec, false); }

void CreateViewAlias(ExecutionContext* ec) {
  pub::ViewAlias alias;
  context::FillRecord(ec, &alias);
  pub::SmbPermission everyone;
  everyone.Type = pub::SmbPermissionType::kAllow;
  everyone.Access = pub::SmbPermissionAccess::kFullControl;
  // S-1-1-0 is the Windows well-known SID for Everyone. The alias is created with this single
  // entry, and no parameter of the command changes it.
  everyone.Sid = std::string("S-1-1-0");
  alias.SharePermissions = {everyone};
  auto [resp, err] = ec->Ctx->QuelbyService->CreateViewAlias(alias);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  // The service's own message wins over the text made up here.
  if (resp && resp->Message) {
    output::Success(ec, *resp->Message);
    return;
  }
  output::Success(ec, "View Alias " + alias.AliasName.value_or("") + " got created.");
}

void DeleteViewAlias(ExecutionContext* ec) {
  const std::string alias = ec->GetString("alias");
  if (auto err = ec->Ctx->QuelbyService->DeleteViewAlias(alias)) {
    output::Error(ec, err->Message);
    return;
  }
  output::Success(ec, "View Alias " + alias + " got deleted.");
}

void GetViewSubnetWhitelist(ExecutionContext* ec) {
  std::optional<v2::View> view = getView(ec);
  if (!view) return;
  // Fills in the same default that adding a subnet uses, for display only: the view is a local
  // copy and is not written back.
  for (auto& s : view->UpdateViewParam.SubnetWhitelist)
    if (s && !s->NfsSquash) s->NfsSquash = std::string("kAllSquash");
  PrintWhitelist(ec, *view);
}

// Both commands share one routine, since they differ only in how the list is edited between
// reading the view and writing it back.
void AddSubnetToViewWhitelist(ExecutionContext* ec) { updateViewSubnetWhitelist(ec, true); }
void RemoveSubnetFromViewWhitelist(ExecutionContext* ec) { updateViewSubnetWhitelist(ec, false); }

}  // namespace quelby::cli::commands
