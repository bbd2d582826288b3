/*
 * Two fixed tables feed one lazily created AuditVariant, and InitZelvaas runs the common set-up
 * before opening them.
 */
#include "quelby/server/common/zelvaas/zelvaas.h"

#include "quelby/server/common/common.h"

namespace quelby::server::common::zelvaas {

namespace {

// Numbered by position, so Add is 3 here although other variants give that number to another
// action.
constexpr ActionRow kActions[] = {
    {"Login", "logged in"}, {"Logout", "logged out"}, {"Create", "created"}, {"Add", "added"},
    {"Modify", "modified"}, {"Delete", "deleted"},    {"Fetch", "fetched"},
};
constexpr const char* kEntities[] = {"Region", "Saas Connector", "Protection Policy", "Object Protection"};

AuditVariant& Variant() {
  static auto* v = new AuditVariant(kActions, kEntities);
  return *v;
}

}  // namespace

const AuditVariant& Zelvaas() { return Variant(); }

void InitZelvaas() {
  InitCommon();
  Variant().Init();
}

}  // namespace quelby::server::common::zelvaas
