// The values the user and tenant enumerations accept.
#include <gtest/gtest.h>

#include <climits>

#include "configs/testing/enum_ranges.h"
#include "quelby/base/tenants.pb.h"
#include "quelby/base/users.pb.h"

namespace tarvex::quelby {
namespace {

using configs::testing::CheckEnumRanges;

TEST(EnumRangesTest, UsersAndTenants) {
  // One message's descriptor leads to the whole schema file. A row holds an enumeration's name,
  // its inclusive range and the number of values, 0-14 making 15; the result equals the number of
  // rows.
  EXPECT_EQ(CheckEnumRanges(TenantDeletionInfo::descriptor()->file(), {
    {"TenantDeletionInfo_ObjectCategory", "0-14", 15},
    {"TenantDeletionInfo_CompletionState", "0-4", 5},
            }), 2);
  EXPECT_EQ(CheckEnumRanges(UsersProto::descriptor()->file(), {
    {"UsersProto_User_Role", "1-3", 3},
            }), 1);
  EXPECT_FALSE(UsersProto_User_Role_IsValid(0));
  EXPECT_TRUE(UsersProto_User_Role_IsValid(3));
  // 15 is one past the last category.
  EXPECT_FALSE(TenantDeletionInfo_ObjectCategory_IsValid(15));
  EXPECT_FALSE(TenantDeletionInfo_CompletionState_IsValid(-1));
  EXPECT_FALSE(TenantDeletionInfo_CompletionState_IsValid(INT_MAX));
}

}  // namespace
}  // namespace tarvex::quelby
