// This node's network identity for the coordination service and the
// cluster configuration wrapper: the node id, the primary interface and its
// bridge, the preferred address family, the node's own non-virtual address
// and the platform's network reset and disaggregation states.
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
#include <memory>
#include <string>
#include <unordered_map>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "zentor/base/common.pb.h"

DECLARE_int32(command_retry_interval_msecs);
DECLARE_bool(zentor_use_actual_ip_in_unit_test_mode);
DECLARE_bool(zentor_in_test_mode);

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
  // Empty when no interface qualifies.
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
};

}  // namespace tarvex::zentor
