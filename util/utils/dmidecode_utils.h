// DMI tables through dmidecode: BIOS, baseboard, chassis, system, memory
// devices and processor sockets, and the Dell OEM tables.
#ifndef UTIL_UTILS_DMIDECODE_UTILS_H_
#define UTIL_UTILS_DMIDECODE_UTILS_H_

#include <string>

#include "util/utils/dmi_records.rec.h"

namespace util::utils {

BiosInfo GetBiosInfo();
BaseboardInfo GetBaseboardInfo();
ChassisInfo GetChassisInfo();
SystemInfo GetSystemInfo();
MemInfo GetMemInfo();
ProcessorInfo GetProcessorInfo();
bool IsDellSystem();
std::string GetDellSystemID();

BiosInfo parseBiosInfo(const std::string& output);
// Applies the Dell replacements, which run dmidecode again.
BaseboardInfo parseBaseboardInfo(const std::string& output);
ChassisInfo parseChassisInfo(const std::string& output);
SystemInfo parseSystemInfo(const std::string& output);
MemInfo parseMemInfo(const std::string& output);
ProcessorInfo parseProcessorInfo(const std::string& output);

// Debug dumps on standard output (nothing unless debugMode).
void Print(const BiosInfo& r, bool debugMode);
void Print(const BaseboardInfo& r, bool debugMode);
void Print(const ChassisInfo& r, bool debugMode);
void Print(const SystemInfo& r, bool debugMode);
void Print(const MemInfo& r, bool debugMode);
void Print(const ProcessorInfo& r, bool debugMode);

// Every DIMM has the first one's speed and size.
bool Validate(const MemInfo& r);
// Every socket has the first one's version.
bool Validate(const ProcessorInfo& r);

}  // namespace util::utils

#endif  // UTIL_UTILS_DMIDECODE_UTILS_H_
