// The platform, window, photo and local-file commands as the dispatcher calls them: each reads
// its own arguments in the command table's order and answers `call.reply` exactly once.
#pragma once

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace norvel::platform {

// Show, unminimise and focus the window "main" when it exists, ignoring each failure.
void show_main_window(shell::App& app);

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
