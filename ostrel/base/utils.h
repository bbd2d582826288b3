// Small helpers of the storage service shared with its client code.
#pragma once

#include <string>

namespace tarvex::ostrel {

// Percent-encodes the text byte by byte: ASCII letters, digits and "_~-." stay,
// "/" stays unless encode_slash, every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string UriEncode(const std::string& text, bool encode_slash);

}  // namespace tarvex::ostrel

#include <cstdint>
#include <map>

#include "configs/cluster_config.pb.h"

namespace tarvex::ostrel {

// The rates of 'limit' within [start_usecs, end_usecs]: an entry (t, r)
// gives the rate r (bytes per second, -1 unlimited) for the stretch that
// ends at t and begins where the previous one ended (the first at
// start_usecs). Weekdays and times of day are read in the limit's time zone,
// so windows follow its daylight-saving changes; a later window wins where
// windows overlap. A zone ICU does not know is read as UTC (logged).
std::map<int64_t, int64_t> GetBWLimitsInTimeWindow(
    const configs::ClusterConfigProto::BandwidthLimit* limit, int64_t start_usecs,
    int64_t end_usecs);

}  // namespace tarvex::ostrel
