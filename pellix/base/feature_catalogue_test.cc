#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "open_util/base/string_util.h"
#include "ostrel/base/testing/run_program.h"
#include "pellix/base/feature_enabler.pb.h"

namespace tarvex::pellix {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

constexpr int kExecNameMapNumber = 99998;
constexpr int kFeatureStateMapNumber = 99999;

const Descriptor* List() { return FeatureListProto::descriptor(); }

std::vector<const FieldDescriptor*> Flags() {
  std::vector<const FieldDescriptor*> flags;
  for (int i = 0; i < List()->field_count(); ++i) {
    const FieldDescriptor* f = List()->field(i);
    if (f->number() != kExecNameMapNumber && f->number() != kFeatureStateMapNumber) flags.push_back(f);
  }
  return flags;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  EXPECT_TRUE(HexToBinary(hex, &out)) << hex;
  return out;
}

// The totals of the catalogue's tables, counted there.
TEST(FeatureCatalogue, Totals) {
  const std::vector<const FieldDescriptor*> flags = Flags();
  EXPECT_EQ(flags.size(), 805u);
  EXPECT_EQ(List()->field_count(), 807);

  std::map<int, int> modes;
  int without_mode = 0, without_options = 0, epics = 0, auto_enabled = 0, services = 0, deprecated = 0,
      implicit_default = 0;
  int first_range = 0, second_range = 0, third_range = 0;
  for (const FieldDescriptor* f : flags) {
    const google::protobuf::FieldOptions& o = f->options();
    if (o.HasExtension(feature_enable_mode)) {
      ++modes[o.GetExtension(feature_enable_mode)];
    } else {
      ++without_mode;
    }
    if (o.ByteSizeLong() == 0) ++without_options;
    epics += o.HasExtension(jira_epic_id);
    auto_enabled += o.GetExtension(auto_enable_on_new_clusters);
    services += o.HasExtension(services_allowed_to_set);
    deprecated += o.deprecated();
    implicit_default += !f->has_default_value();
    EXPECT_FALSE(o.HasExtension(is_revertible_feature)) << f->name();
    EXPECT_FALSE(o.HasExtension(is_upgrade_prerequisite)) << f->name();
    if (f->number() <= 318) {
      ++first_range;
    } else if (f->number() <= 577) {
      ++second_range;
    } else {
      ++third_range;
    }
  }
  EXPECT_EQ(modes[FeatureEnableMode::kStrictVersionChecks], 638);
  EXPECT_EQ(modes[FeatureEnableMode::kLegacy], 158);
  EXPECT_EQ(modes[FeatureEnableMode::kTransitionBarrier], 7);
  EXPECT_EQ(modes[FeatureEnableMode::kStopTheWorld], 1);
  EXPECT_EQ(without_mode, 1);
  EXPECT_EQ(without_options, 1);
  EXPECT_EQ(epics, 494);
  EXPECT_EQ(auto_enabled, 4);
  EXPECT_EQ(services, 3);
  EXPECT_EQ(deprecated, 5);
  EXPECT_EQ(implicit_default, 13);
  EXPECT_EQ(first_range, 314);
  EXPECT_EQ(second_range, 244);
  EXPECT_EQ(third_range, 247);
}

// Every field but the two maps is a flag: an optional bool that reads false,
// numbered 1 to 935, with a name and number of its own.
TEST(FeatureCatalogue, EveryFlagIsAnOptionalBoolDefaultingToFalse) {
  const FeatureListProto empty;
  std::map<std::string, int> names;
  for (const FieldDescriptor* f : Flags()) {
    EXPECT_EQ(f->label(), FieldDescriptor::LABEL_OPTIONAL) << f->name();
    EXPECT_EQ(f->type(), FieldDescriptor::TYPE_BOOL) << f->name();
    EXPECT_FALSE(f->default_value_bool()) << f->name();
    EXPECT_TRUE(f->has_presence()) << f->name();
    EXPECT_EQ(f->containing_oneof(), nullptr) << f->name();
    EXPECT_GE(f->number(), 1) << f->name();
    EXPECT_LE(f->number(), 935) << f->name();
    EXPECT_FALSE(empty.GetReflection()->HasField(empty, f)) << f->name();
    EXPECT_FALSE(empty.GetReflection()->GetBool(empty, f)) << f->name();
    EXPECT_TRUE(names.emplace(f->name(), f->number()).second) << f->name();
  }
}

TEST(FeatureCatalogue, MapsAndReservations) {
  const FieldDescriptor* exec = List()->FindFieldByNumber(kExecNameMapNumber);
  const FieldDescriptor* state = List()->FindFieldByNumber(kFeatureStateMapNumber);
  ASSERT_NE(exec, nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(exec->name(), "exec_name_to_feature_map");
  EXPECT_EQ(state->name(), "feature_state_map");
  EXPECT_TRUE(exec->is_map());
  EXPECT_TRUE(state->is_map());
  // The maps stand first, the flags after them.
  EXPECT_EQ(exec->index(), 0);
  EXPECT_EQ(state->index(), 1);
  EXPECT_EQ(exec->message_type()->map_value()->message_type(), FeatureListProto::FeatureTagVecProto::descriptor());
  EXPECT_EQ(state->message_type()->map_key()->type(), FieldDescriptor::TYPE_INT32);
  EXPECT_FALSE(FeatureListProto::FeatureTagVecProto::descriptor()->field(0)->is_packed());

  std::vector<int> reserved;
  for (int i = 0; i < List()->reserved_range_count(); ++i) {
    const Descriptor::ReservedRange* r = List()->reserved_range(i);
    EXPECT_EQ(r->end, r->start + 1);
    reserved.push_back(r->start);
  }
  EXPECT_EQ(reserved, (std::vector<int>{183, 374, 426, 427, 442, 465, 540, 638}));
  std::vector<std::string> names;
  for (int i = 0; i < List()->reserved_name_count(); ++i) names.push_back(List()->reserved_name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"https_and_auth_support_for_marketplace_apps",
                                             "morvane_o365_mailbox_use_dummy_mailbox_guid",
                                             "ostrel_single_line_audit_log"}));
  EXPECT_EQ(FeatureTransitionStateProto::descriptor()->FindFieldByNumber(1), nullptr);
}

// Where flags were declared out of turn, the schema keeps the tables' order.
TEST(FeatureCatalogue, DeclarationOrderFollowsTheTables) {
  const auto index = [](int number) {
    const FieldDescriptor* f = List()->FindFieldByNumber(number);
    return f == nullptr ? -1 : f->index();
  };
  const struct {
    int earlier, later;
  } kCases[] = {{127, 125}, {127, 126}, {182, 212}, {212, 184}, {186, 200},
                {200, 187}, {385, 435}, {435, 386}, {911, 935}, {935, 907}};
  for (const auto& c : kCases) {
    EXPECT_NE(index(c.earlier), -1) << c.earlier;
    EXPECT_LT(index(c.earlier), index(c.later)) << c.earlier << " before " << c.later;
  }
  EXPECT_EQ(index(1), 2);
}

// A few rows as the tables give them, read back through the descriptor.
TEST(FeatureCatalogue, OptionsOfRows) {
  const struct Row {
    const char* name;
    int number;
    FeatureEnableMode::Type mode;
    const char* epic;
    bool auto_enable;
    const char* services;
    bool deprecated;
    bool explicit_default;
    const char* json_name;
  } kRows[] = {
      {"morvane_vmware_backup_megafile_ready", 1, FeatureEnableMode::kLegacy, "", false, "", false, true,
       "morvaneVmwareBackupMegafileReady"},
      {"hollin_enable_quota_snaptree_refcount_fixer_DEPRECATED", 17, FeatureEnableMode::kTransitionBarrier, "",
       false, "", true, false, "hollinEnableQuotaSnaptreeRefcountFixerDEPRECATED"},
      {"_DEPRECATED_wendle_enable_heterogenous_cluster_support", 83, FeatureEnableMode::kLegacy, "", false, "",
       false, true, "DEPRECATEDWendleEnableHeterogenousClusterSupport"},
      {"pellix_feature_enabler_unit_test_stop_the_world_mode", 91, FeatureEnableMode::kStopTheWorld, "", false, "",
       false, true, "pellixFeatureEnablerUnitTestStopTheWorldMode"},
      {"test_feature_for_auto_enablement", 200, FeatureEnableMode::kStrictVersionChecks, "", true, "", false, false,
       "testFeatureForAutoEnablement"},
      // No field options at all: every option reads its absent value.
      {"morvane_master_enable_agent_auto_upgrade", 263, FeatureEnableMode::kStrictVersionChecks, "", false, "",
       false, false, "morvaneMasterEnableAgentAutoUpgrade"},
      {"ostrel_enable_deze", 338, FeatureEnableMode::kStrictVersionChecks, "ENG-221599", false, "", false, true,
       "ostrelEnableDeze"},
      {"morvane_vmware_backup_block_intersection", 453, FeatureEnableMode::kStrictVersionChecks, "ENG-83995", false,
       "morvane_exec,ostrel_proxy_exec", false, true, "morvaneVmwareBackupBlockIntersection"},
      {"talvinAuditLogs", 681, FeatureEnableMode::kStrictVersionChecks, "ENG-265982", false, "", false, true,
       "talvinAuditLogs"},
      {"enable_canonical_epoch_creation", 904, FeatureEnableMode::kStrictVersionChecks, "ENG-221599", false, "",
       false, true, "enableCanonicalEpochCreation"},
      {"enable_mondrel_forensics", 935, FeatureEnableMode::kStrictVersionChecks, "ENG-337096", false, "", false,
       true, "enableMondrelForensics"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const FieldDescriptor* f = List()->FindFieldByName(r.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(List()->FindFieldByNumber(r.number), f);
    const google::protobuf::FieldOptions& o = f->options();
    EXPECT_EQ(o.GetExtension(feature_enable_mode), r.mode);
    EXPECT_EQ(o.GetExtension(jira_epic_id), r.epic);
    EXPECT_EQ(o.GetExtension(auto_enable_on_new_clusters), r.auto_enable);
    EXPECT_EQ(o.GetExtension(services_allowed_to_set), r.services);
    EXPECT_FALSE(o.GetExtension(is_revertible_feature));
    EXPECT_FALSE(o.GetExtension(is_upgrade_prerequisite));
    EXPECT_EQ(o.deprecated(), r.deprecated);
    EXPECT_EQ(f->has_default_value(), r.explicit_default);
    EXPECT_EQ(f->json_name(), r.json_name);
  }
}

// protoc, reading the bytes with no schema, finds each flag under its
// tabled number, and the maps after the flags.
TEST(FeatureCatalogue, DecodeRawShowsTabledNumbers) {
  FeatureListProto list;
  list.set_enable_mondrel_forensics(true);
  list.set_wendle_enable_move_directly_to_target_view(false);
  list.set_morvane_vmware_backup_block_intersection(true);
  list.set_pellix_feature_enabler_unit_test_stop_the_world_mode(true);
  (*list.mutable_exec_name_to_feature_map())["x"].add_tag_number_vec(453);
  EXPECT_EQ(ostrel::testing::DecodeRaw(list),
            "5: 0\n"
            "91: 1\n"
            "453: 1\n"
            "935: 1\n"
            "99998 {\n"
            "  1: \"x\"\n"
            "  2 {\n"
            "    1: 453\n"
            "  }\n"
            "}\n");
}

// The stored form, byte for byte.
TEST(FeatureList, Encoding) {
  const auto flag5_false = [] {
    FeatureListProto l;
    l.set_wendle_enable_move_directly_to_target_view(false);
    return l.SerializeAsString();
  };
  const auto flag16 = [] {
    FeatureListProto l;
    l.set_wendle_enable_add_single_column_as_inline(true);
    return l.SerializeAsString();
  };
  const auto flag935 = [] {
    FeatureListProto l;
    l.set_enable_mondrel_forensics(true);
    return l.SerializeAsString();
  };
  const auto exec_map = [] {
    FeatureListProto l;
    (*l.mutable_exec_name_to_feature_map())["x"].add_tag_number_vec(5);
    return l.SerializeAsString();
  };
  const auto state_map = [] {
    FeatureListProto l;
    (*l.mutable_feature_state_map())[12];
    return l.SerializeAsString();
  };
  const auto transition = [] {
    FeatureTransitionStateProto s;
    s.set_state(FeatureTransitionStateProto::CurrentState::kTransition);
    (*s.mutable_constituent_to_feature_disabled_session_map())[7] = 9;
    return s.SerializeAsString();
  };
  const auto negative_tag = [] {
    FeatureListProto::FeatureTagVecProto v;
    v.add_tag_number_vec(-1);
    v.add_tag_number_vec(2);
    return v.SerializeAsString();
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* hex;
  } kCases[] = {
      {"empty", FeatureListProto().SerializeAsString(), ""},
      {"flag 5 false", flag5_false(), "2800"},
      {"flag 16", flag16(), "800101"},
      {"flag 935", flag935(), "b83a01"},
      {"exec map", exec_map(), "f2e930070a01781202" "0805"},
      {"state map", state_map(), "fae93004080c1200"},
      {"transition state", transition(), "10011a0408071009"},
      {"unpacked, negative", negative_tag(), "08ffffffffffffffffff01" "0802"},
  };
  for (const auto& c : kCases) EXPECT_EQ(HexString(c.bytes), c.hex) << c.what;
}

// Flags in number order, then the maps, then what the schema does not know.
TEST(FeatureList, FieldsWrittenInNumberOrderThenMapsThenUnknown) {
  // Flag 935 stands before 907 in the schema; unknown 936 comes last.
  const std::string unknown = "c03a01";  // field 936, varint 1
  FeatureListProto l;
  ASSERT_TRUE(l.ParseFromString(Unhex(unknown)));
  l.set_enable_mondrel_forensics(true);
  l.set_wendle_enable_move_directly_to_target_view(true);
  l.set_morvane_vmware_backup_block_intersection(false);
  (*l.mutable_feature_state_map())[12];
  EXPECT_EQ(HexString(l.SerializeAsString()), "2801" "a81c00" "b83a01" "fae93004080c1200" + unknown);
}

TEST(FeatureList, ParsingKeepsWhatItDoesNotKnow) {
  // A flag sent with value 2 reads true and is written back as 1; a
  // catalogued number sent length-delimited stays unknown.
  FeatureListProto l;
  ASSERT_TRUE(l.ParseFromString(Unhex("2802" "320100")));
  EXPECT_TRUE(l.has_wendle_enable_move_directly_to_target_view());
  EXPECT_TRUE(l.wendle_enable_move_directly_to_target_view());
  EXPECT_FALSE(l.has_morvane_out_of_band_copy_ready());
  EXPECT_EQ(HexString(l.SerializeAsString()), "2801" "320100");

  // A state other than the two known ones stays unknown and comes back out.
  FeatureTransitionStateProto s;
  ASSERT_TRUE(s.ParseFromString(Unhex("1005")));
  EXPECT_FALSE(s.has_state());
  EXPECT_EQ(HexString(s.SerializeAsString()), "1005");

  // A packed tag vector is read whole and written unpacked.
  FeatureListProto::FeatureTagVecProto v;
  ASSERT_TRUE(v.ParseFromString(Unhex("0a03" "050c7f")));
  EXPECT_EQ(v.tag_number_vec_size(), 3);
  EXPECT_EQ(HexString(v.SerializeAsString()), "0805" "080c" "087f");

  // A truncated varint fails the parse.
  EXPECT_FALSE(l.ParseFromString(Unhex("28ff")));
}

TEST(FeatureList, MergeAndCopyKeepPresenceAndUnknownFields) {
  FeatureListProto target, source;
  target.set_enable_mondrel_forensics(true);
  target.set_wendle_enable_auto_heal(true);
  ASSERT_TRUE(source.ParseFromString(Unhex("c03a01")));  // field 936
  source.set_enable_mondrel_forensics(false);
  (*source.mutable_feature_state_map())[935].set_state(FeatureTransitionStateProto::CurrentState::kTransition);
  target.MergeFrom(source);
  EXPECT_TRUE(target.has_enable_mondrel_forensics());
  EXPECT_FALSE(target.enable_mondrel_forensics());
  EXPECT_TRUE(target.wendle_enable_auto_heal());
  EXPECT_EQ(target.feature_state_map().at(935).state(), FeatureTransitionStateProto::CurrentState::kTransition);
  EXPECT_EQ(HexString(target.SerializeAsString()), "4001" "b83a00" "fae93007" "08a707" "1202" "1001" "c03a01");

  FeatureListProto copy;
  copy.set_rindle_use_certs_ready(true);
  copy.CopyFrom(source);
  EXPECT_EQ(copy.SerializeAsString(), source.SerializeAsString());
  copy.Clear();
  EXPECT_EQ(copy.SerializeAsString(), "");
}

// Every flag, the deprecated ones too, is set, written and read back like the
// others: one byte of tag below 16, two from there on, and one of value.
TEST(FeatureList, EveryFlagRoundTrips) {
  FeatureListProto all;
  for (const FieldDescriptor* f : Flags()) all.GetReflection()->SetBool(&all, f, true);
  const std::string bytes = all.SerializeAsString();
  EXPECT_EQ(bytes.size(), 15u * 2 + 790u * 3);
  FeatureListProto back;
  ASSERT_TRUE(back.ParseFromString(bytes));
  EXPECT_TRUE(back.GetReflection()->GetUnknownFields(back).empty());
  for (const FieldDescriptor* f : Flags()) EXPECT_TRUE(back.GetReflection()->GetBool(back, f)) << f->name();
}

TEST(FeatureList, DeterministicSerializationSortsMapKeys) {
  FeatureListProto l;
  for (const char* name : {"b", "ab", "a"}) (*l.mutable_exec_name_to_feature_map())[name];
  (*l.mutable_feature_state_map())[12];
  (*l.mutable_feature_state_map())[3];
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream out(&bytes);
    google::protobuf::io::CodedOutputStream coded(&out);
    coded.SetSerializationDeterministic(true);
    ASSERT_TRUE(l.SerializeToCodedStream(&coded));
  }
  EXPECT_EQ(HexString(bytes),
            "f2e93005" "0a01611200"        // a
            "f2e93006" "0a0261621200"      // ab
            "f2e93005" "0a01621200"        // b
            "fae93004" "08031200"          // 3
            "fae93004" "080c1200");        // 12
}

TEST(FeatureList, EnumerationsAndExtensionNumbers) {
  EXPECT_TRUE(FeatureEnableMode_Type_IsValid(3));
  EXPECT_FALSE(FeatureEnableMode_Type_IsValid(4));
  EXPECT_TRUE(FeatureTransitionStateProto_CurrentState_Type_IsValid(1));
  EXPECT_FALSE(FeatureTransitionStateProto_CurrentState_Type_IsValid(2));
  const struct {
    int number;
    const char* name;
  } kExtensions[] = {{50005, "feature_enable_mode"},     {50006, "auto_enable_on_new_clusters"},
                     {50007, "jira_epic_id"},            {50008, "is_revertible_feature"},
                     {50009, "is_upgrade_prerequisite"}, {50011, "services_allowed_to_set"}};
  const google::protobuf::FileDescriptor* file = List()->file();
  ASSERT_EQ(file->extension_count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(file->extension(i)->number(), kExtensions[i].number);
    EXPECT_EQ(file->extension(i)->name(), kExtensions[i].name);
    EXPECT_EQ(file->extension(i)->containing_type(), google::protobuf::FieldOptions::descriptor());
  }
  EXPECT_EQ(file->name(), "pellix/base/feature_enabler.proto");
  EXPECT_EQ(file->package(), "tarvex.pellix");
}

}  // namespace
}  // namespace tarvex::pellix
