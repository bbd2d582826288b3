/*
 * The largest of the three audit vocabularies: 50 actions and 7 entity types behind one
 * AuditVariant that is created on first use. InitZqk must run before actions can be looked up;
 * until then each number reads as unknown.
 */
#include "quelby/server/common/zqk/zqk.h"

#include "quelby/server/common/common.h"

namespace quelby::server::common::zqk {

namespace {

// Position is the action number, so a row inserted in the middle changes the meaning of all later
// numbers. Clone appears twice on purpose of its verb: 9 logs "started" and 24 logs "cloned", so
// do not merge them.
constexpr ActionRow kActions[] = {
    {"Login", "logged in"},
    {"Logout", "logged out"},
    {"Create", "created"},
    {"Modify", "modified"},
    {"Delete", "deleted"},
    {"Activate", "activated"},
    {"Pause", "paused"},
    {"Resume", "resumed"},
    {"RunNow", "ran"},
    {"Clone", "started"},
    {"Recover", "started"},
    {"Cancel", "canceled"},
    {"Register", "registered"},
    {"Unregister", "unregistered"},
    {"Update", "updated"},
    {"Refresh", "refreshed"},
    {"Upgrade", "upgraded"},
    {"Upload", "uploaded"},
    {"Download", "downloaded"},
    {"Deactivate", "deactivated"},
    {"Rename", "renamed"},
    {"Accept", "accepted"},
    {"Mark", "marked"},
    {"Close", "closed"},
    {"Clone", "cloned"},
    {"Join", "joined the Cluster to"},
    {"Disjoin", "disjoined the Cluster from"},
    {"Overwrite", "overwrote"},
    {"Removal", "marked for removal"},
    {"VuzuvAziz", "started"},
    {"Assign", "assigned"},
    {"Unassign", "unassigned"},
    {"NotificationRule", "notification rule"},
    {"ScheduleReport", "schedule report"},
    {"Install", "installed app"},
    {"Uninstall", "uninstalled app"},
    {"Stop", "stopped services"},
    {"Start", "started services"},
    {"Restart", "restarted services"},
    {"RunDiagnostics", "diagnosed"},
    {"Apply", "applied"},
    {"Revert", "reverted"},
    {"Import", "imported"},
    {"Validate", "validated"},
    {"ClusterExpand", "cluster expanded"},
    {"Fetch", "fetched"},
    {"Search", "searched"},
    {"Add", "added"},
    {"Schedule", "scheduled"},
    {"Publish", "published"},
};
constexpr const char* kEntities[] = {
    "AuditLog Setting", "Whitelabeling Setting", "DraVik Region", "DraVik Onboarding",
    "Gflag Recipe",     "Gflag",                 "Cluster Upgrade",
};

// Never deleted, so references from Zqk hold until the process ends.
AuditVariant& Variant() {
  static auto* v = new AuditVariant(kActions, kEntities);
  return *v;
}

}  // namespace

const AuditVariant& Zqk() { return Variant(); }

// Safe to repeat: InitCommon returns early the second time, and Init only sets a flag that is
// already set.
void InitZqk() {
  InitCommon();
  Variant().Init();
}

}  // namespace quelby::server::common::zqk
