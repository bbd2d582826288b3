#include "util/message_catalog/message_catalog.h"

namespace tarvex::util {

namespace {

struct Entry {
  const char* guid;
  const char* short_message;
  const char* message;  // null: no template
};

// The messages this tree carries so far; the catalog's owner adds the rest.
const Entry kEntries[] = {
    {"1-1-1", "SqlBatchingIsNotSupportedByAgent", nullptr},
    {"1-1-2", "SQLLogChainHoleFound",
     "Discovered a break in the logchain for $(database_name) on host $(hostname)"},
    {"1-1-5", "SQLLogChainHoleWarningPerDatabase", "Discovered a break in logchain"},
    {"1-1-16", "DatabaseUnavailableForVSSBackup", nullptr},
    {"1-1-17", "IncompatibleLSNForDatabase",
     "Incompatible LSN numbers for $(db_name) : [$(lsn1)] vs [$(lsn2)]. Another backup has "
     "likely happened before this backup could finish for this database."},
    {"1-1-24", "NoDatabasesFoundForBackup", nullptr},
    {"1-1-31", "FailedToLookupPath", "Failed to Lookup path $(path). Ostrel Error: $(ostrel_err)"},
    {"1-4-8", "SnapshotNotFound", "Expected snapshot $(snapshot_moref) not found"},
    {"1-4-42", "UnmountDatastoreAttemptFailed",
     "$(current_error_msg). Attempt to unmount the datastore $(datastore_moref) failed with "
     "error: $(error_msg)."},
    {"1-5-9", "IsilonSessionCookieExpired",
     "Expired or invalid session cookie: $(cookie) with optional CSRF token: "
     "[$(csrf_str)].$(error_suffix)"},
    {"1-5-13", "NoInterfaceFound",
     "No valid network interfaces are present for vserver ${vserver}. May be all the ip "
     "addresses are blacklisted. Please check the whitelisted/blacklisted ip addresses"},
    {"1-6-2", "DatabaseFilesInUnexpectedState",
     "The database files for $(instance_name)\\$(database_name) are not in an expected state. "
     "$(corrective_actions)"},
    {"1-7-1", "PowershellError", "The AD powershell operation failed due to $(msg)"},
    {"1-8-1", "PowershellError", "The Exchange powershell operation failed due to $(msg)"},
    {"1-10-9", "RPCCallFailed",
     "RPC call $(rpc_name) to $(endpoint) failed with error code: $(error_code) error_message: "
     "$(error_message)"},
    {"1-12-1", "NoValidEntries", nullptr},
    {"1-14-1", "SnapshotNotFound",
     "No snapshot found with snapshot set id: $(set_id) Confirm LVM is installed for a "
     "volume-based Protection Job."},
    {"1-15-14", "EWSResponseEmpty", "$(context)$(user)Response from EWS was empty."},
    {"1-15-17", "NonPrimarySMTPAddress", "$(context)$(user) $(error)"},
    {"1-18-2", "SnapshotDataReadFailure", "Error occurred while reading snapshot data. - $(error)"},
    {"1-18-3", "AWSConnectorContextFetchFailed",
     "Error while obtaining aws connector context. - $(error)"},
    {"4-19-1", "NoValidBrokerTenant",
     "Cannot find a valid broker for tenant: $(tenant_id) network_realm: $(network_realm_id)."},
    {"4-19-2", "TrevanDisconnected", "Trevan Disconnected: $(msg)"},
};

const std::unordered_map<std::string, std::string>& Messages() {
  static const auto* m = [] {
    auto* out = new std::unordered_map<std::string, std::string>();
    for (const Entry& e : kEntries) {
      if (e.message) (*out)[e.guid] = e.message;
    }
    return out;
  }();
  return *m;
}

const std::unordered_map<std::string, std::string>& ShortMessages() {
  static const auto* m = [] {
    auto* out = new std::unordered_map<std::string, std::string>();
    for (const Entry& e : kEntries) (*out)[e.guid] = e.short_message;
    return out;
  }();
  return *m;
}

}  // namespace

const std::unordered_map<std::string, std::string>& message_guid_to_message_string_map = Messages();
const std::unordered_map<std::string, std::string>& message_guid_to_short_message_string_map =
    ShortMessages();

}  // namespace tarvex::util
