// The ipmi entity's executors.
#pragma once

#include "quelby/cli/context/context.h"

namespace quelby::cli::commands {

void ListIpmiUsers(context::ExecutionContext* ec);
void UpdateIpmiUser(context::ExecutionContext* ec);
void ClusterListIpmiUsers(context::ExecutionContext* ec);
void ClusterUpdateIpmiUsers(context::ExecutionContext* ec);
void GetIpmiLanInfo(context::ExecutionContext* ec);
void UpdateIpmiLanInfo(context::ExecutionContext* ec);
void ClusterGetIpmiLanInfo(context::ExecutionContext* ec);
void ClusterUpdateIpmiLanInfo(context::ExecutionContext* ec);
void GetIpmiSel(context::ExecutionContext* ec);
void GetIpmiSelInfo(context::ExecutionContext* ec);
void GetIpmiSdrInfo(context::ExecutionContext* ec);
void GetIpmiFruInfo(context::ExecutionContext* ec);
void ResetIpmiBmc(context::ExecutionContext* ec);
void SetIpmiNodePower(context::ExecutionContext* ec);
void ShowSystemLedInfo(context::ExecutionContext* ec);

}  // namespace quelby::cli::commands
