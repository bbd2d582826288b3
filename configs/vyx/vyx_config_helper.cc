/*
 * Collects a package in one pass: common files first, then a folder per operating system, then the
 * translations, with every file going through ReadInto. Absent files are passed over, while the
 * first failed read stops the pass. Each failure returns a fresh, empty ConfigFiles, so a caller
 * never sees a half-filled record beside an error.
 */
#include "configs/vyx/vyx_config_helper.h"

#include "util/utils/file_util.h"
#include "util/utils/fs.h"

namespace tarvex::configs::vyx {

using util::errors::Error;
using util::errors::Result;

namespace {

// A trailing slash on a does no harm: "pkg/" and "index.json" join to "pkg//index.json", cleaned
// to "pkg/index.json".
std::string Join(const std::string& a, const std::string& b) { return util::utils::CleanPath(a + "/" + b); }

// Reads dir/name into *into under name when it is a regular file; a missing
// file is skipped.
Error ReadInto(const std::string& dir, const std::string& name, std::map<std::string, std::string>* into) {
  const std::string path = Join(dir, name);
  // A link whose target is gone also lands here and counts as a missing file, not as an error.
  if (!util::utils::RegularFileExists(path)) return Error();
  auto [content, err] = util::utils::ReadFile(path);
  if (err) return Error::New("Error when reading " + path);
  (*into)[name] = std::move(content);
  return Error();
}

}  // namespace

Result<ConfigFiles> ReadConfigFiles(const std::string& packagePath) {
  if (!util::utils::DirExists(packagePath)) return {ConfigFiles{}, Error::New("Given package-path does not exist")};
  ConfigFiles files;
  for (const char* name : COMMON_CONFIG_FILE_LIST)
    if (Error e = ReadInto(packagePath, name, &files.CommonConfigs)) return {ConfigFiles{}, e};
  for (const char* os : OS_TYPES) {
    const std::string dir = Join(packagePath, os);
    if (!util::utils::DirExists(dir)) continue;
    OSSpecificFiles osFiles;
    for (const char* name : OS_SPECIFIC_CONFIG_FILE_LIST)
      if (Error e = ReadInto(dir, name, &osFiles.Configs)) return {ConfigFiles{}, e};
    // Stored even when none of the files was found, so an empty folder still satisfies the check
    // below.
    files.OsConfigs[os] = std::move(osFiles);
  }
  if (files.OsConfigs.empty())
    return {ConfigFiles{}, Error::New("Atleast one operating system configuration should be specified.")};
  const std::string ui = Join(packagePath, UI_TRANSLATIONS_CONFIG_PATH);
  // The messages/ui folder needs no check of its own: without it, each file in it is simply
  // missing.
  for (const char* locale : TRANSLATION_LOCALES)
    if (Error e = ReadInto(ui, std::string(locale) + ".json", &files.UiMessageConfigs)) return {ConfigFiles{}, e};
  return {std::move(files), Error()};
}

}  // namespace tarvex::configs::vyx
