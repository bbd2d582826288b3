// The paged listings of Resource Manager collections: one GET per page,
// following nextLink, each element of a page becoming one entry of the
// caller's result list.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_PAGED_LIST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_PAGED_LIST_OP_H_

#include <glog/logging.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

template <typename Page>
class PagedListOp : public AzureRestOp {
 public:
  using Element = std::decay_t<decltype(std::declval<const Page&>().value(0))>;

 protected:
  // 'fetch_line' (followed by the page's URL) and 'count_line' are logged at
  // verbose level 'vlog_level'.
  PagedListOp(const AzureConnectorInterface::BaseParams& base, std::string resource_group,
              AzureConnectorInterface::ListEntityResults result, const char* count_line,
              const char* fetch_line = "", int vlog_level = 2)
      : AzureRestOp(base, std::move(resource_group)),
        result_(std::move(result)),
        count_line_(count_line),
        fetch_line_(fetch_line),
        vlog_level_(vlog_level) {
    CHECK(result_);
  }

  // The first page's URL; empty when the op already ended (names refused).
  virtual std::string FirstUrl() = 0;
  // Appends the entries of one page element.
  virtual void AddEntry(const Element& element) = 0;

  void StartImpl() override {
    const std::string url = FirstUrl();
    if (url.empty()) return;
    ListPages<Page>(
        url, [](const Page& page) { return page.next_url(); },
        [this](const Page& page, std::function<void()> more) {
          RefreshOperationId();
          VLOG(vlog_level_) << count_line_ << page.value_size();
          for (const auto& element : page.value()) AddEntry(element);
          more();
        },
        [this] { CleanupAndFinishOp(); }, fetch_line_, vlog_level_);
  }

  AzureConnectorInterface::ListEntityResult* NewEntry(const std::string& name, const std::string& id) {
    result_->emplace_back();
    result_->back().name = name;
    result_->back().id = id;
    return &result_->back();
  }

  AzureConnectorInterface::ListEntityResults result_;
  const char* const count_line_;
  const char* const fetch_line_;
  const int vlog_level_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_PAGED_LIST_OP_H_
