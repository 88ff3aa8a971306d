// The program's application context, generated at build time from native/config, and the
// embedded front-end table generated from dist/.
#pragma once

#include <cstddef>

#include "shell/app_context.hpp"
#include "shell/assets.hpp"

namespace norvel {

// Builds the context around the embedded assets; reads no file or variable.
shell::AppContext build_app_context(shell::AssetTable assets);

// The front-end compiled into the executable.
shell::AssetTable embedded_assets();

// Grants as listed by the capability, duplicates included (the context keeps them distinct).
std::size_t capability_grant_count();

}  // namespace norvel
