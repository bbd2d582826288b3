/*
 * Registers the flag table at start-up and later looks the flag up by name, so
 * InitSwaggerConnector has to run before SwaggerDebugMode.
 */
#include "qa/lib/swaggerConnector/connector.h"

#include "qa/lib/pellixConnector/client/client.h"
#include "qa/lib/swaggerConnector/client/client.h"
#include "util/goflag/flag_table.h"

namespace qa::lib::swaggerConnector {

namespace {
constexpr goflag::FlagDef kFlags[] = {
    {"swagger_debug", goflag::FlagType::kBool, "true", "This is for dumping Request and Response via SwaggerConnector"},
};
}  // namespace

void InitSwaggerConnector() {
  // Set before the work below, so a nested call returns at once.
  static bool done = false;
  if (done) return;
  done = true;
  client::Default();
  ::qa::lib::pellixConnector::client::Default();
  goflag::RegisterFlagTable(kFlags);
}

// The string must match the name in kFlags.
bool SwaggerDebugMode() { return goflag::MustVar<bool>("swagger_debug"); }

}  // namespace qa::lib::swaggerConnector
