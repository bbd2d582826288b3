#include "util/utils/dmidecode_utils.h"

#include <iostream>
#include <utility>
#include <vector>

#include "util/utils/exec_util.h"
#include "util/utils/string_util.h"

namespace util::utils {

namespace {

using Field = std::pair<const char*, std::string*>;

std::string RunDmidecode(const std::string& type) {
  return ExUtils().SudoExecuteOrPanic("/usr/sbin/dmidecode", {"-t", type});
}

std::vector<std::string> TrimmedLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const auto& l : Split(out, "\n", false, false)) lines.push_back(TrimSpace(l));
  return lines;
}

// Sets the first field whose key (with its colon) starts the line.
bool MatchLine(const std::string& line, const std::vector<Field>& fields) {
  for (const auto& [key, dst] : fields) {
    std::string k = std::string(key) + ":";
    if (line.compare(0, k.size(), k) == 0) {
      *dst = GetPropertyValueOrPanic(line, key, ":");
      return true;
    }
  }
  return false;
}

void ParseSingle(const std::string& out, const std::vector<Field>& fields) {
  for (const auto& line : TrimmedLines(out)) MatchLine(line, fields);
}

void Dump(const char* header, const std::vector<std::pair<const char*, const std::string*>>& lines) {
  std::cout << header << "\n";
  for (const auto& [k, v] : lines) std::cout << k << " : " << *v << "\n";
}

}  // namespace

BiosInfo parseBiosInfo(const std::string& output) {
  BiosInfo r;
  ParseSingle(output, {{"Vendor", &r.Vendor}, {"Version", &r.Version}, {"Release Date", &r.ReleaseDate},
                       {"BIOS Revision", &r.BiosRevision}, {"Firmware Revision", &r.FirmwareRevision}});
  return r;
}

BaseboardInfo parseBaseboardInfo(const std::string& output) {
  BaseboardInfo r;
  ParseSingle(output, {{"Manufacturer", &r.Manufacturer}, {"Product Name", &r.ProductName},
                       {"Version", &r.Version}, {"Serial Number", &r.SerialNumber},
                       {"Location In Chassis", &r.LocationInChassis}});
  if (IsDellSystem()) {
    r.Manufacturer = "Dell";
    std::string id = GetDellSystemID();
    if (id == "0716") r.ProductName = "PowerEdge R640";
    else if (id == "0737") r.ProductName = "PowerEdge R740xd";
    else if (id == "0757") r.ProductName = "PowerEdge C6420";
  }
  return r;
}

ChassisInfo parseChassisInfo(const std::string& output) {
  ChassisInfo r;
  ParseSingle(output, {{"Manufacturer", &r.Manufacturer}, {"Type", &r.Type}, {"Version", &r.Version},
                       {"Serial Number", &r.SerialNumber}});
  return r;
}

SystemInfo parseSystemInfo(const std::string& output) {
  SystemInfo r;
  ParseSingle(output, {{"Manufacturer", &r.Manufacturer}, {"Product Name", &r.ProductName},
                       {"Version", &r.Version}, {"Serial Number", &r.SerialNumber}, {"UUID", &r.Uuid}});
  return r;
}

MemInfo parseMemInfo(const std::string& output) {
  MemInfo r;
  std::optional<Dimm> cur;
  int count = 0;
  for (const auto& line : TrimmedLines(output)) {
    if (line.find("Memory Device") != std::string::npos) {
      cur = Dimm();
      count = 0;
      continue;
    }
    if (!cur) continue;
    Dimm& d = *cur;
    if (MatchLine(line, {{"Locator", &d.Locator}, {"Type", &d.Type}, {"Type Detail", &d.TypeDetail},
                         {"Speed", &d.Speed}, {"Size", &d.Size}, {"Manufacturer", &d.Manufacturer},
                         {"Serial Number", &d.Serial}})) {
      ++count;
      continue;
    }
    if (count != 7) continue;
    if (d.Size != "No Module Installed") {
      r.DimmList.push_back(record::Ptr<Dimm>(d));
      r.NumOfDimm++;
    }
    cur.reset();
    count = 0;
  }
  return r;
}

ProcessorInfo parseProcessorInfo(const std::string& output) {
  ProcessorInfo r;
  Cpu cur;
  int count = 0;
  for (const auto& line : TrimmedLines(output)) {
    if (count == 0) cur = Cpu();
    if (MatchLine(line, {{"Socket Designation", &cur.Socket}, {"Manufacturer", &cur.Manufacturer},
                         {"Family", &cur.Family}, {"Version", &cur.Version}, {"Max Speed", &cur.MaxSpeed},
                         {"Current Speed", &cur.Speed}, {"Status", &cur.Status}, {"Core Count", &cur.CoreCount},
                         {"Core Enabled", &cur.CoreEnabled}, {"Thread Count", &cur.ThreadCount}})) {
      ++count;
      continue;
    }
    if (count != 10) continue;
    r.CpuList.push_back(record::Ptr<Cpu>(cur));
    r.NumOfCpu++;
    count = 0;
  }
  return r;
}

BiosInfo GetBiosInfo() { return parseBiosInfo(RunDmidecode("bios")); }
BaseboardInfo GetBaseboardInfo() { return parseBaseboardInfo(RunDmidecode("baseboard")); }
ChassisInfo GetChassisInfo() { return parseChassisInfo(RunDmidecode("chassis")); }
SystemInfo GetSystemInfo() { return parseSystemInfo(RunDmidecode("system")); }
MemInfo GetMemInfo() { return parseMemInfo(RunDmidecode("memory")); }
ProcessorInfo GetProcessorInfo() { return parseProcessorInfo(RunDmidecode("processor")); }

bool IsDellSystem() {
  for (const auto& line : TrimmedLines(RunDmidecode("11")))
    if (line.find("Dell System") != std::string::npos) return true;
  return false;
}

std::string GetDellSystemID() {
  auto lines = TrimmedLines(RunDmidecode("208"));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Header and Data") == std::string::npos) continue;
    if (i + 1 >= lines.size() || lines[i + 1].size() != 47) return "";
    const std::string& l = lines[i + 1];
    return l.substr(27, 2) + l.substr(24, 2);
  }
  return "";
}

void Print(const BiosInfo& r, bool debugMode) {
  if (!debugMode) return;
  Dump("BIOS Info:", {{"Vendor", &r.Vendor}, {"Version", &r.Version}, {"Release Date", &r.ReleaseDate},
                      {"BIOS Revision", &r.BiosRevision}, {"Firmware Revision", &r.FirmwareRevision}});
  std::cout << "\n";
}
void Print(const BaseboardInfo& r, bool debugMode) {
  if (!debugMode) return;
  Dump("Baseboard Info:", {{"Manufacturer", &r.Manufacturer}, {"Product Name", &r.ProductName},
                           {"Version", &r.Version}, {"Serial Number", &r.SerialNumber}});
  std::cout << "\n";
}
void Print(const ChassisInfo& r, bool debugMode) {
  if (!debugMode) return;
  Dump("Chassis Info:", {{"Manufacturer", &r.Manufacturer}, {"Type", &r.Type}, {"Version", &r.Version},
                         {"Serial Number", &r.SerialNumber}});
  std::cout << "\n";
}
void Print(const SystemInfo& r, bool debugMode) {
  if (!debugMode) return;
  Dump("System Info:", {{"Manufacturer", &r.Manufacturer}, {"Product Name", &r.ProductName}, {"Version", &r.Version},
                        {"Serial Number", &r.SerialNumber}, {"UUID", &r.Uuid}});
  std::cout << "\n";
}
void Print(const MemInfo& r, bool debugMode) {
  if (!debugMode) return;
  std::cout << "Memory Info:\nNumOfDimm : " << r.NumOfDimm << "\n";
  for (const auto& d : r.DimmList)
    for (const auto& [k, v] : std::vector<std::pair<const char*, const std::string*>>{
             {"Locator", &d->Locator}, {"Type", &d->Type}, {"Type Detail", &d->TypeDetail}, {"Speed", &d->Speed},
             {"Size", &d->Size}, {"Manufacturer", &d->Manufacturer}, {"Serial Number", &d->Serial}})
      std::cout << k << " : " << *v << "\n";
  std::cout << "\n";
}
void Print(const ProcessorInfo& r, bool debugMode) {
  if (!debugMode) return;
  std::cout << "Processor Info:\nNumOfCpu : " << r.NumOfCpu << "\n";
  for (const auto& c : r.CpuList)
    for (const auto& [k, v] : std::vector<std::pair<const char*, const std::string*>>{
             {"Socket Designation", &c->Socket}, {"Manufacturer", &c->Manufacturer}, {"Family", &c->Family},
             {"Version", &c->Version}, {"Max Speed", &c->MaxSpeed}, {"Current Speed", &c->Speed},
             {"Status", &c->Status}, {"Core Count", &c->CoreCount}, {"Core Enabled", &c->CoreEnabled},
             {"Thread Count", &c->ThreadCount}})
      std::cout << k << " : " << *v << "\n";
  std::cout << "\n";
}

bool Validate(const MemInfo& r) {
  if (r.DimmList.empty() || r.NumOfDimm == 1) return true;
  const Dimm& first = *r.DimmList[0];
  for (size_t i = 1; i < r.DimmList.size(); ++i)
    if (r.DimmList[i]->Speed != first.Speed || r.DimmList[i]->Size != first.Size) return false;
  return true;
}

bool Validate(const ProcessorInfo& r) {
  if (r.CpuList.empty() || r.NumOfCpu == 1) return true;
  for (size_t i = 1; i < r.CpuList.size(); ++i)
    if (r.CpuList[i]->Version != r.CpuList[0]->Version) return false;
  return true;
}

}  // namespace util::utils
