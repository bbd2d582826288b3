// The run of a cluster-forming child program (the cluster creator, a target
// registration program) that every cloud's creation shares: started from its
// argument vector (a bare name looked up on the search path), the cluster
// password handed over in its environment, the command line shown and
// logged with the password masked, its output logged as it comes, a time
// limit after which it is stopped, and its end turned into an error code and
// detail.

#ifndef PELLIX_CLOUD_CONNECTORS_COMMON_CREATOR_CHILD_H_
#define PELLIX_CLOUD_CONNECTORS_COMMON_CREATOR_CHILD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "open_util/misc/base_op.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"

namespace tarvex::pellix::cloud::connectors {

// The argument whose value is never shown.
inline constexpr char kClusterPasswordArg[] = "-cluster_password=";

// What of the cluster creator's command line is the caller's; the rest comes
// from the cluster description.
struct CreatorFlags {
  std::string program;
  std::string node_ips;  // comma-separated
  std::string subnet_gateway;
  std::string subnet_mask;
  std::string host_name;
  std::string size_word;  // "small", "medium", "large", ...
  std::string quelby_cli_path;
  std::string username;
  bool skip_password_prompt = true;
  bool skip_force_password_change = true;
  std::vector<std::string> extra;  // after the common flags, before the apps pair
};

// The creator's argument vector: the program, the common flags, 'extra',
// then the apps subnet and mask when both are set. The password is not in
// it: it travels in the creator's environment.
std::vector<std::string> CreatorArgs(const CloudClusterInfo& c, const CreatorFlags& f);

// The arguments joined by blanks, the value of every kClusterPasswordArg
// argument replaced by asterisks.
std::string MaskedCommandLine(const std::vector<std::string>& args);

// The path of a program: a name with a slash as it stands, a bare name looked
// up on the search path (never in the working directory, whatever empty
// entries the path holds); empty when there is no such executable.
std::string FindExecutable(const std::string& name);

// The environment a child gets: the entries of this process's environment
// whose names 'keep' lists, in their order there ("X*" keeps every name that
// begins with "X", "*" every entry), then the (name, value) pairs of 'set',
// each in place of a kept entry of its name.
std::shared_ptr<std::vector<std::string>> ChildEnvironment(
    const std::vector<std::string>& keep,
    const std::vector<std::pair<std::string, std::string>>& set = {});

// What a cluster creator needs of the environment, and so of quelby_cli,
// which it runs: the search path, home and temporary directories, user,
// locale and time zone, CA certificates, proxies and its log settings. No
// cloud credential is among them.
const std::vector<std::string>& CreatorEnvironment();

struct ChildRun {
  std::vector<std::string> args;  // args[0]: the program
  // Set in the child's environment under the creator's password variable
  // when not empty.
  std::string password;
  std::string output_label;  // "<label> stdout: " / "<label> stderr: "
  std::string what;          // the program in texts: "The cluster creator"
  int64_t limit_secs = 0;    // > 0: the child is stopped after so long
  // The names of this process's environment the child gets (ChildEnvironment).
  std::vector<std::string> environment = {"*"};
};

// How a child ended: 'code' 0 on success, else its exit status (127 for a
// program not found, as a shell gives it), kCloudClusterCreateError for a
// child killed by a signal, kTimeout when stopped at its limit; 'detail'
// says which.
struct ChildEnd {
  int32_t code = 0;
  std::string detail;
  // The last lines of its standard output (at most kChildOutputTailLines),
  // where a child that failed has said why.
  std::vector<std::string> last_lines;
};
inline constexpr size_t kChildOutputTailLines = 10;

// Runs the child for 'owner' (its context and runner) on a one-thread driver
// of its own. 'wrap' binds a closure to the owner's lifetime (the owner's
// BaseOp::Wrap); 'done' runs once on the owner's runner.
using OwnerWrap = std::function<misc::BaseOp::Callback(misc::BaseOp::Callback)>;
void RunChild(const misc::BaseOp& owner, const OwnerWrap& wrap, ChildRun run,
              std::function<void(const ChildEnd&)> done);

}  // namespace tarvex::pellix::cloud::connectors

#endif  // PELLIX_CLOUD_CONNECTORS_COMMON_CREATOR_CHILD_H_
