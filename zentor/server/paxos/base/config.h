// The Paxos base settings, read by the proposer, the acceptor, the peer stub
// and the controller at the moment of use. Any thread.
#pragma once

#include <gflags/gflags_declare.h>

DECLARE_int64(zentor_network_rtt_ms);
DECLARE_int64(zentor_process_restart_time_ms);
DECLARE_int64(zentor_paxos_protorpc_payload_limit_bytes);
DECLARE_int64(zentor_paxos_acceptor_catchup_batch_size);
DECLARE_int64(zentor_paxos_acceptor_catchup_payload_limit);
DECLARE_int64(zentor_paxos_spare_catchup_threshold_instances);
DECLARE_bool(zentor_paxos_proposer_wait_for_all_replies_during_failure);
DECLARE_int32(zentor_paxos_rpc_timeout_override_ms);
DECLARE_int32(zentor_paxos_proposer_simulated_timeout_percentage);
