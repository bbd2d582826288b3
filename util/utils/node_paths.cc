#include "util/utils/node_paths.h"

#include "configs/node_config.pb.h"

namespace util::utils {

std::string DefaultNodeIdFile() { return tarvex::configs::NodeConfigProto().node_id_filepath(); }

std::string DefaultFreeNodeAlertFile() { return tarvex::configs::NodeConfigProto().free_node_alert_filepath(); }

}  // namespace util::utils
