// The road of tarvex_cloud_cluster_creator: check the flags, wait for the
// nodes, issue `cluster cloud-create` through the local quelby_cli and poll
// `cluster status` until the services are in sync.
#ifndef PELLIX_GO_CLOUD_CLUSTER_CREATOR_H_
#define PELLIX_GO_CLOUD_CLUSTER_CREATOR_H_

#include <string>
#include <vector>

namespace pellix::go::cloud {

inline constexpr int kExitOk = 0;
inline constexpr int kExitTimeout = 2;
inline constexpr int kExitBadInput = 13;

// The variable of the creator's environment that stands for its
// -cluster_password flag when the flag is not given: the way a parent hands
// over the password without showing it in the creator's argument vector.
inline constexpr char kClusterPasswordEnvVar[] = "TARVEX_CLUSTER_PASSWORD";

// Parses the process-wide flags (exit 2 on a parse error) and runs the
// road; returns the process's exit code.
int RunClusterCreator(int argc, char** argv);

// Pieces of the road, on the parsed flags.
bool ValidateFlags();  // prints a line per failed check
std::vector<std::string> CloudCreateArgs(const std::vector<std::string>& nodes);
std::vector<std::string> StatusArgs(const std::string& first_node);

}  // namespace pellix::go::cloud

#endif  // PELLIX_GO_CLOUD_CLUSTER_CREATOR_H_
