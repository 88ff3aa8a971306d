// The shipped program's mail server: the compiled-in host and ports of the build settings and
// the built-in roots. Only built when the build settings are part of the build.
#pragma once

#include "mail/session.hpp"

namespace norvel::mail {

ServerSettings default_server_settings();

}  // namespace norvel::mail
