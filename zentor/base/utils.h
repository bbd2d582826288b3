// This node's network identity for the coordination service and the
// cluster configuration wrapper: the node id, the primary interface and its
// bridge, the preferred address family, the node's own non-virtual address
// and the platform's network reset and disaggregation states; also the
// secure-gRPC policy and the node's TLS credential files (own block below).
//
// Three answers come from the node platform's helper scripts (run from an
// argument vector under /usr/bin/timeout). A successful answer is kept for
// the whole process; a run that fails, times out or prints nothing gives
// the fallback (no interface, no bridges, IPv4) and is asked again on the
// next call. The node id file is read once. Callers on other threads wait
// for a script run in progress and share its answer. The calls block while
// a script runs (up to 5 s + 5 s, then the retry pause and 10 s + 5 s for
// the primary interface).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/base/common.pb.h"

DECLARE_int32(command_retry_interval_msecs);
DECLARE_bool(zentor_use_actual_ip_in_unit_test_mode);
DECLARE_bool(zentor_in_test_mode);
DECLARE_string(zentor_grpc_credentials_dir);
DECLARE_string(zentor_node_key_file_name);
DECLARE_string(zentor_node_cert_file_name);
DECLARE_string(zentor_ca_cert_file_name);
DECLARE_string(grpc_server_default_cn);
DECLARE_string(zentor_enforce_secure_grpc_marker_file);
DECLARE_bool(zentor_test_secure_grpc_enable);

namespace grpc {
class ChannelCredentials;
}  // namespace grpc

namespace tarvex {
class ZeroCopyBuffer;
namespace net {
class FileWatcher;
class ProtoRpcClientRepository;
}  // namespace net
namespace thread {
class EventDriver;
}  // namespace thread
}  // namespace tarvex

namespace tarvex::zentor {

class Utils {
 public:
  // ---- Constituent statistics and counter values (server and client) ----

  // Records one up or down event of a constituent at 'now_usecs' (moved
  // to one microsecond after the record's last event when not later). An
  // up event's session must be newer than the last known one; a down
  // event's must be the last known one (fatal otherwise).
  static void UpdateConstituentStats(int64_t session_id, bool is_up, ConstituentStatsProto* stats,
                                     int64_t now_usecs);
  // Decays the totals to 'time_usecs' and counts the period that ends
  // there (an ongoing up period as if it ended then).
  static void UpdateAverageUptime(ConstituentStatsProto* stats, int64_t time_usecs);
  // The window's average up-period length in seconds; -1.0 without a count.
  static double AverageUptime5Min(const ConstituentStatsProto& stats);
  static double AverageUptime1Hour(const ConstituentStatsProto& stats);
  static double AverageUptime1Day(const ConstituentStatsProto& stats);
  static double AverageUptime1Week(const ConstituentStatsProto& stats);

  // A counter value: 8 bytes, host byte order. 'zcbuf' must hold exactly 8
  // bytes (fatal otherwise).
  static void ExtractInt64(const std::shared_ptr<const ZeroCopyBuffer>& zcbuf, int64_t* value);
  // Appends the 8 bytes to an empty 'zcbuf' (fatal when not empty).
  static void StoreInt64(int64_t value, const std::shared_ptr<ZeroCopyBuffer>& zcbuf);
  // Drops a 12-byte checksum prefix (marker, checksum, marker) when the
  // string starts with one; the checksum is not verified.
  static void MaybeSkipChecksumInString(std::string* str);

  // Where the node keeps the scripts and state files; the node
  // configuration's defaults unless a test replaces them.
  struct NodePaths {
    std::string scripts_dir;
    std::string node_id_file;
    std::string reset_state_file;
    std::string disaggregate_state_file;
  };
  static NodePaths DefaultNodePaths();
  // Also forgets every kept answer (tests only).
  static void SetNodePathsForTesting(const NodePaths& paths);

  static void SetZentorInTestMode();
  static bool IsZentorInTestMode();

  // The primary interface as the product helper names it; empty when the
  // helper fails.
  static std::string GetPrimaryInterfaceNameFromProductHelper();
  // 'name' (the product helper's name when empty), or its bridge when the
  // interface is bridged.
  static std::string GetPrimaryInterfaceName(std::string name);
  static void GetBondBridgeMapping(std::unordered_map<std::string, std::string>* bond_map,
                                   std::unordered_map<std::string, std::string>* bridge_map);
  static bool IsInterfaceBridged(const std::string& name);
  // Empty when there is no mapping.
  static std::string ConvertPhysicalInterfaceNameToBridgeName(const std::string& name);
  static std::string ConvertBridgeNameToPhysicalInterfaceName(const std::string& name);
  // 1 IPv4, 2 IPv6.
  static int32_t GetIpPreference();
  // Empty when no interface qualifies. In test mode (without
  // --zentor_use_actual_ip_in_unit_test_mode): the SunRPC bind address when
  // it is a 127.x address, else "127.0.0.1".
  static std::string GetNonVipIpAddress();
  // -1 when the node id file gives none (then for the whole process).
  static int64_t GetCurrentNodeId();
  // An empty path means the node's own file.
  static std::string GetClusterNetworkResetState(std::string path);
  static bool IsNetwokInPreRebootStateOrNotInResetState(const std::string& path);
  static std::string GetClusterDisaggregateState(std::string path);

  // One script run each; the callers above reach them through their caches.
  // 'ok' (when given) tells whether the run gave an answer worth keeping.
  static std::string RunProductHelperAndGetPrimaryInterfaceName(bool* ok = nullptr);
  static std::string RunProductHelperAndGetBondBridgeMapping(bool* ok = nullptr);
  static int32_t RunProductHelperAndGetIpPreference(bool* ok = nullptr);

  // Makes these helpers the cluster configuration wrapper's node identity.
  static void InstallNodeIdentity();

  // ---- Secure gRPC: test switches, the enforcement marker, the node's TLS
  // files (utils_secure_grpc.cc). Any thread; the flags are plain settings.

  // The node's TLS files as read; the digests (raw MD5) tell a reader
  // whether a certificate really changed. The key has none.
  struct GrpcCredentialContent_ {
    std::string ca_cert;
    std::string ca_cert_md5sum;
    std::string node_key;
    std::string node_cert;
    std::string node_cert_md5sum;
  };
  using GrpcCredentialContent = std::shared_ptr<GrpcCredentialContent_>;
  using IpToCommonNameMap = std::unordered_map<std::string, std::string>;

  static void SetZentorUsingSecureGrpcInTestMode();
  // Both --zentor_in_test_mode and --zentor_test_secure_grpc_enable.
  static bool IsZentorUsingSecureGrpcInTestMode();
  // The marker file exists (its content is not read).
  static bool ShouldEnforceSecureGrpc();
  // Creates the marker empty (0644) unless it exists; false when it cannot.
  static bool SetEnforceSecureGrpc();
  // Secure gRPC in test mode, ProtoRpc encryption, FIPS mode or the marker.
  static bool IsSecureGrpcEnabled();
  // TLS is in force once secure gRPC is enabled or any of the node's three
  // credential files exists: then missing credentials are an error, never a
  // reason for plaintext.
  static bool IsTlsInForce(const std::string& dir, const std::string& ca_file,
                           const std::string& cert_file, const std::string& key_file);
  // The same for the files the --zentor_*_file_name flags name.
  static bool IsTlsInForce();

  // Null when the directory is empty or a file is missing, unreadable or
  // empty. The directory may end in "/" or not.
  static GrpcCredentialContent ReadGrpcCredentialsFromFiles(const std::string& dir,
                                                            const std::string& ca_file,
                                                            const std::string& cert_file,
                                                            const std::string& key_file);
  // From the flags' files.
  static GrpcCredentialContent ReadGrpcCredentialsFromFlags();
  // Mutual-TLS channel credentials from the files; insecure ones only when
  // 'insecure' asks for them, or when the files cannot be read and TLS is not
  // in force (IsTlsInForce). Null (logged) when TLS is in force and the files
  // cannot be read.
  static std::shared_ptr<grpc::ChannelCredentials> FetchGrpcChannelCredentials(
      const std::string& dir, const std::string& ca_file, const std::string& cert_file,
      const std::string& key_file, bool insecure);

  // Calls 'cb' on the watcher's own one-thread event driver with the file's
  // whole content after each change (IN_MODIFY, IN_MOVED_TO, IN_CREATE,
  // IN_DELETE), or with null when the file is gone or unreadable. The watch
  // ends when the last pointer goes; a callback running then completes first.
  // 'path' must name a file in a directory; 'cb' must be set.
  static std::shared_ptr<net::FileWatcher> SetWatchOnFileUpdate(
      const std::string& path, std::function<void(std::shared_ptr<ZeroCopyBuffer>)> cb);

  // Adds the members of the JSON object in 'path' (address -> expected
  // common name) to *map; true when *map then holds an entry. The map must
  // not be used elsewhere while it is filled.
  static bool ReadIpToServerCommonNameMap(const std::string& path,
                                          const std::shared_ptr<IpToCommonNameMap>& map);

  // A ProtoRpc client repository whose transports are ZentorGrpcClientTransport
  // (grpc_transport.cc): mutual TLS from the credential files, and per peer
  // the server name to expect: --grpc_server_default_cn, or the
  // address-to-name map's entry when Allocate's argument (a bool*) says
  // use_default_cn false.
  static std::shared_ptr<net::ProtoRpcClientRepository> CreateGrpcClientRepository(
      std::shared_ptr<thread::EventDriver> event_driver, int num_cq_threads,
      const std::string& credentials_dir, const std::string& ca_cert_file_name,
      const std::string& cert_file_name, const std::string& key_file_name,
      const std::string& ip_cn_map_file_name, bool use_insecure_credentials);
};

}  // namespace tarvex::zentor
