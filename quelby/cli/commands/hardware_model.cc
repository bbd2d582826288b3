/*
 * Turns the node's hardware description into a chassis-model number and sorts such numbers into
 * groups. FindHardwareModel takes the path from the flag, decodes the JSON and maps the model name
 * to its number, which the two predicates then test.
 */
#include "quelby/cli/commands/hardware_model.h"

#include <sys/stat.h>

#include "util/goflag/goflag.h"
#include "util/hal/chassis_models.h"
#include "util/hal/platform_records.rec.h"
#include "util/record/json.h"
#include "util/utils/file_util.h"

namespace quelby::cli::commands {

namespace {

constexpr const char* kFlag = "hardware_description_file";
constexpr const char* kDefaultPath = "/home/tarvex/data/pellix/hardware.json";

}  // namespace

const char* const kDownstreamCachingDisclaimer =
    "Tarvex recommends disabling downstream caching of all disks of nodes to ensure high availability of data.";

void RegisterHardwareModelFlags() {
  // Makes repeated calls harmless: the test fixture registers the flag before each test.
  if (goflag::CommandLine().Lookup(kFlag)) return;
  goflag::String(kFlag, kDefaultPath, "Path of the node's hardware description (its chassis model).");
}

std::string HardwareDescriptionPath() {
  // The built-in path serves when the flag was not registered.
  if (const std::string* p = goflag::VarOf<std::string>(kFlag)) return *p;
  return kDefaultPath;
}

util::errors::Result<int32_t> FindHardwareModel() {
  using util::errors::Error;
  const std::string path = HardwareDescriptionPath();
  struct stat st;
  // Only a missing file means no description. Any other stat failure falls through to the read,
  // which reports it.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {0, Error()};
  auto [content, rerr] = util::utils::ReadFile(path);
  if (rerr) return {0, Error::New("Could not read hardware JSON file " + rerr.Message() + "\n")};
  util::hal::HardwareInfo info;
  std::string derr;
  if (!record::FromJson(content, &info, &derr))
    return {0, Error::New("Error while unmarshalling hardware JSON contents " + derr + "\n")};
  return {static_cast<int32_t>(util::hal::ConvertChassisModelNameToEnum(info.ChassisModel)), Error()};
}

bool IsVirtualRoboModel(int32_t m) { return m == 10 || m == 18 || m == 20 || m == 22; }
bool IsVirtualEditionModel(int32_t m) { return m == 19 || m == 21 || m == 54 || m == 55; }

}  // namespace quelby::cli::commands
