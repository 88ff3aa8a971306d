#include "synchro/scanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include "synchro/text.hpp"

namespace synchro {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lowered(std::string_view name, std::string_view lowered) {
  if (name.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (ascii_lower(name[i]) != lowered[i]) return false;
  return true;
}

bool ends_with_lowered(std::string_view name, std::string_view lowered) {
  return name.size() >= lowered.size() && equals_lowered(name.substr(name.size() - lowered.size()), lowered);
}

std::uint64_t to_ms(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000U + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000U;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Walk {
  const Envoyes& envoyes;
  const std::string& nom;
  std::vector<AEnvoyer>& items;
  std::vector<std::string>& ecartes;
  std::size_t root_len;  // bytes of the path before `relatif`; npos when the walk is not below root
  std::string path;      // the folder being read, with a trailing "/", then each entry's path
};

void consider_file(Walk& w, const struct stat& st, std::string_view name) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kLargestFile) {
    if (std::find(w.ecartes.begin(), w.ecartes.end(), w.path) == w.ecartes.end()) w.ecartes.push_back(w.path);
    return;
  }
  const std::uint64_t modifie = to_ms(st.st_mtim);
  if (auto it = w.envoyes.find(w.path); it != w.envoyes.end() && it->second == Empreinte{size, modifie}) return;
  std::string relatif = w.root_len == std::string::npos ? std::string(name) : w.path.substr(w.root_len);
  w.items.push_back(AEnvoyer{w.path, std::move(relatif), w.nom, size, modifie});
}

// Reads one folder; `fd` is an open directory that this call owns. The recursion is bounded by
// kDeepestLevel, and each level holds one open descriptor.
void walk_folder(Walk& w, int fd, unsigned depth) {
  DirHandle dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  const int dfd = ::dirfd(dir.get());
  const std::size_t base_len = w.path.size();
  while (w.items.size() < kBatchSize) {
    const struct dirent* entry = ::readdir(dir.get());
    if (!entry) break;  // end of the listing, or a listing error: nothing more can be read here
    const std::string_view name = entry->d_name;
    // "." and ".." fall under the first rule. A name that is not UTF-8 could not be written as
    // text that names the file again, so such a file could never be read nor marked sent.
    if (is_skipped_name(name) || !is_valid_utf8(name)) continue;

    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_REG || type == DT_UNKNOWN) {
      if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    w.path.resize(base_len);
    w.path += name;
    if (type == DT_DIR) {
      if (depth + 1 > kDeepestLevel) continue;
      // O_NOFOLLOW: an entry swapped for a link since the listing is refused, not followed.
      const int sub = ::openat(dfd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      w.path.push_back('/');
      walk_folder(w, sub, depth + 1);
      continue;
    }
    // Links, FIFOs, sockets and devices are never listed: a FIFO would block the reader.
    if (type != DT_REG) continue;
    consider_file(w, st, name);
  }
  w.path.resize(base_len);
}

}  // namespace

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool is_skipped_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.front() == '~') return true;
  static constexpr std::array<std::string_view, 6> names = {
      "thumbs.db", ".ds_store", "desktop.ini", "$recycle.bin", "node_modules", "system volume information"};
  for (std::string_view n : names)
    if (equals_lowered(name, n)) return true;
  return ends_with_lowered(name, ".tmp") || ends_with_lowered(name, ".crdownload") ||
         ends_with_lowered(name, ".part");
}

void scan_folder(const std::string& root, const std::string& dir, const std::string& nom,
                 const Envoyes& envoyes, unsigned depth, std::vector<AEnvoyer>& items,
                 std::vector<std::string>& ecartes) {
  if (depth > kDeepestLevel || items.size() >= kBatchSize || dir.empty()) return;
  // The tracked folder itself may be a link (the caller checked it names a directory).
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::string base = dir;
  if (base.back() != '/') base.push_back('/');
  std::size_t root_len = std::string::npos;
  if (!root.empty() && (dir == root || is_below(dir, root)))
    root_len = root.size() + (root.back() == '/' ? 0 : 1);
  Walk w{envoyes, nom, items, ecartes, root_len, std::move(base)};
  walk_folder(w, fd, depth);
}

}  // namespace synchro
