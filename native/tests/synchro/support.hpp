// Temporary folders and small file helpers shared by the synchronisation tests.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synchro/register.hpp"

namespace synchro_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with all its content.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "norvel-synchro-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    // Undo permission changes a test made so everything can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets a file's last-write time to `ms` milliseconds since 1970.
inline void set_mtime_ms(const fs::path& p, std::int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = ms / 1000;
  times[1].tv_nsec = (ms % 1000) * 1'000'000;
  if (::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat failed");
}

// While it lives, the process has no file descriptor left: every open fails with EMFILE.
class FullDescriptorTable {
 public:
  FullDescriptorTable() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit low = saved_;
    if (low.rlim_cur > 256) low.rlim_cur = 256;  // filling a table of a million takes a while
    ::setrlimit(RLIMIT_NOFILE, &low);
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (first >= 0) fds_.push_back(first);
    for (int fd; first >= 0 && (fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0)) >= 0;) fds_.push_back(fd);
  }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;
  ~FullDescriptorTable() {
    for (int fd : fds_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  struct rlimit saved_ {};
  std::vector<int> fds_;
};

// The state an update loads, failing the test when it cannot be read.
inline synchro::Etat state_of(synchro::Register::Update& update) {
  auto state = update.load_state();
  if (!state) {
    ADD_FAILURE() << state.error();
    return {};
  }
  return **state;
}

inline synchro::Etat state_of(synchro::Register& reg) {
  auto update = reg.begin_update();
  return state_of(update);
}

}  // namespace synchro_test
