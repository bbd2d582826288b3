// Settings of the management service's services/brevon module.
#ifndef QUELBY_SERVER_SERVICES_BREVON_BREVON_FLAGS_H_
#define QUELBY_SERVER_SERVICES_BREVON_BREVON_FLAGS_H_

namespace quelby::server::services::brevon {

void RegisterBrevonFlags();

}  // namespace quelby::server::services::brevon

#endif  // QUELBY_SERVER_SERVICES_BREVON_BREVON_FLAGS_H_
