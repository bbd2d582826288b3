// The QoS entry's edit operations of the qos-profile commands, the QoS
// settings and the node's default QoS files.
#ifndef UTIL_NETUTILS_QOS_H_
#define UTIL_NETUTILS_QOS_H_

#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/netutils/qos_entry.rec.h"

namespace util::netutils {

inline constexpr const char* KDefaultConfPath = "/home/tarvex/software/sprall/conf/";
inline constexpr const char* KDefaultQosProfiles = "/home/tarvex/software/sprall/conf/default_qos_profiles.json";
inline constexpr const char* KDefaultQosAttachments =
    "/home/tarvex/software/sprall/conf/default_qos_attachments.json";

// On error each returns the list it was given.
util::errors::Result<record::Slice<QosProfile>> AddQosProfileInQosEntry(QosProfile& profile,
                                                                      record::Slice<QosProfile> profiles,
                                                                      bool unlockPorts);
util::errors::Result<record::Slice<QosProfile>> RemoveQosProfilesInQosEntry(const std::vector<std::string>& names,
                                                                          const QosEntry& entry);
util::errors::Result<record::Slice<QosAttachment>> ActivateQosProfileInQosEntry(const QosAttachment& attachment,
                                                                              const QosEntry& entry);
util::errors::Result<record::Slice<QosAttachment>> DeactivateQosProfilesInQosEntry(
    const std::vector<std::string>& names, record::Slice<QosAttachment> attachments);

void RegisterQosFlags();

}  // namespace util::netutils

#endif  // UTIL_NETUTILS_QOS_H_
