// Process-level helpers: the XDG folders, the arguments as the system gave them, fail-fast.
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fileio.hpp"
#include "shell/app.hpp"

namespace shell {

namespace {

std::filesystem::path env_path(const char* name) {
  const char* v = std::getenv(name);
  // The XDG rules ignore relative values.
  if (v && *v == '/') return v;
  return {};
}

std::filesystem::path home_dir() {
  if (auto h = env_path("HOME"); !h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  // Last resort when neither HOME nor the password entry gives a folder.
  return "/tmp";
}

std::filesystem::path xdg(const char* name, const char* fallback_under_home) {
  auto p = env_path(name);
  // With XDG_CONFIG_HOME unset and HOME=/home/u, xdg("XDG_CONFIG_HOME", ".config") gives
  // /home/u/.config.
  return p.empty() ? home_dir() / fallback_under_home : p;
}

}  // namespace

AppPaths default_app_paths(std::string_view identifier) {
  AppPaths p;
  const std::string id(identifier);
  p.config_dir = xdg("XDG_CONFIG_HOME", ".config") / id;
  p.data_dir = xdg("XDG_DATA_HOME", ".local/share") / id;
  p.cache_dir = xdg("XDG_CACHE_HOME", ".cache") / id;
  p.runtime_dir = env_path("XDG_RUNTIME_DIR");
  // The fallback includes the uid, so each user gets a separate folder, such as /tmp/app-1000 for
  // uid 1000.
  if (p.runtime_dir.empty())
    p.runtime_dir = std::filesystem::temp_directory_path() / (id + "-" + std::to_string(getuid()));
  return p;
}

void forbid_core_dumps() {
  // The soft limit only: the programs it starts inherit it, but may raise it again.
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    (void)setrlimit(RLIMIT_CORE, &core);
  }
  // If the dumpable flag cannot be cleared, the program aborts rather than run with it set.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    fail_fast("impossible d’interdire les fichiers core du programme");
}

std::vector<std::string> process_arguments() {
  // An unreadable /proc gives an empty list. Each NUL ends one argument, so "a\0\0b\0" yields "a",
  // "" and "b"; a trailing piece with no NUL is kept too.
  const std::string all = detail::read_file("/proc/self/cmdline").value_or("");
  std::vector<std::string> out;
  std::string cur;
  for (char c : all) {
    if (c == '\0') {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

namespace {

void write_line_to_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void fail_fast(std::string_view text) {
  write_line_to_stderr(text);
  // abort skips atexit handlers; stderr was already flushed by hand.
  std::abort();
}

void fail_start(std::string_view text) {
  write_line_to_stderr(text);
  // _Exit skips atexit handlers and stdio flushing, which is why the line was flushed before.
  std::_Exit(1);
}

}  // namespace shell
