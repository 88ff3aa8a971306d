// A temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace norvel::testing {

class TempFolder {
 public:
  // mkdtemp rewrites the XXXXXX inside the buffer, so the pattern has to be a mutable string
  // rather than a literal.
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvel-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // Owner rights are restored first so remove_all can still delete things a test made unreadable.
  // Errors are ignored because a destructor must not throw.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Creates any missing parent folders, so names like "inner/data.txt" work. Returns the full path
  // as a string.
  std::string write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace norvel::testing
