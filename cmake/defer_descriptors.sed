# Applied to every generated .pb.cc: the file enters protobuf's generated
# pool when first used, not before main, and the first reflection of any
# message adds the files that declare extensions (util/proto/deferred/).
1i #include "util/proto/deferred/deferred_descriptors.h"
s/static ::_pbi::AddDescriptorsRunner /static ::tarvex::proto::DeferredDescriptors /
s/::_pbi::AssignDescriptors(/::tarvex::proto::AssignDescriptors(/g
s/::PROTOBUF_NAMESPACE_ID::internal::AssignDescriptors(/::tarvex::proto::AssignDescriptors(/g
