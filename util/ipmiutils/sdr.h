// Sensor data records and the IPMI entity catalogue: the tool's sensor
// lines as records, lookups by sensor name, and the local entity queries.
// The remote queries and the event log are operations of RemoteIpmi.
#ifndef UTIL_IPMIUTILS_SDR_H_
#define UTIL_IPMIUTILS_SDR_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::ipmiutils {

// One sensor line: name | sensor number | status | entity | reading.
struct IpmiSdrRecord {
  std::string Name;
  bool Status = false;  // the status column is "ok"
  std::string Value;
  std::string Sensor;
  std::string Description;
};

struct IpmiEntityInfo {
  std::string Name;
  int64_t Instances = 0;
};

// Entity id to its name and instance count.
const std::map<int, IpmiEntityInfo>& mapEntityID2Name();

util::errors::Result<std::vector<IpmiSdrRecord>> ParseIpmiSdrRecord(const std::string& sdrRecordStr);
// The "|" columns of one line; an error unless there are five.
util::errors::Result<std::vector<std::string>> ParseIpmiSdrOutputLine(const std::string& outputLine);
std::optional<IpmiSdrRecord> FindDataRecordByKey(const std::vector<IpmiSdrRecord>* ipmiSdrRecords,
                                                 const std::string& keyName);

// The node's own BMC.
util::errors::Result<std::vector<IpmiSdrRecord>> GetMotherboardInfo();
util::errors::Result<std::vector<IpmiSdrRecord>> GetPowerSupplyInfo();
util::errors::Result<std::vector<IpmiSdrRecord>> GetPowerUnitInfo();
util::errors::Result<std::vector<IpmiSdrRecord>> GetFanInfo();

}  // namespace util::ipmiutils

#endif  // UTIL_IPMIUTILS_SDR_H_
