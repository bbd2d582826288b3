/*
 * Checks the conversion from a tenant-gateway error to a storage error, for plain errors and for
 * one with a catalog message.
 */
#include <gtest/gtest.h>

#include "trevan/base/error.h"
#include "util/storage/error.h"

namespace tarvex::storage {
namespace {

TEST(StorageErrorTest, FromTrevanError) {
  // kPermissionDenied has no case in the conversion, so it falls to the default.
  EXPECT_EQ(Error::FromTrevanError(trevan::Error(trevan::ErrorProto::kPermissionDenied, "p")).type(),
            ErrorProto::kInvalid);
  const Error gone = Error::FromTrevanError(trevan::Error(trevan::ErrorProto::kTrevanDisconnected, "down"));
  EXPECT_EQ(gone.type(), ErrorProto::kTransportError);
  EXPECT_EQ(gone.error_detail(), "[[kTrevanDisconnected]: down]");
  // Two arguments share the name "msg" to show that the second replaces the first. The resulting
  // detail is the catalog's text with that argument filled in, and the original "t" does not
  // appear in it.
  trevan::Error catalogued(trevan::ErrorProto::kTimeout, "t");
  catalogued.mutable_detailed_error_msg()->set_message_guid("4-19-2");
  auto* a = catalogued.mutable_detailed_error_msg()->add_message_args_vec();
  a->set_arg_name("msg");
  a->set_arg_value("first");
  a = catalogued.mutable_detailed_error_msg()->add_message_args_vec();
  a->set_arg_name("msg");
  a->set_arg_value("later wins");
  const Error c = Error::FromTrevanError(catalogued);
  EXPECT_EQ(c.type(), ErrorProto::kTimeout);
  EXPECT_EQ(c.error_detail(), "[4-19-2] Trevan Disconnected: later wins");
  EXPECT_EQ(c.detailed_error_msg().short_message_string(), "TrevanDisconnected");
}

}  // namespace
}  // namespace tarvex::storage
