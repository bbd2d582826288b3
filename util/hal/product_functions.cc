#include "util/hal/product_functions.h"

#include <unistd.h>

#include <iostream>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/goflag/goflag.h"
#include "util/hal/memory_limits.h"
#include "util/hal/product_models.h"
#include "util/record/text.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/json_file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/node_switches.h"
#include "util/utils/setup.h"

namespace util::hal {

namespace {

constexpr int64_t kCmdTimeoutSecs = 180;
const char kNodeDataDir[] = "/home/tarvex/data";

// A text flag that reads and writes a setting kept elsewhere.
class TextSetting : public goflag::Value {
 public:
  explicit TextSetting(std::string* target) : target_(target) {}
  std::string String() const override { return *target_; }
  bool Set(const std::string& v, std::string*) override {
    *target_ = v;
    return true;
  }

 private:
  std::string* target_;
};

constexpr goflag::FlagDef kCatalogFlags[] = {
    {"debug_mode", goflag::FlagType::kBool, "false", "Debug mode or not."},
    {"generic_product_model_test_mode", goflag::FlagType::kBool, "false", "Generic product model test mode."},
    {"config_dir", goflag::FlagType::kString, "/home/tarvex/software/sprall/conf",
     "Options for specifying top directory for configuration file."},
    {"platform_gflags_dir", goflag::FlagType::kString, "/home/tarvex/bin",
     "Options for specifying top directory for gflag platform defaults file."},
    {"platform_gflags_file", goflag::FlagType::kString, "platform_gflags.proto.txt",
     "Option for overriding platfom gflag filename."},
    {"enable_disk_tier_ve", goflag::FlagType::kBool, "true",
     "Enables explicit disk-tier selection and validation logic for Virtual Edition, VM-Robo platform"},
    {"skip_strong_ipmi_password_check", goflag::FlagType::kBool, "false", "If true, skips strong IPMI password check"},
};

util::utils::QaFlagInt* MockIdFlag() {
  static util::utils::QaFlagInt* flag = [] {
    goflag::RegisterFlagTable(kCatalogFlags);
    auto mock = std::make_unique<util::utils::QaFlagInt>();
    auto* raw = mock.get();
    goflag::Var(std::move(mock), "mock_product_model_id",
                "If >= 0, use this product model ID instead of reading the ID from the product model JSON file. Only "
                "works for test builds.");
    goflag::Var(std::make_unique<TextSetting>(&util::utils::Paths().database_dir), "database_dir",
                "Options for specifying top directory for product model DB.");
    return raw;
  }();
  return flag;
}

std::string DatabaseDir() { return util::utils::Paths().database_dir; }

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

void RegisterCatalogFlags() {
  MockIdFlag();
  RegisterProductModelFlags();
  RegisterMemoryLimitFlags();
}
bool DebugMode() { return (MockIdFlag(), goflag::MustVar<bool>("debug_mode")); }
bool GenericProductModelTestMode() { return (MockIdFlag(), goflag::MustVar<bool>("generic_product_model_test_mode")); }
int64_t MockProductModelId() { return MockIdFlag()->GetValue(); }
void SetMockProductModelIdForTest(int64_t id) {
  if (id < 0) {
    MockIdFlag()->ResetForTest();
  } else {
    MockIdFlag()->SetValue(id);
  }
}
bool EnableDiskTierVe() { return (MockIdFlag(), goflag::MustVar<bool>("enable_disk_tier_ve")); }

void printParentProcessDetails() {
  using util::utils::ExUtils;
  int pid = static_cast<int>(::getpid());
  int ppid = static_cast<int>(::getppid());
  glog::Infoln("process id :", pid);
  glog::Infoln("parent process id :", ppid);
  std::string ppidText = std::to_string(ppid);
  auto [name, err] = ExUtils().TimedExecute(kCmdTimeoutSecs, "ps", {"-p", ppidText, "-o", "comm="});
  if (err) {
    glog::Infoln("Failed to get process name for id", ppid);
    return;
  }
  glog::Infoln("parent process:", name);
  auto [gpid, gerr] = ExUtils().TimedExecute(kCmdTimeoutSecs, "ps", {"ho", "ppid", ppidText});
  if (gerr) {
    glog::Infoln("Failed to get grand parent process id for", name);
    return;
  }
  glog::Infoln("grand parent process id: ", gpid);
  auto [gname, gnerr] = ExUtils().TimedExecute(kCmdTimeoutSecs, "ps", {"-p", gpid, "-o", "comm="});
  if (gnerr) {
    glog::Infof("Failed to get process name for id %s", gpid);
    return;
  }
  glog::Infoln("grand parent process: ", gname);
  auto [pout, perr_stage, perr] = ExUtils().ExecutePipedCommands({{"ps", {"aef"}}, {"grep", {ppidText}}});
  if (perr) {
    glog::Info("Failed to run ps command");
    return;
  }
  glog::Infof("ps output for ppid %d: %s", ppid, pout);
  auto [gout, gerr_stage, gperr] = ExUtils().ExecutePipedCommands({{"ps", {"aef"}}, {"grep", {gpid}}});
  if (gperr) {
    glog::Info("Failed to run ps command");
  } else {
    glog::Infof("ps output for gpid %s: %s", gpid, gout);
  }
}

void CreateProductModelIDFile(uint32_t modelID, bool override) {
  glog::Infoln("Creating product model id", modelID);
  printParentProcessDetails();
  if (!util::utils::DirExists(DatabaseDir())) util::utils::CreateDir(DatabaseDir());
  const ProductModelIDDef* id = GetProductModelIDDef(static_cast<int32_t>(modelID));
  std::string path = Join(DatabaseDir(), "product_model.json");
  if (override || !util::utils::RegularFileExists(path)) {
    record::Ptr<ProductModelIDDef> rec;
    if (id != nullptr) rec = record::Ptr<ProductModelIDDef>(*id);
    Error err = util::utils::WriteDataToJsonFile(path, rec);
    if (err) {
      glog::Infof("Failed to create product model due to error : %v", err.Message());
      util::utils::RaiseFatal(err.Message());
    }
    std::string text = rec ? "&" + record::FormatV(*rec) : std::string("<nil>");
    std::cout << "Successfuly created product_model file for product id " << text << std::endl;
    glog::Info("Successfuly created product_model file for product id " + text + " ...");
    return;
  }
  std::cout << "File already exists. Not Overriding " << path << std::endl;
  glog::Infof("File already exists. Not Overriding %s", path);
}

Result<ProductModelIDDef> GetProductModelIdDefFromJsonFile() {
  int64_t mock = MockProductModelId();
  if (mock >= 0) {
    const ProductModelDef* row = GetProductModelDefForId(static_cast<uint32_t>(mock));
    if (row != nullptr && row->ProductModelID) return {*row->ProductModelID, Error()};
    return {ProductModelIDDef(), Error::New("Can't find matching product model definition for mock product ID " +
                                            std::to_string(mock) + "\n")};
  }
  record::Ptr<ProductModelIDDef> read;
  Error err = util::utils::ReadDataFromJsonFile(Join(DatabaseDir(), "product_model.json"), &read);
  if (err) return {ProductModelIDDef(), err};
  return {read ? *read : ProductModelIDDef(), Error()};
}

const ProductModelDef* GetProductModelDefForId(uint32_t modelID) {
  return GetProductModelDef(static_cast<int32_t>(modelID));
}

Result<const ProductModelDef*> GetCurrentProductModelDef() {
  auto [id, err] = GetProductModelIdDefFromJsonFile();
  if (err) return {nullptr, err};
  const ProductModelDef* row = GetProductModelDefForId(static_cast<uint32_t>(id.Id));
  if (row != nullptr) return {row, Error()};
  return {nullptr, Error::New("Can't find matching product model definitions. Product Id: " +
                              record::EnumString(id.Id) + " Product Name: " + id.Name + "\n")};
}

std::string GetDiskTierJsonFilePath() { return std::string(kNodeDataDir) + "/pellix/disk_tiers.json"; }
std::string GetDiskConfigJsonFilePath() { return std::string(kNodeDataDir) + "/pellix/disk_config.json"; }

}  // namespace util::hal
