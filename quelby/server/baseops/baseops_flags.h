// Settings of the management service's baseops module.
#ifndef QUELBY_SERVER_BASEOPS_BASEOPS_FLAGS_H_
#define QUELBY_SERVER_BASEOPS_BASEOPS_FLAGS_H_

namespace quelby::server::baseops {

void RegisterBaseopsFlags();

}  // namespace quelby::server::baseops

#endif  // QUELBY_SERVER_BASEOPS_BASEOPS_FLAGS_H_
