// Parameter texts of quelby_cli: durations, times and the display names of
// the authentication level and the protocol access level.
#include <cstdint>
#include <string>

#include "quelby/cli/converters/converters.h"
#include "quelby/cli/utils/template_utils.h"
#include "quelby/server/utils/time_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto [nanos, err] = quelby::server::utils::ParseDurationToNanosecs(text);
  // A parsed duration is never negative.
  if (!err && nanos < 0) __builtin_trap();
  if (!err) quelby::server::utils::ConvertDurationNanosecsToString(nanos, true);
  quelby::cli::utils::ParseTimeMsecsFromString(text);
  quelby::cli::converters::DisplayStringToAuthType(text);
  quelby::cli::converters::DisplayStringToProtocolAccessLevel(text);
  return 0;
}
