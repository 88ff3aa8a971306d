/*
 * Describes and reads files the user chose, with every path checked against the chosen or openable
 * set first. Describing a chosen file resolves it, rejects folders and non-regular files, and adds
 * it to the openable set. Reading takes a checked canonical path, reopens it one component at a
 * time without following links, checks that the opened descriptor is a regular file, then seeks
 * and reads into a buffer no larger than what the file holds. Request sizes are capped at
 * `kChunkLimit` both at the entry point and in the reading step.
 */
#include "file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <nlohmann/json.hpp>

#include "shell/fd.hpp"
#include "paths.hpp"

namespace norvel::platform {
namespace {

constexpr std::string_view kNotRegular = "ce n’est pas un fichier ordinaire";

using shell::Fd;

// The prefix followed by the system's description of the errno value.
std::string read_failure(std::string_view prefix, int error_number) {
  return std::string(prefix) + system_error_text(error_number);
}

// Opens an absolute path without following any link, component by component: the path was
// canonical when it was checked, so every component must still be a plain folder or file.
// O_NONBLOCK keeps a FIFO from holding the worker; the caller refuses non-regular files.
Fd open_without_links(const std::string& canonical, int& error_number) {
  // The walk starts at the root as an O_PATH descriptor, which serves only as the base for
  // `openat`.
  Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) { error_number = errno; return Fd(); }
  // Skips the leading "/"; for "/home/u/a.txt" the names taken are "home", "u" and then "a.txt".
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = canonical.find('/', start);
    const std::string name = canonical.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash == std::string::npos) {
      // The last component is opened for reading with O_NOFOLLOW, so a link there makes the open
      // fail instead of being followed.
      Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (!file) error_number = errno;
      return file;
    }
    // Each folder is opened relative to the one before, again with O_NOFOLLOW, so a link in place
    // of a folder ends the walk with an error.
    Fd next(::openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) { error_number = errno; return Fd(); }
    // Replacing `dir` releases the previous folder's descriptor, so at most two are open at once.
    dir = std::move(next);
    start = slash + 1;
  }
}

std::optional<std::uint64_t> millis_since_1970(const struct timespec& t) {
  // Times before 1970 give no value rather than wrapping to a huge unsigned number.
  if (t.tv_sec < 0) return std::nullopt;
  // Example: 2 s and 500000000 ns give 2500 ms; the nanoseconds are truncated, not rounded.
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000u;
}

}  // namespace

// The keys are written in this order; an absent time becomes null.
std::string upload_file_info_json(const UploadFileInfo& info) {
  nlohmann::ordered_json out;
  out["name"] = info.name;
  out["size"] = info.size;
  out["modified_at"] = info.modified_at ? nlohmann::ordered_json(*info.modified_at) : nlohmann::ordered_json(nullptr);
  return out.dump();
}

std::string chunk_over_limit_text(std::uint64_t length) {
  return "Morceau de " + std::to_string(length) + " octets demandé : au-delà de la limite.";
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    std::size_t extra = 0;
    std::uint32_t code = 0, min = 0;
    // ASCII bytes stand alone; any other byte must be a 2-, 3- or 4-byte lead, and a stray
    // continuation byte or a lead above 0xF7 is rejected.
    if (c < 0x80) { ++p; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; code = c & 0x1Fu; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; code = c & 0x0Fu; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; code = c & 0x07u; min = 0x10000; }
    else return false;
    // The lead byte and `extra` continuation bytes must all fit before `end`, so a sequence cut
    // off at the end is rejected.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3Fu);
    }
    // Example: "é" as 0xC3 0xA9 decodes to 0xE9, at or above the 0x80 minimum, so it passes; 0xC0
    // 0x80 decodes to 0, below the minimum, so the overlong form is refused.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

shell::Result<UploadFileInfo> describe_chosen_file(std::string_view path) {
  SHELL_TRY(std::string canonical, check_chosen_path(path));
  // The name is everything after the last "/", which a canonical path always has.
  const std::size_t slash = canonical.rfind('/');
  std::string name = slash == std::string::npos ? canonical : canonical.substr(slash + 1);
  if (name.empty() || !is_valid_utf8(name)) return shell::Err{"Chemin illisible : " + std::string(path)};
  struct stat meta {};
  // `stat` on the resolved path; a file that disappeared since the check gets the "not found"
  // prefix.
  if (::stat(canonical.c_str(), &meta) != 0) return shell::Err{read_failure(kNotFoundPrefix, errno)};
  if (S_ISDIR(meta.st_mode))
    return shell::Err{"« " + name + " » est un dossier. Déposez des fichiers, pas des dossiers."};
  // A FIFO, socket or device is no file to send; it would also never become one to read.
  if (!S_ISREG(meta.st_mode)) return shell::Err{"« " + name + " » n’est pas un fichier ordinaire."};
  // A file becomes openable only after it has been described and found to be a regular file.
  add_openable(canonical);
  // `st_size` is taken as the byte count, and the time is `st_mtim` in milliseconds.
  return UploadFileInfo{std::move(name), static_cast<std::uint64_t>(meta.st_size), millis_since_1970(meta.st_mtim)};
}

shell::Result<shell::ByteBuffer> read_chosen_chunk(std::string_view path, std::uint64_t offset, std::uint64_t length) {
  // The size cap is checked before the path is resolved, so an oversized request never touches the
  // disk.
  if (length > kChunkLimit) return shell::Err{chunk_over_limit_text(length)};
  SHELL_TRY(std::string canonical, check_chosen_path(path));
  return read_checked_chunk(canonical, offset, length);
}

shell::Result<shell::ByteBuffer> read_checked_chunk(const std::string& canonical, std::uint64_t offset,
                                                    std::uint64_t length) {
  constexpr std::string_view kOpenFailed = "Lecture impossible : ";
  // Checked again because this step can be called directly on a canonical path.
  if (length > kChunkLimit) return shell::Err{chunk_over_limit_text(length)};
  // The walk in `open_without_links` starts at "/", so an empty or relative path is refused with
  // EINVAL.
  if (canonical.empty() || canonical.front() != '/') return shell::Err{read_failure(kOpenFailed, EINVAL)};
  int error_number = 0;
  Fd file = open_without_links(canonical, error_number);
  if (!file) return shell::Err{read_failure(kOpenFailed, error_number)};
  struct stat meta {};
  // `fstat` on the open descriptor checks the very file that will be read, not whatever the path
  // names now.
  if (::fstat(file.get(), &meta) != 0) return shell::Err{read_failure(kOpenFailed, errno)};
  if (!S_ISREG(meta.st_mode)) return shell::Err{std::string(kOpenFailed) + std::string(kNotRegular)};

  constexpr std::string_view kSeekFailed = "Positionnement impossible : ";
  // An offset that `off_t` cannot hold is refused before the cast could make it negative.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return shell::Err{read_failure(kSeekFailed, EINVAL)};
  if (::lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return shell::Err{read_failure(kSeekFailed, errno)};

  // Sized to what the file holds, not to what was asked: asking 64 MiB of a small file costs
  // nothing.
  const auto size = static_cast<std::uint64_t>(meta.st_size);
  // Example: a 100-byte file read at offset 90 with length 64 gives 10 bytes, and at offset 200
  // gives 0.
  const std::uint64_t wanted = offset >= size ? 0 : std::min(length, size - offset);
  shell::ByteBuffer buffer = shell::ByteBuffer::uninitialised(static_cast<std::size_t>(wanted));
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // Reads until the buffer is full, because one `read` may return fewer bytes than asked.
    const ssize_t got = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return shell::Err{read_failure("Lecture interrompue : ", errno)};
    }
    // A file that shrank after `fstat` ends the loop early, and `shrink_to` then drops the
    // unfilled tail.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  buffer.shrink_to(filled);
  return buffer;
}

shell::Result<std::string> check_openable_path(std::string_view path) {
  auto canonical = canonical_path(path);
  // A path that cannot be resolved and a path never described get the same refusal.
  if (!canonical || !is_openable(*canonical))
    return shell::Err{"Ce fichier n’a pas été choisi dans NorvelSuite : son ouverture est refusée."};
  return canonical;
}

}  // namespace norvel::platform
