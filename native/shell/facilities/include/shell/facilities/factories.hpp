// The facilities with the settings that tests (and only tests) change: trusted roots, pinned
// hosts, the folders written to. The program registers the plain factories of
// shell/facilities.hpp, which use the system's defaults.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/facilities/http.hpp"
#include "shell/facility.hpp"

namespace shell::facilities {

// `authorizer`: how a request naming an account gets that account's Authorization value;
// without one, such a request is refused.
std::unique_ptr<Facility> http_facility(http::ClientSettings settings, http::AccountAuthorizer authorizer = {});
struct StoreOptions {
  // Files the page wrote in the data folder itself, before the store had a folder of its own.
  std::vector<std::string> kept_in_data_folder;
};
std::unique_ptr<Facility> store_facility(StoreOptions options);
std::unique_ptr<Facility> dialog_facility();
std::unique_ptr<Facility> opener_facility();
std::unique_ptr<Facility> notification_facility();
std::unique_ptr<Facility> os_facility();
std::unique_ptr<Facility> global_shortcut_facility();
// The core groups.
std::unique_ptr<Facility> app_facility();
std::unique_ptr<Facility> image_facility();
std::unique_ptr<Facility> menu_facility();
std::unique_ptr<Facility> path_facility();
std::unique_ptr<Facility> resources_facility();
std::unique_ptr<Facility> tray_facility();
std::unique_ptr<Facility> webview_facility();
std::unique_ptr<Facility> window_facility();

struct UpdaterOptions {
  http::ClientSettings client;
  // The executable an installation replaces; empty: the running program's own.
  std::filesystem::path executable;
  // Runs the installed executable in place of the process; tests record the call instead.
  std::function<Result<void>(App&, const std::filesystem::path& executable)> relaunch;
};
std::unique_ptr<Facility> updater_facility(UpdaterOptions options);

struct AutostartOptions {
  std::vector<std::string> launch_arguments;
  std::filesystem::path autostart_dir;  // empty: $XDG_CONFIG_HOME/autostart
  std::filesystem::path executable;     // empty: the running program's own
};
std::unique_ptr<Facility> autostart_facility(AutostartOptions options);

struct ProcessOptions {
  // Replaces the process with a new run of the program; tests record the call instead.
  std::function<Result<void>(App&)> relaunch;
};
std::unique_ptr<Facility> process_facility(ProcessOptions options);

// The running program's executable, read once before anything could replace it.
const std::filesystem::path& own_executable();

// Replaces the process image with `executable` run with `arguments` after the facilities'
// exit step (locks released, state written); answers only on failure.
Result<void> exec_in_place(App& app, const std::filesystem::path& executable);

}  // namespace shell::facilities
