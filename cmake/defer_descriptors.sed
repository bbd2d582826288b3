# Applied to the generated .pb.cc of a file that declares no extensions: the
# file enters protobuf's generated pool when first used, not before main
# (util/proto/deferred/).
1i #include "util/proto/deferred/deferred_descriptors.h"
s/static ::_pbi::AddDescriptorsRunner /static ::tarvex::proto::DeferredDescriptors /
