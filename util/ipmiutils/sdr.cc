#include "util/ipmiutils/sdr.h"

#include "glog/glog.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::ipmiutils {

using util::errors::Error;
using util::errors::Result;

namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr const char* kNotReachable = "IPMI agent is not reachable";

Result<std::vector<IpmiSdrRecord>> Parsed(const Result<std::string>& run) {
  if (run.second) {
    glog::Infoln("Failed to get SDR entity:", run.first, run.second.Message());
    return {{}, run.second};
  }
  return ParseIpmiSdrRecord(run.first);
}

Result<std::vector<IpmiSdrRecord>> LocalEntity(const char* entity, const char* what) {
  glog::Info(std::string("Getting ") + what + " info for node ...");
  return Parsed(util::utils::ExUtils().SudoTimedExecute(FLAGS_IpmiCommandTimeoutSecs(),
                                                        util::utils::Tools().ipmitool, {"sdr", "entity", entity}));
}

}  // namespace

const std::map<int, IpmiEntityInfo>& mapEntityID2Name() {
  static const auto* m = new std::map<int, IpmiEntityInfo>{
      {3, {"Processor", 2}},         {4, {"Disk or Disk Bay", 1}},   {7, {"System Board", 1}},
      {8, {"Memory Module", 4}},     {10, {"Power Supply", 2}},      {15, {"Drive Backplane ", 2}},
      {19, {"Power Supply", 2}},     {21, {"Power Management", 1}},  {23, {"System Chassis", 1}},
      {29, {"Fan Device", 1}},       {32, {"Memory Device", 1}},     {34, {"BIOS", 1}},
      {44, {"I/O Module", 1}},       {46, {"Management Controller Firmware", 1}},
      {49, {"PCI Express Bus", 1}},
  };
  return *m;
}

Result<std::vector<std::string>> ParseIpmiSdrOutputLine(const std::string& outputLine) {
  auto cols = util::utils::Split(outputLine, "|", true, false);
  if (cols.size() != 5) return {cols, Error::New(kNotReachable)};
  return {cols, Error()};
}

Result<std::vector<IpmiSdrRecord>> ParseIpmiSdrRecord(const std::string& sdrRecordStr) {
  std::vector<IpmiSdrRecord> out;
  size_t start = 0;
  while (start < sdrRecordStr.size()) {
    size_t end = sdrRecordStr.find('\n', start);
    if (end == std::string::npos) end = sdrRecordStr.size();
    if (end - start >= kMaxLine) break;  // the line and its line feed must fit the buffer
    std::string line = util::utils::TrimSpace(sdrRecordStr.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    auto [cols, err] = ParseIpmiSdrOutputLine(line);
    if (err) return {{}, err};
    out.push_back({cols[0], cols[2] == "ok", cols[3], cols[1], cols[4]});
  }
  return {out, Error()};
}

std::optional<IpmiSdrRecord> FindDataRecordByKey(const std::vector<IpmiSdrRecord>* ipmiSdrRecords,
                                                 const std::string& keyName) {
  if (!ipmiSdrRecords) return std::nullopt;
  for (const auto& r : *ipmiSdrRecords)
    if (r.Name == keyName) return r;
  return std::nullopt;
}

Result<std::vector<IpmiSdrRecord>> GetMotherboardInfo() { return LocalEntity("7", "motherboard"); }
Result<std::vector<IpmiSdrRecord>> GetPowerSupplyInfo() { return LocalEntity("10", "power supply"); }
Result<std::vector<IpmiSdrRecord>> GetPowerUnitInfo() { return LocalEntity("19", "power unit"); }
Result<std::vector<IpmiSdrRecord>> GetFanInfo() { return LocalEntity("29", "fan device"); }

}  // namespace util::ipmiutils
