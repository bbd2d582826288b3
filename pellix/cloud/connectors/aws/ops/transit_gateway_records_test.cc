// The transit-gateway state, type and option codes read from the SDK's
// enumerations, values beyond the known ones included.

#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

#include <gtest/gtest.h>

#include "aws/ec2/model/DnsSupportValue.h"

namespace tarvex::pellix::cloud::aws {
namespace {

namespace Model = Aws::EC2::Model;

// Makes a value that none of the enumerators has, as the SDK may hand over for a name it does not
// know. The cast is well defined because an enum class has a fixed underlying type, int unless
// another is given.
template <typename E>
E Beyond() {
  return static_cast<E>(99);
}

TEST(TransitGatewayRecords, RouteTableAndMulticastDomainStates) {
  using RT = records::TransitGatewayRouteTableState;
  using M = Model::TransitGatewayRouteTableState;
  // Deleted and the unknown value expect the same code, which pins the shared default; NOT_SET is
  // listed to show that it does not fall there too.
  const std::pair<M, RT> tables[] = {{M::pending, RT::kPending},     {M::available, RT::kAvailable},
                                     {M::deleting, RT::kDeleting},   {M::deleted, RT::kDeleted},
                                     {Beyond<M>(), RT::kDeleted},    {M::NOT_SET, RT::kRouteTableStateNotSet}};
  for (const auto& [sdk, want] : tables) EXPECT_EQ(want, FromSdk(sdk)) << static_cast<int>(sdk);
  // The numbers are checked apart from the names, so reordering the record enumeration fails here
  // even though the pairs above would still match.
  EXPECT_EQ(3, static_cast<int>(RT::kDeleting));
  EXPECT_EQ(5, static_cast<int>(RT::kRouteTableStateNotSet));

  using MD = records::TransitGatewayMulticastDomainState;
  using D = Model::TransitGatewayMulticastDomainState;
  const std::pair<D, MD> domains[] = {{D::pending, MD::kPending},     {D::available, MD::kAvailable},
                                      {D::deleting, MD::kDeleting},   {D::deleted, MD::kDeleted},
                                      {Beyond<D>(), MD::kDeleted},    {D::NOT_SET, MD::kMulticastDomainStateNotSet}};
  for (const auto& [sdk, want] : domains) EXPECT_EQ(want, FromSdk(sdk)) << static_cast<int>(sdk);
}

TEST(TransitGatewayRecords, AttachmentStatesTypesAndAssociations) {
  using S = records::TransitGatewayAttachmentState;
  using A = Model::TransitGatewayAttachmentState;
  // The wanted codes are plain integers to fix the numbering itself. Rejecting and the unknown
  // value both expect 12, since they share the switch's default.
  const std::pair<A, int> states[] = {{A::initiating, 1}, {A::pendingAcceptance, 3}, {A::available, 6},
                                      {A::rejected, 11},  {A::rejecting, 12},        {A::failing, 13},
                                      {Beyond<A>(), 12},  {A::NOT_SET, 14}};
  for (const auto& [sdk, want] : states) EXPECT_EQ(want, static_cast<int>(FromSdk(sdk))) << static_cast<int>(sdk);
  // Ties the number 14 in the table to its enumerator.
  EXPECT_EQ(S::kAttachmentStateNotSet, FromSdk(A::NOT_SET));

  // A listed attachment reads a newer resource type as tgw-peering and a
  // newer association state as disassociated; absent values are not set.
  using RT = records::TransitGatewayResourceType;
  using T = Model::TransitGatewayAttachmentResourceType;
  // client_vpn is a real SDK enumerator that the switch has no case for, so it tests the fallback
  // without a made-up value.
  const std::pair<T, RT> types[] = {{T::vpc, RT::kVpc},
                                    {T::direct_connect_gateway, RT::kDirectConnectGateway},
                                    {T::tgw_peering, RT::kTgwPeering},
                                    {T::client_vpn, RT::kTgwPeering},
                                    {T::NOT_SET, RT::kResourceTypeNotSet}};
  // The fallback is passed for each row, so the NOT_SET row also proves that an absent type does
  // not pick it up.
  for (const auto& [sdk, want] : types) EXPECT_EQ(want, FromSdk(sdk, RT::kTgwPeering)) << static_cast<int>(sdk);
  using AS = records::TransitGatewayAssociationState;
  using Z = Model::TransitGatewayAssociationState;
  // Three paths with one fallback: an unknown state takes it, while NOT_SET and a named state keep
  // their own codes.
  EXPECT_EQ(AS::kDisassociated, FromSdk(Beyond<Z>(), AS::kDisassociated));
  EXPECT_EQ(AS::kAssociationStateNotSet, FromSdk(Z::NOT_SET, AS::kDisassociated));
  EXPECT_EQ(AS::kAssociated, FromSdk(Z::associated, AS::kDisassociated));
}

TEST(TransitGatewayRecords, OptionValues) {
  using O = records::TransitGatewayOptionValue;
  using Dns = Model::DnsSupportValue;
  EXPECT_EQ(O::kEnable, FromSdkOption(Dns::enable));
  EXPECT_EQ(O::kDisable, FromSdkOption(Dns::disable));
  EXPECT_EQ(O::kOptionValueNotSet, FromSdkOption(Dns::NOT_SET));
  // With no second argument an unknown option reads as disabled; the next check shows the caller's
  // choice replacing that default.
  EXPECT_EQ(O::kDisable, FromSdkOption(Beyond<Dns>()));
  EXPECT_EQ(O::kOptionValueNotSet, FromSdkOption(Beyond<Dns>(), O::kOptionValueNotSet));
  // Besides 2, the code for disable, these are numbers without a meaning of their own; all must
  // reach the default of ToSdkOption, so a stray stored number never switches an option on.
  for (int v : {0, 2, 4, 9}) EXPECT_EQ(Dns::disable, ToSdkOption<Dns>(static_cast<O>(v))) << v;
  EXPECT_EQ(Dns::enable, ToSdkOption<Dns>(O::kEnable));
  EXPECT_EQ(Dns::NOT_SET, ToSdkOption<Dns>(O::kOptionValueNotSet));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
