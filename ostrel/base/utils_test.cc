/*
 * Checks the helpers mostly through tables of inputs and expected results, where each failure
 * message prints the case that broke. Many expected numbers rest on the flags' default values, so
 * a changed default shows up here as a failure. Tests that change a flag hold a FlagSaver, which
 * restores the flags when its scope ends and keeps the tests independent of their order. Fatal
 * checks run as death tests in a child process, and logged text is read back through a LogCapture.
 */
#include "ostrel/base/utils.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "configs/cluster_config.h"
#include "configs/testing/fixtures.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/ip6_address.h"
#include "ostrel/base/flags.h"
#include "pellix/base/feature_enabler.pb.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::ostrel {
namespace {

// The one-byte strings for 0x01 and NUL are built with an explicit length; from a plain literal,
// the NUL case would come out empty. "%" itself must be escaped, or encoded text could not be
// decoded unambiguously.
TEST(UriEncodeTest, Table) {
  struct Case {
    std::string in;
    bool encode_slash;
    std::string out;
  } cases[] = {
      {"a b/c", false, "a%20b/c"},
      {"a b/c", true, "a%20b%2Fc"},
      {"-._~AZaz09", true, "-._~AZaz09"},
      {std::string("\x01", 1), false, "%01"},
      {"\n", false, "%0A"},
      {"\xe9", false, "%E9"},
      {"a+b", false, "a%2Bb"},
      {"%", false, "%25"},
      {std::string("\0", 1), false, "%00"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UriEncode(c.in, c.encode_slash), c.out) << c.in;
}

using CCP = configs::ClusterConfigProto;
using Level = CompressionLevel;

// Covers every table position and one number beyond each end: 12 and -1 must give "Unknown" rather
// than read outside the table.
TEST(WorkloadNameTest, FromQosComponent) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "Unknown"}, {1, "Backup"},  {2, "Indexing"}, {3, "Replication"}, {4, "Healer"},
      {5, "Archive"}, {6, "Tolmira"}, {7, "Apps"},     {8, "Apps"},        {9, "Background"},
      {10, "Backup"}, {11, "Other"},  {12, "Unknown"}, {-1, "Unknown"},
  };
  for (const auto& [component, name] : cases) {
    EXPECT_EQ(
        GetWorkloadTypeNameFromQosComponent(static_cast<CCP::Component::QoSComponent>(component)),
        name)
        << component;
  }
}

// Category 7 stands for a number without a label in the switch and must end as kUnknown.
TEST(WorkloadNameTest, FromViewCategoryAndNumber) {
  using V = view::ViewIdMappingProto;
  const std::pair<int, WorkloadType> cases[] = {
      {V::kBackupTarget, kBackup},
      {V::kFileServices, kTolmira},
      {V::kObjectServices, kTolmira},
      {V::KArchiveServices, kBackup},
      {7, kUnknown},
  };
  for (const auto& [category, type] : cases) {
    const auto c = static_cast<view::ViewIdMappingProto_ViewCategory>(category);
    EXPECT_EQ(GetWorkloadTypeFromViewCategory(c), type) << category;
    // The name must equal that of the mapped type, so the two steps cannot drift apart.
    EXPECT_EQ(GetWorkloadTypeNameFromViewCategory(c), GetWorkloadTypeName(type));
  }
  EXPECT_EQ(GetWorkloadTypeName(kHealer), "Healer");
  // A number that is no enumeration value gives an empty name, unlike an unknown component, which
  // is named "Unknown".
  EXPECT_EQ(GetWorkloadTypeName(static_cast<WorkloadType>(42)), "");
  EXPECT_STREQ(multitenancy_zentor_key_appending, "_mt");
}

// Fixed values pin down which half is which, since a round trip alone would also pass if both
// functions exchanged the halves.
TEST(IdsTest, SplitAndJoin) {
  const __int128 two_64 = static_cast<__int128>(1) << 64;
  EXPECT_EQ(JoinIds(-1, -1), static_cast<__int128>(-1));
  EXPECT_EQ(SplitId(-1), std::make_pair(int64_t{-1}, int64_t{-1}));
  // 2^64 is the smallest id with a nonzero high half, so it shows where the split lies.
  EXPECT_EQ(SplitId(two_64), std::make_pair(int64_t{1}, int64_t{0}));
  // The low half is taken as unsigned.
  EXPECT_EQ(JoinIds(0, -1), two_64 - 1);
  // Mixed signs and both extremes of int64_t must survive the round trip, which catches sign bits
  // leaking from the low half into the high one.
  for (const auto& [high, low] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 0}, {1, -5}, {-7, 3}, {INT64_MIN, INT64_MAX}, {INT64_MAX, INT64_MIN}}) {
    EXPECT_EQ(SplitId(JoinIds(high, low)), std::make_pair(high, low)) << high << " " << low;
  }
}

// Byte 8 exchanges the last byte with itself and changes nothing. Mask 0x0F moves only the lower
// four bits, which here looks like a whole-byte swap because the upper four bits of 07 and 08 are
// zero. The last case passes byte 0 without a swap and must not be fatal.
TEST(SwapByteTest, Table) {
  struct Case {
    bool swap;
    int64_t value;
    int byte;
    int mask;
    int64_t out;
  } cases[] = {
      {true, 0x0102030405060708, 1, 0xFF, 0x0802030405060701},
      {true, 0x0102030405060708, 4, 0xFF, 0x0102030805060704},
      {true, 0x0102030405060708, 8, 0xFF, 0x0102030405060708},
      {true, 0x0102030405060708, 7, 0x0F, 0x0102030405060807},
      // A negative value: the arithmetic shift brings sign bits down, the
      // mask keeps only the byte.
      {true, static_cast<int64_t>(0xF102030405060708), 1, 0xFF,
       static_cast<int64_t>(0x08020304050607F1)},
      {false, 0x0102030405060708, 0, 0xFF, 0x0102030405060708},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaybeSwapLastByteWithGivenByte(c.swap, c.value, c.byte, c.mask), c.out)
        << c.byte << " " << c.mask;
  }
  // Byte 9 is the first number above the range. The pattern also pins down the message that
  // reports the number.
  EXPECT_DEATH(MaybeSwapLastByteWithGivenByte(true, 1, 9, 0xFF),
               "Check failed: byte >= 1 && byte <= 8 Invalid byte specified: 9");
}

// Numbers are cast straight to the enumeration, so the test fixes the numeric values that
// configurations carry as well as the mapping.
TEST(CompressionTest, ParamsAndLevels) {
  const std::pair<int, std::pair<CompressionProto::Type, int>> params[] = {
      {1, {CompressionProto::kSnappy, -1}}, {2, {CompressionProto::kGZip, -1}},
      {3, {CompressionProto::kLZ4, -1}},    {4, {CompressionProto::kZSTD, 1}},
      {5, {CompressionProto::kZSTD, 3}},
  };
  for (const auto& [algo, want] : params) {
    EXPECT_EQ(ConvertToZeroCopyBufferCompressionParams(static_cast<Level>(algo)), want) << algo;
  }
  // Algorithms 3 and 4 fold into level 1 and 5 into level 2, while 0, 1 and 2 map to themselves.
  const std::pair<int, int> levels[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 2}};
  for (const auto& [algo, level] : levels) {
    EXPECT_EQ(ConvertCompressionAlgoToLevel(static_cast<Level>(algo)), level) << algo;
  }
  // Goes one past each end of the numbers 0 to 5. Level -1 is the case that fails if the
  // comparison is made signed.
  for (int level = -1; level <= 6; ++level) {
    EXPECT_EQ(IsCompressionLevelValid(static_cast<Level>(level)), level >= 0 && level <= 2)
        << level;
  }
  // Number 0 is a valid level but has no buffer algorithm, so it is fatal here, although
  // ConvertCompressionAlgoToLevel accepts it. The last 0 in the pattern is that number.
  EXPECT_DEATH(ConvertToZeroCopyBufferCompressionParams(CCP::StoragePolicy::kCompressionNone),
               "Check failed: 0 0");
  EXPECT_DEATH(ConvertCompressionAlgoToLevel(static_cast<Level>(6)), "Check failed: 0 6");
}

// The first two cases have both switches on. The next three turn off one of them, and the level
// must stay as it was. The last three have both on, but their numbers are neither low nor high.
TEST(CompressionTest, ZstdNeedsFlagAndFeature) {
  pellix::FeatureListProto on;
  on.set_ostrel_enable_zstd_compression_algorithm(true);
  const pellix::FeatureListProto off;
  const struct {
    int level;
    bool flag;
    const pellix::FeatureListProto* features;
    int algo;
  } cases[] = {
      {1, true, &on, 4},  {2, true, &on, 5}, {2, false, &on, 2}, {2, true, &off, 2},
      {1, true, &off, 1}, {0, true, &on, 0}, {3, true, &on, 3},  {5, true, &on, 5},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case starts from the default flags.
    google::FlagSaver saver;
    FLAGS_ostrel_enable_zstd_compression_algorithm = c.flag;
    EXPECT_EQ(GetCompressionAlgo(*c.features, static_cast<Level>(c.level)), c.algo)
        << c.level << " " << c.flag;
  }
}

// The getter is set but returns null, which passes the first two checks and reaches the one on its
// result.
TEST(CompressionDeathTest, ContextNeedsAFeatureEnabler) {
  auto context = std::make_shared<ComponentContext>();
  context->feature_enabler_getter = [] { return std::shared_ptr<pellix::FeatureEnabler>(); };
  EXPECT_DEATH(GetCompressionAlgo(context, CCP::StoragePolicy::kCompressionLow),
               "Check failed: feature_enabler ");
}

// Tests both sides of the limit: exactly 29900 characters stay one message without a header, and
// one more makes two parts, the second holding a single character.
TEST(LogLongMessageTest, SplitsIntoNumberedParts) {
  {
    // The inner scope ends this capture before the next begins, so the second comparison sees only
    // its own lines.
    testing::LogCapture log;
    LogLongMessage(std::string(29900, 'a'));
    EXPECT_EQ(log.text(), std::string(29900, 'a') + "\n");
  }
  testing::LogCapture log;
  LogLongMessage(std::string(29900, 'a') + "b");
  // Compares the whole captured text, so lost, repeated or misordered parts would all show. Parts
  // are numbered from 0.
  EXPECT_EQ(log.text(), "Splitting message with 29901 chars into 2 parts.\nPart 0 " +
                            std::string(29900, 'a') + "\nPart 1 b\n");
}

// Follows a vector through both helpers: empty becomes null, and null reads back as empty.
TEST(SharedVectorTest, EmptyIsNullAndSharedEmpty) {
  EXPECT_EQ(CreateVectorPtr({}), nullptr);
  const auto values = CreateVectorPtr({3, 4});
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(*values, (std::vector<int64_t>{3, 4}));
  // Compares addresses, not contents, to show that GetVectorRef makes no copy.
  EXPECT_EQ(&GetVectorRef(values), values.get());
  EXPECT_TRUE(GetVectorRef(nullptr).empty());
  // Both calls must return the same object; a new or temporary vector for each call would leave
  // dangling references or grow memory.
  EXPECT_EQ(&GetVectorRef(nullptr), &GetVectorRef(nullptr));
}

// The first two checks need the flag at its default, off, and expect the very same pointer; after
// it is set, both overloads must return a different one.
TEST(DeepCopyTest, OnlyUnderOomDebug) {
  google::FlagSaver saver;
  auto buffer = ZeroCopyBuffer::FromString("bytes");
  std::shared_ptr<const ZeroCopyBuffer> const_buffer = buffer;
  EXPECT_EQ(MaybeMakeDeepCopy(buffer), buffer);
  EXPECT_EQ(MaybeMakeDeepCopy(const_buffer), const_buffer);
  FLAGS_ostrel_enable_oom_debug = true;
  const auto copy = MaybeMakeDeepCopy(buffer);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, buffer);
  // Five bytes, the length of "bytes", so the copy is not just a new empty buffer.
  EXPECT_EQ(copy->size(), 5);
  EXPECT_NE(MaybeMakeDeepCopy(const_buffer), const_buffer);
  // The null has to be a typed pointer, because a bare nullptr would fit both overloads equally
  // well. It must stay null even with the flag on.
  EXPECT_EQ(MaybeMakeDeepCopy(std::shared_ptr<ZeroCopyBuffer>()), nullptr);
}

TEST(AddressTest, Loopback) {
  const std::pair<const char*, bool> cases[] = {
      {"::1", true},         {"::ffff:127.0.0.5", true},
      {"::127.0.0.1", true}, {"::ffff:10.0.0.1", false},
      {"fe80::1", false},    {"::2", false},
  };
  for (const auto& [text, loopback] : cases) {
    EXPECT_EQ(IsLoopbackAddress(net::Ip6Address(text)), loopback) << text;
  }
}

// Value 2 is native and 1 is not. The rows with 1 show that a setting other than zero is not
// enough, and the single-field rows that each protocol counts toward its own family only.
TEST(ProtocolAccessTest, NativeFamilies) {
  using V = view::ViewIdMappingProto;
  struct Case {
    int s3, swift, nfs, smb, nfs4;
    bool object_native, fs_native;
  } cases[] = {
      {0, 0, 0, 0, 0, false, false}, {2, 0, 0, 0, 0, true, false}, {0, 2, 1, 1, 1, true, false},
      {1, 1, 2, 0, 0, false, true},  {0, 0, 0, 2, 0, false, true}, {0, 0, 0, 0, 2, false, true},
      {2, 2, 2, 2, 2, true, true},
  };
  for (const Case& c : cases) {
    V::ProtocolAccessInfo info;
    info.set_s3_access(c.s3);
    info.set_swift_access(c.swift);
    info.set_nfs_access(c.nfs);
    info.set_smb_access(c.smb);
    info.set_nfs4_access(c.nfs4);
    EXPECT_EQ(IsProtocolAccessObjectStoreNative(info), c.object_native) << info.ShortDebugString();
    EXPECT_EQ(IsProtocolAccessFSNative(info), c.fs_native) << info.ShortDebugString();
  }
}

TEST(PreferredIOSizeTest, ErasureCodedViewBoxesOnly) {
  // View box 5 has no ec_info, 6 has four data stripes and 7 has forty. The two coded stripes must
  // not enter the size: with them, view box 7 would still be capped, but the flag case at the end
  // is sized by data stripes.
  const auto config = std::make_shared<const configs::ClusterConfig>(
      "cluster_config",
      configs::testing::ParseConfig(
          "cluster_partition_vec { name: \"p\" id: 3 } "
          "view_box_vec { name: \"plain\" id: 5 cluster_partition_id: 3 } "
          "view_box_vec { name: \"ec4\" id: 6 cluster_partition_id: 3 storage_policy { "
          "  ec_info { num_data_stripes: 4 num_coded_stripes: 2 } } } "
          "view_box_vec { name: \"ec40\" id: 7 cluster_partition_id: 3 storage_policy { "
          "  ec_info { num_data_stripes: 40 num_coded_stripes: 2 } } } "),
      1);
  constexpr int64_t kMiB = 1 << 20;
  // Default flags make a stripe 256 KiB, the minimum 4 MiB and the cap 8 MiB. View box 6 gives 1
  // MiB, raised to 4 MiB, or to default_size when that is larger. A default of 16 MiB is cut to 8
  // MiB there but stays whole for view box 5.
  struct Case {
    bool with_config;
    int64_t view_box_id;
    int64_t default_size;
    int64_t size;
  } cases[] = {
      {false, 6, 1000, 1000},        {true, 0, 1000, 1000},           {true, -6, 1000, 1000},
      {true, 99, 1000, 1000},        {true, 5, 16 * kMiB, 16 * kMiB},  // not erasure coded: not
                                                                       // capped
      {true, 6, 1000, 4 * kMiB},                                       // max(4 x 256 KiB, 4 MiB)
      {true, 6, 6 * kMiB, 6 * kMiB}, {true, 6, 16 * kMiB, 8 * kMiB},   // capped
      {true, 7, 1000, 8 * kMiB},                                       // 10 MiB, capped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPreferredIOSize(c.with_config ? config : nullptr, c.view_box_id, c.default_size),
              c.size)
        << c.view_box_id << " " << c.default_size;
  }
  google::FlagSaver saver;
  FLAGS_ostrel_write_force_ec_inline_stripe_size = 1 << 21;
  // With 2 MiB stripes, four data stripes make 8 MiB, above the minimum, so the flag change is
  // what moves the result from 4 MiB.
  EXPECT_EQ(GetPreferredIOSize(config, 6, 1000), 8 * kMiB);
}

// The defaults are 10 entities per slot and a cap of 16. 159 / 10 gives 15 and 169 / 10 gives 16,
// the cap itself; 1000 would give 100 and is cut to 16. -25, 0 and 5 all rise to 1.
TEST(BatchSlotsTest, Table) {
  const std::pair<int, double> cases[] = {
      {100, 10.0}, {5, 1.0}, {1000, 16.0}, {-25, 1.0}, {0, 1.0}, {169, 16.0}, {159, 15.0},
  };
  for (const auto& [entities, slots] : cases) {
    EXPECT_EQ(GetNumSlotsForCreateRemoveBatch(entities), slots) << entities;
  }
  google::FlagSaver saver;
  FLAGS_ostrel_admctl_enable_variable_slots_for_batch_requests = false;
  EXPECT_EQ(GetNumSlotsForCreateRemoveBatch(1000), 1.0);
  // Has to be on again for the death test: with it off, the function returns before it looks at
  // the divisor.
  FLAGS_ostrel_admctl_enable_variable_slots_for_batch_requests = true;
  FLAGS_ostrel_admctl_batch_request_num_entities_per_slot = 0;
  // The pattern is a regular expression, so the parentheses of the message are escaped.
  EXPECT_DEATH(GetNumSlotsForCreateRemoveBatch(10),
               "Check failed: FLAGS_ostrel_admctl_batch_request_num_entities_per_slot > 0 "
               "\\(0 vs. 0\\)");
}

// Mask bit 1 allows reading and bit 2 writing. Key 0 applies to everyone and key 1 is kOther. Most
// rows come in pairs that differ in one input, so a failure points to the rule that broke.
TEST(ViewAuthorizationTest, Table) {
  enum Caller { kNone, kExempt, kNoIdentity, kGrpc };
  struct Case {
    std::vector<std::pair<int, int>> masks;  // empty with has_config: an empty map
    bool has_config;
    Caller caller;
    int component;  // the caller identity's; 0: none
    bool is_write;
    bool skip_reads;
    bool skip_grpc;
    bool authorized;
  } cases[] = {
      // No configuration, or an empty map: everything passes.
      {{}, false, kNoIdentity, 0, true, false, false, true},
      {{}, true, kNoIdentity, 0, true, false, false, true},
      // A component's own entry.
      {{{6, 1}}, true, kNoIdentity, 6, false, false, false, true},
      {{{6, 1}}, true, kNoIdentity, 6, true, false, false, false},
      // A component without its own entry falls back to kOther; key 0 applies to all.
      {{{0, 2}, {1, 1}}, true, kNoIdentity, 5, false, false, false, true},
      {{{0, 2}, {1, 1}}, true, kNoIdentity, 5, true, false, false, true},
      // With its own entry kOther does not apply.
      {{{1, 1}, {5, 2}}, true, kNoIdentity, 5, false, false, false, false},
      // No identity: only key 0.
      {{{3, 3}}, true, kNoIdentity, 0, false, false, false, false},
      {{{0, 1}, {3, 3}}, true, kNoIdentity, 0, false, false, false, true},
      {{{0, 1}, {3, 3}}, true, kNoIdentity, 0, true, false, false, false},
      // A null context and an exempt one pass.
      {{{3, 3}}, true, kNone, 0, true, false, false, true},
      {{{3, 3}}, true, kExempt, 0, true, false, false, true},
      // Reads may skip the check; writes may not.
      {{{3, 3}}, true, kNoIdentity, 0, false, true, false, true},
      {{{3, 3}}, true, kNoIdentity, 0, true, true, false, false},
      // Over gRPC the identity is ignored unless the check is skipped.
      {{{3, 3}}, true, kGrpc, 3, false, false, false, false},
      {{{0, 1}, {3, 3}}, true, kGrpc, 3, true, false, false, false},
      {{{3, 3}}, true, kGrpc, 3, true, false, true, true},
  };
  for (const Case& c : cases) {
    // A new saver for each row; both flags are also set in every row, so no row depends on the one
    // before.
    google::FlagSaver saver;
    FLAGS_ostrel_view_read_data_requsts_skip_rpc_auth = c.skip_reads;
    FLAGS_ostrel_view_access_requsts_over_grpc_skip_auth = c.skip_grpc;
    view::ViewIdMappingProto view;
    if (c.has_config) {
      // Calling the mutable accessors marks the configuration as present even when no entry
      // follows, which is how the row with an empty map differs from the one without a
      // configuration.
      auto* map = view.mutable_service_auth_config()->mutable_client_component_2_acl_mask_map();
      for (const auto& [component, mask] : c.masks) (*map)[component] = mask;
    }
    // Stays null for kNone, which tests the null context itself rather than one without marks.
    RequestContext::Ptr context;
    if (c.caller != kNone) {
      context = std::make_shared<RequestContext>();
      context->set_authorization_exempt(c.caller == kExempt);
      context->set_arrived_over_grpc(c.caller == kGrpc);
      // Component 0 leaves the identity unset, so these rows test a missing caller, not one that
      // names component 0.
      if (c.component != 0) context->set_caller_identity({c.component});
    }
    EXPECT_EQ(IsViewRequestAuthorized(view, c.is_write, context), c.authorized)
        << view.ShortDebugString() << " caller " << c.caller << " component " << c.component
        << " write " << c.is_write;
  }
}

// IsViewRequestAuthorized decides on these three values, so they have to come from the server's
// setters and not from anything in the request.
TEST(RequestContextTest, ServerMarksAreNotRequestFields) {
  // Whatever the request carries, a new context is neither exempt nor over
  // gRPC and names no caller.
  RequestContextProto proto;
  proto.set_is_morvane_request(true);
  proto.set_portal_type(3);
  proto.set_client_ip("10.0.0.1");
  const RequestContext context(proto);
  EXPECT_FALSE(context.authorization_exempt());
  EXPECT_FALSE(context.arrived_over_grpc());
  EXPECT_FALSE(context.caller_identity().has_value());
  // Shows that the request was really taken over, so the checks above do not pass merely because
  // the context is empty.
  EXPECT_EQ(context.proto().client_ip(), "10.0.0.1");
}

TEST(PathTest, ExistsAndRemove) {
  testing::ScopedTempDir dir;
  const std::string file = dir.Path("f");
  EXPECT_FALSE(PathExists(file));
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the next check.
  std::ofstream(file) << "x";
  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(RemovePath(file));
  EXPECT_FALSE(PathExists(file));
  EXPECT_TRUE(RemovePath(file));  // absent is no error

  const std::string full = dir.Path("d");
  std::filesystem::create_directory(full);
  // The file inside makes the directory non-empty, which is what makes the removal below fail.
  std::ofstream(full + "/inner") << "x";
  // Must exist before the call whose error it is to catch.
  testing::LogCapture log;
  EXPECT_FALSE(RemovePath(full));
  // Looks for the text rather than comparing the whole log; the message must carry both the
  // wrapper's words and the reason with the path from the utility below it.
  EXPECT_NE(log.text().find("Removing path failed. Error msg: Remove path failed for " + full),
            std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace tarvex::ostrel
