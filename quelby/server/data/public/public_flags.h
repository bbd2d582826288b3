// Settings of the v1 data model package.
#pragma once

namespace quelby::server::data::public_ {

// Registers the package's flags on the process-wide set (once).
void InitPublic();

}  // namespace quelby::server::data::public_
