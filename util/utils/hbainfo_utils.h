// HBA model ids of the controller kinds and the node's default model.
#ifndef UTIL_UTILS_HBAINFO_UTILS_H_
#define UTIL_UTILS_HBAINFO_UTILS_H_

#include <string>

namespace util::utils {

inline constexpr int KHbaModelIDUnknown = 0;
inline constexpr int KHbaModelIDAHCI = 1;
inline constexpr int KHbaModelIDISCI = 2;
inline constexpr int KHbaModelIDMegaRaid = 3;
inline constexpr int KHbaModelIDFusionMptSas3 = 4;
inline constexpr int KHbaModelIDFusionMptTriMode = 5;
inline constexpr int KHbaModelIDFusionMptSecure = 6;
inline constexpr int KHbaModelIDNVME = 7;
inline constexpr int KHbaModelIDSmartArrayGen9 = 8;
inline constexpr int KHbaModelIDSmartStoragePqi = 9;
inline constexpr int KHbaModelIDHpSmartStoragePqi = 10;
inline constexpr int KHbaModelIDUSB = 11;
inline constexpr int KHbaModelIDNotFound = 12;

std::string ConvertHbaModelNameFromID(int modelID);
// The model of the node's first RAID-class controller, else AHCI, else NVMe.
int GetDefaultHbaModel();

}  // namespace util::utils

#endif  // UTIL_UTILS_HBAINFO_UTILS_H_
