/*
 * Builds hardware.json from the identified product model and the DMI data of the node, and reads
 * it back for the small getters at the end. Creation starts from placeholders when the model is
 * unknown and overwrites what can be found out, while a known model must also have a matching
 * chassis. Reading treats a missing file as an unknown node, but an unreadable or malformed one as
 * an error. The getters read the file again on each call, so they see a rewritten file at once.
 */
#include "util/hal/hardware_info.h"

#include "glog/glog.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_apis.h"
#include "util/hal/product_functions.h"
#include "util/hal/product_models.h"
#include "util/record/json.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/file_util.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/json_file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"

namespace util::hal {

// IpmiLanChannel is not set here; CreateHardwareJsonFile fills it in later, but a reader without a
// file gets it as the record leaves it.
HardwareInfo UnknownHardwareInfo() {
  HardwareInfo h;
  h.ChassisType = "UnknownChassisVendor";
  h.ChassisModel = "UnknownChassisModel";
  h.TarvexChassisSerial = "UNKNOWN-TARVEX-CHASSIS-SERIAL";
  h.ChassisSerial = "UNKNOWN-CHASSIS-SERIAL";
  h.TarvexNodeSerial = "UNKNOWN-TARVEX-NODE-SERIAL";
  h.NodeSerial = "UNKNOWN-BASEBOARD-SERIAL";
  h.NodeModel = "UnknownBaseboardModel";
  h.MaxSlots = "1";
  h.SlotNumber = "1";
  h.ProductModel = "Unknown Platform";
  h.ProductModelType = "UnknownNode";
  h.HbaModel = "UnknownHbaModel";
  return h;
}

void CreateHardwareJsonFile() {
  auto [row, err] = GetCurrentProductModelDef();
  if (err) util::utils::RaiseFatal(err.Message());
  // A row without an id is replaced by a default-built one, so the code below can use its fields
  // without a null check.
  const ProductModelIDDef id = row->ProductModelID ? *row->ProductModelID : ProductModelIDDef();
  const bool unknown = static_cast<int64_t>(id.Id) == 0;
  HardwareInfo h;
  if (unknown) {
    glog::Infoln("Create hardware JSON file for Unknown hardware model.");
    h = UnknownHardwareInfo();
  }
  // Runs for unknown models too, so the name and type of the row replace the placeholders set
  // above.
  h.ProductModel = id.Name;
  h.ProductModelType = id.Type;
  auto board = util::utils::GetBaseboardInfo();
  h.NodeModel = board.ProductName;
  h.NodeSerial = board.SerialNumber;
  // On generic hardware the system record takes precedence over the baseboard, field by field; an
  // empty system field leaves the baseboard value in place.
  if (IsGenericPhysicalPlatform()) {
    auto sys = util::utils::GetSystemInfo();
    if (!sys.ProductName.empty()) h.NodeModel = sys.ProductName;
    if (!sys.SerialNumber.empty()) h.NodeSerial = sys.SerialNumber;
  }
  // The lookup uses the baseboard product name and not h.NodeModel, which may just have been
  // replaced by the system name.
  if (const ChassisModelInfoDef* c = GetChassisModelDef(*row, board.ProductName)) {
    h.ChassisType = c->Vendor;
    h.ChassisModel = c->Model;
    h.TarvexChassisSerial = getTarvexChassisSerial(c->Model);
    h.TarvexNodeSerial = getTarvexNodeSerial(c->Model);
    h.ChassisSerial = getChassisSerial(c->Model);
    h.MaxSlots = std::to_string(c->MaxNodeSlots);
    h.SlotNumber = getNodeSlot(c->Model);
  } else if (!unknown) {
    // A known model without a chassis stops before anything is written; an unknown one goes on
    // with its placeholder chassis.
    util::utils::RaiseFatal("Failed to find chassis for baseboard " + board.ProductName + " product " + id.Name);
  }
  const BaseboardModelInfoDef* b = GetBaseboardModelDef(*row, board.ProductName);
  // The default channel covers both a baseboard that is not in the row and one without BMC data.
  h.IpmiLanChannel = b && b->BmcInfo ? std::to_string(b->BmcInfo->IpmiLanChannel) : GetDefaultIpmiLanChannel();
  h.HbaModel = GetDefaultHbaModelName();
  WriteHardwareInfoIntoJsonFile(h);
}

void WriteHardwareInfoIntoJsonFile(const HardwareInfo& info) {
  const std::string dir = util::utils::Paths().database_dir;
  // The directory is created first because the write below targets a file inside it.
  if (!util::utils::DirExists(dir)) util::utils::CreateDir(dir);
  if (Error err = util::utils::WriteDataToJsonFile(dir + "/hardware.json", info))
    util::utils::RaiseFatal(err.Message());
}

// The path is fixed and not taken from database_dir, so a reader finds the written file just where
// both name the same directory.
std::string HardwareJsonReadPath() { return util::utils::RootPath("/home/tarvex/data/pellix/hardware.json"); }

Result<HardwareInfo> GetHardwareInfo() {
  const std::string path = HardwareJsonReadPath();
  // No file is not an error here: callers get the placeholder record and must look at its values
  // to notice.
  if (!util::utils::RegularFileExists(path)) return {UnknownHardwareInfo(), Error()};
  auto [content, rerr] = util::utils::ReadFile(path);
  if (rerr) return {{}, Error::New("Could not read hardware JSON file " + rerr.Message() + "\n")};
  HardwareInfo h;
  std::string derr;
  if (!record::FromJson(content, &h, &derr))
    return {{}, Error::New("Error while unmarshalling hardware JSON contents " + derr + "\n")};
  return {h, Error()};
}

namespace {
HardwareInfo HardwareInfoOrDie() {
  auto [h, err] = GetHardwareInfo();
  if (err) util::utils::RaiseFatal(err.Message());
  return h;
}
}  // namespace

ChassisModelEnum FindHardwareModelFromFile() { return ConvertChassisModelNameToEnum(HardwareInfoOrDie().ChassisModel); }
std::string GetIpmiLanChannel() { return HardwareInfoOrDie().IpmiLanChannel; }
std::string GetTarvexChassisSerialNumber() { return HardwareInfoOrDie().TarvexChassisSerial; }
std::string GetDefaultHbaModelName() {
  return util::utils::ConvertHbaModelNameFromID(util::utils::GetDefaultHbaModel());
}

}  // namespace util::hal
