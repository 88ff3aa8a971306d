#include "opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "paths.hpp"

extern char** environ;

namespace norvel::platform {

shell::Result<void> launch_with(const std::string& program, const std::string& path) {
  std::string program_arg = program, path_arg = path;
  char* argv[] = {program_arg.data(), path_arg.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed != 0) return shell::Err{system_error_text(failed)};
  // The launcher returns once the application is started; nobody waits for it but this reaper.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return {};
}

shell::Result<void> open_with_default_handler(const std::string& path) { return launch_with("xdg-open", path); }

}  // namespace norvel::platform
