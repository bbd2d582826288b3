#include "util/hal/chassis_models.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "util/hal/chassis.h"
#include "util/record/json.h"
#include "util/utils/version_util.h"

namespace util::hal {
namespace {

using Pairs = std::map<std::string, std::string>;
constexpr int64_t kGiB = util::utils::KGiBUnit;

Pairs Plain(const record::Map<std::string>& m) { return Pairs(m.begin(), m.end()); }

TEST(ChassisCatalogue, CountsAndIndex) {
  EXPECT_EQ(kChassisRows.size(), 67u);
  ASSERT_EQ(kAllChassisModelInfoDefs().size(), 66u);
  EXPECT_EQ(kAllChassisModelInfoDefs().back().Model, "VirtualEditionHyperv");
  EXPECT_EQ(KChassisModelInfoDefMap().size(), 65u);
  struct Case {
    std::string name;
    bool present;
  } cases[] = {{"UCS", true}, {"ucs", false}, {"VirtualEditionTrevan", false}, {"UnknownChassisModel", true},
               {"GenericChassisModel", true}, {"SuperServer", true}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(KChassisModelInfoDefMap().count(c.name), c.present ? 1u : 0u) << c.name;
  EXPECT_EQ(GetMaxNodeSlotsForChassis("UnknownChassisModel"), 1u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("Haswell"), 4u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("UCSX210CM6SN"), 8u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("MicroCloudType2"), 12u);
  EXPECT_EQ(GetMaxNodeSlotsForChassis("VirtualEditionTrevan"), 1u);  // not indexed: the default
}

TEST(ChassisCatalogue, SuperServerIndexHoldsTheLaterRow) {
  const auto& indexed = KChassisModelInfoDefMap().at("SuperServer");
  EXPECT_EQ(indexed.DataDiskUiSlotToPhyMap.at("mpt3sas").at("1"), "2:2");
  EXPECT_EQ(ChassisDef(kChassisSupermicroSuperServer).DataDiskUiSlotToPhyMap.at("mpt3sas").at("1"), "12:2");
  EXPECT_EQ(ChassisDef(kChassisSupermicroSuperServerH).DataDiskUiSlotToPhyMap.at("mpt3sas").at("13"), "3:2");
  // Everything but the data-disk PHY texts is the same.
  auto a = ChassisDef(kChassisSupermicroSuperServer), b = ChassisDef(kChassisSupermicroSuperServerH);
  a.DataDiskUiSlotToPhyMap.clear();
  b.DataDiskUiSlotToPhyMap.clear();
  std::string ja, jb;
  ASSERT_TRUE(record::ToJson(a, &ja));
  ASSERT_TRUE(record::ToJson(b, &jb));
  EXPECT_EQ(ja, jb);
}

TEST(ChassisEnum, EveryRowConvertsToItsMember) {
  for (const auto& r : kChassisRows) {
    ChassisModelEnum want = r.name == "kChassisVirtualEditionTrevan" ? 0 : r.Member;
    EXPECT_EQ(ConvertChassisModelNameToEnum(std::string(r.Model)), want) << r.name;
    EXPECT_NE(ConvertChassisModelNameToEnum(std::string(r.Model)), kChassisEnumEnd) << r.name;
  }
  struct Case {
    std::string name;
    ChassisModelEnum want;
  } cases[] = {{"UCS", 7},
               {"ucs", 0},
               {" UCS", 0},
               {"UCS ", 0},
               {"", 0},
               {"UnknownChassisModel", 0},
               {"VirtualEditionTrevan", 0},
               {"SuperServer", KChassisEnumSupermicroSuperServer},
               {"ProLiantDl380Gen10Plus", 29},
               {"ProLiantDl380Gen10", 27},
               {"ThinkSystemSR645", kChassisEnumLenovoThinkSystemSR645},
               {"VirtualEditionHyperv", 64}};
  for (const auto& c : cases) EXPECT_EQ(ConvertChassisModelNameToEnum(c.name), c.want) << '"' << c.name << '"';
}

// The scalar columns of the catalogue table, row by row.
TEST(ChassisCatalogue, ScalarsOfEveryRow) {
  struct Row {
    int row;
    const char* vendor;
    const char* model;
    uint32_t slots, fans, psus;
    int64_t filter_gib;
    std::vector<std::string> baseboards, hba;
  } rows[] = {
      {kChassisUnknown, "UnknownChassisVendor", "UnknownChassisModel", 1, 0, 0, 0, {"UnknownBaseboardModel"}, {}},
      {kChassisGeneric, "OEM", "GenericChassisModel", 1, 0, 0, 0, {}, {}},
      {kChassisIntelIvyBridge, "Tarvex", "Ivybridge", 4, 6, 2, 64, {"S2600WP"}, {"ahci"}},
      {kChassisIntelHaswell, "Tarvex", "Haswell", 4, 6, 2, 64, {"S2600TP", "S2600TPR"}, {"ahci"}},
      {kChassisCiscoUcsC240, "Cisco", "UCS", 1, 6, 2, 64, {"UCSC-C240-M4L"}, {"ahci"}},
      {kChassisHpProliantGen9, "HPE", "ProLiantGen9", 1, 7, 2, 64, {"ProLiant DL360 Gen9"}, {"usb-storage"}},
      {kChassisSupermicroMicrocloudType1, "Supermicro", "MicroCloudType1", 12, 6, 2, 40, {"X10SLE"}, {"ahci"}},
      {kChassisSupermicroMicrocloudType2, "Supermicro", "MicroCloudType2", 12, 6, 2, 64, {"X11SSE-F"}, {"ahci"}},
      {kChassisSupermicroSC119UHTSR1K22HPT, "Supermicro", "SC119UHTSR1K22HPT", 1, 8, 2, 64, {"X11DPU-V"}, {"nvme"}},
      {kChassisVirtualCluster, "Virtual", "VirtualCluster", 1, 0, 0, 0,
       {"VirtualBox", "440BX Desktop Reference Platform"}, {}},
      {kChassisVirtualRoboVirtualBox, "Virtual", "VirtualRoboVirtualBox", 1, 0, 0, 0, {"VirtualBox"}, {}},
      {kChassisVirtualAzure, "Virtual", "MicrosoftCloud", 1, 0, 0, 0, {"Virtual Machine"}, {}},
      {kChassisVirtualAws, "Virtual", "TarvexOnAws", 1, 0, 0, 0, {"None"}, {}},
      {kChassisVirtualGcpNextGen, "Virtual", "TarvexOnGcpNextGen", 1, 0, 0, 0, {"Google Compute Engine"}, {}},
      {kChassisHpProliantDl380Gen10, "HPE", "ProLiantDl380Gen10", 1, 6, 2, 64, {"ProLiant DL380 Gen10"},
       {"ahci", "hardware-raid"}},
      {kChassisHpProliantDl380Gen10SN, "HPE", "ProLiantDl380Gen10SN", 1, 6, 2, 64, {"ProLiant DL380 Gen10"},
       {"hardware-raid"}},
      {kChassisHpApolloR2200Gen10, "HPE", "ApolloR2200Gen10", 4, 8, 2, 120, {"ProLiant XL170r Gen10"}, {"ahci"}},
      {kChassisHpApollo4510Gen10, "HPE", "Apollo4510Gen10", 1, 10, 4, 64, {"ProLiant XL450 Gen10"}, {"nvme", "ahci"}},
      {kChassisHpApollo4200Gen10, "HPE", "Apollo4200Gen10", 1, 14, 2, 64, {"ProLiant XL420 Gen10"},
       {"smartpqi", "ahci"}},
      {kChassisCiscoUcsC220M5, "Cisco", "UCSC220M5", 1, 14, 2, 64, {"UCSC-C220-M5L", "UCSC-C220-M5SX"}, {"ahci"}},
      {kChassisCiscoUcsX210CM6SN, "Cisco", "UCSX210CM6SN", 8, 4, 4, 64, {"UCSX-210C-M6"}, {"ahci"}},
      {kChassisCiscoUcsS3260M5, "Cisco", "UCSS3260M5", 1, 8, 4, 120, {"UCS-S3260-M5SRB"}, {"ahci"}},
      {kChassisDellPowerEdgeC6400, "Dell", "PowerEdgeC6400", 4, 8, 2, 64, {"PowerEdge C6420"}, {"ahci"}},
      {kChassisAdvantechSky9232D3, "Advantech", "Sky9232D3", 4, 8, 2, 120, {"MIC-8320"}, {"nvme"}},
      {kChassisQuantaGridD52T, "Quanta", "GridD52T", 1, 12, 2, 120, {"S5T-MB (LBG-4)", "S5T-MB"}, {"nvme"}},
      {kChassisAicNolvex, "Aic", "Nolvex", 4, 8, 2, 120, {"MIC-8312"}, {"nvme"}},
      {kChassisFujitsuPremergyRx2540M5, "Fujitsu", "RX2540M5RA", 1, 6, 2, 64, {"D3384-B1"}, {"ahci"}},
      {kChassisLenovoThinkSystemSR650, "Lenovo", "ThinkSystemSR650", 1, 8, 2, 64, {"-[7X06CTO1WW]-"}, {"ahci"}},
      {kChassisIntelR2000WF, "Intel", "R2000WF", 1, 6, 2, 64, {"S2600WF0"}, {"ahci"}},
      {kChassisTenantVE, "Virtual", "VirtualTenantVE", 1, 0, 0, 0, {"VirtualBox", "440BX Desktop Reference Platform"},
       {}},
      {kChassisVirtualEditionTrevan, "Virtual", "VirtualEditionTrevan", 1, 0, 0, 0, {"VirtualBox"}, {}},
  };
  for (const auto& r : rows) {
    const auto& c = ChassisDef(r.row);
    EXPECT_EQ(c.Vendor, r.vendor) << r.model;
    EXPECT_EQ(c.Model, r.model);
    EXPECT_EQ(c.MaxNodeSlots, r.slots) << r.model;
    EXPECT_EQ(c.MaxFans, r.fans) << r.model;
    EXPECT_EQ(c.MaxPsus, r.psus) << r.model;
    EXPECT_EQ(c.FilterSize, r.filter_gib * kGiB) << r.model;
    EXPECT_EQ(std::vector<std::string>(c.BaseboardModels.begin(), c.BaseboardModels.end()), r.baseboards) << r.model;
    EXPECT_EQ(std::vector<std::string>(c.SystemHbaDriver.begin(), c.SystemHbaDriver.end()), r.hba) << r.model;
  }
  EXPECT_EQ(ChassisDef(kChassisVirtualGcp).MaxHDDDiskSize, 2048u * kGiB);
  EXPECT_EQ(ChassisDef(kChassisVirtualGcpNextGen).MaxHDDDiskSize, 2048u * kGiB);
  int withMaxDisk = 0;
  for (int i = 0; i < 67; ++i) withMaxDisk += ChassisDef(i).MaxHDDDiskSize != 0;
  EXPECT_EQ(withMaxDisk, 2);
}

TEST(ChassisCatalogue, RowsGivenInFull) {
  const auto& h = ChassisDef(kChassisIntelHaswell);
  EXPECT_EQ(Plain(h.SystemDiskUiSlotToPhyMap.at("ahci")), (Pairs{{"1", "9"}, {"2", "10"}}));
  EXPECT_EQ(h.DataDiskUiSlotToPhyMap.size(), 3u);
  EXPECT_EQ(Plain(h.DataDiskUiSlotToPhyMap.at("mpt3sas")), (Pairs{{"0", "0"}, {"1", "1"}, {"2", "2"}}));
  EXPECT_EQ(Plain(h.DataDiskUiSlotToPhyMap.at("megaraid_sas")), (Pairs{{"0", "0"}, {"1", "1"}, {"2", "2"}}));
  EXPECT_EQ(Plain(h.DataDiskUiSlotToPhyMap.at("nvme")), (Pairs{{"1", "0000:02:00.0"}}));
  ASSERT_EQ(h.NicSlotToUiSlotMap.size(), 2u);
  EXPECT_EQ(h.NicSlotToUiSlotMap.at("0000:00:03.2").Slot, "I/O Module Slot");
  EXPECT_EQ(h.NicSlotToUiSlotMap.at("0000:00:03.2").BondingPriority, "0");
  EXPECT_EQ(h.NicSlotToUiSlotMap.at("0000:00:1c.4").Slot, "Embedded 1G NIC");
  EXPECT_EQ(h.NicSlotToUiSlotMap.at("0000:00:1c.4").BondingPriority, "1");
  EXPECT_EQ(Plain(h.PsuSensorIdToSlotMap), (Pairs{{"50", "PS1"}, {"51", "PS2"}}));
  EXPECT_TRUE(h.FanSensorIdToSlotMap.empty());
  EXPECT_EQ(Plain(h.DiskSensorIdToSlotMap), (Pairs{{"f0", "Disk1"}, {"f1", "Disk2"}, {"f2", "Disk3"}}));
  EXPECT_EQ(std::vector<std::string>(h.UiSlotLayout.begin(), h.UiSlotLayout.end()),
            (std::vector<std::string>{"1:1", "1:0", "0:1", "0:0"}));

  const auto& d = ChassisDef(kChassisHpProliantDl380Gen10);
  EXPECT_EQ(Plain(d.SystemDiskUiSlotToPhyMap.at("ahci")), (Pairs{{"1", "5"}, {"2", "6"}}));
  EXPECT_EQ(Plain(d.SystemDiskUiSlotToPhyMap.at("hardware-raid")), (Pairs{{"HW-RAID", "HWRAID"}}));
  Pairs pqi;
  for (int i = 1; i <= 12; ++i) pqi[std::to_string(i)] = std::to_string(i);
  EXPECT_EQ(Plain(d.DataDiskUiSlotToPhyMap.at("smartpqi")), pqi);
  EXPECT_EQ(Plain(d.DataDiskUiSlotToPhyMap.at("nvme")), (Pairs{{"1", "0000:86:00.0"}, {"2", "0000:af:00.0"}}));
  EXPECT_EQ(d.NicSlotToUiSlotMap.at("0000:5b:02.0").Slot, "FlexibleLOM Slot");
  EXPECT_EQ(d.NicSlotToUiSlotMap.at("0000:00:1c.0").BondingPriority, "1");
  EXPECT_EQ(Plain(d.PsuSensorIdToSlotMap), (Pairs{{"32", "PS1"}, {"33", "PS2"}}));
  ASSERT_EQ(d.DiskSensorIdToSlotMap.size(), 14u);
  EXPECT_EQ(d.DiskSensorIdToSlotMap.at("02"), "Disk1");
  EXPECT_EQ(d.DiskSensorIdToSlotMap.at("0d"), "Disk12");
  EXPECT_EQ(d.DiskSensorIdToSlotMap.at("0e"), "Hardware Raid System Disk 1");
  EXPECT_EQ(d.DiskSensorIdToSlotMap.at("0f"), "Hardware Raid System Disk 2");

  const auto& s = ChassisDef(kChassisAdvantechSky9240Cra);
  EXPECT_EQ(Plain(s.SystemDiskUiSlotToPhyMap.at("nvme")), (Pairs{{"1", "0000:19:00.0"}}));
  EXPECT_EQ(Plain(s.DataDiskUiSlotToPhyMap.at("smartpqi")), (Pairs{{"0", "0:0"}, {"1", "0:1"}, {"2", "0:2"}}));
  EXPECT_EQ(Plain(s.DataDiskUiSlotToPhyMap.at("ahci")), (Pairs{{"0", "7"}, {"1", "8"}, {"2", "9"}}));
  EXPECT_EQ(Plain(s.DataDiskUiSlotToPhyMap.at("nvme")), (Pairs{{"1", "10000:01:00.0"}}));
  EXPECT_EQ(s.NicSlotToUiSlotMap.at("0000:5d:00.0").Slot, "OCP Slot (Embedded NIC)");
  EXPECT_EQ(s.NicSlotToUiSlotMap.at("0000:5d:00.0").BondingPriority, "2");
  EXPECT_EQ(s.FanSensorIdToSlotMap.size(), 12u);
  EXPECT_EQ(s.FanSensorIdToSlotMap.at("6a"), "Fan Module CD2");
  EXPECT_EQ(s.FanSensorIdToSlotMap.at("93"), "Fan Module CD2 Fan 2");
  EXPECT_EQ(Plain(s.DiskSensorIdToSlotMap),
            (Pairs{{"5a", "Disk0"}, {"5b", "Disk1"}, {"5c", "Disk2"}, {"60", "Rear Disk1"}}));
}

TEST(ChassisMaps, EdgeCases) {
  EXPECT_EQ(ChassisDef(kChassisHpProliantDl380Gen10SN).SystemDiskUiSlotToPhyMap.count("ahci"), 0u);
  EXPECT_EQ(Plain(ChassisDef(kChassisAicNolvex).SystemDiskUiSlotToPhyMap.at("nvme")), (Pairs{{"1", "0000:81:00.0"}}));
  for (int row : {kChassisSupermicroMicrocloudType1, kChassisSupermicroMicrocloudType2}) {
    const auto& c = ChassisDef(row);
    EXPECT_EQ(c.SystemDiskUiSlotToPhyMap.at("ahci").size(), 1u);
    EXPECT_EQ(c.SystemDiskUiSlotToPhyMap.at("ahci").count("1"), 1u);
    std::set<std::string> data;
    for (const auto& [k, v] : c.DataDiskUiSlotToPhyMap.at("ahci")) data.insert(k);
    EXPECT_EQ(data, (std::set<std::string>{"2", "3", "4"}));
  }
  EXPECT_EQ(ChassisDef(kChassisDellPowerEdgeR740Xd).DiskSensorIdToSlotMap.count("9a"), 1u);
  EXPECT_EQ(ChassisDef(kChassisDellPowerEdgeR740Xd).DiskSensorIdToSlotMap.count("9A"), 0u);
  EXPECT_EQ(ChassisDef(kChassisAdvantechSky9232D3).FanSensorIdToSlotMap.count("9A"), 1u);
  EXPECT_EQ(ChassisDef(kChassisAdvantechSky9232D3).FanSensorIdToSlotMap.count("9a"), 0u);
}

// Forms the controllers report, on every row; the virtual rows carry no
// maps and no physical facts.
TEST(ChassisMaps, FormsOfEveryRow) {
  const std::regex pci("^(0000|10000):[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]$");
  const std::regex sensor("^[0-9a-fA-F]{2}$");
  int thirteen = 0;
  for (int i = 0; i < 67; ++i) {
    const auto& c = ChassisDef(i);
    bool physical = c.Vendor != "Virtual" && c.Vendor != "OEM" && c.Vendor != "UnknownChassisVendor";
    if (!physical) {
      EXPECT_EQ(c.MaxFans + c.MaxPsus, 0u) << c.Model;
      EXPECT_EQ(c.FilterSize, 0) << c.Model;
      EXPECT_TRUE(c.SystemDiskUiSlotToPhyMap.empty() && c.DataDiskUiSlotToPhyMap.empty() &&
                  c.NicSlotToUiSlotMap.empty() && c.PsuSensorIdToSlotMap.empty() && c.DiskSensorIdToSlotMap.empty())
          << c.Model;
      continue;
    }
    EXPECT_FALSE(c.DataDiskUiSlotToPhyMap.empty()) << c.Model;
    ASSERT_FALSE(c.NicSlotToUiSlotMap.empty()) << c.Model;
    std::set<std::string> prios;
    for (const auto& [addr, slot] : c.NicSlotToUiSlotMap) {
      EXPECT_TRUE(std::regex_match(addr, pci)) << c.Model << " " << addr;
      EXPECT_EQ(addr.substr(0, 5), "0000:") << c.Model;
      prios.insert(slot.BondingPriority);
    }
    std::set<std::string> want;
    for (size_t p = 0; p < c.NicSlotToUiSlotMap.size(); ++p) want.insert(std::to_string(p));
    EXPECT_EQ(prios, want) << c.Model;
    for (const auto* maps : {&c.SystemDiskUiSlotToPhyMap, &c.DataDiskUiSlotToPhyMap}) {
      if (maps->count("nvme") == 0) continue;
      for (const auto& [bay, phy] : maps->at("nvme")) {
        EXPECT_TRUE(std::regex_match(phy, pci)) << c.Model << " " << phy;
        thirteen += phy.size() == 13;
      }
    }
    for (const auto* m : {&c.PsuSensorIdToSlotMap, &c.FanSensorIdToSlotMap, &c.DiskSensorIdToSlotMap}) {
      for (const auto& [id, label] : *m) EXPECT_TRUE(std::regex_match(id, sensor)) << c.Model << " " << id;
    }
    size_t layout = c.MaxNodeSlots == 4 ? 4 : 0;
    EXPECT_EQ(c.UiSlotLayout.size(), layout) << c.Model;
  }
  EXPECT_EQ(thirteen, 1);
}

TEST(ChassisRecord, JsonForm) {
  std::string out;
  ASSERT_TRUE(record::ToJson(ChassisDef(kChassisGeneric), &out));
  EXPECT_EQ(out,
            R"({"chassisVendor":"OEM","chassisModel":"GenericChassisModel","filterSize":0,"chassisMaxSlots":1,)"
            R"("maxFans":0,"maxPsus":0,"maxDiskSize":0,"maxSSDCapacity":0,"minSSDCapacity":0,"uiSlotLayout":null})");
  ChassisModelInfoDef back;
  std::string err;
  ASSERT_TRUE(record::ToJson(ChassisDef(kChassisIntelHaswell), &out));
  ASSERT_TRUE(record::FromJson(out, &back, &err)) << err;
  std::string again;
  ASSERT_TRUE(record::ToJson(back, &again));
  EXPECT_EQ(again, out);
  EXPECT_EQ(back.SystemDiskUiSlotToPhyMap.at("ahci").at("2"), "10");
}

}  // namespace
}  // namespace util::hal
