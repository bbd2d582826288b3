// TLS identities of a process (the node's own files, or the program's SPIFFE
// service identity): which files, from flags and the node configuration, make
// the trust chain of open_util/net/tls_identity.h, and callbacks on changes of
// the watched certificate file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/base/basictypes.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/tls_identity.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"
#include "util/net/file_watcher.h"

namespace tarvex::util::misc {

// Where a program's service-identity directories lie (the node configuration's
// default of spire_service_identity_base_path).
const std::string& SpireServiceIdentityBasePath();
// A JSON object whose member "id" is the cluster id.
inline constexpr char kClusterIdFilePath[] = "/home_tarvex_data/cluster_id.json";

class Identity {
 public:
  using CertificateTrustChain = ::tarvex::net::CertificateTrustChain;

  virtual ~Identity();
  // The file whose change means the certificates were renewed.
  virtual std::string FilepathToWatchForCertChanges() const = 0;

  // This identity's key and certificate and the CA file --ca_cert_file_name;
  // null when one of them is missing or empty.
  CertificateTrustChain::Ptr ReadCertificateChain() const;
  // Every name is relative to 'ssl_credentials_dir'; empty names are fatal.
  static CertificateTrustChain::Ptr ReadCertificateChain(const std::string& ssl_credentials_dir,
                                                         const std::string& ssl_key_file_name,
                                                         const std::string& ssl_cert_file_name,
                                                         const std::string& ca_cert_file_name) {
    return ::tarvex::net::ReadCertificateChain(ssl_credentials_dir, ssl_key_file_name, ssl_cert_file_name,
                                     ca_cert_file_name);
  }

  // The node identity's chain, for servers.
  static CertificateTrustChain::Ptr GetGrpcServerParams();
  // The service identity's chain when it is enabled and not refused by
  // 'use_node_identity', else the node identity's.
  static CertificateTrustChain::Ptr GetGrpcClientParams(bool use_node_identity);
  // The same with the identities given; 'service' may be null.
  static CertificateTrustChain::Ptr GetGrpcServerParams(const Identity* node);
  static CertificateTrustChain::Ptr GetGrpcClientParams(bool use_node_identity,
                                                        const Identity* node,
                                                        const Identity* service);

  // 'count' bytes at 'offset' (a negative count: up to the end of the file);
  // null when the file cannot be opened or holds fewer bytes.
  static ZeroCopyBuffer::Ptr MaybeReadFile(const std::string& path, int64_t count,
                                           int64_t offset) {
    return ::tarvex::net::MaybeReadFile(path, count, offset);
  }

  // "spiffe://<cluster id>/<service_name>", or "" without a readable cluster id file.
  static std::string GetSslTargetName(const std::string& service_name);
  static std::string GetSslTargetName(const std::string& service_name,
                                      const std::string& cluster_id_file);

  // Calls 'cb' on a watcher thread after each change of the file at 'path';
  // returns the watch id (from 1 upwards).
  static int64_t RegisterCertFileChanges(const std::string& path, std::function<void()> cb);
  // True when the id was registered and is now removed.
  static bool CancelCertFileWatch(int64_t watch_id);

  const std::string& ssl_credentials_dir() const { return ssl_credentials_dir_; }
  const std::string& ssl_cert_file_name() const { return ssl_cert_file_name_; }
  const std::string& ssl_key_file_name() const { return ssl_key_file_name_; }
  bool enabled() const { return enabled_; }

 protected:
  Identity() = default;

  std::string ssl_credentials_dir_;
  std::string ssl_cert_file_name_;
  std::string ssl_key_file_name_;
  bool enabled_ = false;

 private:
  DISALLOW_COPY_AND_ASSIGN(Identity);
};

// The node's key, certificate and CA in --ssl_credentials_dir; always enabled.
class NodeIdentity : public Identity {
 public:
  // Made on first use from the flags of that moment; never null.
  static const NodeIdentity* Singleton();

  NodeIdentity();
  ~NodeIdentity() override;
  // The key file.
  std::string FilepathToWatchForCertChanges() const override;
};

// The program's SVID files in <base path>/<program name>, used when the flag
// --use_spire_service_identity allows it, FIPS mode is off and both the
// certificate and the key are present; otherwise disabled with the node's
// file names.
class SpireIdentity : public Identity {
 public:
  // Made on first use for this program; null when not enabled.
  static const SpireIdentity* Singleton();

  SpireIdentity(const std::string& base_path, const std::string& program_name, bool fips_mode);
  ~SpireIdentity() override;
  // The SVID bundle file in the identity's directory.
  std::string FilepathToWatchForCertChanges() const override;
};

// One inotify watcher (and one driver thread) per watched path string, shared
// by every callback registered for that path. Nothing is ever removed but
// callbacks.
class FileWatcherRegistry {
 public:
  static FileWatcherRegistry* Singleton();

  int64_t RegisterWatch(const std::string& path, std::function<void()> cb);
  bool CancelWatch(int64_t watch_id);

 private:
  struct FileWatcherState {
    std::string path;
    std::unordered_map<int64_t, std::function<void()>> callbacks;
    std::shared_ptr<::tarvex::net::FileWatcher> watcher;
  };

  FileWatcherRegistry();
  // Runs on the path's driver thread.
  void OnChange(const std::string& path);

  std::unordered_map<std::string, std::shared_ptr<FileWatcherState>> watchers_;
  int64_t last_watch_id_ = 0;
  thread::SpinLock lock_;
  thread::CallbackMuter muter_;

  DISALLOW_COPY_AND_ASSIGN(FileWatcherRegistry);
};

// The directory part and the last component of a path, by the rules of
// boost::filesystem::path; "" when the path library fails.
std::string GetParentDir(const std::string& path);
std::string GetFileName(const std::string& path);

}  // namespace tarvex::util::misc
