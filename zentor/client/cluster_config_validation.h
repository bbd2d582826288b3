// The rules for a change of the stored cluster configuration (the value of
// the key the node configuration's cluster_config_key names), as an update
// validator (update_key_validator.h): another cluster id, a metadata
// fault-tolerance factor outside 0 to 2 (or any change of it, by flag),
// switching the newwendle or calvex-kelvo bits, changing a node's resource
// figures, and removing a node or a disk before every service has
// acknowledged it are refused.
//
// A stored value that does not parse, or that the configuration wrapper
// refuses, is logged and treated as absent, so that a damaged configuration
// can be replaced. A proposed value that does not parse, or that the
// wrapper refuses, is refused.
//
// Stateless; any thread, concurrent calls are independent.
#pragma once

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"

DECLARE_bool(zentor_client_cluster_config_validation_disabled);
DECLARE_bool(zentor_client_disable_wendle_mode_stickiness_check);
DECLARE_bool(zentor_client_disable_calvex_cfiledb_kelvo_stickiness_check);
DECLARE_bool(zentor_client_disable_node_resources_stickiness_check);
DECLARE_bool(zentor_allow_metadata_fault_tolerance_factor_switch);
DECLARE_bool(zentor_client_cluster_config_entity_removal_sanity_check);

namespace tarvex::zentor::client {

// The text of the first rule the change from old_value (null: the key does
// not exist yet) to new_value breaks, in the "Check failed: ..." form;
// empty when the change is accepted.
std::string ValidateClusterConfigUpdate(const std::shared_ptr<const ZeroCopyBuffer>& old_value,
                                        const std::shared_ptr<const ZeroCopyBuffer>& new_value);

}  // namespace tarvex::zentor::client
