// One object looked up through a listing filtered to it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "quelby/cli/commands/node_info.h"
#include "quelby/server/utils/errors.h"
#include "util/record/record.h"

namespace quelby::cli::commands {

// The first element of the listing, or the error: the client's unchanged,
// `missing` (code kServerError) for an empty answer, or the text `mismatch`
// gives for a first element that is not the one asked for (none when it is).
template <class T, class Mismatch>
Built<std::optional<T>> FirstListed(std::pair<record::Slice<T>, server::utils::MaybeError> listing,
                                    const std::string& missing, Mismatch mismatch) {
  Built<std::optional<T>> out;
  auto& [list, err] = listing;
  if (err) {
    out.err = *err;
  } else if (list.empty()) {
    out.err = server::utils::MakeCommandError(missing, server::utils::ErrorCode::kServerError);
  } else if (std::optional<std::string> wrong = mismatch(list.front())) {
    out.err = server::utils::MakeCommandError(*wrong, server::utils::ErrorCode::kServerError);
  } else {
    out.value = list.front();
  }
  return out;
}

}  // namespace quelby::cli::commands
