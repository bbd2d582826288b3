# Applied to every generated .pb.cc: the file enters protobuf's generated
# pool when first used, not before main (open_util/proto/deferred/).
1i #include "open_util/proto/deferred/deferred_descriptors.h"
s/static ::_pbi::AddDescriptorsRunner /static ::tarvex::proto::DeferredDescriptors /
