// Factories of the facilities a program registers, with their settings. The single-instance
// and window-state facilities are the shell core's (native/shell/src); the others live in
// native/shell/facilities (CMake target `norvel_shell_facilities`), which defines
// `default_builder` and every factory of the second group.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/builder.hpp"
#include "shell/facility.hpp"

namespace shell {

class App;

// The builder with the shell's defaults: the core groups "app", "image", "menu", "path",
// "resources", "tray", "webview" and "window" ("event" is the App's own).
Builder default_builder();

namespace facility {

// --- shell core ---

// Another launch's arguments and working folder, on the UI thread of the first instance.
using SecondInstanceCallback =
    std::function<void(App& app, std::vector<std::string> arguments, std::string working_directory)>;
// A lock file and a Unix socket in the runtime folder. A later launch hands its arguments and
// working folder over and exits with code 0 during its own init, before any window exists.
std::unique_ptr<Facility> single_instance(SecondInstanceCallback callback);

enum StateFlags : std::uint32_t {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
  kStateAll = 0x3f,
};

struct WindowStateOptions {
  std::string file_name = ".window-state.json";  // in the application's config folder
  std::uint32_t flags = kStateAll;
  std::vector<std::string> denylist;  // window labels left alone
};
std::unique_ptr<Facility> window_state(WindowStateOptions options);

// --- native/shell/facilities ---
std::unique_ptr<Facility> opener();
std::unique_ptr<Facility> notification();
std::unique_ptr<Facility> os();
// The page's files go to a folder of their own in the data folder, except these names, which
// stay in the data folder itself where earlier versions wrote them.
std::unique_ptr<Facility> store(std::vector<std::string> kept_in_data_folder = {});
std::unique_ptr<Facility> dialog();
std::unique_ptr<Facility> http();
std::unique_ptr<Facility> process();
std::unique_ptr<Facility> updater();
std::unique_ptr<Facility> global_shortcut();
// The start-with-the-system entry runs the program with these arguments.
std::unique_ptr<Facility> autostart(std::vector<std::string> launch_arguments);

}  // namespace facility
}  // namespace shell
