// The user-quotas operation table.
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/user_quotas_executors.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// Also the view of an update of the view's own settings.
constexpr ParamRow kViewName = Fills("ViewName UpdateUserQuotaSettingsForView:ViewName",
                                     {"view-name", T::KString, kRequired, "", "Name of the View."});
constexpr ParamRow kUnixUid{"user-unix-uid", T::KUint32, 0, "", "The Unix User ID of the user."};
constexpr ParamRow kSid{"user-sid", T::KString, 0, "", "The SID of the user."};
constexpr ParamRow kHardLimit{"hard-limit", T::KInt64, 0, "", "Maximum allowed quota in GiB. Set -1 to remove the value."};
constexpr ParamRow kAlertLimit{"alert-limit", T::KInt64, 0, "",
                               "Threshold in GiB, over which an alert will be sent. Set -1 to remove the value."};
constexpr ParamRow kAlertPercentage{"alert-threshold-percentage", T::KInt64, 0, "",
                                    "Threshold percentage over which an alert will be sent."};

// The policy of create and update (ViewUserQuotaParameters).
constexpr ParamRow kPolicyUid = Fills("UserQuotaPolicy.UserId.UnixUid", kUnixUid);
constexpr ParamRow kPolicySid = Fills("UserQuotaPolicy.UserId.Sid", kSid);
constexpr ParamRow kPolicyHard = Fills("UserQuotaPolicy.QuotaPolicy.HardLimitBytes", kHardLimit);
constexpr ParamRow kPolicyAlert = Fills("UserQuotaPolicy.QuotaPolicy.AlertLimitBytes", kAlertLimit);
constexpr ParamRow kPolicyPercentage = Fills("UserQuotaPolicy.QuotaPolicy.AlertThresholdPercentage", kAlertPercentage);

constexpr ParamRow kCreateParams[] = {kViewName, kPolicyUid, kPolicySid, kPolicyHard, kPolicyAlert, kPolicyPercentage};
constexpr RuleRow kCreateRules[] = {
    {R::KAtLeastOne, "user-unix-uid,user-sid", ""},
    {R::KAtLeastOne, "hard-limit,alert-threshold-percentage,alert-limit", ""},
    {R::KAtMostOne, "alert-threshold-percentage,alert-limit", ""},
    {R::KIfThisThenThat, "alert-threshold-percentage", "hard-limit"},
};

constexpr ParamRow kListParams[] = {
    Fills("ViewName", {"view-name", T::KString, 0, "", "Name of the View."}),
    Fills("UnixUid", kUnixUid),
    Fills("Sid", kSid),
    Fills("SummaryOnly",
          {"summary", T::KBool, 0, "false", "To fetch the summary of user quotas for a view or a user."}),
    Fills("IncludeUsage", {"include-usage", T::KBool, 0, "false", "Include logical usage of users in this view."}),
    Fills("ExcludeUsersWithinAlertThreshold",
          {"exclude-within-alert-threshold", T::KBool, 0, "false",
           "Exclude the users whose usage is within the alert threshold limit."}),
    Fills("PageCount", {"page-count", T::KInt64, 0, "", "Limit the number of entries in the command output."}),
    Fills("Cookie",
          {"cookie", T::KString, 0, "",
           "Opaque string returned in a previous command output to get the next set of entries in the output."}),
};
constexpr RuleRow kListRules[] = {
    {R::KAtLeastOne, "view-name,user-unix-uid,user-sid", ""},
    {R::KMutualExclusion, "summary", "include-usage,exclude-within-alert-threshold"},
};

constexpr ParamRow kUpdateParams[] = {
    kViewName,
    kPolicyUid,
    kPolicySid,
    kPolicyHard,
    kPolicyAlert,
    kPolicyPercentage,
    Fills("UpdateUserQuotaSettingsForView:UserQuotaSettings.EnableUserQuota",
          {"enable", T::KBool, 0, "", "Enable user quota policies for this view."}),
    {"inherit-default-policy-from-view-box", T::KBool, kHidden, "",
     "Inherits default user quota policy from view box."},
    {"inherit-default-policy-from-storage-domain", T::KBool, kHidden, "",
     "Inherits default user quota policy from storage domain."},
    {"default-hard-limit", T::KInt64, 0, "", "Default hard limit in bytes."},
    {"default-alert-limit", T::KInt64, 0, "", "Default alert limit after which an alert is generated."},
    {"default-alert-threshold-percentage", T::KInt64, 0, "",
     "Default threshold percentage of hard limit over which an alert is generated."},
};
constexpr RuleRow kUpdateRules[] = {
    {R::KMutualExclusion,
     "enable,default-hard-limit,inherit-default-policy-from-view-box,inherit-default-policy-from-storage-domain,"
     "default-alert-limit,default-alert-threshold-percentage",
     "user-unix-uid,user-sid,alert-threshold-percentage,alert-limit,hard-limit"},
    {R::KAtMostOne, "alert-threshold-percentage,alert-limit", ""},
    {R::KAtMostOne, "inherit-default-policy-from-view-box,inherit-default-policy-from-storage-domain", ""},
};

constexpr ParamRow kDeleteParams[] = {
    kViewName,
    {"user-unix-uids", T::KUint32Slice, 0, "", "Comma separated list of UNIX User IDs."},
    {"user-sids", T::KStringSlice, 0, "", "Comma separated list of user SIDs."},
    Fills("DeleteAll", {"all", T::KBool, 0, "", "Deletes all user quota policies for this view."}),
};
constexpr RuleRow kDeleteRules[] = {{R::KMutualExclusion, "all", "user-unix-uids,user-sids"}};

constexpr OpRow kOps[] = {
    {"", "create", "add", false, "To create a user quota policy in a view.", CreateViewUserQuota, kCreateParams,
     kCreateRules},
    {"", "list", "", false, "To list user quota policies for a view, a user or both.", GetViewUserQuota, kListParams,
     kListRules},
    {"", "update", "edit", false, "To update a user quota policy in a view.", UpdateViewUserQuota, kUpdateParams,
     kUpdateRules},
    {"", "delete", "rm", false, "To delete a user quota policy in a view.", DeleteViewUserQuota, kDeleteParams,
     kDeleteRules},
};

constexpr EntityTable kUserQuotasTable{"user-quotas", "", "To run any user quotas related commands.", false, kOps};

}  // namespace

context::Entity RegisterUserQuotasCommands() { return BuildEntity(kUserQuotasTable); }

}  // namespace quelby::cli::commands
