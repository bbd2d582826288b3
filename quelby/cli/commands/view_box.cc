// Storage-domain commands: create, list, update (also the hidden settings),
// the client subnet whitelist and the removal mark; and the lookups of one
// storage domain that other commands share.
#include "quelby/cli/commands/view_box.h"

#include "quelby/cli/adapter/quelby_service.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;

namespace {

// The first storage domain of a listing filtered by the one id or name.
template <class Same>
Built<std::optional<pub::ViewBox>> FirstViewBox(const ExecutionContext* ec, const pub::QueryViewBoxParams& query,
                                                const std::string& missing, Same same) {
  Built<std::optional<pub::ViewBox>> out;
  auto [list, err] = ec->Ctx->QuelbyService->ListViewBoxes(query);
  if (err) {
    out.err = *err;
    return out;
  }
  if (list.empty()) {
    out.err = MakeCommandError(missing, ErrorCode::kServerError);
    return out;
  }
  if (std::optional<std::string> wrong = same(list.front())) {
    out.err = MakeCommandError(*wrong, ErrorCode::kServerError);
    return out;
  }
  out.value = list.front();
  return out;
}

}  // namespace

Built<std::optional<pub::ViewBox>> getViewBoxById(const ExecutionContext* ec, int64_t id) {
  pub::QueryViewBoxParams query;
  query.Ids.push_back(id);
  return FirstViewBox(ec, query, record::GoSprintf("View Box having ID %d does not exist.", {id}),
                      [id](const pub::ViewBox& b) -> std::optional<std::string> {
                        if (b.Id && *b.Id == id) return std::nullopt;
                        return record::GoSprintf("Incorrect View Box returned from the server. Requested: %d Returned: %d",
                                                 {id, b.Id.value_or(0)});
                      });
}

Built<std::optional<pub::ViewBox>> getViewBoxByName(const ExecutionContext* ec, const std::string& name) {
  pub::QueryViewBoxParams query;
  query.Names.push_back(name);
  return FirstViewBox(ec, query, record::GoSprintf("View Box having name %q does not exist.", {name}),
                      [&name](const pub::ViewBox& b) -> std::optional<std::string> {
                        const std::string& got = b.CreateViewBoxParams.Name.value_or("");
                        if (b.CreateViewBoxParams.Name && got == name) return std::nullopt;
                        return record::GoSprintf("Incorrect View Box returned from the server. Requested: %q Returned: %q",
                                                 {name, got});
                      });
}

}  // namespace quelby::cli::commands
