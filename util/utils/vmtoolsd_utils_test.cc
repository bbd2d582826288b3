#include "util/utils/vmtoolsd_utils.h"

#include <gtest/gtest.h>

#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

const char kPlain[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Environment xmlns="http://schemas.dmtf.org/ovf/environment/1"
     xmlns:oe="http://schemas.dmtf.org/ovf/environment/1"
     xmlns:ve="http://www.vmware.com/schema/ovfenv"
     oe:id="" ve:vCenterId="vm-42">
   <PlatformSection>
      <Kind>VMware ESXi</Kind>
      <Version>7.0.3</Version>
      <Vendor>VMware, Inc.</Vendor>
      <Locale>en</Locale>
   </PlatformSection>
   <PropertySection>
         <Property oe:key="dataIp" oe:value="10.1.2.3"/>
         <Property oe:key="dataNetmask" oe:value="255.255.255.0"/>
   </PropertySection>
   <ve:EthernetAdapterSection>
      <ve:Adapter ve:mac="00:50:56:aa:bb:cc" ve:network="VM Network" ve:unitNumber="7"/>
      <ve:Adapter ve:mac="00:50:56:aa:bb:cd" ve:network="Data" ve:unitNumber="8"/>
   </ve:EthernetAdapterSection>
</Environment>)";

const char kPrefixed[] = R"(<oe:Environment xmlns:oe="http://schemas.dmtf.org/ovf/environment/1"
     xmlns:ve="http://www.vmware.com/schema/ovfenv">
   <oe:PlatformSection><oe:Kind>VMware ESXi</oe:Kind><oe:Version>7.0.3</oe:Version>
      <oe:Vendor>VMware, Inc.</oe:Vendor><oe:Locale>en</oe:Locale></oe:PlatformSection>
   <oe:PropertySection>
      <oe:Property oe:key="dataIp" oe:value="10.1.2.3"/>
      <oe:Property key="dataNetmask" value="255.255.255.0"/>
   </oe:PropertySection>
   <ve:EthernetAdapterSection>
      <ve:Adapter mac="00:50:56:aa:bb:cc" network="VM Network" unitNumber="7"/>
      <ve:Adapter ve:mac="00:50:56:aa:bb:cd" ve:network="Data" ve:unitNumber="8"/>
   </ve:EthernetAdapterSection>
</oe:Environment>)";

TEST(OvfEnv, SameRecordsWithAndWithoutPrefixes) {
  for (const char* doc : {kPlain, kPrefixed}) {
    auto [r, err] = parseXmlResult(doc);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(r->PlatformSection.Kind, "VMware ESXi");
    EXPECT_EQ(r->PlatformSection.Version, "7.0.3");
    EXPECT_EQ(r->PlatformSection.Vendor, "VMware, Inc.");
    EXPECT_EQ(r->PlatformSection.Locale, "en");
    ASSERT_EQ(r->PropertySection.Properties.size(), 2u);
    EXPECT_EQ(r->PropertySection.Properties[0].Key, KPropertyKeyDataNetworkIp);
    EXPECT_EQ(r->PropertySection.Properties[0].Value, "10.1.2.3");
    EXPECT_EQ(r->PropertySection.Properties[1].Key, KPropertyKeyDataNetworkNetmask);
    ASSERT_EQ(r->EthAdapterSection.Adapters.size(), 2u);
    EXPECT_EQ(r->EthAdapterSection.Adapters[0].MacAddr, "00:50:56:aa:bb:cc");
    EXPECT_EQ(r->EthAdapterSection.Adapters[0].Network, "VM Network");
    EXPECT_EQ(r->EthAdapterSection.Adapters[0].Unit, 7);
    EXPECT_EQ(r->EthAdapterSection.Adapters[1].Unit, 8);
  }
}

TEST(OvfEnv, Failures) {
  struct Case {
    std::string doc;
    bool ok;
    size_t adapters;
  } cases[] = {
      {"<Environment><PropertySection/></Environment>", true, 0},
      {"<Other/>", false, 0},
      {"<Environment><EthernetAdapterSection><Adapter unitNumber=\"x\"/></EthernetAdapterSection></Environment>",
       false, 0},
      {"<Environment><unclosed></Environment>", false, 0},
  };
  for (const auto& c : cases) {
    auto [r, err] = parseXmlResult(c.doc);
    EXPECT_EQ(!err, c.ok) << c.doc;
    if (c.ok) { EXPECT_EQ(r->EthAdapterSection.Adapters.size(), c.adapters); }
  }
}

TEST(OvfEnv, ReadThroughVmtoolsd) {
  testing::RecordingRunner runner;
  runner.Answer({"/usr/bin/vmtoolsd", "--cmd", "info-get guestinfo.ovfenv"}, kPlain);
  auto [r, err] = GetOvfEnv();
  ASSERT_FALSE(err);
  EXPECT_EQ(r->PropertySection.Properties.size(), 2u);
  runner.Answer({"/usr/bin/vmtoolsd", "--cmd", "info-get guestinfo.ovfenv"}, "No value found", 1);
  EXPECT_TRUE(GetOvfEnv().second);
}

}  // namespace
}  // namespace util::utils
