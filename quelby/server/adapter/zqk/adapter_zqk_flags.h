// Settings of the management service's adapter/zqk module.
#ifndef QUELBY_SERVER_ADAPTER_ZQK_ADAPTER_ZQK_FLAGS_H_
#define QUELBY_SERVER_ADAPTER_ZQK_ADAPTER_ZQK_FLAGS_H_

namespace quelby::server::adapter::zqk {

void RegisterAdapterZqkFlags();

}  // namespace quelby::server::adapter::zqk

#endif  // QUELBY_SERVER_ADAPTER_ZQK_ADAPTER_ZQK_FLAGS_H_
