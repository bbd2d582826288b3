// Settings of the assemblers package.
#pragma once

namespace quelby::server::assemblers {

void RegisterAssemblersFlags();

}  // namespace quelby::server::assemblers
