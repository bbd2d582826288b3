#include "quelby/server/assemblers/converters/converters.h"

#include <gtest/gtest.h>

namespace quelby::server::assemblers::converters {
namespace {

using data::public_::ClusterServiceName;

TEST(ConvertersTest, ServiceNames) {
  // The configuration's names, not the wrapper's own.
  EXPECT_EQ(GetClusterServiceString(ClusterServiceName::kQuelby), "quelby");
  EXPECT_EQ(GetClusterServiceString(ClusterServiceName::kQuelbyProxy), "quelby_proxy");
  EXPECT_EQ(GetClusterServiceString(ClusterServiceName::kInvalidService), "invalid");
  EXPECT_EQ(GetClusterServiceString(static_cast<ClusterServiceName>(100000)), "");

  struct {
    const char* name;
    ClusterServiceName want;
  } cases[] = {
      {"ostrel", ClusterServiceName::kOstrel},
      {"quelby_proxy", ClusterServiceName::kQuelbyProxy},
      {"kOstrel", static_cast<ClusterServiceName>(0)},
      {"Ostrel", static_cast<ClusterServiceName>(0)},
      {"", static_cast<ClusterServiceName>(0)},
      {"a\"b", static_cast<ClusterServiceName>(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertClusterServiceName(c.name), c.want) << c.name;
}

TEST(ConvertersTest, SmbOpenSharingModes) {
  using data::public_::SmbActiveOpen;
  auto open = [](std::optional<bool> r, std::optional<bool> w, std::optional<bool> d) {
    SmbActiveOpen o;
    o.OthersCanRead = r;
    o.OthersCanWrite = w;
    o.OthersCanDelete = d;
    return o;
  };
  struct {
    SmbActiveOpen open;
    const char* want;
  } cases[] = {
      {open(false, true, true), "write,delete"},
      {open(true, true, true), "read,write,delete"},
      {open(std::nullopt, std::nullopt, true), "delete"},
      {open(true, false, std::nullopt), "read"},
      {open(false, false, false), "none"},
      {open(std::nullopt, std::nullopt, std::nullopt), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertFileOpenSharingModes(&c.open), c.want) << c.want;
  EXPECT_EQ(ConvertFileOpenSharingModes(nullptr), "none");
}

TEST(ConvertersTest, SmbOpenAccessList) {
  using data::public_::SmbFileAccess;
  data::public_::SmbActiveOpen open;
  EXPECT_EQ(ConvertFileOpenAccessInfoList(open), "none");
  open.AccessInfoList = {static_cast<SmbFileAccess>(0), static_cast<SmbFileAccess>(9),
                         static_cast<SmbFileAccess>(19)};
  EXPECT_EQ(ConvertFileOpenAccessInfoList(open), "read-data,delete,generic-read");
  open.AccessInfoList = {static_cast<SmbFileAccess>(20), static_cast<SmbFileAccess>(11)};
  EXPECT_EQ(ConvertFileOpenAccessInfoList(open), "unknown-access: 20,write-DAC");
  EXPECT_EQ(ConvertFileOpenAccessInfo(static_cast<SmbFileAccess>(15)), "maxium-allowed");
  EXPECT_EQ(ConvertFileOpenAccessInfo(static_cast<SmbFileAccess>(-1)), "unknown-access: -1");
}

}  // namespace
}  // namespace quelby::server::assemblers::converters
