// The storage accounting records on the wire: the numbering of the five
// requests, and what a result keeps of fields it does not declare.
#include <string>

#include <gtest/gtest.h>

#include "bookkeeper/base/error.pb.h"
#include "bookkeeper/base/rest.pb.h"

namespace tarvex::bookkeeper::rest {
namespace {

TEST(StorageStatsRecords, EmptyValuesAreNotSent) {
  ErrorProto e;
  EXPECT_EQ(e.type(), ErrorProto::kNoError);
  EXPECT_EQ(e.error_detail(), "");
  EXPECT_EQ(e.ByteSizeLong(), 0u);
  EXPECT_EQ(ErrorProto::kErrorCount, 8);

  GetViewStorageStatsArg arg;
  arg.mutable_query_filter()->set_null_tenant(false);
  arg.set_max_count(0);
  EXPECT_EQ(arg.SerializeAsString(), std::string("\x0a\x00", 2));
  EXPECT_EQ(GetViewStorageStatsResult().ByteSizeLong(), 0u);
}

TEST(StorageStatsRecords, JobRequestNumbersItsPagingFieldsTheOtherWay) {
  GetJobStorageStatsArg job;
  job.set_pagination_cookie("c");
  job.set_max_count(5);
  EXPECT_EQ(job.SerializeAsString(), std::string("\x12\x01" "c" "\x18\x05", 5));
  GetStorageDomainStorageStatsArg domain;
  domain.set_pagination_cookie("c");
  domain.set_max_count(5);
  EXPECT_EQ(domain.SerializeAsString(), std::string("\x10\x05\x1a\x01" "c", 5));
  // The same bytes read with the other numbering give other fields.
  GetStorageDomainStorageStatsArg crossed;
  ASSERT_TRUE(crossed.ParseFromString(job.SerializeAsString()));
  EXPECT_EQ(crossed.max_count(), 0);
  EXPECT_EQ(crossed.pagination_cookie(), "");
}

TEST(StorageStatsRecords, UnknownAndUnpackedInput) {
  // Fields 1 and 2 of a consumer entry are kept and sent on.
  const std::string with_unknown("\x08\x07\x12\x01x", 5);
  GetConsumerStorageStatsResult::ConsumerInfo consumer;
  ASSERT_TRUE(consumer.ParseFromString(with_unknown));
  EXPECT_EQ(consumer.SerializeAsString(), with_unknown);

  // A consumer kind beyond 7 keeps its number.
  GroupFilterProto::ConsumerProto kind;
  ASSERT_TRUE(kind.ParseFromString(std::string("\x08\x0c", 2)));
  EXPECT_EQ(kind.type(), 12);
  EXPECT_EQ(kind.SerializeAsString(), std::string("\x08\x0c", 2));

  // Domain ids read unpacked are sent packed.
  GroupFilterProto filter;
  ASSERT_TRUE(filter.ParseFromString(std::string("\x10\x03\x10\x04", 4)));
  ASSERT_EQ(filter.storage_domain_id_vec_size(), 2);
  EXPECT_EQ(filter.SerializeAsString(), std::string("\x12\x02\x03\x04", 4));
}

}  // namespace
}  // namespace tarvex::bookkeeper::rest
