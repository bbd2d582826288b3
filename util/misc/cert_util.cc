/*
 * Chooses which key, certificate and CA files a process uses for TLS, loads them from disk and
 * runs callbacks when a watched file changes. Identities take most of their file names from flags
 * when constructed, and the process-wide ones are made once on first use, so flags must be set
 * before that. A request for server or client parameters picks an identity, reads its files anew
 * and records in the result the path to watch. That path can then be registered with the watcher
 * registry, which keeps one directory watcher per path and runs the callbacks outside its lock.
 */
#include "util/misc/cert_util.h"

#include <errno.h>
#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <json/json.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <unordered_set>

#include "configs/node_config.pb.h"
#include "open_util/base/security_util.h"
#include "open_util/json/json_reader.h"
#include "open_util/thread/event_driver.h"

// Read in the SpireIdentity constructor, so a change after SpireIdentity::Singleton() has first
// run does not reach the process-wide identity.
DEFINE_bool(use_spire_service_identity, true,
            "Set to true when Spire service identities can be used. Note, the service should be "
            "capable of ID rotation on TTL expiries.");
DEFINE_string(spire_service_identity_key, "svid_key.pem",
              "Used to override the file name containing node private spire key used for "
              "SSL/TLS.");
DEFINE_string(spire_service_identity_cert, "svid.pem",
              "Used to override the file name containing node spire certificate signed by CA "
              "used for SSL/TLS.");
DEFINE_string(ssl_credentials_dir, "/home/tarvex/data/zentor/rootca",
              "Used to override the directory from which to read ssl credential key and cert "
              "files. ");
DEFINE_string(ssl_key_file_name, "server.key",
              "Used to override the file name containing node private key used for SSL/TLS.");
DEFINE_string(ssl_cert_file_name, "server.crt",
              "Used to override the file name containing node certificate signed by CA used for "
              "SSL/TLS.");
// Looked up in the directory of whichever identity is in use, so a service identity needs a CA
// file of this name beside its SVID files. It is read at each chain load, not stored in the
// identity.
DEFINE_string(ca_cert_file_name, "ca.crt",
              "Used to override the file name containing root CA cert for SSL/TLS.");
DEFINE_string(svid_bundle_file_name, "svid_bundle.pem", "SVID bundle file name.");
DEFINE_int32(certificate_rotate_reload_sleep_in_secs, 10,
             "Specifies the  value of the time a server/client has  to wait after inotify on the "
             "certificate is triggered.");

namespace tarvex::util::misc {

const std::string& SpireServiceIdentityBasePath() {
  // The string is never deleted, so the returned reference stays valid even while other static
  // objects are destroyed at exit.
  static const std::string* path =
      new std::string(tarvex::configs::NodeConfigProto().spire_service_identity_base_path());
  return *path;
}

namespace {

// Modified, moved into the directory, created, deleted.
constexpr int kCertFileEventMask = IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE;
// 2 + 128 + 256 + 512 = 898. Moving the file away is not in the mask, and neither is closing it
// after writing, so a file rewritten in place is reported at its writes and not at the point where
// the writer has finished.
static_assert(kCertFileEventMask == 898);

// Whether a directory entry exists at path. A status that cannot be read for
// another reason than absence counts as absent.
bool EntryExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  if (stat(path.c_str(), &st) == 0) return true;
  // Absence is a normal outcome and stays silent. Other errors, such as EACCES on a directory that
  // may not be searched, are logged before the same false is returned.
  if (errno != ENOENT && errno != ENOTDIR) {
    PLOG(WARNING) << "Unable to read the status of " << path;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity

Identity::~Identity() = default;

Identity::CertificateTrustChain::Ptr Identity::ReadCertificateChain() const {
  return ReadCertificateChain(ssl_credentials_dir_, ssl_key_file_name_, ssl_cert_file_name_,
                              FLAGS_ca_cert_file_name);
}

Identity::CertificateTrustChain::Ptr Identity::GetGrpcServerParams() {
  return GetGrpcServerParams(NodeIdentity::Singleton());
}

// A null identity is fatal, while unreadable files only give null. The watch path is added here
// because the chain reader leaves it empty.
Identity::CertificateTrustChain::Ptr Identity::GetGrpcServerParams(const Identity* node_identity) {
  CHECK(node_identity != nullptr);
  CertificateTrustChain::Ptr chain = node_identity->ReadCertificateChain();
  if (!chain) return nullptr;
  chain->filepath_to_watch = node_identity->FilepathToWatchForCertChanges();
  return chain;
}

Identity::CertificateTrustChain::Ptr Identity::GetGrpcClientParams(bool use_node_identity) {
  // With use_node_identity set, the service singleton is not touched, so this call does not
  // trigger its one-time check for SVID files.
  const SpireIdentity* service = use_node_identity ? nullptr : SpireIdentity::Singleton();
  return GetGrpcClientParams(use_node_identity, NodeIdentity::Singleton(), service);
}

Identity::CertificateTrustChain::Ptr Identity::GetGrpcClientParams(bool use_node_identity,
                                                                   const Identity* node,
                                                                   const Identity* service) {
  CertificateTrustChain::Ptr chain;
  // The choice rests on enabled() alone. When an enabled service identity's files cannot be read,
  // the result is null and the node identity is not tried instead.
  if (!use_node_identity && service && service->enabled()) {
    LOG(INFO) << "Return spire params.";
    chain = service->ReadCertificateChain();
    if (chain) chain->filepath_to_watch = service->FilepathToWatchForCertChanges();
  } else {
    if (!node || !node->enabled()) return nullptr;
    LOG(INFO) << "Return node params.";
    chain = node->ReadCertificateChain();
    if (chain) chain->filepath_to_watch = node->FilepathToWatchForCertChanges();
  }
  return chain;
}

std::string Identity::GetSslTargetName(const std::string& service_name) {
  return GetSslTargetName(service_name, kClusterIdFilePath);
}

std::string Identity::GetSslTargetName(const std::string& service_name,
                                       const std::string& cluster_id_file) {
  ZeroCopyBuffer::Ptr buf = MaybeReadFile(cluster_id_file, -1, 0);
  if (!buf) {
    VLOG(2) << "Cluster id json file is not present";
    return std::string();
  }
  const std::string text = buf->ToString();
  Json::Value root;
  if (!ParseJson(text, &root)) {
    LOG(ERROR) << "Failed to parse cluster_id.json file.";
    return std::string();
  }
  VLOG(2) << "Parsed Json Value : " << root.toStyledString();
  // Must come before the member lookup, since indexing an array such as [1, 2] by a name is an
  // error in JsonCpp.
  if (!root.isObject()) {
    LOG(ERROR) << "Parsed json content is not object type.";
    return std::string();
  }
  const Json::Value& id = root["id"];
  std::string id_text;
  if (id.isConvertibleTo(Json::stringValue)) {
    id_text = id.asString();
  } else {
    LOG(ERROR) << "The member id of " << cluster_id_file << " is not a scalar value.";
  }
  const std::string name = "spiffe://" + id_text + "/" + service_name;
  LOG(INFO) << name;
  return name;
}

int64_t Identity::RegisterCertFileChanges(const std::string& path, std::function<void()> cb) {
  return FileWatcherRegistry::Singleton()->RegisterWatch(path, std::move(cb));
}

bool Identity::CancelCertFileWatch(int64_t watch_id) {
  return FileWatcherRegistry::Singleton()->CancelWatch(watch_id);
}

// ---------------------------------------------------------------------------
// NodeIdentity

const NodeIdentity* NodeIdentity::Singleton() {
  static const NodeIdentity* const identity = new NodeIdentity();
  return identity;
}

// The files are not looked at here: the identity is enabled even without them, and their absence
// shows later as a null chain.
NodeIdentity::NodeIdentity() {
  ssl_credentials_dir_ = FLAGS_ssl_credentials_dir;
  ssl_cert_file_name_ = FLAGS_ssl_cert_file_name;
  ssl_key_file_name_ = FLAGS_ssl_key_file_name;
  enabled_ = true;
}

NodeIdentity::~NodeIdentity() = default;

// The key stands for the whole set: a change of only the certificate or the CA file calls nobody
// watching this path.
std::string NodeIdentity::FilepathToWatchForCertChanges() const {
  return ssl_credentials_dir_ + "/" + FLAGS_ssl_key_file_name;
}

// ---------------------------------------------------------------------------
// SpireIdentity

const SpireIdentity* SpireIdentity::Singleton() {
  // The files are looked for once, in the directory named after the running program. SVID files
  // that appear later are not picked up until the process restarts.
  static const SpireIdentity* const identity =
      new SpireIdentity(SpireServiceIdentityBasePath(), program_invocation_short_name,
                        SecurityUtil::IsDodinModeEnabled());
  return identity->enabled() ? identity : nullptr;
}

SpireIdentity::SpireIdentity(const std::string& base_path, const std::string& program_name,
                             bool fips_mode) {
  // Returns before any name is set, so directory and file names stay empty. Reading a chain from
  // such an object would be fatal, which is why callers must ask enabled() first.
  if (!FLAGS_use_spire_service_identity || fips_mode) {
    LOG(INFO) << "Spire identities disabled.";
    return;
  }
  ssl_credentials_dir_ = base_path + "/" + program_name;
  ssl_cert_file_name_ = FLAGS_spire_service_identity_cert;
  ssl_key_file_name_ = FLAGS_spire_service_identity_key;
  // With base path /b and program prog this asks for /b/prog/svid.pem and /b/prog/svid_key.pem.
  // One without the other is not usable as a pair, so both are required.
  if (EntryExists(ssl_credentials_dir_ + "/" + ssl_cert_file_name_) &&
      EntryExists(ssl_credentials_dir_ + "/" + ssl_key_file_name_)) {
    enabled_ = true;
    LOG(INFO) << "Using spire certificates.";
    return;
  }
  // Replaces the service names set above by the node's, while enabled_ stays false, so
  // GetGrpcClientParams still goes to the node identity.
  ssl_credentials_dir_ = FLAGS_ssl_credentials_dir;
  ssl_cert_file_name_ = FLAGS_ssl_cert_file_name;
  ssl_key_file_name_ = FLAGS_ssl_key_file_name;
  LOG(INFO) << "Using node certificates.";
}

SpireIdentity::~SpireIdentity() = default;

std::string SpireIdentity::FilepathToWatchForCertChanges() const {
  return ssl_credentials_dir_ + "/" + FLAGS_svid_bundle_file_name;
}

// ---------------------------------------------------------------------------
// FileWatcherRegistry

FileWatcherRegistry* FileWatcherRegistry::Singleton() {
  static FileWatcherRegistry* const registry = new FileWatcherRegistry();
  return registry;
}

FileWatcherRegistry::FileWatcherRegistry() : lock_("") {}

// The lock is held throughout, so two threads registering the same new path cannot both create a
// watcher. Ids come from one counter for all paths.
int64_t FileWatcherRegistry::RegisterWatch(const std::string& path, std::function<void()> cb) {
  thread::ScopedSpinLocker sl(&lock_);
  const int64_t id = ++last_watch_id_;
  // Inserts an empty entry for a new path, which the null test then recognizes. Paths are compared
  // as plain text: /a/b and /a//b get separate watchers.
  std::shared_ptr<FileWatcherState>& watcher_state = watchers_[path];
  if (!watcher_state) {
    watcher_state = std::make_shared<FileWatcherState>();
    watcher_state->path = path;
    LOG(INFO) << "Created a new file watcher to watch: " << path;
    const std::string filename = GetFileName(path);
    // The path must have both parts. An empty path fails here, and "server.key" or "/" fails the
    // check of the parent directory.
    CHECK(!filename.empty());
    const std::string parent_dir = GetParentDir(path);
    CHECK(!parent_dir.empty());
    // The path is captured by value because the handler outlives this call.
    std::function<void(const std::string&, uint32_t)> handler =
        [this, path](const std::string& /* name */, uint32_t /* mask */) { OnChange(path); };
    muter_.Wrap(&handler);
    auto ed = std::make_shared<thread::EventDriver>(1, "", 1);
    // The directory is watched, not the file, because an inotify watch on a file follows its inode
    // and would lose the path once a renewal renames a new file over it.
    watcher_state->watcher = std::make_shared<net::FileWatcher>(
        ed, parent_dir, std::unordered_set<std::string>{filename}, kCertFileEventMask,
        std::move(handler));
  }
  CHECK(watcher_state);
  // An event arriving before this line waits in OnChange for the lock, so it already finds this
  // callback.
  watcher_state->callbacks.emplace(id, std::move(cb));
  return id;
}

void FileWatcherRegistry::OnChange(const std::string& path) {
  LOG(INFO) << "Change detected for filepath: " << path;
  thread::ScopedSpinLocker sl(&lock_);
  auto it = watchers_.find(path);
  if (it == watchers_.end() || !it->second) {
    LOG(ERROR) << "Control should not reach here: " << path;
    return;
  }
  // The callbacks are handed to the locker to run after the lock is released, so they may call
  // RegisterWatch or CancelWatch without deadlock. CancelWatch in turn does not wait for a
  // callback that is already running.
  for (const auto& [id, cb] : it->second->callbacks) {
    sl.RegisterReleaseOrDestructionCallback(cb);
  }
}

bool FileWatcherRegistry::CancelWatch(int64_t watch_id) {
  thread::ScopedSpinLocker sl(&lock_);
  for (auto& [path, state] : watchers_) {
    // An id belongs to one path only, so the first hit ends the search. The watcher stays even
    // without callbacks and serves a later registration of the same path.
    if (state->callbacks.erase(watch_id) > 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Path helpers

std::string GetParentDir(const std::string& path) {
  // Works on the text alone, without touching the disk: "/a/b/" gives "/a/b" and "c.pem" gives "".
  // An exception also becomes "", which RegisterWatch refuses.
  try {
    return boost::filesystem::path(path).parent_path().string();
  } catch (const std::exception& e) {
    errno = EINVAL;
    LOG(ERROR) << e.what();
    return std::string();
  }
}

// A trailing slash gives ".", and "/" gives "/" itself, so of these two only the parent check in
// RegisterWatch stops "/".
std::string GetFileName(const std::string& path) {
  try {
    return boost::filesystem::path(path).filename().string();
  } catch (const std::exception& e) {
    errno = EINVAL;
    LOG(ERROR) << e.what();
    return std::string();
  }
}

}  // namespace tarvex::util::misc
