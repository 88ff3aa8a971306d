// Opening addresses with the system's handler: through GIO's default handler of the address's
// scheme, never through a shell, so nothing in the address becomes a command.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::opener {

// The schemes that the page may hand over, and that clicked links go to (any case).
bool is_openable_scheme(std::string_view url);

Result<void> open_with_system(std::string_view url);

// Injected in the top frame: a left click without Meta or Alt on a link to an openable scheme,
// whose target is "_blank" or with Ctrl or Shift held, goes to the system handler instead of
// navigating.
std::string link_script();

}  // namespace shell::opener
