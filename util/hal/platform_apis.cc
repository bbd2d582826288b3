/*
 * Chooses and builds the platform object that serves the running node. Two tables translate a
 * chassis model name or a virtual product model id into a class name, and a third map turns that
 * class name into a new object. NewNodePlatform tries the virtual product model first and the
 * chassis second, and InstallPlatformLayer puts these factories into the node model seam for the
 * rest of the program. A class name without a maker ends as PlatformUnknown with an error in the
 * log, so callers of the chassis path get an object in each case. The vendor checks and the IPMI
 * channel default build on the product model id and the baseboard's maker.
 */
#include "util/hal/platform_apis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/goflag/goflag.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/memory_limits.h"
#include "util/hal/node_model_seam.h"
#include "util/hal/platform_board.h"
#include "util/hal/platform_sky.h"
#include "util/hal/platform_cloud.h"
#include "util/hal/platform_lanthoronprem_common.h"
#include "util/hal/platform_intel.h"
#include "util/hal/platform_unknown.h"
#include "util/hal/platform_vendor.h"
#include "util/hal/platform_virtual_corvath.h"
#include "util/hal/platform_virtual_trevan.h"
#include "util/hal/platform_virtual_base.h"
#include "util/hal/platform_virtualcluster.h"
#include "util/hal/platform_virtualrobo_base.h"
#include "util/hal/platform_virtualrobo_esx.h"
#include "util/hal/product_identification.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/setup.h"

namespace util::hal {

namespace {

// Chassis names are matched exactly, including case, and the first matching row wins. Several
// names may share a class, as VirtualEdition8 and VirtualEdition16 do. The class is given as text,
// so the compiler does not notice a misspelling; it would show up at run time as a logged error
// and a PlatformUnknown. A new row therefore needs its class in Makers() as well.
constexpr ChassisPlatformRow kChassisPlatforms[] = {
    {"UnknownChassisModel", "PlatformUnknown"},
    {"VirtualCluster", "PlatformVirtualCluster"},
    {"VirtualEditionAhv", "PlatformVirtualEditionAhv"},
    {"VirtualEditionKvm", "PlatformVirtualEditionKvm"},
    {"VirtualRoboAhv", "PlatformVirtualRoboAhv"},
    {"VirtualRoboKvm", "PlatformVirtualRoboKvm"},
    {"VirtualRoboVirtualBox", "PlatformVirtualRoboVirtualBox"},
    {"VirtualEdition8", "PlatformVirtualEditionEsx"},
    {"VirtualEdition16", "PlatformVirtualEditionEsx"},
    {"VirtualRobo", "PlatformVirtualRoboEsx"},
    {"VirtualEditionHyperv", "PlatformVirtualEditionHyperv"},
    {"VirtualRoboHyperv", "PlatformVirtualRoboHyperv"},
    {"VirtualEditionTrevan", "PlatformVirtualEditionTrevan"},
    {"VirtualTenantVE", "PlatformTenantVE"},
    {"VirtualTrevanHyperv", "PlatformTrevanHyperv"},
    {"VirtualCorvathVE", "PlatformCorvathVE"},
    {"VirtualCorvathHyperv", "PlatformCorvathHyperv"},
    {"TarvexOnAws", "PlatformAws"},
    {"VirtualCorvathAWS", "PlatformCorvathAWS"},
    {"MicrosoftCloud", "PlatformAzure"},
    {"VirtualCorvathAzure", "PlatformCorvathAzure"},
    {"TarvexOnGcp", "PlatformGcp"},
    {"TarvexOnGcpNextGen", "PlatformGcpNextGen"},
    {"LanthorOnPrem", "PlatformLanthorOnPremEsx"},
    {"LanthorOnPremKvm", "PlatformLanthorOnPremKvm"},
    {"Haswell", "PlatformHaswell"},
    {"Ivybridge", "PlatformIvybridge"},
    {"KVRN", "PlatformKvrn"},
    {"MicroCloudType1", "PlatformMicrocloud"},
    {"MicroCloudType2", "PlatformMicrocloud"},
    {"Apollo4200Gen10", "PlatformApollo4200Gen10"},
    {"Apollo4510Gen10", "PlatformApollo4510Gen10"},
    {"ApolloR2200Gen10", "PlatformApolloR2200Gen10"},
    {"ProLiantGen9", "PlatformProLiant"},
    {"ProLiantDl360Gen10", "PlatformProLiantDl360Gen10"},
    {"ProLiantDl360Gen10PlusSN", "PlatformProLiantDl360Gen10PlusSN"},
    {"ProLiantDl360Gen10SN", "PlatformProLiantDl360Gen10SN"},
    {"ProLiantDl380Gen10", "PlatformProLiantDl380Gen10"},
    {"ProLiantDl380Gen10Plus", "PlatformProLiantDl380Gen10Plus"},
    {"ProLiantDl380Gen10SN", "PlatformProLiantDl380Gen10SN"},
    {"UCS", "PlatformUcs"},
    {"UCSC220M5", "PlatformUcsC220M5"},
    {"UCSC220M5SN", "PlatformUcsC220M5SN"},
    {"UCSC220M6SN", "PlatformUcsC220M6SN"},
    {"UCSC240M5", "PlatformUcsC240M5"},
    {"UCSC240M6", "PlatformUcsC240M6"},
    {"UCSS3260M5", "PlatformUcsS3260M5"},
    {"UCSX210CM6SN", "PlatformUcsX210CM6SN"},
    {"PowerEdgeC6400", "PlatformPowerEdgeC6400"},
    {"PowerEdgeR640", "PlatformPowerEdgeR640"},
    {"PowerEdgeR640L", "PlatformPowerEdgeR640L"},
    {"PowerEdgeR740Xd", "PlatformPowerEdgeR740Xd"},
    {"ThinkSystemSR645", "PlatformThinkSystemSR645"},
    {"ThinkSystemSR650", "PlatformThinkSystemSR650"},
    {"RX2540M5RA", "PlatformFujitsuRx2540"},
    {"R1000WF", "PlatformR1000WF"},
    {"R2000WF", "PlatformR2000WF"},
    {"SuperServer", "PlatformSuperServer"},
    {"6029PE1CR12L", "Platform6029PE1CR12L"},
    {"SC119UHTSR1K22HPT", "PlatformSC119UHTSR1K22HPT"},
    {"GenericChassisModel", "PlatformGenericPhysical"},
    {"Nolvex", "PlatformNolvex"},
    {"GridD52T", "PlatformGridD52T"},
    {"K900G4", "PlatformK900G4"},
    {"Sky9232D3", "PlatformSky9232D3"},
    {"Sky9240Cra", "PlatformSky9240Cra"},
};

// Keyed by product model id and consulted for models marked virtual. An id without a row, such as
// 102, is no error: the lookup returns null and NewNodePlatform goes on to the chassis table. Ids
// may share a class, as 107 and 108 do.
constexpr VirtualPlatformRow kVirtualPlatforms[] = {
    {101, "PlatformVirtualRoboEsx"},       {105, "PlatformVirtualRoboHyperv"},
    {107, "PlatformVirtualEditionEsx"},    {108, "PlatformVirtualEditionEsx"},
    {109, "PlatformVirtualEditionKvm"},    {110, "PlatformVirtualEditionAhv"},
    {112, "PlatformVirtualRoboAhv"},       {113, "PlatformVirtualRoboKvm"},
    {115, "PlatformCorvathVE"},            {116, "PlatformLanthorOnPremEsx"},
    {117, "PlatformCorvathAWS"},           {118, "PlatformCorvathHyperv"},
    {119, "PlatformTrevanHyperv"},         {120, "PlatformVirtualEditionHyperv"},
    {121, "PlatformLanthorOnPremKvm"},     {123, "PlatformCorvathAzure"},
};

using Maker = std::unique_ptr<PlatformInterface> (*)();
// Gives every platform class a function of the same signature, so that its address fits the Maker
// type. T needs a default constructor and must derive from PlatformInterface.
template <class T>
std::unique_ptr<PlatformInterface> Make() {
  return std::make_unique<T>();
}

// The classes this build has.
const std::map<std::string, Maker>& Makers() {
  // Built once, on the first call, and const afterwards, so lookups need no lock. The keys must
  // match the class names in the two tables letter for letter.
  static const std::map<std::string, Maker> m = {
      {"PlatformUnknown", &Make<PlatformUnknown>},
      {"PlatformVirtualCluster", &Make<PlatformVirtualCluster>},
      {"PlatformVirtualRoboKvm", &Make<PlatformVirtualRoboKvm>},
      {"PlatformVirtualRoboAhv", &Make<PlatformVirtualRoboAhv>},
      {"PlatformVirtualRoboVirtualBox", &Make<PlatformVirtualRoboVirtualBox>},
      {"PlatformVirtualEditionKvm", &Make<PlatformVirtualEditionKvm>},
      {"PlatformVirtualEditionAhv", &Make<PlatformVirtualEditionAhv>},
      {"PlatformVirtualRoboEsx", &Make<PlatformVirtualRoboEsx>},
      {"PlatformVirtualEditionEsx", &Make<PlatformVirtualEditionEsx>},
      {"PlatformVirtualRoboHyperv", &Make<PlatformVirtualRoboHyperv>},
      {"PlatformVirtualEditionHyperv", &Make<PlatformVirtualEditionHyperv>},
      {"PlatformCorvathVE", &Make<PlatformCorvathVE>},
      {"PlatformCorvathHyperv", &Make<PlatformCorvathHyperv>},
      {"PlatformLanthorOnPremEsx", &Make<PlatformLanthorOnPremEsx>},
      {"PlatformLanthorOnPremKvm", &Make<PlatformLanthorOnPremKvm>},
      {"PlatformVirtualEditionTrevan", &Make<PlatformVirtualEditionTrevan>},
      {"PlatformTenantVE", &Make<PlatformTenantVE>},
      {"PlatformTrevanHyperv", &Make<PlatformTrevanHyperv>},
      {"PlatformPowerEdgeC6400", &Make<PlatformPowerEdgeC6400>},
      {"PlatformPowerEdgeR640", &Make<PlatformPowerEdgeR640>},
      {"PlatformPowerEdgeR640L", &Make<PlatformPowerEdgeR640L>},
      {"PlatformPowerEdgeR740Xd", &Make<PlatformPowerEdgeR740Xd>},
      {"PlatformThinkSystemSR645", &Make<PlatformThinkSystemSR645>},
      {"PlatformThinkSystemSR650", &Make<PlatformThinkSystemSR650>},
      {"PlatformFujitsuRx2540", &Make<PlatformFujitsuRx2540>},
      {"PlatformR1000WF", &Make<PlatformR1000WF>},
      {"PlatformR2000WF", &Make<PlatformR2000WF>},
      {"PlatformSuperServer", &Make<PlatformSuperServer>},
      {"Platform6029PE1CR12L", &Make<Platform6029PE1CR12L>},
      {"PlatformSC119UHTSR1K22HPT", &Make<PlatformSC119UHTSR1K22HPT>},
      {"PlatformGenericPhysical", &Make<PlatformGenericPhysical>},
      {"PlatformNolvex", &Make<PlatformNolvex>},
      {"PlatformProLiant", &Make<PlatformProLiant>},
      {"PlatformProLiantDl360Gen10", &Make<PlatformProLiantDl360Gen10>},
      {"PlatformProLiantDl360Gen10PlusSN", &Make<PlatformProLiantDl360Gen10PlusSN>},
      {"PlatformProLiantDl360Gen10SN", &Make<PlatformProLiantDl360Gen10SN>},
      {"PlatformProLiantDl380Gen10", &Make<PlatformProLiantDl380Gen10>},
      {"PlatformProLiantDl380Gen10Plus", &Make<PlatformProLiantDl380Gen10Plus>},
      {"PlatformProLiantDl380Gen10SN", &Make<PlatformProLiantDl380Gen10SN>},
      {"PlatformApollo4200Gen10", &Make<PlatformApollo4200Gen10>},
      {"PlatformApollo4510Gen10", &Make<PlatformApollo4510Gen10>},
      {"PlatformApolloR2200Gen10", &Make<PlatformApolloR2200Gen10>},
      {"PlatformUcs", &Make<PlatformUcs>},
      {"PlatformUcsC220M5", &Make<PlatformUcsC220M5>},
      {"PlatformUcsC220M5SN", &Make<PlatformUcsC220M5SN>},
      {"PlatformUcsC220M6SN", &Make<PlatformUcsC220M6SN>},
      {"PlatformUcsC240M5", &Make<PlatformUcsC240M5>},
      {"PlatformUcsC240M6", &Make<PlatformUcsC240M6>},
      {"PlatformUcsS3260M5", &Make<PlatformUcsS3260M5>},
      {"PlatformUcsX210CM6SN", &Make<PlatformUcsX210CM6SN>},
      {"PlatformHaswell", &Make<PlatformHaswell>},
      {"PlatformIvybridge", &Make<PlatformIvybridge>},
      {"PlatformKvrn", &Make<PlatformKvrn>},
      {"PlatformMicrocloud", &Make<PlatformMicrocloud>},
      {"PlatformGridD52T", &Make<PlatformGridD52T>},
      {"PlatformK900G4", &Make<PlatformK900G4>},
      {"PlatformSky9232D3", &Make<PlatformSky9232D3>},
      {"PlatformSky9240Cra", &Make<PlatformSky9240Cra>},
      {"PlatformAws", &Make<PlatformAws>},
      {"PlatformCorvathAWS", &Make<PlatformCorvathAWS>},
      {"PlatformAzure", &Make<PlatformAzure>},
      {"PlatformCorvathAzure", &Make<PlatformCorvathAzure>},
      {"PlatformGcp", &Make<PlatformGcp>},
      {"PlatformGcpNextGen", &Make<PlatformGcpNextGen>},
  };
  return m;
}

// Turns a missing maker into PlatformUnknown instead of null, so the table lookups can return its
// result without a check. The error line is what tells such a node from one whose chassis is
// really unknown.
std::unique_ptr<PlatformInterface> NewOrUnknown(const std::string& className) {
  if (auto p = NewPlatformOfClass(className)) return p;
  glog::Errorln("Platform class", className, "is not built; serving the node as PlatformUnknown.");
  return std::make_unique<PlatformUnknown>();
}

bool OneOf(int64_t v, std::initializer_list<int64_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// maker has to be passed in lower case, since the manufacturer's text alone is lowered here. It is
// a substring test, so a board made by "Intel Corporation" matches "intel".
bool GenericBaseboardFrom(const std::string& maker) {
  return Lower(util::utils::GetBaseboardInfo().Manufacturer).find(maker) != std::string::npos;
}

// The empty default of default_ipmi_lan_channel carries meaning: GetDefaultIpmiLanChannel reads it
// as "not set" and chooses a channel itself.
constexpr goflag::FlagDef kPlatformFlags[] = {
    {"default_ipmi_lan_channel", goflag::FlagType::kString, "", "Default IPMI lan channel."},
    {"default_grub_config_file_name", goflag::FlagType::kString, "", "Default grub config file name."},
    {"gflags_custom_services_gflags_disable", goflag::FlagType::kBool, "false",
     "Gflag to specify if custom service gflags from cached services_gflags file should be applied."},
    {"gflags_default_services_gflags_disable", goflag::FlagType::kBool, "false",
     "Gflag to specify if default service gflags from platform gflags file should be applied."},
};

}  // namespace

// The span refers to a constexpr array with static storage, so callers may keep it for the life of
// the process.
std::span<const ChassisPlatformRow> ChassisPlatformTable() { return kChassisPlatforms; }
std::span<const VirtualPlatformRow> VirtualPlatformTable() { return kVirtualPlatforms; }

// Returns null for an unknown class and leaves the fallback to the caller; NewOrUnknown is the
// variant that supplies one. Each successful call makes a separate object that the caller owns.
std::unique_ptr<PlatformInterface> NewPlatformOfClass(const std::string& className) {
  auto it = Makers().find(className);
  if (it == Makers().end()) return nullptr;
  if (className == "PlatformCorvathHyperv") glog::Infoln("NewPlaformCorvathHyperv");
  return it->second();
}

bool HasPlatformClass(const std::string& className) { return Makers().count(className) != 0; }

// An unlisted chassis name is logged as information and served as PlatformUnknown, whereas a
// listed name whose class has no maker is logged as an error by NewOrUnknown. The result is not
// null in either case, which lets callers use it directly.
std::unique_ptr<PlatformInterface> getPlatformInterface(const std::string& chassisModel) {
  for (const auto& row : kChassisPlatforms)
    if (chassisModel == row.chassisModel) return NewOrUnknown(row.className);
  glog::Infoln("Unknown Platform:", chassisModel);
  return std::make_unique<PlatformUnknown>();
}

std::unique_ptr<PlatformInterface> GetPlatformInterfaceFromVirtualProductModel(const ProductModelIDDef* productModel) {
  // Null is the answer for no model, for a physical model and, after the loop, for a virtual model
  // without a row. All three mean "ask the chassis instead" to NewNodePlatform.
  if (!productModel || !productModel->IsVirtual) return nullptr;
  // The id is widened to the signed 64-bit type before the comparison. Id 115, for example,
  // matches its row and gives PlatformCorvathVE.
  for (const auto& row : kVirtualPlatforms)
    if (static_cast<int64_t>(productModel->Id) == row.productModelId) return NewOrUnknown(row.className);
  return nullptr;
}

// The product model goes first because it can settle a virtual node without the chassis name: a
// virtual model 123 becomes PlatformCorvathAzure whatever the chassis says. When the model cannot
// be read, is physical or has no row, the chassis decides, and that path always yields an object.
std::shared_ptr<PlatformInterface> NewNodePlatform() {
  auto [model, err] = GetCurrentProductModel();
  // The pointer to the local model is used just for the duration of this call; the lookup reads
  // the flag and the id from it and keeps nothing.
  if (!err)
    if (auto p = GetPlatformInterfaceFromVirtualProductModel(&model)) return p;
  return getPlatformInterface(CurrentChassisModel());
}

// Must run before code that relies on the seam for a platform, because until then the seam answers
// with none. The chassis number and product model functions are left as they are, so replacements
// a caller made for those two stay in force.
void InstallPlatformLayer() {
  NodeModelSeam& s = NodeModel();
  // The platform is worked out again on each call and nothing is cached, so a changed product
  // model or chassis is noticed, at the cost of a new lookup and a new object each time.
  s.GetPlatformInterfaceFromProductOrChassisModel = [] { return NewNodePlatform(); };
  s.PlatformOfChassisModel = [](const std::string& chassisModel) { return getPlatformInterface(chassisModel); };
  // Asks the platform of the chassis alone, so a virtual product model that would choose another
  // class in NewNodePlatform has no influence on this answer.
  s.CanLaunchTarvexServiceAsVM = [] { return getPlatformInterface(CurrentChassisModel())->CanLaunchTarvexServiceAsVM(); };
  RegisterPlatformFlags();
}

// Listed ids are decided without touching the hardware. A generic physical model says nothing
// about its maker, so for those the baseboard information is read; other ids are simply not Intel.
bool IsIntelPlatform() {
  uint32_t id = GetCurrentProductModelID();
  if (OneOf(id, {1, 2, 3, 4, 9, 10, 11, 12, 15, 16, 34, 35})) return true;
  if (IsGenericPhysicalModel(id)) return GenericBaseboardFrom("intel");
  return false;
}

// Works like IsIntelPlatform with its own ids. The two id lists do not overlap, so a listed model
// belongs to at most one of the two makers.
bool IsFujitsuPlatform() {
  uint32_t id = GetCurrentProductModelID();
  if (OneOf(id, {59, 66})) return true;
  if (IsGenericPhysicalModel(id)) return GenericBaseboardFrom("fujitsu");
  return false;
}

// The flag overrides detection when it is not empty, and its text is returned without a check.
// Otherwise Intel boards get "3", Fujitsu boards "2" and the rest "1"; product model 59, for
// instance, fails the Intel test and gives "2".
std::string GetDefaultIpmiLanChannel() {
  // Registering here lets the function work before InstallPlatformLayer has run, since MustVar
  // needs the flag to exist.
  RegisterPlatformFlags();
  std::string flag = goflag::MustVar<std::string>("default_ipmi_lan_channel");
  if (!flag.empty()) return flag;
  if (IsIntelPlatform()) return "3";
  if (IsFujitsuPlatform()) return "2";
  return "1";
}

// Reached from InstallPlatformLayer and again on every GetDefaultIpmiLanChannel call, so whatever
// is added here has to tolerate being registered repeatedly.
void RegisterPlatformFlags() {
  RegisterMemoryLimitFlags();
  goflag::RegisterFlagTable(kPlatformFlags);
}

}  // namespace util::hal
