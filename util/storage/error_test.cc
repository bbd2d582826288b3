/*
 * Pins down the types and texts that the error conversions produce, including the lossy cases
 * where two inputs share a type or a value does not survive the way back. Tables cover the errno
 * and RPC mappings, and the catalog cases compare complete strings, so a change to a template's
 * wording or to the prefix rule shows up here. No RPC is sent: the responses are filled in by
 * hand.
 */
#include "util/storage/error.h"

#include <gtest/gtest.h>

#include "open_util/net/protorpc.h"

namespace tarvex::storage {
namespace {

TEST(StorageErrorTest, TextAndSystemErrors) {
  const Error e = ErrorFromErrorNo(ENOENT, "lstat /x");
  EXPECT_EQ(e.type(), ErrorProto::kNonExistent);
  // Takes the system text from strerror, so the test does not depend on the C library's wording.
  EXPECT_EQ(e.error_detail(), std::string("lstat /x: ") + strerror(ENOENT));
  const Error none = ErrorFromErrorNo(0, "ignored");
  EXPECT_EQ(none.type(), ErrorProto::kNoError);
  EXPECT_FALSE(none.has_error_detail());
  EXPECT_EQ(none.ToString(), "kNoError");
  // The type alone no longer shows that EAGAIN can be retried; the next check gets that from the
  // number itself.
  EXPECT_EQ(ErrorFromErrorNo(EAGAIN, "x").type(), ErrorProto::kInvalid);
  EXPECT_TRUE(IsRetryableError(EAGAIN));
  EXPECT_FALSE(IsRetryableError(EINTR));
  EXPECT_EQ(Error(ErrorProto::kRetry, "busy").ToString(), "[kRetry]: busy");
  // Together with ENOENT above, the rows reach each errno that has a case of its own; EIO stands
  // for the default branch.
  struct Row {
    int errnum;
    ErrorProto::Type type;
  } rows[] = {{ENOTDIR, ErrorProto::kNonExistent}, {E2BIG, ErrorProto::kSizeExceededSystemLimit},
              {EACCES, ErrorProto::kPermissionDenied}, {ERANGE, ErrorProto::kBufferTooSmall},
              {ENAMETOOLONG, ErrorProto::kNameTooLong}, {ENODATA, ErrorProto::kAttrNonExistent},
              {EOPNOTSUPP, ErrorProto::kNotSupported}, {EIO, ErrorProto::kInvalid}};
  for (const Row& r : rows) EXPECT_EQ(ErrorTypeFromErrorNo(r.errnum), r.type) << r.errnum;
  // 25 must stay outside the enum for this check, and for the application-error row further down,
  // to hold.
  EXPECT_DEATH(Error::ToString(static_cast<ErrorProto::Type>(25)), "Unknown error 25");
}

TEST(StorageErrorTest, SmbConversions) {
  using A = durrik_util::ErrorProto;
  EXPECT_EQ(Error::FromSmbErrorType(A::kCannotDelete), ErrorProto::kFsError);
  EXPECT_EQ(Error::FromSmbErrorType(A::kResourceBusy), ErrorProto::kResourceBusy);
  // Neither in the shared numeric range nor matched by name, so it takes the default branch.
  EXPECT_EQ(Error::FromSmbErrorType(A::kErrorCount), ErrorProto::kInvalid);
  // The upper end of the range converted by a cast, which shows that the bound is inclusive.
  EXPECT_EQ(Error::FromSmbErrorType(A::kAttrNonExistent), ErrorProto::kAttrNonExistent);
  // One-way mappings: both types can come from the other enum but go back as kInvalid.
  EXPECT_EQ(Error::ToSmbErrorType(ErrorProto::kFsError), A::kInvalid);
  EXPECT_EQ(Error::ToSmbErrorType(ErrorProto::kResourceBusy), A::kInvalid);
  EXPECT_EQ(Error::ToSmbErrorType(ErrorProto::kAlreadyExists), A::kAlreadyExists);
  A smb;
  smb.set_type(A::kPathNotCovered);
  smb.set_error_detail("d");
  EXPECT_EQ(Error::FromSmbError(smb).type(), ErrorProto::kPathNotCovered);
  EXPECT_EQ(Error::ToSmbError(Error::FromSmbError(smb)).error_detail(), "d");
}

TEST(StorageErrorTest, CatalogMessages) {
  // 1-1-2 has the placeholders database_name and hostname.
  Error only_one("1-1-2", ErrorProto::kInvalid, "ignored", {{"database_name", "db1"}});
  // The template wins over the given detail. The missing hostname is replaced by nothing, so the
  // text ends in a space.
  EXPECT_EQ(only_one.error_detail(), "[1-1-2] Discovered a break in the logchain for db1 on host ");
  Error unknown_name("1-1-2", ErrorProto::kInvalid, "", {{"nope", "x"}});
  EXPECT_EQ(unknown_name.error_detail(), "[1-1-2] Discovered a break in the logchain for  on host ");
  // The argument matches no placeholder, yet it is still recorded in the message.
  EXPECT_EQ(unknown_name.detailed_error_msg().message_args_vec_size(), 1);
  // A value with replacement syntax is expanded by the replacement rules.
  Error dollar("1-7-1", ErrorProto::kInvalid, "", {{"msg", "$$5"}});
  // In the replacement syntax "$$" stands for one dollar sign, so "$$5" comes out as "$5".
  EXPECT_EQ(dollar.error_detail(), "[1-7-1] The AD powershell operation failed due to $5");

  // This GUID has no template, so the given detail is used; the prefix it already has must not be
  // doubled.
  Error missing("9-9-9", ErrorProto::kRetry, "[9-9-9] already prefixed", {});
  EXPECT_EQ(missing.error_detail(), "[9-9-9] already prefixed");
  Error plain("9-9-9", ErrorProto::kRetry, "plain", {});
  EXPECT_EQ(plain.error_detail(), "[9-9-9] plain");
  EXPECT_EQ(plain.detailed_error_msg().short_message_string(), "");
  Error no_guid("", ErrorProto::kRetry, "text", {});
  EXPECT_EQ(no_guid.error_detail(), "text");
  // Without a GUID there is no prefix, but the nested message exists all the same.
  EXPECT_TRUE(no_guid.has_detailed_error_msg());
}

TEST(StorageErrorTest, ProtoRpcOutcomes) {
  struct Row {
    net::ProtoRpcStatus::Type status;
    // Zero means the response gets no application code. 16 is a valid type and passes through as
    // kAlreadyExists.
    int app_error;
    bool retry;
    ErrorProto::Type type;
  } rows[] = {
      {net::ProtoRpcStatus::kNoError, 0, false, ErrorProto::kNoError},
      {net::ProtoRpcStatus::kTimeout, 0, false, ErrorProto::kTimeout},
      {net::ProtoRpcStatus::kTransportError, 0, false, ErrorProto::kTransportError},
      {net::ProtoRpcStatus::kTransportError, 0, true, ErrorProto::kRetry},
      {net::ProtoRpcStatus::kServiceError, 0, false, ErrorProto::kRetry},
      {net::ProtoRpcStatus::kAppError, 16, false, ErrorProto::kAlreadyExists},
      {net::ProtoRpcStatus::kAppError, 25, false, ErrorProto::kInvalid},
  };
  for (const Row& r : rows) {
    auto rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_response()->SetStatus(r.status);
    if (r.app_error) rpc->mutable_response()->SetAppError(r.app_error);
    // Set for the successful row too, where the converter leaves it out; that is why the detail is
    // compared for failures only.
    rpc->mutable_response()->SetErrorDetail("why");
    auto [type, detail] = Error::ProtoRpcErrorConverter(rpc.get(), r.retry);
    EXPECT_EQ(type, r.type) << r.status << " " << r.app_error;
    if (r.status != net::ProtoRpcStatus::kNoError) {
      EXPECT_EQ(detail, "why");
    }
  }
}

}  // namespace
}  // namespace tarvex::storage
