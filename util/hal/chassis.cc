// Node slots of the chassis models the catalogue knows.
#include "util/hal/chassis.h"

#include <string>
#include <unordered_map>

#include "glog/glog.h"

namespace util::hal {
namespace {

struct SlotRow {
  const char* model;
  uint32_t slots;
};

// Model name and node slots, in catalogue order.
constexpr SlotRow kChassisSlots[] = {
    {"UnknownChassisModel", 1},
    {"GenericChassisModel", 1},
    {"Ivybridge", 4},
    {"Haswell", 4},
    {"KVRN", 1},
    {"UCS", 1},
    {"ProLiantGen9", 1},
    {"MicroCloudType1", 12},
    {"MicroCloudType2", 12},
    {"SuperServer", 1},
    {"SuperServer", 1},
    {"SC119UHTSR1K22HPT", 1},
    {"6029PE1CR12L", 1},
    {"VirtualCluster", 1},
    {"VirtualRobo", 1},
    {"VirtualRoboHyperv", 1},
    {"VirtualEditionKvm", 1},
    {"VirtualRoboKvm", 1},
    {"VirtualEditionAhv", 1},
    {"VirtualRoboAhv", 1},
    {"VirtualRoboVirtualBox", 1},
    {"MicrosoftCloud", 1},
    {"TarvexOnAws", 1},
    {"TarvexOnGcp", 1},
    {"TarvexOnGcpNextGen", 1},
    {"ProLiantDl360Gen10", 1},
    {"ProLiantDl360Gen10SN", 1},
    {"ProLiantDl360Gen10PlusSN", 1},
    {"ProLiantDl380Gen10", 1},
    {"ProLiantDl380Gen10SN", 1},
    {"ProLiantDl380Gen10Plus", 1},
    {"ApolloR2200Gen10", 4},
    {"Apollo4510Gen10", 1},
    {"Apollo4200Gen10", 1},
    {"UCSC240M5", 1},
    {"UCSC240M6", 1},
    {"UCSC220M5", 1},
    {"UCSC220M5SN", 1},
    {"UCSC220M6SN", 1},
    {"UCSX210CM6SN", 8},
    {"UCSS3260M5", 1},
    {"PowerEdgeR740Xd", 1},
    {"PowerEdgeC6400", 4},
    {"PowerEdgeR640", 1},
    {"PowerEdgeR640L", 1},
    {"Sky9240Cra", 4},
    {"Sky9232D3", 4},
    {"GridD52T", 1},
    {"K900G4", 4},
    {"Nolvex", 4},
    {"RX2540M5RA", 1},
    {"ThinkSystemSR650", 1},
    {"ThinkSystemSR645", 1},
    {"R1000WF", 1},
    {"R2000WF", 1},
    {"VirtualEdition8", 1},
    {"VirtualEdition16", 1},
    {"LanthorOnPrem", 1},
    {"LanthorOnPremKvm", 1},
    {"VirtualCorvathVE", 1},
    {"VirtualCorvathAWS", 1},
    {"VirtualCorvathAzure", 1},
    {"VirtualCorvathHyperv", 1},
    {"VirtualTrevanHyperv", 1},
    {"VirtualTenantVE", 1},
    {"VirtualEditionHyperv", 1},
};

const std::unordered_map<std::string, uint32_t>& SlotMap() {
  static const auto* m = [] {
    auto* out = new std::unordered_map<std::string, uint32_t>();
    for (const auto& r : kChassisSlots) (*out)[r.model] = r.slots;
    return out;
  }();
  return *m;
}

}  // namespace

uint32_t GetMaxNodeSlotsForChassis(const std::string& model) {
  auto it = SlotMap().find(model);
  if (it == SlotMap().end()) {
    glog::Errorln("Failed to find max node slots for chassis:", model);
    return 1;
  }
  return it->second;
}

}  // namespace util::hal
