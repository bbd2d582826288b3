# Applied to a generated .pb.cc that has extendable messages: their first
# reflection adds the files that declare extensions (open_util/proto/deferred/).
s/::_pbi::AssignDescriptors(/::tarvex::proto::AssignDescriptors(/g
s/::PROTOBUF_NAMESPACE_ID::internal::AssignDescriptors(/::tarvex::proto::AssignDescriptors(/g
