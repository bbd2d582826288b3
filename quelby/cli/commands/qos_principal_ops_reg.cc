/*
 * Describes the qos-principals commands as constant tables: parameter rows, rules on which
 * parameters go together, and one row per operation that ties both to its handler. BuildEntity
 * turns the tables into the entity that RegisterQoSPrincipalCommands returns. Create and update
 * take their tuning parameters from one macro, so the two lists cannot drift apart.
 */
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/commands/qos_principal.h"

namespace quelby::cli::commands {

namespace {

using T = context::ParamType;
using R = context::RuleType;

// The flags of weight are the one difference between the two uses: create passes kRequired, update
// passes 0. The expansion ends in a comma, so it has to stand last in its list, where the closing
// brace may follow. A parameter added here also needs its name in the second rule of update, or an
// update that gives it alone is refused.
#define TUNING_PARAMS(WEIGHT_FLAGS)                                                                             \
  {"weight", T::KInt32, WEIGHT_FLAGS, "", "Weight to be used in the QoS queue for the QoS Principal."},         \
      {"priority", T::KString, 0, "", "Priority to be used in the QoS queue for the QoS Principal."},           \
      {"workload-type", T::KString, 0, "", "Priority to be used in the QoS queue for the QoS Principal."},      \
      {"random-write-ssd-pct", T::KInt32, 0, "",                                                               \
       "Percentage of a random write requests belonging to this principal that hits SSD."},                    \
      {"seq-write-ssd-pct", T::KInt32, 0, "",                                                                  \
       "Percentage of a sequential write requests belonging to this principal that hits SSD."},                \
      {"min-requests", T::KInt32, 0, "",                                                                       \
       "Mininum number of requests, corresponding to this princpal, which should always execute in the QoS "   \
       "queue. This is useful for latency-sensitive requests."},                                               \
      {"read-ahead", T::KBool, 0, "", "Whether read ahead needs to be issued for this principal."},            \
      {"tiering", T::KBool, 0, "", "Whether requests in this QoS Principal need to be considered for uptiering."},

constexpr ParamRow kCreateParams[] = {
    {"name", T::KString, kRequired, "", "Name of the QoS Principal."},
    TUNING_PARAMS(kRequired)};
constexpr ParamRow kUpdateParams[] = {
    {"id", T::KString, 0, "", "Id of the QoS Principal."},
    {"name", T::KString, 0, "", "Name of the QoS Principal."},
    TUNING_PARAMS(0)};
#undef TUNING_PARAMS
// Either id or name, not both, so an update by id cannot carry a new name. With name and weight
// both rules hold; with name alone the second fails, as there is nothing to change.
constexpr RuleRow kUpdateRules[] = {
    {R::KExactlyOne, "id,name", ""},
    {R::KAtLeastOne, "weight,priority,workload-type,random-write-ssd-pct,seq-write-ssd-pct,min-requests,read-ahead,tiering",
     ""},
};
constexpr ParamRow kDeleteParams[] = {
    {"id", T::KString, 0, "", "Id of the QoS Principal."},
    {"name", T::KString, 0, "", "Name of the QoS Principal."},
};
constexpr RuleRow kDeleteRules[] = {{R::KExactlyOne, "id,name", ""}};
// These rows name the record field they fill, so FillRecord can copy them into a request; the
// create, update and delete rows name none.
constexpr ParamRow kListParams[] = {
    Fills("Names", {"names", T::KStringSlice, 0, "", "Names of the QoS Principals to fetch."}),
    Fills("IncludeInternal",
          {"include-internal", T::KBool, 0, "", "Whether to include internal QoS Principals in the list."}),
};

constexpr OpRow kQoSPrincipalOps[] = {
    {"", "create", "add", false, "To create a new QoS Principal.", CreateQoSPrincipal, kCreateParams, {}},
    {"", "update", "edit", false, "To update an existing QoS Principal.", UpdateQoSPrincipal, kUpdateParams,
     kUpdateRules},
    {"", "delete", "", false, "To delete an existing QoS Principal.", DeleteQoSPrincipal, kDeleteParams,
     kDeleteRules},
    {"", "list", "ls", false, "To list QoS Principals.", ListQoSPrincipals, kListParams, {}},
};

// The true marks the entity as hidden.
constexpr EntityTable kQoSPrincipalEntity = {"qos-principals", "", "To run any QoS Principal related command.", true,
                                             kQoSPrincipalOps};

}  // namespace

context::Entity RegisterQoSPrincipalCommands() { return BuildEntity(kQoSPrincipalEntity); }

}  // namespace quelby::cli::commands
