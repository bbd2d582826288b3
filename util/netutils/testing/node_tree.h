// A node's network files in a temp tree for the network library's tests:
// the scripts directory, the global network and kernel settings files, the
// root for /sys and /proc, and a stand-in sudo that runs commands as they
// are. The file tools run for real; every other program is answered by the
// recording runner.
#ifndef UTIL_NETUTILS_TESTING_NODE_TREE_H_
#define UTIL_NETUTILS_TESTING_NODE_TREE_H_

#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/testing/recording_runner.h"

namespace util::netutils::testing {

class NodeTree {
 public:
  NodeTree();
  ~NodeTree();
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  // The scripts directory (its path holds no "." and no "lo": listings
  // match such words against full paths).
  const std::string& scripts() const { return scripts_; }
  // path under the tree's root ("sys/class/net/eth0").
  std::string Root(const std::string& path) const { return dir_.Path(path); }
  std::string PutIfCfg(const std::string& name, const std::string& body) const;
  std::string IfCfg(const std::string& name) const;
  // Writes a file under the root, creating its directories.
  void PutRoot(const std::string& path, const std::string& body) const;
  std::vector<std::string> ScriptFiles() const;
  util::utils::testing::RecordingRunner& runner() { return r_; }

 private:
  ::tarvex::testing::ScopedTempDir dir_{"netnode"};
  std::string scripts_;
  util::utils::NodePaths saved_paths_;
  util::utils::ToolPaths saved_tools_;
  util::utils::testing::RecordingRunner r_;
};

std::string Slurp(const std::string& path);

}  // namespace util::netutils::testing

#endif  // UTIL_NETUTILS_TESTING_NODE_TREE_H_
