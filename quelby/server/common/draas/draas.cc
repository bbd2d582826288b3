/*
 * Supplies the action and entity tables for one AuditVariant, which is created on first use and
 * kept for the life of the process. Draas reads it and InitDraas opens its tables, without running
 * InitCommon.
 */
#include "quelby/server/common/draas/draas.h"

namespace quelby::server::common::draas {

namespace {

// Row order is the action number, from Login at 0 to Fetch at 15; append new rows.
constexpr ActionRow kActions[] = {
    {"Login", "logged in"},
    {"Logout", "logged out"},
    {"Create", "created"},
    {"Modify", "modified"},
    {"Delete", "deleted"},
    {"Activate", "activated"},
    {"PrepareFailover", "prepare failover triggered"},
    {"Failover", "failover triggered"},
    {"PrepareFailback", "prepare failback triggered"},
    {"Failback", "failback triggered"},
    {"Teardown", "teardown triggered"},
    {"RetryReplication", "replication retried"},
    {"ManualSync", "manually synced"},
    {"Protect", "protected"},
    {"RetryExecution", "execution retried"},
    {"Fetch", "fetched"},
};
constexpr const char* kEntities[] = {"Data Pool", "DR Plan", "Site", "Source"};

AuditVariant& Variant() {
  static auto* v = new AuditVariant(kActions, kEntities);
  return *v;
}

}  // namespace

const AuditVariant& Draas() { return Variant(); }

void InitDraas() { Variant().Init(); }

}  // namespace quelby::server::common::draas
