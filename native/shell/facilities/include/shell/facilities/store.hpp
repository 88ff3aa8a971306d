// The page's key-value store: one JSON object per file in the application's data folder, written
// atomically so that a crash leaves the old content or the new one, never a mix.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace shell::store {

// The two steps of an atomic write, apart so a test can stop between them: a temporary file
// beside the target holding the bytes, flushed to the disk; then the rename over the target and
// the flush of the folder (whose failure is logged: once renamed, the write is done).
Result<std::filesystem::path> write_temp(const std::filesystem::path& target, std::string_view bytes,
                                         unsigned mode = 0600);
Result<void> commit_temp(const std::filesystem::path& temp, const std::filesystem::path& target);
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A relative path under `root` without "." or ".." steps: the page names its files, never
// where they go. Folders on the way are created.
Result<std::filesystem::path> store_path(const std::filesystem::path& root, std::string_view relative);

// The page's store files have a folder of their own in the data folder, so that no name the
// page gives reaches a file of the program's there (the synchronisation register, the web
// view's data). The names in `kept` were written in the data folder itself before that folder
// existed; they stay where the page has them.
inline constexpr std::string_view kStoreFolder = "store";
Result<std::filesystem::path> page_store_path(const std::filesystem::path& data_dir, std::string_view relative,
                                              const std::vector<std::string>& kept);

class Store {
 public:
  // Reads the file when it exists; a file that does not hold a JSON object is kept aside
  // (renamed with a ".illisible-<time>" suffix) and the store starts from the defaults.
  static Result<std::shared_ptr<Store>> open(std::filesystem::path file, nlohmann::json defaults);
  // A change not saved yet is saved now (best effort: nobody is left to hear of a failure).
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& file() const { return file_; }

  std::optional<nlohmann::json> get(std::string_view key) const;
  void set(std::string key, nlohmann::json value);
  bool has(std::string_view key) const;
  bool erase(std::string_view key);
  void clear();
  void reset();  // back to the defaults
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  nlohmann::json entries() const;  // [[key, value]...]
  std::size_t length() const;
  Result<void> reload();
  Result<void> save();
  // Saves when something changed since the last save.
  Result<void> flush();
  bool dirty() const;

  // Saves `delay` after the last change (none: only on `save`); changes made before the delay
  // passes push the save back.
  void set_auto_save(std::optional<std::chrono::milliseconds> delay);
  std::optional<std::chrono::milliseconds> auto_save() const;

 private:
  Store(std::filesystem::path file, nlohmann::json defaults);
  void changed();  // lock held

  std::filesystem::path file_;
  nlohmann::json defaults_;
  mutable std::mutex m_;
  nlohmann::json data_;
  std::uint64_t version_ = 0, saved_version_ = 0;
  std::optional<std::chrono::milliseconds> auto_save_;
  std::weak_ptr<Store> self_;
};

// Every store opened in the process with a pending automatic save is saved now (exit).
void flush_all();

}  // namespace shell::store
