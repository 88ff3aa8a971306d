// A small application context and a temporary folder for the shell's headless tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/headless.hpp"

namespace shell::testing {

// mkdtemp replaces the XXXXXX in the string's own buffer, which is why tmpl.data() is passed. If
// mkdtemp fails, path_ stays empty.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvel-shell-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that a single owner removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The main window starts hidden and undecorated, and a single capability covers only that window.
inline AppContext small_context() {
  AppContext c;
  c.product_name = "NorvelSuite";
  c.identifier = "fr.norvelsuite.test";
  c.version = {1, 6, 3};
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "NorvelSuite";
  main.width = 1360;
  main.height = 860;
  main.min_width = 940;
  main.min_height = 620;
  main.center = true;
  main.visible = false;
  main.decorations = false;
  c.windows.push_back(main);
  c.capability.identifier = "main";
  c.capability.windows = {"main"};
  c.capability.local = true;
  // Each grant names a facility, a command and a scope slot. The probe and ghost grants feed the
  // routing tests.
  for (const char* cmd : {"emit", "emit_to", "listen", "unlisten"}) c.capability.grants.push_back({"event", cmd, {}});
  c.capability.grants.push_back({"probe", "echo", {}});
  // Only this grant carries 0 instead of {}; the routed tests expect it to hand the first scope
  // below to the facility.
  c.capability.grants.push_back({"probe", "scoped", 0});
  c.capability.grants.push_back({"probe", "unknown", {}});
  c.capability.grants.push_back({"ghost", "boo", {}});
  c.capability.scopes.push_back(UrlScope{{"https://*.example.fr"}, {"http://**"}});
  return c;
}

// Four folders are placed under dir, but only the runtime folder is created here, with owner-only
// permissions.
inline headless::Options options_in(const std::filesystem::path& dir) {
  headless::Options o;
  o.paths = AppPaths{dir / "config", dir / "data", dir / "cache", dir / "run"};
  std::filesystem::create_directories(o.paths.runtime_dir);
  std::filesystem::permissions(o.paths.runtime_dir, std::filesystem::perms::owner_all);
  return o;
}

}  // namespace shell::testing
