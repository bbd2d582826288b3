// Output templates of the cluster commands.
#include "quelby/cli/commands/commands.h"

namespace quelby::cli::commands {

// Go template text, filled from one result value. "%-30s:" pads each label to 30 columns, so the
// colons line up in column 31. The message row keeps its line end inside the if, so an empty
// message prints neither the row nor a blank line.
const char* const KCreateClusterDetailsTemplate =
    R"({{printf "%-30s:" "CLUSTER ID"}} {{.ClusterId}}
{{printf "%-30s:" "CLUSTER NAME"}} {{.ClusterName}}
{{printf "%-30s:" "SOFTWARE VERSION"}} {{.ClusterSwVersion}}
{{printf "%-30s:" "CLUSTER INCARNATION ID"}} {{.IncarnationId}}
{{if .Message}}{{printf "%-30s:" "MESSAGE"}} {{.Message}}
{{end}})";

// Indented rows take four blanks and "%-26s:", which again puts the colon in column 31. Inside the
// range over NodeStatus the dot is the node, so the ticket holders are reached through $; a node
// whose id equals either one gets " *" after its active operation. A node with no ServiceStatus is
// printed as DOWN. A condition treats zero as false, so a replica count of 0 leaves its row out.
// stringSlices, slicesInt32 and activeOp must be in the function map when this is parsed.
const char* const KClusterStatusDetailsTemplate =
    R"({{printf "%-30s:" "CLUSTER ID"}} {{.ClusterId}}
{{printf "%-30s:" "CLUSTER NAME"}} {{.ClusterName}}
{{printf "%-30s:" "CLUSTER INCARNATION ID"}} {{.IncarnationId}}
{{printf "%-30s:" "SERVICE STATE SYNC"}} {{if .IsServiceStateSynced}}DONE {{else}}IN PROGRESS {{end}}
{{if .BulletinBoardState.CurrentOp}}{{printf "%-30s:" "CLUSTER ACTIVE OPERATION"}} {{activeOp .BulletinBoardState.CurrentOp}}
{{end}}{{printf "%-30s:" "CLUSTER HEAL STATUS"}} {{.HealingStatus}}
{{printf "%-30s:" "CLUSTER IP Preference"}} {{.IpPreference}}

{{with .AirgapConfigStats}}{{if .AirgapStatus}}{{printf "%-30s:" "AIRGAP CONFIG"}}
{{printf "    %-26s:" "AIRGAP STATUS"}} {{.AirgapStatus}}
{{end}}{{if .ExceptionProfiles}}{{printf "    %-26s:" "EXCEPTION PROFILES"}} {{stringSlices .ExceptionProfiles}}
{{end}}{{end}}
{{range .NodeStatus}}{{printf "%-30s:" "NODE ID"}} {{.NodeId}}
{{printf "%-30s:" "NODE IPS"}} {{stringSlices .NodeIps}}
{{printf "%-30s:" "SOFTWARE VERSION"}} {{.NodeSwVersion}}
{{printf "%-30s:" "ACTIVE OPERATION"}} {{.ActiveOp}}{{if or (eq .NodeId $.CurrentUpgradeTicketHolder) (eq .NodeId $.CurrentRestartTicketHolder)}} *{{end}}
{{if .Message}}{{printf "%-30s:" "MESSAGE"}} {{.Message}}
{{end}}{{if .ServiceStatus}}{{printf "%-30s:" "SERVICE NAME"}}
{{range .ServiceStatus}}{{printf "    %-26s:" .Name}} {{slicesInt32 .ProcessIds}}
{{end}}{{else}}{{printf "%-30s:" "NODE STATUS"}} DOWN
{{end}}
{{end}}{{range .SystemAppStatus}}{{if .Name}}{{printf "%-30s:" "SYSTEM APP NAME"}} {{.Name}}
{{end}}{{if .ServiceEndpoint}}{{printf "%-30s:" "SERVICE ENDPOINT"}} {{.ServiceEndpoint}}
{{end}}{{if .ConfiguredReplicas}}{{printf "%-30s:" "CONFIGURED REPLICAS"}} {{.ConfiguredReplicas}}
{{end}}{{if .ReadyReplicas}}{{printf "%-30s:" "READY REPLICAS"}} {{.ReadyReplicas}}
{{end}}{{if .AvailableReplicas}}{{printf "%-30s:" "AVAILABLE REPLICAS"}} {{.AvailableReplicas}}
{{end}}
{{end}})";

}  // namespace quelby::cli::commands
