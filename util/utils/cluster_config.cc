#include "util/utils/cluster_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/fs.h"
#include "util/utils/node_paths.h"

namespace util::utils {

NodePaths& Paths() {
  static NodePaths* p = new NodePaths();
  return *p;
}

namespace {

bool Varint(std::string_view b, size_t* i, uint64_t* v) {
  *v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*i >= b.size()) return false;
    uint8_t c = static_cast<uint8_t>(b[(*i)++]);
    *v |= static_cast<uint64_t>(c & 0x7f) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// Calls fn(field, wire type, varint value, bytes) for each field of b.
template <class F>
bool Walk(std::string_view b, F fn) {
  size_t i = 0;
  while (i < b.size()) {
    uint64_t key, v = 0;
    if (!Varint(b, &i, &key)) return false;
    std::string_view bytes;
    switch (key & 7) {
      case 0:
        if (!Varint(b, &i, &v)) return false;
        break;
      case 1:
        if (b.size() - i < 8) return false;
        i += 8;
        break;
      case 2: {
        uint64_t len;
        if (!Varint(b, &i, &len) || len > b.size() - i) return false;
        bytes = b.substr(i, len);
        i += len;
        break;
      }
      case 5:
        if (b.size() - i < 4) return false;
        i += 4;
        break;
      default:
        return false;
    }
    fn(key >> 3, key & 7, v, bytes);
  }
  return true;
}

Result<std::shared_ptr<ClusterConfigView>> ReadConfigFile(const std::string& path) {
  auto [data, err] = ReadFile(path);
  if (err) return {nullptr, Error::New("Could not read file " + path + "\n")};
  auto [view, derr] = ClusterConfigView::Decode(data);
  if (derr) return {nullptr, Error::New("Error while unmarshalling file contents " + derr.Message() + "\n")};
  return {std::make_shared<ClusterConfigView>(view), Error()};
}

}  // namespace

Result<ClusterConfigView> ClusterConfigView::Decode(std::string_view bytes) {
  ClusterConfigView v;
  bool inner_ok = true;
  bool ok = Walk(bytes, [&](uint64_t field, uint64_t wt, uint64_t, std::string_view b) {
    if (field != 14 || wt != 2) return;
    Node n;
    bool has_id = false;
    inner_ok &= Walk(b, [&](uint64_t f, uint64_t w, uint64_t val, std::string_view s) {
      if (f == 1 && w == 0) {
        n.id = static_cast<int64_t>(val);
        has_id = true;
      } else if (f == 7 && w == 2) {
        n.ip = std::string(s);
      }
    });
    inner_ok &= has_id;
    v.node_vec.push_back(n);
  });
  if (!ok || !inner_ok) return {ClusterConfigView(), Error::New("proto: cannot parse invalid wire-format data")};
  return {v, Error()};
}

Result<std::shared_ptr<ClusterConfigView>> GetClusterConfig() {
  glog::Info("Reading the cluster config..");
  static std::mt19937_64 rng(std::random_device{}());
  std::string path;
  int fd = -1;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    path = Paths().dump_dir + "ccdump" + std::to_string(rng() % 1000000000);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Error err = FsError("open", path, errno);
    glog::Errorf("Failed to open temporary file. Error = %v", err);
    return {nullptr, err};
  }
  ::close(fd);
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

Result<std::shared_ptr<ClusterConfigView>> ParseCachedClusterConfigFromDataZentorDir() {
  return ReadConfigFile(Paths().cached_cluster_config);
}

Result<int64_t> ReadNodeId() {
  const std::string& path = Paths().node_id_file;
  glog::V(2).Info("Reading node id from file " + path);
  auto [data, err] = ReadFile(path);
  if (err) return {0, err};
  nlohmann::json j = nlohmann::json::parse(data, nullptr, false);
  if (j.is_discarded()) return {0, Error::New("invalid character in node id file " + path)};
  if (!j.is_object() || !j.contains("id") || j["id"].is_null()) return {0, Error::New("Node id not found in config file")};
  if (!j["id"].is_number_integer()) return {0, Error::New("json: cannot unmarshal into Go struct field .id of type int64")};
  return {j["id"].get<int64_t>(), Error()};
}

}  // namespace util::utils
