/*
 * Pins the command-line flags of the Paxos base library: their names, types, default values and
 * help texts. Two of the flags are also read straight from their variables, while the table covers
 * them all by name, so a changed default or a reworded text has to be changed here too.
 */
#include "zentor/server/paxos/base/config.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "testing/base/flag_rows.h"

namespace {

// The help texts are written as adjacent literals that the compiler joins with nothing between
// them, so the space at the end of one piece is what separates its last word from the next piece.
TEST(PaxosConfigTest, FlagsKeepTheirDefaultsAndTexts) {
  // Readers link the flags by reading them.
  EXPECT_EQ(FLAGS_zentor_network_rtt_ms + FLAGS_zentor_process_restart_time_ms, 7000);
  // A row holds the name, the type, the default as text and the help text. The two payload limits
  // differ by 1 MiB: 26214400 is 25 * 1048576 and 27262976 is 26 * 1048576.
  tarvex::testing::ExpectFlagRows({
      {"zentor_network_rtt_ms", "int64", "2000",
       "Pessimistic value that accounts  for all the network and other delays in communication between "
       "nodes."},
      {"zentor_process_restart_time_ms", "int64", "5000",
       "Time taken by the zentor process to restart. Includes the time taken by paxos to perform local "
       "disk WAL recovery."},
      {"zentor_paxos_protorpc_payload_limit_bytes", "int64", "26214400",
       "Maximum size of the payload sent with a protorpc."},
      {"zentor_paxos_acceptor_catchup_batch_size", "int64", "100",
       "Maximum number of instances to send in response to a single PullChosenInstance RPC."},
      {"zentor_paxos_acceptor_catchup_payload_limit", "int64", "27262976",
       "Maximum size of the payload sent in response to the PullChosenInstance RPC."},
      {"zentor_paxos_spare_catchup_threshold_instances", "int64", "1",
       "Maximum number of instances allowed for spare to be behind theview's current max chosen instance, "
       "but still be determined as caught up (ready to be added to the view)."},
      {"zentor_paxos_proposer_wait_for_all_replies_during_failure", "bool", "false",
       "When set, proposer will wait for all the responses before declaring a failure and giving up. "
       "Mainly used for debugging."},
      {"zentor_paxos_rpc_timeout_override_ms", "int32", "-1",
       "Used from tests to override the default timeout that is specified in the rpc service."},
      {"zentor_paxos_proposer_simulated_timeout_percentage", "int32", "-1",
       "If the value is between 0-100, probabilistically set the timeout on these many percentage of "
       "requests to a very low value to simulate timeouts for testing."},
  });
}

}  // namespace
