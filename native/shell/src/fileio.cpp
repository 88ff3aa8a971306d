/*
 * Reads a whole file through raw descriptors, retrying interrupted calls, and writes one by
 * filling a sibling .tmp file, syncing it and renaming it over the target.
 */
#include "fileio.hpp"
#include "shell/system_error.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace shell::detail {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // Only EINTR is retried; any other read error gives none, even after some data arrived.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  // The error is ignored; a missing parent then shows up as the open failure below.
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::filesystem::path tmp = path.string() + ".tmp";
  // O_NOFOLLOW makes the open fail if a symlink sits at the .tmp name; 0600 keeps the file private
  // to the user.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Err{"écriture impossible de " + tmp.string() + " : " + system_error_text(errno)};
  std::string_view rest = text;
  bool ok = true;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && ::fsync(fd) == 0;
  // close runs even when the write or fsync already failed, so the descriptor is always released.
  ok = (::close(fd) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is captured first because unlink may overwrite it.
    const std::string why = system_error_text(errno);
    ::unlink(tmp.c_str());
    return Err{"écriture impossible de " + path.string() + " : " + why};
  }
  return {};
}

}  // namespace shell::detail
