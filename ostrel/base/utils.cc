/*
 * Turns configuration, flags and request marks into small decisions: names, encodings, compression
 * settings, sizes, slots, access and bandwidth schedules. Some functions build on others: the
 * workload names for a view category or a component number both end in GetWorkloadTypeName, and
 * the context form of GetCompressionAlgo fetches the feature list and hands it to the other form.
 * GetBWLimitsInTimeWindow is the longest; it starts from one stretch at the default rate and cuts
 * the configured windows into it in turn. The functions share no changing state but the flags, and
 * none needs another to be called first.
 */
#include "ostrel/base/utils.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "configs/cluster_config.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/ip6_address.h"
#include "ostrel/base/flags.h"
#include "pellix/base/feature_enabler.h"
#include "pellix/base/feature_enabler.pb.h"
#include "util/misc/commands.h"
#include "util/misc/icu_date.h"

// Each FLAG entry of the included list expands to one gflags definition. This has to stay outside
// the namespace, because the DECLARE lines in the header name the flags at global scope.
#define FLAG(type, name, default_value, help) DEFINE_##type(name, default_value, help);
#include "ostrel/base/utils_flags.def"
#undef FLAG

namespace tarvex::ostrel {

// The loop variable is an unsigned char so that a byte of 0x80 or more gives table indexes 0 to
// 15; as a signed char the shift would give a negative index. Byte 0xE9 has the halves 14 and 9
// and becomes "%E9".
std::string UriEncode(const std::string& text, bool encode_slash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Only a starting guess: text made up of escaped bytes alone grows to three times its size, and
  // the string then reallocates.
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    // Explicit ASCII ranges keep the result independent of the process locale.
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '~' || c == '-' || c == '.';
    if (unreserved || (c == '/' && !encode_slash)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string_view GetWorkloadTypeName(WorkloadType type) {
  const auto* value = WorkloadType_descriptor()->FindValueByNumber(type);
  // The test for an empty name also protects the substr(1) below, which throws on an empty view.
  if (!value || value->name().empty()) return {};
  return std::string_view(value->name()).substr(1);
}

WorkloadType GetWorkloadTypeFromViewCategory(view::ViewIdMappingProto_ViewCategory category) {
  using V = view::ViewIdMappingProto;
  // There is no default label, so a number outside the listed categories leaves the switch and
  // ends as kUnknown.
  switch (category) {
    case V::kBackupTarget:
    case V::KArchiveServices:
      return kBackup;
    case V::kFileServices:
    case V::kObjectServices:
      return kTolmira;
  }
  return kUnknown;
}

std::string_view GetWorkloadTypeNameFromViewCategory(
    view::ViewIdMappingProto_ViewCategory category) {
  return GetWorkloadTypeName(GetWorkloadTypeFromViewCategory(category));
}

// Component numbers are table positions, so a new entry belongs at its own number; inserting one
// in the middle would rename those after it. Components 7 and 8 share kApps, and 1 and 10 share
// kBackup.
std::string_view GetWorkloadTypeNameFromQosComponent(
    configs::ClusterConfigProto_Component_QoSComponent component) {
  // Indexed by component number.
  static constexpr WorkloadType kByComponent[] = {
      kUnknown, kBackup, kIndexing, kReplication, kHealer, kArchive,
      kTolmira, kApps,   kApps,     kBackground,  kBackup, kOther,
  };
  const int n = static_cast<int>(component);
  const int count = static_cast<int>(sizeof(kByComponent) / sizeof(kByComponent[0]));
  // A negative or too large number gives the name "Unknown" here, not the empty view that
  // GetWorkloadTypeName returns for a number that is no value.
  return GetWorkloadTypeName(n >= 0 && n < count ? kByComponent[n] : kUnknown);
}

// Works on the unsigned form, so the shift brings in zeros and both halves keep their exact bits;
// JoinIds reverses it for every pair.
std::pair<int64_t, int64_t> SplitId(__int128 id) {
  const auto bits = static_cast<unsigned __int128>(id);
  return {static_cast<int64_t>(bits >> 64), static_cast<int64_t>(static_cast<uint64_t>(bits))};
}

// The low half must pass through uint64_t first. Widened directly, a negative low would fill the
// upper 64 bits with ones and destroy the high half; this way JoinIds(0, -1) is 2^64 - 1.
__int128 JoinIds(int64_t high, int64_t low) {
  const auto bits = (static_cast<unsigned __int128>(static_cast<uint64_t>(high)) << 64) |
                    static_cast<uint64_t>(low);
  return static_cast<__int128>(bits);
}

int64_t MaybeSwapLastByteWithGivenByte(bool swap, int64_t value, int byte, int mask) {
  // Returns before the range check, so without a swap the byte number may be anything.
  if (!swap) return value;
  CHECK(byte >= 1 && byte <= 8) << "Invalid byte specified: " << byte;
  // Byte 1 gives a shift of 56 and byte 8 a shift of 0. The check above keeps the shift within 0
  // to 56; byte 9 would make it negative, which is undefined.
  const int shift = 8 * (8 - byte);
  const uint64_t v = static_cast<uint64_t>(value);
  const uint64_t m = static_cast<uint64_t>(static_cast<int64_t>(mask));
  // The arithmetic shift of the value, as a signed shift gives it.
  const uint64_t shifted_down = static_cast<uint64_t>(value >> shift);
  // Clears both masked places, then fills each from the other. With value 0x0102030405060708, byte
  // 4 and mask 0xFF the shift is 32: 04 comes down, 08 goes up, and the result is
  // 0x0102030805060704. With byte 8 both places are the same and the value comes back unchanged.
  const uint64_t out = (v & ~(m << shift) & ~m) | (shifted_down & m) | ((v & m) << shift);
  return static_cast<int64_t>(out);
}

// Levels and algorithms share one number space: 1 is both low and Snappy, 2 both high and GZip. A
// level that GetCompressionAlgo leaves unchanged can therefore be passed here directly. Number 0,
// no compression, is fatal, so callers must handle it beforehand.
std::pair<CompressionProto::Type, int> ConvertToZeroCopyBufferCompressionParams(
    CompressionLevel algo) {
  using P = configs::ClusterConfigProto_StoragePolicy;
  switch (static_cast<int>(algo)) {
    case P::kCompressionSnappy:
      return {CompressionProto::kSnappy, -1};
    case P::kCompressionGZip:
      return {CompressionProto::kGZip, -1};
    case P::kCompressionLZ4:
      return {CompressionProto::kLZ4, -1};
    case P::kCompressionZSTDLow:
      return {CompressionProto::kZSTD, 1};
    case P::kCompressionZSTDHigh:
      return {CompressionProto::kZSTD, 3};
  }
  LOG(FATAL) << "Check failed: 0 " << static_cast<int>(algo);
  return {};
}

// Groups the algorithms by level: LZ4 (3) and ZSTDLow (4) count as low, ZSTDHigh (5) as high.
// Snappy and GZip need no labels because their numbers are those of low and high.
CompressionLevel ConvertCompressionAlgoToLevel(CompressionLevel algo) {
  using P = configs::ClusterConfigProto_StoragePolicy;
  switch (static_cast<int>(algo)) {
    case P::kCompressionNone:
      return P::kCompressionNone;
    case P::kCompressionLow:
    case P::kCompressionLZ4:
    case P::kCompressionZSTDLow:
      return P::kCompressionLow;
    case P::kCompressionHigh:
    case P::kCompressionZSTDHigh:
      return P::kCompressionHigh;
  }
  LOG(FATAL) << "Check failed: 0 " << static_cast<int>(algo);
  return P::kCompressionNone;
}

// The unsigned cast turns a negative number into a very large one, so a single comparison rejects
// both ends of the range.
bool IsCompressionLevelValid(CompressionLevel level) { return static_cast<unsigned>(level) <= 2u; }

CompressionLevel GetCompressionAlgo(const pellix::FeatureListProto& features,
                                    CompressionLevel level) {
  using P = configs::ClusterConfigProto_StoragePolicy;
  const bool zstd = FLAGS_ostrel_enable_zstd_compression_algorithm &&
                    features.ostrel_enable_zstd_compression_algorithm();
  // Only the two plain levels are replaced. A number that already names an algorithm, such as 3 or
  // 5, passes through, so applying the function twice gives the same result as once.
  if (level == P::kCompressionLow && zstd) return P::kCompressionZSTDLow;
  if (level == P::kCompressionHigh && zstd) return P::kCompressionZSTDHigh;
  return level;
}

CompressionLevel GetCompressionAlgo(const ComponentContext::PtrConst& context,
                                    CompressionLevel level) {
  CHECK(context);
  CHECK(context->feature_enabler_getter);
  // The local shared pointer keeps the enabler alive while its feature list is read. Each link of
  // the chain is checked separately, so the fatal message names the one that was null.
  const std::shared_ptr<pellix::FeatureEnabler> feature_enabler = context->feature_enabler_getter();
  CHECK(feature_enabler);
  const auto features = feature_enabler->feature_list_proto();
  CHECK(features);
  return GetCompressionAlgo(*features, level);
}

void LogLongMessage(const std::string& text) {
  constexpr size_t kPartLength = 29900;
  if (text.size() <= kPartLength) {
    LOG(INFO) << text;
    return;
  }
  // Rounds up: 29900 characters are logged whole above, and 29901 make (29901 + 29899) / 29900 = 2
  // parts. The substr below shortens the last part by itself.
  const size_t parts = (text.size() + kPartLength - 1) / kPartLength;
  LOG(INFO) << "Splitting message with " << text.size() << " chars into " << parts << " parts.";
  for (size_t i = 0; i < parts; ++i) {
    LOG(INFO) << "Part " << i << " " << std::string_view(text).substr(i * kPartLength, kPartLength);
  }
}

// Null stands for the empty vector, so callers read the result through GetVectorRef instead of
// dereferencing it.
Int64VecPtrConst CreateVectorPtr(std::vector<int64_t> values) {
  if (values.empty()) return nullptr;
  return std::make_shared<const std::vector<int64_t>>(std::move(values));
}

// The reference points into the shared vector and is valid only while some shared pointer still
// holds it.
const std::vector<int64_t>& GetVectorRef(const Int64VecPtrConst& values) {
  if (values) return *values;
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are destroyed at exit.
  static const auto* const kEmpty = new std::vector<int64_t>();
  return *kEmpty;
}

std::shared_ptr<ZeroCopyBuffer> MaybeMakeDeepCopy(const std::shared_ptr<ZeroCopyBuffer>& buffer) {
  if (buffer && FLAGS_ostrel_enable_oom_debug) return buffer->MakeDeepCopy();
  return buffer;
}

std::shared_ptr<const ZeroCopyBuffer> MaybeMakeDeepCopy(
    const std::shared_ptr<const ZeroCopyBuffer>& buffer) {
  if (buffer && FLAGS_ostrel_enable_oom_debug) return buffer->MakeDeepCopy();
  return buffer;
}

bool IsProtocolAccessObjectStoreNative(const view::ViewIdMappingProto_ProtocolAccessInfo& info) {
  constexpr int kNative = view::ViewIdMappingProto::kNative;
  return info.s3_access() == kNative || info.swift_access() == kNative;
}

bool IsProtocolAccessFSNative(const view::ViewIdMappingProto_ProtocolAccessInfo& info) {
  constexpr int kNative = view::ViewIdMappingProto::kNative;
  return info.nfs_access() == kNative || info.smb_access() == kNative ||
         info.nfs4_access() == kNative;
}

// Scans the nodes in order. The result points into the configuration and must not be used after
// that is gone.
const configs::ClusterConfigProto_Node* FindConfigNode(const configs::ClusterConfig& config,
                                                       int64_t node_id) {
  if (!config.cluster_config_proto()) return nullptr;
  for (const auto& node : config.cluster_config_proto()->node_vec()) {
    if (node.id() == node_id) return &node;
  }
  return nullptr;
}

// A view box that is missing, unknown or not erasure coded gives default_size untouched, without
// the upper limit.
int64_t GetPreferredIOSize(const std::shared_ptr<const configs::ClusterConfig>& cluster_config,
                           int64_t view_box_id, int64_t default_size) {
  if (!cluster_config || view_box_id <= 0) return default_size;
  if (!cluster_config->cluster_config_proto()) return default_size;
  const configs::ClusterConfigProto_ViewBox* view_box = nullptr;
  // The configuration's view box ids are unique (its index is built on them).
  for (const auto& vb : cluster_config->cluster_config_proto()->view_box_vec()) {
    if (vb.id() == view_box_id) {
      view_box = &vb;
      break;
    }
  }
  if (!view_box) return default_size;
  const auto& policy = view_box->storage_policy();
  if (!policy.has_ec_info()) return default_size;
  // Widened to 64 bits before multiplying, so a large stripe size does not overflow an int.
  int64_t size =
      int64_t{policy.ec_info().num_data_stripes()} * FLAGS_ostrel_write_force_ec_inline_stripe_size;
  size = std::max(size, int64_t{FLAGS_ostrel_snap_fs_min_preferred_io_size});
  size = std::max(size, default_size);
  // The upper limit comes last and therefore wins over both minimums, so an erasure-coded view box
  // can get less than default_size.
  return std::min(size, int64_t{FLAGS_ostrel_snap_fs_max_read_write_size});
}

double GetNumSlotsForCreateRemoveBatch(int num_entities) {
  if (!FLAGS_ostrel_admctl_enable_variable_slots_for_batch_requests) return 1.0;
  const int32_t per_slot = FLAGS_ostrel_admctl_batch_request_num_entities_per_slot;
  // Read once, so a concurrent change to 0 cannot divide by zero.
  if (per_slot <= 0) {
    LOG(FATAL) << "Check failed: FLAGS_ostrel_admctl_batch_request_num_entities_per_slot > 0 ("
               << per_slot << " vs. 0)";
  }
  // Integer division drops the remainder, so with 10 entities per slot 159 entities take 15 slots.
  int slots = num_entities / per_slot;
  // Despite its name, the flag is an upper bound here. The lower bound of 1 is applied after it,
  // so zero or negative counts still take one slot.
  slots = std::min(slots, int{FLAGS_ostrel_admctl_external_metadata_min_slots});
  return static_cast<double>(std::max(slots, 1));
}

bool IsPrefixBasedObjReqsRoutingSupported(const ComponentContext::PtrConst& /*context*/) {
  return FLAGS_ostrel_s3_portal_prefix_based_object_req_routing_enabled;
}

// The early returns let requests through before any mask is looked at; after them a request needs
// the wanted bit in the combined mask. With masks {0: 2, 1: 1}, where 1 is kOther, component 5 has
// no entry of its own and gets 2 | 1 = 3, so it may both read and write.
bool IsViewRequestAuthorized(const view::ViewIdMappingProto& view, bool is_write,
                             const RequestContext::PtrConst& request_context) {
  if (!view.has_service_auth_config()) return true;
  const auto& masks = view.service_auth_config().client_component_2_acl_mask_map();
  if (masks.empty()) return true;
  if (FLAGS_ostrel_view_read_data_requsts_skip_rpc_auth && !is_write) return true;
  if (!request_context || request_context->authorization_exempt()) return true;

  int32_t component = configs::ServiceAuthConfigProto::kUnknown;
  // A gRPC request never has its identity read: it either skips the check by flag or stays
  // kUnknown and gets only the mask under key 0.
  if (request_context->arrived_over_grpc()) {
    if (FLAGS_ostrel_view_access_requsts_over_grpc_skip_auth) return true;
  } else if (request_context->caller_identity()) {
    component = request_context->caller_identity()->client_component;
  }

  int32_t mask = 0;
  if (auto it = masks.find(configs::ServiceAuthConfigProto::kUnknown); it != masks.end()) {
    mask = it->second;
  }
  if (component != configs::ServiceAuthConfigProto::kUnknown) {
    // A component's own entry replaces kOther even when it grants less, so a component can be
    // restricted below the rest.
    if (auto it = masks.find(component); it != masks.end()) {
      mask |= it->second;
    } else if (auto other = masks.find(configs::ServiceAuthConfigProto::kOther);
               other != masks.end()) {
      mask |= other->second;
    }
  }
  const int32_t wanted =
      is_write ? configs::ServiceAuthConfigProto::kWrite : configs::ServiceAuthConfigProto::kRead;
  return (mask & wanted) != 0;
}

bool RemovePath(const std::string& path) {
  const auto result = ::tarvex::util::misc::RemovePath(path);
  if (result.first != 0) {
    LOG(ERROR) << "Removing path failed. Error msg: " << result.second;
    return false;
  }
  return true;
}

// A failed check also gives false, so the caller can tell it from an absent path only by the log.
bool PathExists(const std::string& path) {
  bool exists = false;
  const auto result = ::tarvex::util::misc::PathExists(path, &exists);
  if (result.first != 0) {
    LOG(ERROR) << "Checking path exists failed. Error msg: " << result.second;
    return false;
  }
  return exists;
}

}  // namespace tarvex::ostrel

namespace tarvex::ostrel {

namespace {

// Differs from -1, which means unlimited and is a rate that may well have to be carried.
constexpr int64_t kNoCarry = -2;

int64_t CalendarUsecs(const icu::Calendar& cal) {
  return util::misc::ICUDate().GetTimeMSecs(cal) * 1000;
}

}  // namespace

std::map<int64_t, int64_t> GetBWLimitsInTimeWindow(
    const configs::ClusterConfigProto::BandwidthLimit* limit, int64_t start_usecs,
    int64_t end_usecs) {
  const int64_t default_rate =
      limit && limit->has_rate_limit_bytes_per_sec() ? limit->rate_limit_bytes_per_sec() : -1;
  // Keys are the ends of stretches, so this single entry covers the whole range at the default
  // rate.
  std::map<int64_t, int64_t> limits = {{end_usecs, default_rate}};
  if (!limit || limit->bw_change_windows_vec_size() == 0) return limits;

  const util::misc::ICUDate icu_date;
  std::string zone = limit->timezone();
  if (!icu_date.IsValidTimezone(zone)) {
    LOG(ERROR) << "Unknown time zone " << zone << " of a bandwidth limit; reading it as UTC";
    zone = "UTC";
  }
  const auto start_cal = icu_date.CreateGregorianCalendar(zone);
  UErrorCode status = U_ZERO_ERROR;
  start_cal->setTime(static_cast<UDate>(start_usecs / 1000.0), status);
  CHECK(U_SUCCESS(status));
  const int today = start_cal->get(UCAL_DAY_OF_WEEK, status);
  CHECK(U_SUCCESS(status));

  // Windows are applied in configuration order, each overwriting what earlier ones left in its
  // span.
  for (const auto& window : limit->bw_change_windows_vec()) {
    std::vector<int> days;
    if (window.day_of_week_vec_size() == 0) {
      for (int d = 1; d <= 7; ++d) days.push_back(d);
      // Today is listed twice, for offsets 0 and 7: when the range starts after today's window,
      // the same weekday next week may still fall inside it.
      days.push_back(today + 7);
    } else {
      for (int d : window.day_of_week_vec()) {
        // Configured days count from 0 for Sunday, ICU's from 1. If today is Wednesday (4), a
        // configured 3 becomes 4 and also 11, giving the offsets 0 and 7.
        days.push_back(d + 1);
        if (d + 1 == today) days.push_back(d + 8);
      }
    }
    const int64_t rate =
        window.has_rate_limit_bytes_per_sec() ? window.rate_limit_bytes_per_sec() : -1;
    for (int day : days) {
      int offset = day - today;
      // A weekday already past moves to next week: with today 4, Monday (2) gives -2 and then 5.
      if (offset < 0) offset += 7;
      std::unique_ptr<icu::Calendar> cal(start_cal->clone());
      // Adds calendar days, not multiples of 24 hours, so the local time of day holds across a
      // daylight-saving change.
      cal->add(UCAL_DATE, offset, status);
      CHECK(U_SUCCESS(status));
      cal->set(UCAL_HOUR_OF_DAY, window.from_hour());
      cal->set(UCAL_MINUTE, window.from_minutes());
      cal->set(UCAL_SECOND, 0);
      const int64_t window_start = CalendarUsecs(*cal);
      cal->set(UCAL_HOUR_OF_DAY, window.to_hour());
      // The closing minute belongs to the window, so an end of 17:30 is set as 17:31. A lenient
      // calendar, ICU's default, carries minute 60 into the next hour.
      cal->set(UCAL_MINUTE, window.to_minutes() + 1);
      cal->set(UCAL_SECOND, 0);
      const int64_t window_end = CalendarUsecs(*cal);
      const int64_t s = std::max(start_usecs, window_start);
      const int64_t e = std::min(end_usecs, window_end);
      // Skips windows outside the range and those whose end is not after their start.
      if (e <= s) continue;

      int64_t carry = kNoCarry;
      // Finds the stretch that contains s. If it ends exactly at s it stays whole; otherwise its
      // rate is carried, so the part before s keeps it. With {100: -1}, s = 20 and e = 50 the
      // result is {20: -1, 49: rate, 100: -1}.
      auto first = limits.lower_bound(s);
      if (first != limits.end()) {
        if (first->first == s) {
          ++first;
        } else {
          carry = first->second;
        }
      }
      // Must run before the inserts, since emplace does not replace an existing key.
      limits.erase(first, limits.upper_bound(e));
      if (carry != kNoCarry) limits.emplace(s, carry);
      limits.emplace(e - 1, rate);
    }
  }
  // Checked first so that the text is built only when it will be logged.
  if (VLOG_IS_ON(2)) {
    std::string text = "Updated Limits...";
    for (const auto& [t, r] : limits) {
      text += "\n" + icu_date.TimestampUsecsToString(t, zone) + " -> " + std::to_string(r);
    }
    VLOG(2) << text;
  }
  return limits;
}

}  // namespace tarvex::ostrel
