#include "pellix/cloud/connectors/azure/ops/template_splice.h"

#include <glog/logging.h>

#include "util/storage/file_util.h"

namespace tarvex::pellix::cloud::azure {

const char kInlinedTemplate[] = "__INLINED_TEMPLATE__";

bool ReadTemplateFile(const std::string& path, std::string* text, std::string* why) {
  if (path.empty()) {
    *why = "No template file is set.";
    return false;
  }
  if (!storage::FileUtil::Exists(path)) {
    *why = "The template file " + path + " does not exist.";
    return false;
  }
  ZeroCopyBuffer::Ptr file = storage::FileUtil::MaybeReadFile(path);
  if (!file || file->size() == 0) {
    LOG(ERROR) << "Unable to open file: " << path;
    *why = "The template file " + path + " cannot be read or is empty.";
    return false;
  }
  *text = file->MakeAccessor()->FetchString(-1);
  return true;
}

std::string SpliceTemplate(std::string json, const std::string& template_text) {
  const std::string placeholder = kInlinedTemplate;
  const size_t start_pos = json.find(placeholder);
  CHECK(start_pos != std::string::npos);
  CHECK(start_pos > 0);
  CHECK(start_pos + placeholder.length() + 2 < json.length());
  json.replace(start_pos - 1, placeholder.length() + 2, template_text);
  return json;
}

}  // namespace tarvex::pellix::cloud::azure
