/*
 * Supplies the path defaults declared in the node configuration and places absolute paths under
 * the root directory setting.
 */
#include "util/utils/node_paths.h"

#include "configs/node_config.pb.h"

namespace util::utils {

std::string DefaultNodeIdFile() { return tarvex::configs::NodeConfigProto().node_id_filepath(); }

std::string RootPath(const std::string& path) {
  const std::string& root = Paths().root_dir;
  if (root.empty()) return path;
  // Drops one trailing slash, so "/r/" and "/sys" give "/r/sys".
  if (root.back() == '/') return root.substr(0, root.size() - 1) + path;
  return root + path;
}

std::string DefaultFreeNodeAlertFile() { return tarvex::configs::NodeConfigProto().free_node_alert_filepath(); }

}  // namespace util::utils
