// The coordination database's records as a damaged log would hand them back:
// the bytes as one transaction (ZentorWALRecord, parsed as recovery parses
// it) and as one stored value (DbValue). What parses is checked with the
// invariant checker, which answers a failure text and never ends the
// process, and must re-encode to the same bytes. The same bytes as a name or
// a key go through the key scheme: every built key is recognised, and a
// session key gives its id back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "zentor/server/db/db_checks.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/record.pb.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = 3;
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

namespace {

using tarvex::zentor::server::DbChecker;
using tarvex::zentor::server::DbUtils;
using tarvex::zentor::server::DbValue;
using tarvex::zentor::server::ZentorWALRecord;
using Records = std::map<std::string, DbValue>;

DbChecker CheckerOver(const Records& records) {
  return DbChecker([&records](const std::string& key) -> const DbValue* {
    auto it = records.find(key);
    return it == records.end() ? nullptr : &it->second;
  });
}

void CheckTransaction(const tarvex::ZeroCopyBuffer& bytes) {
  ZentorWALRecord wal_record;
  if (!wal_record.ParseFromZeroCopyStream(bytes.MakeProtoParser().get())) return;
  Records records;
  const int pairs = std::min(wal_record.updated_keys_size(), wal_record.updated_values_size());
  for (int i = 0; i < pairs; ++i) records[wal_record.updated_keys(i)] = wal_record.updated_values(i);
  const DbChecker checker = CheckerOver(records);
  const std::string failure = checker.CheckWALRecord(wal_record);
  if (!failure.empty() && failure.rfind("Check failed: ", 0) != 0) abort();
  for (int i = 0; i < pairs; ++i) checker.CheckDbValue(wal_record.updated_keys(i), wal_record.updated_values(i));
  checker.CheckAll([&records](const auto& fn) {
    for (const auto& [key, value] : records) fn(key, value);
  });
  ZentorWALRecord again;
  if (!again.ParseFromString(wal_record.SerializeAsString()) ||
      again.SerializeAsString() != wal_record.SerializeAsString()) {
    abort();
  }
}

void CheckValue(const std::string& bytes) {
  DbValue value;
  if (!value.ParseFromString(bytes)) return;
  const Records none;
  // Under its own key where it has one, else under an arbitrary one.
  std::string key = "Key:";
  if (value.has_key_record()) key = DbUtils::GetDbKeyForKeyRecord(value.key_record().key());
  if (value.has_session_record()) key = DbUtils::GetDbKeyForSessionRecord(value.session_record().session_id());
  CheckerOver(none).CheckDbValue(key, value);
  Records alone{{key, value}};
  CheckerOver(alone).CheckDbValue(key, value);
}

void CheckKeys(const std::string& text) {
  DbUtils::SanityCheckDbKey(text);
  int64_t session_id = 0;
  // A key that is not a session key is never read as one. (A session key
  // with a remainder that is no number ends the process: the database
  // builds its keys itself.)
  if (text.rfind(tarvex::zentor::server::kSessionPrefixStr, 0) != 0 &&
      DbUtils::ExtractSessionIdFromDbKey(text, &session_id)) {
    abort();
  }
  for (const std::string& key :
       {DbUtils::GetDbKeyForLockRecord(text), DbUtils::GetDbKeyForKeyRecord(text),
        DbUtils::GetDbKeyForNamespaceRecord(text), DbUtils::GetDbKeyForConstituentRecord(text, 7)}) {
    if (!DbUtils::SanityCheckDbKey(key) || DbUtils::ExtractSessionIdFromDbKey(key, &session_id)) abort();
  }
  int64_t id = 0;
  memcpy(&id, text.data(), std::min(text.size(), sizeof(id)));
  const std::string session_key = DbUtils::GetDbKeyForSessionRecord(id);
  if (!DbUtils::SanityCheckDbKey(session_key) || !DbUtils::ExtractSessionIdFromDbKey(session_key, &session_id) ||
      session_id != id) {
    abort();
  }
  if (!DbUtils::SanityCheckDbKey(DbUtils::GetDbKeyForActiveNotificationRecord(id)) ||
      !DbUtils::SanityCheckDbKey(DbUtils::GetDbKeyForOpClockBucketCacheRecord(id))) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckTransaction(*tarvex::ZeroCopyBuffer::FromString(text));
  CheckValue(text);
  CheckKeys(text);
  return 0;
}
