# Applied to every generated .pb.cc: the linked files enter protobuf's
# generated pool at the first reflection, not before main; every reflection
# passes through open_util/proto/deferred/ first.
1i #include "open_util/proto/deferred/deferred_descriptors.h"
s/static ::_pbi::AddDescriptorsRunner /static ::tarvex::proto::DeferredDescriptors /
s/::_pbi::AssignDescriptors(/::tarvex::proto::AssignDescriptors(/g
s/::PROTOBUF_NAMESPACE_ID::internal::AssignDescriptors(/::tarvex::proto::AssignDescriptors(/g
