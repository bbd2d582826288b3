/*
 * Reads the cluster configuration and the node id from files whose places Paths() names.
 * GetClusterConfig has the dump tool write the configuration into a fresh temporary file, while
 * the cached variant starts from a file already on the node; both decode through ReadConfigFile.
 * ReadNodeId parses a small JSON file instead. Failures come back as the second half of the
 * result, next to a null pointer or an id of 0.
 */
#include "util/utils/cluster_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "configs/cluster_config.pb.h"
#include "glog/glog.h"
#include "util/proto/wire.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/fs.h"
#include "util/utils/node_paths.h"

namespace util::utils {

using tarvex::configs::ClusterConfigProto;

// Allocated once and never freed, so the reference stays valid until the process ends.
NodePaths& Paths() {
  static NodePaths* p = new NodePaths();
  return *p;
}

namespace {

Result<std::shared_ptr<ClusterConfigProto>> ReadConfigFile(const std::string& path) {
  auto [data, err] = ReadFile(path);
  if (err) return {nullptr, Error::New("Could not read file " + path + "\n")};
  auto cfg = std::make_shared<ClusterConfigProto>();
  if (Error derr = util::proto::Unmarshal(data, cfg.get()))
    return {nullptr, Error::New("Error while unmarshalling file contents " + derr.Message() + "\n")};
  return {cfg, Error()};
}

}  // namespace

Result<std::shared_ptr<ClusterConfigProto>> GetClusterConfig() {
  glog::Info("Reading the cluster config..");
  static std::mt19937_64 rng(std::random_device{}());
  std::string path;
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    path = Paths().dump_dir + "ccdump" + std::to_string(rng() % 1000000000);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another draw; on any other error the loop stops and errno
    // still describes it below.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Error err = FsError("open", path, errno);
    glog::Errorf("Failed to open temporary file. Error = %v", err);
    return {nullptr, err};
  }
  ::close(fd);
  // Removes the file on each return from here on, after ReadConfigFile has read it.
  struct Remove {
    std::string p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove{path};
  Args args{"fetch", "cluster_config", "--raw", "--output_bin_file", path};
  auto [out, err] = TimedExecute(10, Paths().dump_tool, args);
  if (err) {
    std::string line = "Failed to run " + Paths().dump_tool + " " + ShownArgs(args) + "\n";
    (void)!::write(2, line.data(), line.size());
    return {nullptr, err};
  }
  return ReadConfigFile(path);
}

Result<std::shared_ptr<ClusterConfigProto>> ParseCachedClusterConfigFromDataZentorDir() {
  return ReadConfigFile(Paths().cached_cluster_config);
}

// An id of 0 is also valid, so callers must test the error first.
Result<int64_t> ReadNodeId() {
  const std::string& path = Paths().node_id_file;
  glog::V(2).Info("Reading node id from file " + path);
  auto [data, err] = ReadFile(path);
  if (err) return {0, err};
  nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (j.is_discarded()) return {0, Error::New("invalid character in node id file " + path)};
  // The object test must come first: operator[] with a text key throws on other JSON types.
  if (!j.is_object() || !j.contains("id") || j["id"].is_null()) return {0, Error::New("Node id not found in config file")};
  if (!j["id"].is_number_integer()) return {0, Error::New("json: cannot unmarshal into Go struct field .id of type int64")};
  return {j["id"].get<int64_t>(), Error()};
}

}  // namespace util::utils
