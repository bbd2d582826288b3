// Every message type of the backup engine's schema files, filled through
// reflection (undeclared enum numbers, unknown fields and registered
// extensions included): wire, decode and wire again give the same bytes, JSON
// reads back to the same JSON, and the text form never fails. Seeded and
// bounded in time.
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/wire_format_lite.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "util/proto/info.h"
#include "util/proto/json.h"
#include "util/proto/registry.h"
#include "util/proto/text.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Serializes a message so that equal contents can be compared as strings. Map entries are sorted
// by key, since their normal order may differ between two equal messages and would cause false
// mismatches. The partial call allows required fields to be missing.
std::string Deterministic(const Message& m) {
  std::string out;
  google::protobuf::io::StringOutputStream s(&out);
  google::protobuf::io::CodedOutputStream c(&s);
  c.SetSerializationDeterministic(true);
  m.SerializePartialToCodedStream(&c);
  // The string stream enlarges its string ahead of what is written. Trim gives the unused tail
  // back, and it has to happen before out is returned or stray bytes could follow the message.
  c.Trim();
  return out;
}

// Fills a message with random content through reflection, so it needs no knowledge of the concrete
// type. Every choice comes from one generator in sequence, which means that adding or removing a
// single draw changes the values that follow it.
class Filler {
 public:
  explicit Filler(uint32_t seed) : rng_(seed) {}

  // Declared fields come first, each on a coin toss, then extensions, then the collected map
  // entries, then perhaps one unknown field. Nested messages call back into this method with a
  // higher depth, which is what ends the recursion for types that contain themselves.
  void Fill(Message* m, int depth) {
    std::string maps;
    const Descriptor* d = m->GetDescriptor();
    const Reflection* r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // A oneof member has to win two tosses, this one and the next. Several members may still be
      // set in turn, in which case the later one clears the earlier. Optional proto3 fields, which
      // sit in a synthetic oneof, are not affected.
      if (f->real_containing_oneof() && Coin()) continue;
      // A required field goes on to be filled whatever the toss says.
      if (!Coin() && !f->is_required()) continue;
      if (f->is_map()) {
        // Map entries go in through the parser, as a peer's bytes would (entries
        // added through reflection and then filled in place are not always
        // written back as they read in this protobuf version).
        const Message* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(f->message_type());
        // The count is drawn once, in the loop's initializer. Drawing it in the condition would
        // change the limit on each round.
        for (int k = 0, n = Small(); k < n; ++k) {
          std::unique_ptr<Message> e(proto->New());
          // Keys follow the loop counter, so the entries of one map have different keys and none
          // replaces another.
          SetKey(e.get(), k);
          // In an entry type, field index 0 is the key and index 1 the value. The value counts as
          // one level deeper, so message values of maps obey the same depth limit as other nested
          // messages.
          FillOne(e.get(), e->GetDescriptor()->field(1), depth + 1);
          std::string bytes = e->SerializePartialAsString();
          google::protobuf::io::StringOutputStream s(&maps);
          // The stream appends to maps, and both streams are destroyed at the end of each round,
          // the coded one first. That flushes and trims this entry before the next one is added
          // after it.
          google::protobuf::io::CodedOutputStream c(&s);
          // Each entry is framed as on the wire: the map field's tag, the byte length, then the
          // entry. Entries of several map fields can share one buffer because every entry carries
          // its own field number.
          c.WriteTag(google::protobuf::internal::WireFormatLite::MakeTag(
              f->number(), google::protobuf::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
          c.WriteVarint32(bytes.size());
          c.WriteString(bytes);
        }
      } else if (f->is_repeated()) {
        for (int k = 0, n = Small(); k < n; ++k) AddOne(m, f, depth);
      } else {
        FillOne(m, f, depth);
      }
    }
    // Registered extensions of the message.
    std::vector<const FieldDescriptor*> exts;
    // Finds the extensions registered in the generated pool for this message type.
    google::protobuf::DescriptorPool::generated_pool()->FindAllExtensions(d, &exts);
    // Extensions stop one level earlier than ordinary nested messages, which limits growth where
    // extension types can themselves be extended. Repeated extensions are left out.
    for (const FieldDescriptor* x : exts)
      if (depth < 3 && Coin() && !x->is_repeated()) FillOne(m, x, depth);
    // Merging keeps the fields set above, whereas a parse would clear the message first.
    if (!maps.empty()) {
      google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(maps.data()), maps.size());
      m->MergePartialFromCodedStream(&in);
    }
    // An unknown field outside the declared numbers and extension ranges.
    if (Coin()) {
      // Takes the first candidate that is neither declared nor inside an extension range and adds
      // only that one. For a type whose extensions run from 101 up, 9999 is passed over and 99 is
      // used if it is free. If all five are taken, nothing is added.
      for (int n : {9999, 99, 77, 55, 33}) {
        if (d->FindFieldByNumber(n) || d->IsExtensionNumber(n)) continue;
        r->MutableUnknownFields(m)->AddVarint(n, rng_() % 1000);
        break;
      }
    }
  }

 private:
  bool Coin() { return rng_() % 2 == 0; }
  // Gives 0, 1 or 2, so empty lists and maps are covered as well.
  int Small() { return rng_() % 3; }
  // Up to five ASCII characters, among them a newline, a quote and a backslash, which the JSON and
  // text writers must escape. Staying within ASCII keeps string fields valid UTF-8. The minus one
  // leaves out the literal's terminating zero.
  std::string Text() {
    static const char kChars[] = "abcXYZ019 _-\n\"\\";
    std::string s;
    for (int i = 0, n = rng_() % 6; i < n; ++i) s.push_back(kChars[rng_() % (sizeof kChars - 1)]);
    return s;
  }
  // Up to four bytes of any value, including zero and sequences that are not UTF-8. This is used
  // for bytes fields only, because JSON cannot carry such data in a string field unchanged.
  std::string Bytes() {
    std::string s;
    for (int i = 0, n = rng_() % 5; i < n; ++i) s.push_back(static_cast<char>(rng_() % 256));
    return s;
  }
  // Picks a number for an enum or int32 field. An int32 field may stand for an enum that is
  // recorded only in the schema information, so that is searched first. The field's own enum type,
  // if it has one, takes precedence.
  int32_t EnumNumber(const FieldDescriptor* f) {
    const auto& info = util::proto::InfoOf(f->containing_type());
    const google::protobuf::EnumDescriptor* e = nullptr;
    for (const auto& fi : info.fields)
      if (fi.fd == f) e = fi.enum_desc;
    if (f->enum_type()) e = f->enum_type();
    // A plain integer gets 0 to 99. Testing the value count here also keeps the modulo below from
    // dividing by zero.
    if (!e || e->value_count() == 0) return static_cast<int32_t>(rng_() % 100);
    // Mostly declared numbers; sometimes one that is not, unless the enum
    // writes names (such a record cannot be written to JSON).
    if (rng_() % 5 == 0) return 100000 + static_cast<int32_t>(rng_() % 100);
    // Draws a position in the declaration rather than a number, so enums with gaps or negative
    // values work too.
    return e->value(rng_() % e->value_count())->number();
  }
  // Sets an entry's key, field index 0, to a value derived from k: "k0" and "k1" for strings, 0
  // and 1 for integers. Protobuf allows only string, integer and bool keys, so the default branch
  // has nothing to handle.
  void SetKey(Message* e, int k) {
    const FieldDescriptor* f = e->GetDescriptor()->field(0);
    const Reflection* r = e->GetReflection();
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING: r->SetString(e, f, "k" + std::to_string(k)); break;
      case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(e, f, k); break;
      case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(e, f, k); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(e, f, k); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(e, f, k); break;
      // There are at most two entries, so k is 0 or 1 and the two bool keys, false and true, stay
      // distinct.
      case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(e, f, k % 2); break;
      default: break;
    }
  }
  // Sets one singular field, an extension or the value of a map entry. Repeated fields need the
  // adding calls and go through AddOne, because the reflection setters used here reject them.
  void FillOne(Message* m, const FieldDescriptor* f, int depth) {
    const Reflection* r = m->GetReflection();
    switch (f->cpp_type()) {
      // int32 goes through EnumNumber because such a field may really hold an enum's number.
      case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, EnumNumber(f)); break;
      // Subtracting 2^31 from a 32-bit draw gives -2147483648 to 2147483647, so negative 64-bit
      // values are covered.
      case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, static_cast<int64_t>(rng_()) - (1LL << 31)); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, rng_()); break;
      // Two draws fill the high and low halves, so values beyond 32 bits occur.
      case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(m, f, (static_cast<uint64_t>(rng_()) << 32) | rng_()); break;
      // Eighths are exact in binary, and so are the quarters used for float, so the decimal text
      // in JSON reads back as the same number. For example, 999 / 8 is 124.875.
      case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(m, f, (rng_() % 1000) / 8.0); break;
      case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(m, f, (rng_() % 1000) / 4.0f); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, Coin()); break;
      // The integer setter accepts undeclared numbers. For a closed proto2 enum, protobuf puts
      // such a number among the unknown fields, as its parser does.
      case FieldDescriptor::CPPTYPE_ENUM: r->SetEnumValue(m, f, EnumNumber(f)); break;
      case FieldDescriptor::CPPTYPE_STRING:
        // String and bytes fields share one C++ type, so the declared type decides which generator
        // is used.
        r->SetString(m, f, f->type() == FieldDescriptor::TYPE_BYTES ? Bytes() : Text());
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // At the limit the field is left unset, even a required one. This is why the sweep uses
        // the partial serialize and parse calls throughout.
        if (depth < 4) Fill(r->MutableMessage(m, f), depth + 1);
        break;
    }
  }
  // The counterpart of FillOne for one element of a repeated field. 64-bit integers get a single
  // 32-bit draw here, so they stay between 0 and 4294967295.
  void AddOne(Message* m, const FieldDescriptor* f, int depth) {
    const Reflection* r = m->GetReflection();
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32: r->AddInt32(m, f, EnumNumber(f)); break;
      case FieldDescriptor::CPPTYPE_INT64: r->AddInt64(m, f, static_cast<int64_t>(rng_())); break;
      case FieldDescriptor::CPPTYPE_UINT32: r->AddUInt32(m, f, rng_()); break;
      case FieldDescriptor::CPPTYPE_UINT64: r->AddUInt64(m, f, rng_()); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: r->AddDouble(m, f, (rng_() % 1000) / 8.0); break;
      case FieldDescriptor::CPPTYPE_FLOAT: r->AddFloat(m, f, (rng_() % 1000) / 4.0f); break;
      case FieldDescriptor::CPPTYPE_BOOL: r->AddBool(m, f, Coin()); break;
      case FieldDescriptor::CPPTYPE_ENUM: r->AddEnumValue(m, f, EnumNumber(f)); break;
      case FieldDescriptor::CPPTYPE_STRING:
        r->AddString(m, f, f->type() == FieldDescriptor::TYPE_BYTES ? Bytes() : Text());
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // At the depth limit no element is added at all, so the list stays empty instead of
        // holding blank records.
        if (depth < 4) Fill(r->AddMessage(m, f), depth + 1);
        break;
    }
  }
  // Nested Fill calls run on the same object and continue this sequence, so sibling records get
  // different content.
  std::mt19937 rng_;
};

// Adds a message type and then, depth first, the types nested in it. Entry types that protoc
// generates for map fields are skipped: they are covered through the map field that owns them.
void Collect(const Descriptor* d, std::vector<const Descriptor*>* out) {
  if (d->options().map_entry()) return;
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) Collect(d->nested_type(i), out);
}

// These names must match the descriptor pool's file names exactly, or the lookup in the test stops
// it. The order matters as well: it fixes the order of the types and with it each type's seed, so
// a file inserted in the middle changes the random records of those after it.
const char* const kFiles[] = {
    "alerts/agent/stub/agent_service.proto",
    "alerts/base/alert.proto",
    "alerts/base/error.proto",
    "alerts/base/global_err.proto",
    "alerts/master/stub/master_service.proto",
    "bookkeeper/base/error.proto",
    "bookkeeper/base/rest.proto",
    "calvex/audit/cluster_audit_document.proto",
    "calvex/base/analytics.proto",
    "calvex/base/calvex.proto",
    "calvex/base/calvex_types.proto",
    "calvex/base/error.proto",
    "calvex/base/o365.proto",
    "calvex/base/reports.proto",
    "calvex/base/vmware.proto",
    "calvex/base/volume_info.proto",
    "calvex/db/documents.proto",
    "calvex/db/tag_db.proto",
    "calvex/master/stub/calvex_rpc_args.proto",
    "calvex/slave/reports.proto",
    "calvex/util/work_item.proto",
    "hollin/mr/base/api_version.proto",
    "hollin/mr/base/error.proto",
    "hollin/mr/base/histogram_proto.proto",
    "hollin/mr/base/utils.proto",
    "hollin/mr/infra/stats/mr_stats_config.proto",
    "hollin/mr/stub/grpc.proto",
    "hollin/mr/stub/grpc_service.proto",
    "kelvo/base/config.proto",
    "kelvo/base/error.proto",
    "kelvo/base/kelvo.proto",
    "kelvo/base/schema.proto",
    "kelvo/base/stats.proto",
    "lanthor/appstore/base/rest.proto",
    "lanthor/auditlog/lanthor_audit_document.proto",
    "lanthor/auditlog/lanthor_audit_settings.proto",
    "lanthor/baas/base/gcp_baas.proto",
    "lanthor/base/cluster_upgrade_state.proto",
    "lanthor/base/dravik.proto",
    "lanthor/base/lanthor_cluster_base.proto",
    "lanthor/base/lanthor_metrics.proto",
    "lanthor/clusterclaim/cluster_claim.proto",
    "lanthor/fqyx/api/v1/api.proto",
    "lanthor/fqyx/api/v1/asset.proto",
    "lanthor/fqyx/api/v1/error.proto",
    "lanthor/healthcheck/healthcheck.proto",
    "lanthor/zqketl/base/morvane_state.proto",
    "mondrel/base/error.proto",
    "mondrel/base/mondrel.proto",
    "morvane/agents/base/agent.proto",
    "morvane/agents/base/error.proto",
    "morvane/agents/stub/agent_param.proto",
    "morvane/agents/windows/base/vss.proto",
    "morvane/agents/windows/exchange/exchange.proto",
    "morvane/agents/windows/o365spo/o365spo.proto",
    "morvane/agents/windows/sql/base/sql_param.proto",
    "morvane/agents/windows/stub/ad_param.proto",
    "morvane/agents/windows/stub/exchange_param.proto",
    "morvane/agents/windows/stub/o365spo_action_executor.proto",
    "morvane/api/common/additional_entity_info.proto",
    "morvane/api/common/aws.proto",
    "morvane/api/common/base.proto",
    "morvane/api/common/entity_operations.proto",
    "morvane/api/common/filters.proto",
    "morvane/api/common/o365.proto",
    "morvane/api/common/oracle.proto",
    "morvane/api/common/physical.proto",
    "morvane/api/common/s3.proto",
    "morvane/api/common/sfdc.proto",
    "morvane/api/common/sql.proto",
    "morvane/api/common/stats.proto",
    "morvane/api/enum_wrappers.proto",
    "morvane/api/enums.proto",
    "morvane/api/grpc_service.proto",
    "morvane/api/morvane_external.proto",
    "morvane/api/morvane_external_base.proto",
    "morvane/api/morvane_external_debug.proto",
    "morvane/api/morvane_external_objects.proto",
    "morvane/api/morvane_failover.proto",
    "morvane/api/object_protection.proto",
    "morvane/api/objects/vmware.proto",
    "morvane/api/permissions_external.proto",
    "morvane/api/worm.proto",
    "morvane/base/api_version.proto",
    "morvane/base/cdp.proto",
    "morvane/base/changelog.proto",
    "morvane/base/cloud.proto",
    "morvane/base/cloud_deploy.proto",
    "morvane/base/common.proto",
    "morvane/base/credentials.proto",
    "morvane/base/disk.proto",
    "morvane/base/entities/acropolis.proto",
    "morvane/base/entities/ad.proto",
    "morvane/base/entities/agent.proto",
    "morvane/base/entities/aws.proto",
    "morvane/base/entities/azure.proto",
    "morvane/base/entities/cassandra.proto",
    "morvane/base/entities/cloud.proto",
    "morvane/base/entities/couchbase.proto",
    "morvane/base/entities/elastifile.proto",
    "morvane/base/entities/exchange.proto",
    "morvane/base/entities/flashblade.proto",
    "morvane/base/entities/gcp.proto",
    "morvane/base/entities/generic_nas.proto",
    "morvane/base/entities/gpfs.proto",
    "morvane/base/entities/hbase.proto",
    "morvane/base/entities/hdfs.proto",
    "morvane/base/entities/hive.proto",
    "morvane/base/entities/hyperflex.proto",
    "morvane/base/entities/hyperv.proto",
    "morvane/base/entities/isilon.proto",
    "morvane/base/entities/kubernetes.proto",
    "morvane/base/entities/kvm.proto",
    "morvane/base/entities/mongodb.proto",
    "morvane/base/entities/netapp.proto",
    "morvane/base/entities/o365.proto",
    "morvane/base/entities/oracle.proto",
    "morvane/base/entities/physical.proto",
    "morvane/base/entities/s3.proto",
    "morvane/base/entities/san_entity.proto",
    "morvane/base/entities/sfdc.proto",
    "morvane/base/entities/sql.proto",
    "morvane/base/entities/view.proto",
    "morvane/base/entities/vmware.proto",
    "morvane/base/entities/vmware_common.proto",
    "morvane/base/entities/vyx.proto",
    "morvane/base/entity.proto",
    "morvane/base/enums.proto",
    "morvane/base/env_params.proto",
    "morvane/base/error.proto",
    "morvane/base/gatekeeper.proto",
    "morvane/base/morvane.proto",
    "morvane/base/nas.proto",
    "morvane/base/nosql.proto",
    "morvane/base/onprem_deploy.proto",
    "morvane/base/permissions.proto",
    "morvane/base/policy.proto",
    "morvane/base/proxy.proto",
    "morvane/base/san.proto",
    "morvane/base/sfdc.proto",
    "morvane/base/source_throttling.proto",
    "morvane/base/standby.proto",
    "morvane/base/storage.proto",
    "morvane/base/sub_task.proto",
    "morvane/base/v2/internal_entity.proto",
    "morvane/base/vmware_common.proto",
    "morvane/base/vyx.proto",
    "morvane/connectors/file/file.proto",
    "morvane/connectors/kubernetes/kubernetes_api.proto",
    "morvane/connectors/ms_graph/graph.proto",
    "morvane/connectors/o365/o365_additional.proto",
    "morvane/connectors/o365/o365_error.proto",
    "morvane/connectors/outlook/outlook.proto",
    "morvane/connectors/vmware/vmware.proto",
    "morvane/connectors/vmware/vmware_setup_restore_disks.proto",
    "morvane/master/base/agent_actions.proto",
    "morvane/master/base/enums.proto",
    "morvane/master/base/master.proto",
    "morvane/master/base/master_cdp.proto",
    "morvane/master/base/master_standby.proto",
    "morvane/master/base/summary.proto",
    "morvane/object_graph/enums.proto",
    "morvane/utils/capability.proto",
    "nerix/base/entity.proto",
    "nerix/base/error.proto",
    "nerix/base/event.proto",
    "nerix/base/mongodb.proto",
    "nerix/base/nerix.proto",
    "nerix/base/vmware.proto",
    "ospryn/base/error.proto",
    "ospryn/base/ospryn.proto",
    "ostrel/nas_dr_orchestrator/grpc_service.proto",
    "ostrel/nas_dr_orchestrator/nas_dr.proto",
    "ostrel/nas_dr_orchestrator/nas_external.proto",
    "ostrel/nas_dr_orchestrator/view_dr_orchestrator_state.proto",
    "patch/base/rest_api.proto",
    "pellix/go/pki/ca/grpc/api/api.proto",
    "pellix/go/pki/ca/grpc/api/error.proto",
    "pellix/go/pki/ca/grpc/api/grpc_service.proto",
    "pellix/gorsk_agent/base/pipe_data.proto",
    "resource_manager/base/logical_timestamp.proto",
    "rindle/base/error.proto",
    "rindle/base/kubernetes.proto",
    "rindle/base/kubernetes_config.proto",
    "rindle/base/rest.proto",
    "rindle/base/rindle.proto",
    "rindle/base/rindlemount.proto",
    "rindle/server/master/master.proto",
    "stats/base/alert_policies.proto",
    "stats/base/alert_type.proto",
    "stats/base/entity_schema.proto",
    "stats/base/error.proto",
    "stats/base/kindel.proto",
    "stats/base/stats.proto",
    "stats/base/stats_types.proto",
    "tarvex/ludmo/pipe/lanthorServerStub/lanthor_server_service.proto",
    "trevan/server/server_config.proto",
};

TEST(BackupEngineSchemaSweep, WireJsonAndTextRoundTrips) {
  std::vector<const Descriptor*> types;
  std::vector<const google::protobuf::FileDescriptor*> files;
  tarvex::proto::AddAllLinkedDescriptors();  // looked up by file name
  for (const char* name : kFiles) {
    const auto* f = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
    // Stops at a missing file and names it, since the next loop dereferences each file.
    ASSERT_NE(f, nullptr) << name;
    files.push_back(f);
  }
  for (const auto* f : files)
    for (int i = 0; i < f->message_type_count(); ++i) Collect(f->message_type(i), &types);
  // A floor on the number of types, so that the sweep cannot pass after collecting almost nothing.
  ASSERT_GT(types.size(), 950u);

  // The steady clock is not affected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  google::protobuf::DynamicMessageFactory factory;
  int checked = 0;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    for (const Descriptor* d : types) {
      // This leaves only the inner loop. Each remaining seed then meets the same test at its first
      // type and ends at once, so the whole sweep stops soon after the deadline.
      if (std::chrono::steady_clock::now() > deadline) break;
      // The prototype belongs to the factory and must not be deleted. The messages made from it
      // with New() belong to the caller, hence the unique_ptr.
      const Message* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
      ASSERT_NE(proto, nullptr) << d->full_name();
      std::unique_ptr<Message> m(proto->New());
      // The seed and the running count both rise, so no two records share a generator seed. The
      // first two types of the first pass get 7919 and 7920. The seed printed on a failure is only
      // the pass number, so repeating one record alone also needs its count.
      Filler(seed * 7919 + checked).Fill(m.get(), 0);
      ++checked;
      // Wire, decode, wire.
      std::string once = Deterministic(*m);
      std::unique_ptr<Message> back(proto->New());
      ASSERT_TRUE(back->ParsePartialFromString(once)) << d->full_name();
      // Comparing bytes rather than fields also covers unknown fields and extensions, which have
      // to come back unchanged.
      EXPECT_EQ(Deterministic(*back), once) << d->full_name() << " seed " << seed;
      // The text form never fails.
      (void)util::proto::CompactText(*m);
      // JSON, decode, JSON (a name-writing enum holding an unnamed number cannot be written).
      auto [json, err] = util::proto::MarshalJson(*m);
      // A write error is accepted only if it is the one about a number without a name, in the form
      // "Unknown ... Type 5". The record then skips the JSON checks, but its wire and text checks
      // have already run.
      if (err) {
        EXPECT_NE(err.Message().find("Unknown "), std::string::npos) << d->full_name() << ": " << err.Message();
        continue;
      }
      std::unique_ptr<Message> again(proto->New());
      EXPECT_FALSE(util::proto::UnmarshalJson(json, again.get())) << d->full_name() << " " << json;
      // The second JSON is compared with the first, not the message with the original. JSON leaves
      // out extensions and unknown fields, so the record read back can rightly hold less than m.
      EXPECT_EQ(util::proto::MarshalJson(*again).first, json) << d->full_name();
      // What JSON read (maps included) is written to the wire as it reads.
      std::string wire = Deterministic(*again);
      std::unique_ptr<Message> reread(proto->New());
      ASSERT_TRUE(reread->ParsePartialFromString(wire)) << d->full_name();
      EXPECT_EQ(Deterministic(*reread), wire) << d->full_name() << " after JSON";
    }
  }
  // Requires more records than there are types, so at least one full pass and the start of a
  // second must fit within the time limit. A machine too slow for that fails here instead of
  // passing with types left unchecked.
  EXPECT_GT(checked, static_cast<int>(types.size()));
}

}  // namespace
