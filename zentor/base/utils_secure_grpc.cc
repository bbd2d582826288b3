// Secure gRPC settings of the coordination service: test switches, the
// enforcement marker, the node's TLS files and the address-to-name map.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <grpcpp/security/credentials.h>
#include <json/reader.h>
#include <json/value.h>

#include "open_util/base/md5.h"
#include "open_util/base/security_util.h"
#include "open_util/thread/event_driver.h"
#include "util/storage/dir_util.h"
#include "util/net/file_watcher.h"
#include "util/storage/file_util.h"
#include "zentor/base/utils.h"

// Decides whether gRPC connections must use TLS and builds the client credentials for them.
// FetchGrpcChannelCredentials loads the CA, certificate and key as one set and, when that fails,
// asks IsTlsInForce whether plaintext is still acceptable. That answer combines the process-wide
// switches with the mere presence of a TLS file. State lives in gflags and on disk and is not
// cached here, so a call sees the current files. The file watch and the map reader stand apart
// from this path.
DEFINE_string(zentor_grpc_credentials_dir, "/home/tarvex/data/zentor/tls",
              "Used to override the directory from which to read zentor grpc credential key and "
              "cert files. ");
DEFINE_string(zentor_node_key_file_name, "server.key",
              "Used to override the file name containing zentor node private key used for secure "
              "grpc credentials.");
DEFINE_string(zentor_node_cert_file_name, "server.crt",
              "Used to override the file name containing zentor node certificate signed by CA used "
              "for secure grpc credentials.");
DEFINE_string(zentor_ca_cert_file_name, "ca.crt",
              "Used to override the file name containing zentor root CA cert for secure grpc "
              "credentials. ");
DEFINE_string(grpc_server_default_cn, "zentor-server.tarvex.local",
              "Default common name used by client to connect to grpc serverThis is used to identify "
              "the server CN in server TLS certificatefor authenticating the server");
DEFINE_string(zentor_enforce_secure_grpc_marker_file,
              "/home/tarvex/data/pellix/service_identity/service_identity.json",
              "Marker file to indicate that server is using secure grpc");
DEFINE_bool(zentor_test_secure_grpc_enable, false,
            "To enable secure grpc mode in zentor for unit tests.");

namespace tarvex::zentor {

namespace {

// IN_MOVED_TO is needed for a file replaced by a rename, which raises no IN_MODIFY; IN_DELETE
// reports a removal.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE;

// An empty dir would become the filesystem root, so both callers return on an empty dir before
// they get here.
std::string WithSlash(const std::string& dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// The whole file; null when it is missing, unreadable or empty.
ZeroCopyBuffer::Ptr ReadWhole(const std::string& path) {
  ZeroCopyBuffer::Ptr buf = storage::FileUtil::MaybeReadFile(path, -1, 0);
  if (!buf || buf->size() == 0) return nullptr;
  return buf;
}

std::string Md5Of(const ZeroCopyBuffer::Ptr& buf) {
  MD5 md5;
  md5.Accumulate(std::shared_ptr<const ZeroCopyBuffer>(buf));
  return md5.Checksum(true);
}

}  // namespace

// Takes effect once FLAGS_zentor_in_test_mode is set too, since the test below needs both flags.
void Utils::SetZentorUsingSecureGrpcInTestMode() { FLAGS_zentor_test_secure_grpc_enable = true; }

bool Utils::IsZentorUsingSecureGrpcInTestMode() {
  return FLAGS_zentor_in_test_mode && FLAGS_zentor_test_secure_grpc_enable;
}

bool Utils::ShouldEnforceSecureGrpc() {
  return storage::FileUtil::Exists(FLAGS_zentor_enforce_secure_grpc_marker_file);
}

bool Utils::SetEnforceSecureGrpc() {
  const std::string& path = FLAGS_zentor_enforce_secure_grpc_marker_file;
  if (storage::FileUtil::Exists(path)) return true;
  // O_EXCL: a marker made meanwhile by someone else is not truncated.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Another process can create the marker between the Exists test and open. The marker is there
    // then, so this counts as success.
    if (errno == EEXIST) return true;
    PLOG(ERROR) << "Could not create the secure grpc marker " << path;
    return false;
  }
  close(fd);
  return true;
}

// One of the four sources is enough. Evaluation stops at the first true one, so the marker is
// looked up when the other three are false.
bool Utils::IsSecureGrpcEnabled() {
  return IsZentorUsingSecureGrpcInTestMode() || SecurityUtil::IsProtoRpcEncryptionEnabled() ||
         SecurityUtil::IsDodinModeEnabled() || ShouldEnforceSecureGrpc();
}

// Broader than IsSecureGrpcEnabled: with the switches off, one of the three files is still enough.
// A directory with just ca.crt counts as in force although ReadGrpcCredentialsFromFiles returns
// null for it, which is how a half-installed node is kept off plaintext.
bool Utils::IsTlsInForce(const std::string& dir, const std::string& ca_file,
                         const std::string& cert_file, const std::string& key_file) {
  if (IsSecureGrpcEnabled()) return true;
  if (dir.empty()) return false;
  const std::string base = WithSlash(dir);
  for (const std::string* name : {&ca_file, &cert_file, &key_file}) {
    if (storage::FileUtil::AnyExists(base + *name)) return true;
  }
  return false;
}

bool Utils::IsTlsInForce() {
  return IsTlsInForce(FLAGS_zentor_grpc_credentials_dir, FLAGS_zentor_ca_cert_file_name,
                      FLAGS_zentor_node_cert_file_name, FLAGS_zentor_node_key_file_name);
}

// Gives all three texts or null, never a partial set, so callers need a single null test. The
// contents are not parsed here; a non-null result does not tell whether the key fits the
// certificate.
Utils::GrpcCredentialContent Utils::ReadGrpcCredentialsFromFiles(const std::string& dir,
                                                                 const std::string& ca_file,
                                                                 const std::string& cert_file,
                                                                 const std::string& key_file) {
  VLOG(2) << "Grpc TLS enabled. Reading ssl credentials from " << dir;
  if (dir.empty()) return nullptr;
  const std::string base = WithSlash(dir);
  ZeroCopyBuffer::Ptr key = ReadWhole(base + key_file);
  if (!key) return nullptr;
  ZeroCopyBuffer::Ptr cert = ReadWhole(base + cert_file);
  if (!cert) return nullptr;
  ZeroCopyBuffer::Ptr ca = ReadWhole(base + ca_file);
  if (!ca) return nullptr;
  auto content = std::make_shared<GrpcCredentialContent_>();
  content->ca_cert = ca->ToString();
  // Text and digest come from the same buffer, so a file replaced in the meantime cannot make the
  // two disagree.
  content->ca_cert_md5sum = Md5Of(ca);
  content->node_key = key->ToString();
  content->node_cert = cert->ToString();
  content->node_cert_md5sum = Md5Of(cert);
  return content;
}

Utils::GrpcCredentialContent Utils::ReadGrpcCredentialsFromFlags() {
  return ReadGrpcCredentialsFromFiles(FLAGS_zentor_grpc_credentials_dir,
                                      FLAGS_zentor_ca_cert_file_name,
                                      FLAGS_zentor_node_cert_file_name,
                                      FLAGS_zentor_node_key_file_name);
}

// Returns TLS credentials, insecure ones, or null when the files cannot be used while TLS is in
// force, so a caller must test for null. With insecure set, neither the files nor the marker is
// looked at.
std::shared_ptr<grpc::ChannelCredentials> Utils::FetchGrpcChannelCredentials(
    const std::string& dir, const std::string& ca_file, const std::string& cert_file,
    const std::string& key_file, bool insecure) {
  if (insecure) return grpc::InsecureChannelCredentials();
  LOG(INFO) << "Grpc TLS enabled. Reading ssl credentials from " << dir;
  GrpcCredentialContent content = ReadGrpcCredentialsFromFiles(dir, ca_file, cert_file, key_file);
  if (!content) {
    // Gets the same directory and names as the failed read. Without this test an empty certificate
    // would quietly turn into a plaintext channel.
    if (IsTlsInForce(dir, ca_file, cert_file, key_file)) {
      LOG(ERROR) << "Failed to read grpc tls credentials from " << dir
                 << " while secure grpc is in force: no channel credentials";
      return nullptr;
    }
    LOG(INFO) << "Failed to read grpc tls credentials";
    return grpc::InsecureChannelCredentials();
  }
  VLOG(2) << "Done reading grpc tls credentials";
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = content->ca_cert;
  options.pem_private_key = content->node_key;
  options.pem_cert_chain = content->node_cert;
  return grpc::SslCredentials(options);
}

// Watches the parent directory and filters on the name, because an inotify watch on the file
// itself follows the inode and would miss a new file renamed into its place. An empty path or cb
// stops the process. No pointer to the watcher is kept here, so the caller holds it while updates
// are wanted.
std::shared_ptr<net::FileWatcher> Utils::SetWatchOnFileUpdate(
    const std::string& path, std::function<void(std::shared_ptr<ZeroCopyBuffer>)> cb) {
  CHECK(!path.empty());
  CHECK(cb);
  const std::string name = DirUtil::GetFileName(path);
  const std::string dir = DirUtil::GetParentDir(path);
  CHECK(!name.empty());
  CHECK(!dir.empty());
  auto ed = std::make_shared<thread::EventDriver>(1, "file_watch", 1);
  // Owns copies of path and cb, since it runs after this function has returned. Each call reads
  // the whole file afresh, so several events for one update mean several calls of cb.
  auto watcher_cb = [path, cb = std::move(cb)](const std::string& file, uint32_t mask) {
    LOG(INFO) << "file_watcher_cb called on file : " << file << "event : " << mask;
    if (!storage::FileUtil::Exists(path)) {
      LOG(WARNING) << "[" << file << "] " << path << " missing!";
      cb(nullptr);
      return;
    }
    VLOG(2) << "trying to read file : " << path;
    // Null too when the file went between the test and the read.
    cb(storage::FileUtil::MaybeReadFile(path, -1, 0));
  };
  return std::make_shared<net::FileWatcher>(ed, dir, std::unordered_set<std::string>{name},
                                            kWatchMask, std::move(watcher_cb));
}

// Merges into map: names in the file overwrite, other entries stay. The result tells whether map
// has entries at the end, not whether the file supplied them, so {} with a map already filled
// gives true. A missing file, malformed JSON or an array as root gives false and leaves map
// untouched.
bool Utils::ReadIpToServerCommonNameMap(const std::string& path,
                                        const std::shared_ptr<IpToCommonNameMap>& map) {
  CHECK(map);
  ZeroCopyBuffer::Ptr buf = storage::FileUtil::MaybeReadFile(path, -1, 0);
  if (!buf) {
    VLOG(2) << "Failed reading ip to common name map for grpc secure connect. Missing file : "
            << path;
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  Json::Value value;
  std::string errors;
  std::istringstream in(buf->ToString());
  if (!Json::parseFromStream(builder, in, &value, &errors)) {
    VLOG(2) << "Failed to parse ip to cn Json file!" << path;
    return false;
  }
  VLOG(2) << "Parsed Json Value : " << value.toStyledString();
  if (!value.isObject()) {
    VLOG(2) << "parsed json content is not object type. file name : " << path;
    return false;
  }
  for (const std::string& name : value.getMemberNames()) {
    // Numbers, booleans and null do convert: 7 is stored as the text 7, null as an empty name.
    const Json::Value& member = value[name];
    // Arrays and objects have no text form: skipped.
    if (!member.isConvertibleTo(Json::stringValue)) {
      LOG(WARNING) << "Skipping ip to cn entry " << name << ": not a text";
      continue;
    }
    VLOG(2) << "key : " << name << "value : " << member.asString();
    (*map)[name] = member.asString();
  }
  if (map->empty()) {
    VLOG(2) << "No entries found for ip to name mapping in json file : " << path;
  }
  return !map->empty();
}

}  // namespace tarvex::zentor
