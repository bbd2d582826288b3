// Text-form goldens of base records carrying connector extensions, and
// protoc's own reading of encodings made here.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "morvane/base/entities/sql.pb.h"
#include "morvane/base/entities/vmware.pb.h"
#include "morvane/base/entity.pb.h"
#include "morvane/base/enums.pb.h"
#include "morvane/base/morvane.pb.h"
#include "morvane/connectors/file/file.pb.h"
#include "morvane/connectors/outlook/outlook.pb.h"
#include "morvane/connectors/vmware/vmware.pb.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/proto/json.h"
#include "util/proto/text.h"
#include "util/proto/wire.h"

namespace tarvex::morvane {
namespace {

using ::util::proto::CompactText;
using ::util::proto::Marshal;

TEST(BackupEngineGoldens, SnapshotInfoWithVMwareAndFileExtensions) {
  // The fields set here cover plain values, a nested message and two extensions from different
  // connectors, so the golden shows how each kind is printed and in which order.
  SnapshotInfoProto s;
  s.set_type(Environment::kVMware);
  s.set_view_name("v1");
  s.set_total_bytes_read_from_source(42);
  auto* vm = s.MutableExtension(vmware::SnapshotInfo::vmware_snapshot_info);
  vm->set_vm_name("web01");
  vm->set_snapshot_id(7);
  vm->mutable_snapshot_moref()->set_item("snapshot-9");
  auto* file = s.MutableExtension(file::SnapshotInfo::file_snapshot_info);
  file->set_job_instance_id(11);
  file->set_task_name("nas");
  // Plain fields come first, then each extension under its full name in brackets. The adjacent raw
  // strings join without a separator, so the space that ends each piece is part of the expected
  // text.
  EXPECT_EQ(CompactText(s),
            R"(type:kVMware view_name:"v1" total_bytes_read_from_source:42 )"
            R"([tarvex.morvane.vmware.SnapshotInfo.vmware_snapshot_info]:<vm_name:"web01" snapshot_id:7 )"
            R"(snapshot_moref:<item:"snapshot-9" > > )"
            R"([tarvex.morvane.file.SnapshotInfo.file_snapshot_info]:<job_instance_id:11 task_name:"nas" > )");
  // Extensions are left out of JSON.
  EXPECT_EQ(::util::proto::MarshalJson(s).first, R"({"type":1,"viewName":"v1","totalBytesReadFromSource":42})");
}

TEST(BackupEngineGoldens, RestoreInfoWithOutlookExtensions) {
  RestoreInfoProto r;
  r.set_type(Environment::kO365Outlook);
  auto* o = r.MutableExtension(outlook::RestoreInfo::outlook_restore_info);
  o->add_view_root_path_vec("/root");
  o->mutable_error()->set_error_msg("m");
  // A second extension on the same record. Its status is expected in the text as the plain number
  // 99.
  r.MutableExtension(outlook::PstConvertInfo::pst_convert_info)->set_status(99);
  EXPECT_EQ(CompactText(r),
            R"(type:kO365Outlook [tarvex.morvane.outlook.RestoreInfo.outlook_restore_info]:<view_root_path_vec:"/root" )"
            R"(error:<error_msg:"m" > > [tarvex.morvane.outlook.PstConvertInfo.pst_convert_info]:<status:99 > )");
}

std::string DecodeRaw(const std::string& bytes) {
  // The directory object lives until the function returns, so the file is still there while protoc
  // reads it.
  testing::ScopedTempDir dir;
  const std::string path = dir.path() + "/msg";
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the bytes to disk, which has to happen before protoc opens the file.
  std::fclose(f);
  std::string out;
  // The command runs through a shell, which does the redirection. If popen fails, the result stays
  // empty and the caller's comparison reports it.
  if (FILE* p = popen(("protoc --decode_raw < " + path).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Waits for protoc to end, so no process still has the file open when the directory object
    // goes away.
    pclose(p);
  }
  return out;
}

TEST(BackupEngineGoldens, ProtocReadsTheTabledNumbers) {
  BackupJobProto job;
  job.set_name("daily");
  job.set_type(Environment::kSQL);
  job.set_job_id(5);
  job.add_sources()->add_entities()->set_id(9);
  // The output follows field numbers, not the order of the setters: name 1, sources 7, job_id 18,
  // type 30. kSQL therefore appears last, as 30: 3, and the entity's id is field 6 two levels
  // down.
  EXPECT_EQ(DecodeRaw(Marshal(job).first), "1: \"daily\"\n7 {\n  1 {\n    6: 9\n  }\n}\n18: 5\n30: 3\n");

  // The VMware and SQL records can be set together, since they are separate fields and not members
  // of a oneof; both show up, as 2 and 3. The id is field 6, as in the nested entity above.
  EntityProto two;
  two.set_type(Environment::kSQL);
  two.mutable_vmware_entity()->set_uuid("u");
  two.mutable_sql_entity()->set_owner_id(4);
  two.set_id(12);
  EXPECT_EQ(DecodeRaw(Marshal(two).first), "1: 3\n2 {\n  2: \"u\"\n}\n3 {\n  3: 4\n}\n6: 12\n");
}

}  // namespace
}  // namespace tarvex::morvane
