// zentor_server: one coordination server process.
//
//   zentor_server --testing_read_node_config_from_path=node.txt
//       --zentor_node_id=1 --zentor_cluster_id=1 --zentor_no_paxos
//       --zentor_data_dir=/tmp/z1 --zentor_master_ip=::1
//       --connection_multiplexer_bind_address=::1 --sunrpc_server_bind_address=::1
//       --http_server_bind_address=::1 --allow_program_multiple_instances
//
// See zentor_server_program.h for what it prints and how it stops.
#include "zentor/server/zentor_server_program.h"

int main(int argc, char** argv) { return tarvex::zentor::server::ZentorServerProgramMain(argc, argv); }
