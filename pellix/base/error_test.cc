#include "pellix/base/error.h"

#include <gtest/gtest.h>

namespace tarvex::pellix::base {
namespace {

TEST(ErrorTest, TextForm) {
  struct Case {
    Error error;
    std::string text;
  } cases[] = {
      {Error(ErrorProto::kNoError, ""), "kNoError"},
      {Error(ErrorProto::kNoError, "ignored"), "kNoError"},
      {Error(ErrorProto::kTimeout, ""), "[kTimeout]: "},
      {Error(ErrorProto::kPermissionDenied, "AccessDenied"), "[kPermissionDenied]: AccessDenied"},
      {Error(static_cast<ErrorProto::Type>(48), "x"), "[]: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.ToString(), c.text);
}

TEST(ErrorTest, NamesCoverZeroToFortySeven) {
  EXPECT_EQ(Error::ToString(39), "kErrorCount");
  EXPECT_EQ(Error::ToString(40), "kVolumeAttachmentFailed");
  EXPECT_EQ(Error::ToString(47), "kResourceCountLimitExceeded");
  EXPECT_EQ(Error::ToString(48), "");
  EXPECT_EQ(Error::ToString(-1), "");
  for (int i = 0; i < 48; ++i) EXPECT_TRUE(ErrorProto::Type_IsValid(i)) << i;
}

TEST(ErrorTest, SuccessValueKeepsBothFieldsPresent) {
  EXPECT_EQ(Error(ErrorProto::kNoError, "").proto().SerializeAsString(), std::string("\x08\x00\x12\x00", 4));
}

TEST(ErrorTest, UnknownTypeNumberIsKeptAsUnknownField) {
  Error e;
  ASSERT_TRUE(e.mutable_proto()->ParseFromString(std::string("\x08\x30", 2)));
  EXPECT_FALSE(e.has_type());
  EXPECT_EQ(e.proto().SerializeAsString(), std::string("\x08\x30", 2));
}

TEST(ErrorDeathTest, CheckOkFailsWithTheText) {
  Error(ErrorProto::kNoError, "").CheckOk();
  EXPECT_DEATH(Error(ErrorProto::kRetry, "later").CheckOk(),
               "Check failed: type\\(\\) == kNoError \\[kRetry\\]: later");
}

}  // namespace
}  // namespace tarvex::pellix::base
