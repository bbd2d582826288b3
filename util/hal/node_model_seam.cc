/*
 * Answers questions about the running node through one process-wide set of replaceable functions.
 * NodeModel() fills it from Defaults() on first use, and the free functions go through it on every
 * call, so installing another function changes later answers at once, including the edition checks
 * derived from the chassis number.
 */
#include "util/hal/node_model_seam.h"

#include "util/goflag/flag_table.h"
#include "util/hal/hardware_info.h"
#include "util/hal/product_functions.h"

namespace util::hal {

namespace {

NodeModelSeam Defaults() {
  // PlatformOfChassisModel is left empty, so calling it before something is installed throws
  // std::bad_function_call.
  NodeModelSeam s;
  s.FindHardwareModel = [] { return static_cast<int32_t>(FindHardwareModelFromFile()); };
  // The catalogue's answer (product_model.json).
  s.GetCurrentProductModelDef = [] { return GetCurrentProductModelDef().second; };
  s.GetPlatformInterfaceFromProductOrChassisModel = [] { return std::shared_ptr<PlatformInterface>(); };
  s.CanLaunchTarvexServiceAsVM = [] { return false; };
  return s;
}

bool OneOf(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t x : set)
    if (v == x) return true;
  return false;
}

constexpr goflag::FlagDef kHalFlags[] = {
    {"max_hdd_ssd_ratio_ve", goflag::FlagType::kInt64, "21",
     "maximum allowed ratio of data tier disks to metadata tier disk sizes"},
};

}  // namespace

NodeModelSeam& NodeModel() {
  // Initialisation of the static is thread-safe, but the returned reference is changed without a
  // lock.
  static NodeModelSeam seam = Defaults();
  return seam;
}

void ResetNodeModelForTest() { NodeModel() = Defaults(); }

int32_t FindHardwareModel() { return NodeModel().FindHardwareModel(); }
bool IsCorvathVariant() { return OneOf(FindHardwareModel(), {58, 60, 61, 62}); }
// 60 and 61 are in the Corvath list too, so both checks can hold for one node.
bool IsCloudVariant() { return OneOf(FindHardwareModel(), {11, 12, 13, 14, 60, 61}); }
bool IsLanthorOnPremVariant() { return OneOf(FindHardwareModel(), {56, 57}); }
std::shared_ptr<PlatformInterface> GetPlatformInterfaceFromProductOrChassisModel() {
  return NodeModel().GetPlatformInterfaceFromProductOrChassisModel();
}
bool CanLaunchTarvexServiceAsVM() { return NodeModel().CanLaunchTarvexServiceAsVM(); }

void RegisterHalStartupFlags() {
  goflag::RegisterFlagTable(kHalFlags);
  RegisterCatalogFlags();
}

int64_t MaxHddSsdRatioVE() {
  // MustVar needs the flag to exist, so it is registered before the read.
  RegisterHalStartupFlags();
  return goflag::MustVar<int64_t>("max_hdd_ssd_ratio_ve");
}

}  // namespace util::hal
