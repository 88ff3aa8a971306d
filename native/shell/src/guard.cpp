/*
 * Prints one failure line to standard error, taking both parts as sized views rather than
 * NUL-terminated strings.
 */
#include "shell/guard.hpp"

#include <cstdio>

namespace shell {

void log_thrown(std::string_view where, std::string_view cause) noexcept {
  std::fprintf(stderr, "norvelsuite: %.*s failed: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(cause.size()), cause.data());
}

}  // namespace shell
