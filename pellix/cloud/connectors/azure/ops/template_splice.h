// The template file of a deployment request: read from the local disk and
// spliced into the request's JSON in place of its quoted placeholder.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TEMPLATE_SPLICE_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TEMPLATE_SPLICE_H_

#include <string>

namespace tarvex::pellix::cloud::azure {

// The placeholder of the template in the request, replaced by the file.
extern const char kInlinedTemplate[];

// The whole file; false, with 'why' set, when it is missing, cannot be read
// or is empty.
bool ReadTemplateFile(const std::string& path, std::string* text, std::string* why);

// 'json' with its first quoted placeholder replaced by 'template_text'.
// The placeholder is there: the request was built with it.
std::string SpliceTemplate(std::string json, const std::string& template_text);

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TEMPLATE_SPLICE_H_
