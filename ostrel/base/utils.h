// Small helpers of the storage service shared with its client code. All
// are stateless apart from the flags they read (each read at the call) and
// may be called from any thread. The fatal checks below mark programming or
// configuration errors of the caller.
#pragma once

#include <gflags/gflags_declare.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "open_util/base/compression_types.pb.h"
#include "open_util/net/ip6_address.h"
#include "ostrel/base/component_context.h"
#include "ostrel/base/request_context.h"
#include "ostrel/base/request_context.pb.h"
#include "ostrel/view_keeper/view_metadata.pb.h"

DECLARE_bool(ostrel_enable_zstd_compression_algorithm);
DECLARE_int64(ostrel_snap_fs_min_preferred_io_size);
DECLARE_bool(ostrel_view_read_data_requsts_skip_rpc_auth);
DECLARE_bool(ostrel_view_access_requsts_over_grpc_skip_auth);
DECLARE_bool(ostrel_admctl_enable_variable_slots_for_batch_requests);
DECLARE_int32(ostrel_admctl_batch_request_num_entities_per_slot);

namespace tarvex {
class ZeroCopyBuffer;
namespace pellix {
class FeatureListProto;
}  // namespace pellix
}  // namespace tarvex

namespace tarvex::ostrel {

using CompressionLevel = configs::ClusterConfigProto_StoragePolicy_CompressionLevel;

// Suffix of coordination-service keys in a multi-tenant setting.
inline constexpr char multitenancy_zentor_key_appending[] = "_mt";

// ---- Workload names: the enumeration value's name without its leading
// "k" ("Backup"); empty for a number that is no value. The view lives as
// long as the process.
std::string_view GetWorkloadTypeName(WorkloadType type);
// kBackup for backup targets and archive services, kTolmira for file and
// object services, kUnknown otherwise.
WorkloadType GetWorkloadTypeFromViewCategory(view::ViewIdMappingProto_ViewCategory category);
std::string_view GetWorkloadTypeNameFromViewCategory(
    view::ViewIdMappingProto_ViewCategory category);
std::string_view GetWorkloadTypeNameFromQosComponent(
    configs::ClusterConfigProto_Component_QoSComponent component);

// ---- 128-bit ids as (high, low) halves.
std::pair<int64_t, int64_t> SplitId(__int128 id);
__int128 JoinIds(int64_t high, int64_t low);
// With 'swap', exchanges the bits of 'mask' at the bottom of 'value' with
// the same bits of byte number 'byte' (1 the most significant .. 8 the
// least); 'byte' outside 1..8 is fatal. Without 'swap', 'value' unchanged.
int64_t MaybeSwapLastByteWithGivenByte(bool swap, int64_t value, int byte, int mask);

// ---- Compression.
// The byte buffer's (algorithm, level) for an algorithm number 1..5; any
// other number is fatal.
std::pair<CompressionProto::Type, int> ConvertToZeroCopyBufferCompressionParams(
    CompressionLevel algo);
// The level (0 none, 1 low, 2 high) of an algorithm number 0..5; any other
// number is fatal.
CompressionLevel ConvertCompressionAlgoToLevel(CompressionLevel algo);
// True for the levels 0, 1 and 2.
bool IsCompressionLevelValid(CompressionLevel level);
// Low and high move to Zstandard when the flag and the cluster feature
// ostrel_enable_zstd_compression_algorithm are both on; every other number
// comes back unchanged.
CompressionLevel GetCompressionAlgo(const pellix::FeatureListProto& features,
                                    CompressionLevel level);
// The same with the feature list of the context's feature enabler, which
// must be set.
CompressionLevel GetCompressionAlgo(const ComponentContext::PtrConst& context,
                                    CompressionLevel level);

// ---- Text.
// Percent-encodes the text byte by byte: ASCII letters, digits and "_~-." stay,
// "/" stays unless encode_slash, every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string UriEncode(const std::string& text, bool encode_slash);
// Writes the text to the informational log, in numbered parts of at most
// 29900 characters after a header line when it is longer.
void LogLongMessage(const std::string& text);

// ---- Shared vectors and buffers.
using Int64VecPtrConst = std::shared_ptr<const std::vector<int64_t>>;
// Null for an empty vector; otherwise a new shared vector holding the values.
Int64VecPtrConst CreateVectorPtr(std::vector<int64_t> values);
// The pointed-to vector, or one process-wide empty vector for null.
const std::vector<int64_t>& GetVectorRef(const Int64VecPtrConst& values);
// A deep copy of a non-null buffer when ostrel_enable_oom_debug is set (so
// memory accounting charges the new owner); otherwise the same buffer.
std::shared_ptr<ZeroCopyBuffer> MaybeMakeDeepCopy(const std::shared_ptr<ZeroCopyBuffer>& buffer);
std::shared_ptr<const ZeroCopyBuffer> MaybeMakeDeepCopy(
    const std::shared_ptr<const ZeroCopyBuffer>& buffer);

// ---- Addresses and protocols.
// ::1, or an IPv4-mapped or -compatible address in 127.0.0.0/8.
using net::IsLoopbackAddress;
// Either object-store protocol (S3, Swift) is native.
bool IsProtocolAccessObjectStoreNative(const view::ViewIdMappingProto_ProtocolAccessInfo& info);
// Any file-system protocol (NFS, SMB, NFSv4) is native.
bool IsProtocolAccessFSNative(const view::ViewIdMappingProto_ProtocolAccessInfo& info);

// ---- The cluster configuration.
// The node with that id, or null. The configuration's node ids are unique.
const configs::ClusterConfigProto_Node* FindConfigNode(const configs::ClusterConfig& config,
                                                       int64_t node_id);

// ---- Sizes and slots.
// The preferred write size into a view box: default_size unless the view
// box is erasure coded; then data stripes x ostrel_write_force_ec_inline_
// stripe_size, at least ostrel_snap_fs_min_preferred_io_size and
// default_size, at most ostrel_snap_fs_max_read_write_size.
int64_t GetPreferredIOSize(const std::shared_ptr<const configs::ClusterConfig>& cluster_config,
                           int64_t view_box_id, int64_t default_size);
// Admission slots of one create/remove batch: entities per
// ostrel_admctl_batch_request_num_entities_per_slot (which must be above 0),
// capped at ostrel_admctl_external_metadata_min_slots, at least 1.
double GetNumSlotsForCreateRemoveBatch(int num_entities);

// ---- Feature tests.
// The flag ostrel_s3_portal_prefix_based_object_req_routing_enabled; the
// cluster's feature list has no feature of its own for this routing.
bool IsPrefixBasedObjReqsRoutingSupported(const ComponentContext::PtrConst& context);

// ---- Authorization.
// Whether the calling service may read (or, with is_write, write) the view
// by the view's service authorization configuration: the mask under key 0
// applies to every caller, a caller's component adds its own entry or else
// the kOther entry. No configuration or an empty map authorizes all; so do
// a null context and one the server marked exempt.
bool IsViewRequestAuthorized(const view::ViewIdMappingProto& view, bool is_write,
                             const RequestContext::PtrConst& request_context);

// ---- Paths. Failures are logged at error level and give false.
bool RemovePath(const std::string& path);
bool PathExists(const std::string& path);

// ---- Bandwidth windows.
// The rates of 'limit' within [start_usecs, end_usecs]: an entry (t, r)
// gives the rate r (bytes per second, -1 unlimited) for the stretch that
// ends at t and begins where the previous one ended (the first at
// start_usecs). Weekdays and times of day are read in the limit's time zone,
// so windows follow its daylight-saving changes; a later window wins where
// windows overlap. A zone ICU does not know is read as UTC (logged).
std::map<int64_t, int64_t> GetBWLimitsInTimeWindow(
    const configs::ClusterConfigProto::BandwidthLimit* limit, int64_t start_usecs,
    int64_t end_usecs);

}  // namespace tarvex::ostrel
