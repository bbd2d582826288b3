/*
 * Carries out the vyx-connector operations: it reads connector packages from local folders, turns
 * them into request models and sends them to the QuelbyService of the context. Create and update
 * share SendPackage, which handles one folder and stops at the first error. The bulk operation
 * walks a folder of packages, uploads each with Replace set, and goes on after a failed package,
 * counting results for a closing summary. Both paths build the request with
 * convertConfigFilesToYamlModel. Handlers return nothing; success and failure are reported through
 * output::Success and output::Error.
 */
#include "quelby/cli/commands/vyx_connector_config.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"
#include "util/utils/fs.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace v2 = restApi::v2::models;
namespace ops = restApi::v2::urlparams::operations;
namespace vyx = tarvex::configs::vyx;

// Copies the texts without parsing them. Files that are absent leave their field unset, which
// stays distinct from a file that exists but is empty.
v2::VyxConnectorConfigParams convertConfigFilesToYamlModel(const vyx::ConfigFiles& files) {
  v2::VyxConnectorConfigParams params;
  if (auto it = files.CommonConfigs.find(vyx::INDEX_CONFIG_FILE); it != files.CommonConfigs.end())
    params.IndexConfig = it->second;
  // Looks a file up by name in one OS folder's map; nullopt means the package has no such file for
  // that OS, and the upload still goes ahead.
  auto file = [](const vyx::OSSpecificFiles& os, const char* name) -> std::optional<std::string> {
    auto it = os.Configs.find(name);
    if (it == os.Configs.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& [osType, os] : files.OsConfigs) {
    v2::VyxOSSpecificConfigParams p;
    p.OsType = osType;
    p.IndexConfig = file(os, vyx::INDEX_CONFIG_FILE);
    p.RegistrationConfig = file(os, vyx::REGISTRATION_CONFIG_FILE);
    p.ProtectionConfig = file(os, vyx::PROTECTION_CONFIG_FILE);
    p.RecoveryConfig = file(os, vyx::RECOVERY_CONFIG_FILE);
    params.OsSpecificConfig.push_back(record::MakePtr(std::move(p)));
  }
  for (const auto& [name, text] : files.UiMessageConfigs) {
    v2::VyxLocaleSpecificTranslations t;
    // The locale is the file name without its ".json" ending: "en.json" gives "en", while "en.txt"
    // stays whole. The size test comes first so that size() - 5 cannot wrap around, and it leaves
    // a name that is just ".json" unchanged.
    t.LocaleName = name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 ? name.substr(0, name.size() - 5)
                                                                                     : name;
    t.Translations = text;
    params.UITranslationConfig.push_back(record::MakePtr(std::move(t)));
  }
  return params;
}

namespace {

// Shared body of create and update; call picks the service method and done is the message for
// success. A folder that cannot be read ends the operation before anything is sent.
template <class Call>
void SendPackage(ExecutionContext* ec, Call call, const char* done) {
  auto [files, err] = vyx::ReadConfigFiles(ec->GetString("package-path"));
  if (err) return output::Error(ec, err.Message());
  if (auto e = call(ec->Ctx->QuelbyService, convertConfigFilesToYamlModel(files))) return output::Error(ec, e->Message);
  output::Success(ec, done);
}

// The names of the folder's entries in name order, or the error text as the
// system reports it ("open <path>: no such file or directory").
bool ListFolder(const std::string& path, std::vector<std::pair<std::string, bool>>* entries, std::string* err) {
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    // errno is read right after opendir fails, before another call can change it. The first letter
    // is lowered to match the form described above.
    std::string why = std::strerror(errno);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    *err = "open " + path + ": " + why;
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The entry itself is looked at: a link to a folder is no package.
    struct stat st;
    // An entry whose lstat fails is kept in the list but marked as no folder, so the bulk upload
    // passes over it.
    bool folder = ::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries->emplace_back(std::move(name), folder);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes uploads and their messages come in the same order
  // on each run.
  std::sort(entries->begin(), entries->end());
  return true;
}

}  // namespace

void CreateVYXConnectorConfig(ExecutionContext* ec) {
  SendPackage(
      ec, [](adapter::QuelbyServicer* s, const v2::VyxConnectorConfigParams& p) { return s->CreateVYXConnectorConfig(p); },
      "New VYX config added successfully\n");
}

void UpdateVYXConnectorConfig(ExecutionContext* ec) {
  SendPackage(
      ec, [](adapter::QuelbyServicer* s, const v2::VyxConnectorConfigParams& p) { return s->UpdateVYXConnectorConfig(p); },
      "VYX config updated successfully\n");
}

void DeleteVYXConnectorConfig(ExecutionContext* ec) {
  ops::DeleteVyxConnectorConfigParams params;
  params.ID = ec->GetInt64("id");
  if (auto err = ec->Ctx->QuelbyService->DeleteVYXConnectorConfig(params)) return output::Error(ec, err->Message);
  output::Success(ec, "VYX config deleted successfully\n");
}

void GetVYXConnectorConfig(ExecutionContext* ec) {
  ops::GetVyxConnectorConfigRawParams params;
  // The Ptr getters leave a field unset when the user did not give it, so the request can tell "no
  // id" from an id of 0.
  params.ID = ec->GetInt64Ptr("id");
  params.FilterIndexConfig = ec->GetBoolPtr("filter-index-config");
  auto [list, err] = ec->Ctx->QuelbyService->GetVYXConnectorConfig(params);
  if (err) return output::Error(ec, err->Message);
  std::string text = "VYX configs:";
  // A missing list is no error: the output is then just the heading.
  if (list)
    for (const auto& c : list->Configs) text += "\n\n" + c;
  output::Success(ec, text);
}

void CreateOrUpdateAllVYXConnectorConfigs(ExecutionContext* ec) {
  const std::string root = ec->GetString("packages-path");
  std::vector<std::pair<std::string, bool>> entries;
  std::string listErr;
  if (!ListFolder(root, &entries, &listErr))
    return output::Error(ec, record::GoSprintf("Unable to read vyx packages path %s. Error: %v", {root, listErr}));
  int total = 0, succeeded = 0;
  for (const auto& [name, folder] : entries) {
    // Plain files and links beside the packages are skipped before the count, so they show up
    // neither as failures nor in the total.
    if (!folder) continue;
    ++total;
    const std::string path = util::utils::CleanPath(root + "/" + name);
    auto [files, err] = vyx::ReadConfigFiles(path);
    if (err) {
      output::Error(ec, record::GoSprintf("Error while reading vyx config package %s: %v", {path, err.Message()}));
      continue;
    }
    v2::VyxConnectorConfigParams params = convertConfigFilesToYamlModel(files);
    // Replace is what lets this one create call serve for both adding and updating; the single
    // create operation leaves it untouched.
    params.Replace = true;
    if (auto e = ec->Ctx->QuelbyService->CreateVYXConnectorConfig(params)) {
      // A failed upload is reported and the loop moves on, so one bad package does not hold back
      // those after it.
      output::Error(ec, record::GoSprintf("Error while uploading vyx config package %s:\n %v", {path, e->Message}));
      continue;
    }
    output::Success(ec, record::GoSprintf("Vyx package %s uploaded successfully", {path}));
    ++succeeded;
  }
  const std::string summary = record::GoSprintf("Total packages: %d, succeded: %d, failed: %d",
                                                {int64_t{total}, int64_t{succeeded}, int64_t{total - succeeded}});
  // One failure turns the whole summary into an error: with 3 folders and 1 failed upload it shows
  // 3, 2 and 1 through output::Error. A folder without packages gives 0 == 0 and counts as
  // success.
  if (total == succeeded)
    output::Success(ec, summary);
  else
    output::Error(ec, summary);
}

}  // namespace quelby::cli::commands
