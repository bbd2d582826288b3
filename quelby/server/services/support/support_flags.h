// Settings of the management service's services/support module.
#ifndef QUELBY_SERVER_SERVICES_SUPPORT_SUPPORT_FLAGS_H_
#define QUELBY_SERVER_SERVICES_SUPPORT_SUPPORT_FLAGS_H_

namespace quelby::server::services::support {

void RegisterSupportFlags();

}  // namespace quelby::server::services::support

#endif  // QUELBY_SERVER_SERVICES_SUPPORT_SUPPORT_FLAGS_H_
