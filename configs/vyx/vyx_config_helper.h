// Reads a data-adapter connector package: a folder of JSON configuration
// files (a common index, one sub-folder per operating system, translations
// of the user interface) into one record of file contents. Nothing is
// parsed or checked; the files are only found, read and grouped.
#pragma once

#include <array>
#include <map>
#include <string>

#include "util/errors/error.h"

namespace tarvex::configs::vyx {

inline constexpr char INDEX_CONFIG_FILE[] = "index.json";
inline constexpr char REGISTRATION_CONFIG_FILE[] = "registration.json";
inline constexpr char PROTECTION_CONFIG_FILE[] = "protection.json";
inline constexpr char RECOVERY_CONFIG_FILE[] = "recovery.json";
// The lists are constants (nothing to build when the program starts) and
// are read in this order.
inline constexpr std::array<const char*, 1> COMMON_CONFIG_FILE_LIST = {INDEX_CONFIG_FILE};
inline constexpr std::array<const char*, 4> OS_SPECIFIC_CONFIG_FILE_LIST = {
    INDEX_CONFIG_FILE, REGISTRATION_CONFIG_FILE, PROTECTION_CONFIG_FILE, RECOVERY_CONFIG_FILE};
// Sub-folder names, matched with case.
inline constexpr std::array<const char*, 3> OS_TYPES = {"KWindows", "KLinux", "KAix"};
inline constexpr std::array<const char*, 3> TRANSLATION_LOCALES = {"en-us", "ja-jp", "zh-cn"};
inline constexpr char UI_TRANSLATIONS_CONFIG_PATH[] = "messages/ui";

struct OSSpecificFiles {
  std::map<std::string, std::string> Configs;  // file name to contents
};

struct ConfigFiles {
  std::map<std::string, std::string> CommonConfigs;     // file name to contents
  std::map<std::string, std::string> UiMessageConfigs;  // "en-us.json" ... to contents
  std::map<std::string, OSSpecificFiles> OsConfigs;     // sub-folder name to its files
};

// The package at packagePath. Fails with "Given package-path does not
// exist" (not a folder), "Atleast one operating system configuration
// should be specified." (no operating-system sub-folder) or "Error when
// reading <path>" (a regular file that cannot be read). Paths are joined
// with "/" and cleaned; folders and files are seen through symbolic links.
::util::errors::Result<ConfigFiles> ReadConfigFiles(const std::string& packagePath);

}  // namespace tarvex::configs::vyx
