/*
 * Defines the Paxos base settings as process-wide gflags with their defaults: delay estimates in
 * milliseconds, limits on payloads and batches, a catch-up threshold, and switches for debugging
 * and tests. They can change while the process runs, as tests do by assigning the FLAGS_
 * variables, so a value should not be assumed equal between two reads.
 */
#include "zentor/server/paxos/base/config.h"

#include <gflags/gflags.h>

// The help texts are kept as they have always read.
DEFINE_int64(zentor_network_rtt_ms, 2000,
             "Pessimistic value that accounts  for all the network and other delays in communication "
             "between nodes.");
DEFINE_int64(zentor_process_restart_time_ms, 5000,
             "Time taken by the zentor process to restart. Includes the time taken by paxos to perform "
             "local disk WAL recovery.");
DEFINE_int64(zentor_paxos_protorpc_payload_limit_bytes, 25 * 1024 * 1024,
             "Maximum size of the payload sent with a protorpc.");
DEFINE_int64(zentor_paxos_acceptor_catchup_batch_size, 100,
             "Maximum number of instances to send in response to a single PullChosenInstance RPC.");
// Works together with the batch size: whichever is reached first ends the reply. The limit is
// inclusive, so records adding up to exactly this many bytes are still sent.
DEFINE_int64(zentor_paxos_acceptor_catchup_payload_limit, 26 * 1024 * 1024,
             "Maximum size of the payload sent in response to the PullChosenInstance RPC.");
DEFINE_int64(zentor_paxos_spare_catchup_threshold_instances, 1,
             "Maximum number of instances allowed for spare to be behind theview's current max chosen "
             "instance, but still be determined as caught up (ready to be added to the view).");
DEFINE_bool(zentor_paxos_proposer_wait_for_all_replies_during_failure, false,
            "When set, proposer will wait for all the responses before declaring a failure and giving "
            "up. Mainly used for debugging.");
DEFINE_int32(zentor_paxos_rpc_timeout_override_ms, -1,
             "Used from tests to override the default timeout that is specified in the rpc service.");
// The default of -1 lies outside 0-100.
DEFINE_int32(zentor_paxos_proposer_simulated_timeout_percentage, -1,
             "If the value is between 0-100, probabilistically set the timeout on these many "
             "percentage of requests to a very low value to simulate timeouts for testing.");
