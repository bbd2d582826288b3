/*
 * Registers the agent utilities' settings and fixes the path of the firmware helper.
 * InitAgentUtils does both on its first call and nothing on later ones; the path lives in one
 * function-local string that firmwareHelperExecPath returns by reference, so a read before
 * InitAgentUtils gives an empty string.
 */
#include "pellix/gorsk_agent/utils/utils_flags.h"

#include "configs/node_config.pb.h"
#include "util/goflag/flag_table.h"

namespace pellix::gorsk_agent::utils {

namespace {

using goflag::FlagType;

constexpr goflag::FlagDef kFlags[] = {
    {"lanthor_agent_palvox_startup_wait_seconds", FlagType::kInt64, "5",
     "Number of seconds to wait for palvox to start."},
    {"lanthor_agent_palvox_host_ip", FlagType::kString, "localhost",
     "Host ip where palvox service is hosted"},
    {"lanthor_agent_palvox_grpc_dial_timeout", FlagType::kDuration, "5m0s",
     "Timeout duration for lanthor agent to dial Grpc connection to onprem palvox"},
    {"lanthor_agent_use_local_token", FlagType::kBool, "false",
     "If set local quelby token will be used for making api calls."},
    {"read_timeout_from_lanthor_agent_to_quelby", FlagType::kInt64, "300000",
     "Specifies the read timeout from gorsk agent to quelby."},
    {"lanthor_agent_simulation_release_version", FlagType::kString, "master",
     "Release version in simulation mode"},
    {"lanthor_agent_simulation_data_size", FlagType::kString, "medium",
     "Data size in simulation mode"},
    {"lanthor_agent_simulation_environment", FlagType::kString, "test1",
     "Lanthor environemt in simulation mode"},
};

// Allocated on first use and never freed, so the reference outlives static destruction at exit.
std::string& Path() {
  static auto* p = new std::string();
  return *p;
}

}  // namespace

const std::string& firmwareHelperExecPath() { return Path(); }

void InitAgentUtils() {
  static bool done = false;
  if (done) return;
  done = true;
  goflag::RegisterFlagTable(kFlags);
  // default_instance() is protobuf's shared message with nothing set, so the directory is the
  // field's declared default.
  Path() = tarvex::configs::NodeConfigProto::default_instance().software_bin_dirpath() + "/firmware_helper_exec";
}

}  // namespace pellix::gorsk_agent::utils
