// The platform, window, photo and local-file commands: typed bodies over a record of arguments,
// and the wrappers the dispatcher runs, which read the arguments in the command table's order
// and answer `call.reply` exactly once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_access.hpp"
#include "shell/app.hpp"
#include "shell/bytes.hpp"
#include "shell/command.hpp"
#include "shell/result.hpp"

namespace norvel::platform {

// Show, unminimise and focus the window "main" when it exists, ignoring each failure.
void show_main_window(shell::App& app);

// --- typed bodies ---------------------------------------------------------------------------

struct PlatformInfo {
  std::string os = "linux";
  std::string os_version;
  std::string arch;
  std::string app_version;
  bool supports_tray = false;
  bool supports_autostart = true;
  std::optional<std::string> unwritable_settings_folder;  // where nothing can be kept, if anywhere
};

struct UnreadBadgeArgs {
  std::uint32_t count = 0;
};

// The photo settings are not read: no photo command works on this system.
struct PhotoSettingsArgs {
  nlohmann::json reglages;
};

struct PhotoCleanupArgs {
  std::optional<std::uint32_t> limite;
};

struct PathArgs {
  std::string path;
};

struct ChooseFilesArgs {
  bool multiple = false;
  std::vector<std::string> extensions;
};

struct ReadChunkArgs {
  std::string path;
  std::uint64_t offset = 0, length = 0;
};

PlatformInfo platform_info_body(shell::App& app);
// {"os":…,"os_version":…,"arch":…,"app_version":…,"supports_tray":…,"supports_autostart":…}
std::string platform_info_json(const PlatformInfo& info);
// The tooltip of the tray icon "main", when there is one.
void set_unread_badge_body(const UnreadBadgeArgs& a, shell::App& app);
// Every photo command answers the same refusal.
shell::Result<void> photos_body();
shell::Result<void> open_chosen_path_body(const PathArgs& a);
// The chosen local paths, at most one unless `multiple`; each joins the chosen set.
shell::Result<std::vector<std::string>> choisir_fichiers_body(const ChooseFilesArgs& a, shell::App& app);
shell::Result<UploadFileInfo> file_info_for_upload_body(const PathArgs& a);
shell::Result<shell::ByteBuffer> read_file_chunk_body(const ReadChunkArgs& a);

// --- command-call wrappers ------------------------------------------------------------------

// UI thread.
void platform_info(shell::CommandCall& call, shell::App& app);
void ready_to_show(shell::CommandCall& call, shell::App& app);
void focus_main_window(shell::CommandCall& call, shell::App& app);
void set_unread_badge(shell::CommandCall& call, shell::App& app);
void photos_etat(shell::CommandCall& call, shell::App& app);
void photos_reglages(shell::CommandCall& call, shell::App& app);
void photos_menage_preparer(shell::CommandCall& call, shell::App& app);
// The eight photo commands without arguments.
void photos_sans_argument(shell::CommandCall& call, shell::App& app);
void open_chosen_path(shell::CommandCall& call, shell::App& app);

// Worker threads (tasks).
void choisir_fichiers(shell::CommandCall& call, shell::App& app);  // waits for the picker
void file_info_for_upload(shell::CommandCall& call, shell::App& app);
void read_file_chunk(shell::CommandCall& call, shell::App& app);

}  // namespace norvel::platform
