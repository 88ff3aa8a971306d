// The two process-wide sets of files the user designated (picked, dropped, listed by the folder
// synchronisation) and the checks that keep the page's file commands to them.
// Paths only: nothing here reads a file's content.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "shell/result.hpp"

namespace norvel::platform {

// Paths kept by folder: the files a folder's walk lists one after another share that folder's
// entry, so adding a batch of them touches a few warm nodes rather than one scattered node each.
class PathSet {
 public:
  // True when the path was not in the set yet.
  bool insert(std::string_view path);
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(std::string_view(*first));
  }
  bool contains(std::string_view path) const;
  std::size_t size() const { return size_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;
  // Nodes never move nor go away (nothing is removed), so the last folder can be kept by address.
  std::unordered_map<std::string, Names, Hash, std::equal_to<>> folders_;
  const std::string* last_folder_ = nullptr;
  Names* last_names_ = nullptr;
  std::size_t size_ = 0;
};

// The set with its mutex held for as long as the value lives.
struct LockedPaths {
  std::unique_lock<std::mutex> lock;
  PathSet& paths;
};

LockedPaths lock_chosen_paths();
LockedPaths lock_openable_paths();

// Absolute path with links, "." and ".." resolved (realpath); only for a file that exists.
// The error is the system's description.
shell::Result<std::string> canonical_path(std::string_view path);

// The system's description of an errno value, in the process's locale.
std::string system_error_text(int error_number);

// Adds each path's canonical form; a path that cannot be resolved is skipped without a word.
void register_chosen_paths(std::span<const std::string> paths);

// The canonical form of a chosen file, or the user's text: "Fichier introuvable : …" or
// "Ce fichier n’a pas été choisi dans NorvelSuite.".
shell::Result<std::string> check_chosen_path(std::string_view path);

// Whether `canonical` is in the given set; the lock is held for the lookup only.
bool is_chosen(const std::string& canonical);
bool is_openable(const std::string& canonical);
void add_openable(std::string canonical);

extern const std::string_view kNotChosenText;
extern const std::string_view kNotFoundPrefix;

}  // namespace norvel::platform
