/*
 * Turns the page's platform, window, photo and local-file command calls into answers. Each wrapper
 * reads its arguments with `shell::read_args`, runs the matching typed body and answers
 * `call.reply` once, with JSON, null, bytes or the error text. The file commands share the
 * process-wide path sets: the picker registers chosen paths, describing a chosen file makes it
 * openable, and opening or reading refuses anything outside those sets. So a path is picked first,
 * then described or read, and only a described file can be opened.
 */
#include "commands.hpp"

#include <nlohmann/json.hpp>

#include "opener.hpp"
#include "paths.hpp"
#include "platform_info.hpp"
#include "shell/args.hpp"

namespace norvel::platform {
namespace {

using shell::field;

// Drops a window or tray result, so a failed show or tooltip never turns into an error answer.
void ignore(const shell::Result<void>&) {}

// Example: major 1, minor 4, patch 2 gives "1.4.2".
std::string semver_text(const shell::SemVer& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// One line with no indentation; non-ASCII stays as UTF-8 bytes, and invalid UTF-8 in a string
// becomes U+FFFD instead of making `dump` throw.
std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void answer_null(shell::Reply& reply, const shell::Result<void>& done) {
  if (done) reply.null(); else reply.error(done.error());
}

// Shared by the open and upload-description commands, which both take a single "path" argument.
shell::Result<PathArgs> path_args(const shell::CommandCall& call) {
  return shell::read_args<PathArgs>(call, field("path", &PathArgs::path));
}

}  // namespace

// Each step runs even when the one before fails, since every result is ignored; a missing "main"
// window does nothing.
void show_main_window(shell::App& app) {
  shell::Window* main = app.window("main");
  if (!main) return;
  ignore(main->show());
  ignore(main->unminimize());
  ignore(main->set_focus());
}

// --- typed bodies ---------------------------------------------------------------------------

PlatformInfo platform_info_body(shell::App& app) {
  // `os` and `supports_autostart` keep the defaults set in `PlatformInfo`.
  PlatformInfo info;
  info.os_version = os_version();
  info.arch = machine_arch();
  info.app_version = semver_text(app.context().version);
  info.supports_tray = app.tray_host_available();
  // Probes the disk by creating and removing a file in each settings folder, so this call writes.
  info.unwritable_settings_folder = unwritable_settings_folder(app.paths());
  return info;
}

std::string platform_info_json(const PlatformInfo& info) {
  // `ordered_json` keeps the keys in the written order; an absent folder becomes JSON null.
  return compact({{"os", info.os}, {"os_version", info.os_version}, {"arch", info.arch},
                  {"app_version", info.app_version}, {"supports_tray", info.supports_tray},
                  {"supports_autostart", info.supports_autostart},
                  {"unwritable_settings_folder", info.unwritable_settings_folder
                                                     ? nlohmann::ordered_json(*info.unwritable_settings_folder)
                                                     : nlohmann::ordered_json(nullptr)}});
}

void set_unread_badge_body(const UnreadBadgeArgs& a, shell::App& app) {
  // With no "main" tray icon nothing happens; a count of 3 sets the product name followed by "3
  // messages non lus".
  if (shell::Tray* tray = app.tray("main")) ignore(tray->set_tooltip(unread_tooltip(a.count)));
}

// Always an error carrying `kPhotoError`, whatever the command.
shell::Result<void> photos_body() { return shell::Err{std::string(kPhotoError)}; }

shell::Result<void> open_chosen_path_body(const PathArgs& a) {
  // Any failure of the check returns the refusal from here, before the opener is reached.
  SHELL_TRY(std::string canonical, check_openable_path(a.path));
  // The file checked is the one opened: the canonical form, not the page's text, which could
  // name another file by the time the handler resolves it.
  return open_with_default_handler(canonical);  // the opener's "Ouverture impossible : …"
}

shell::Result<std::vector<std::string>> choisir_fichiers_body(const ChooseFilesArgs& a, shell::App& app) {
  shell::FileDialogOptions options;
  options.multiple = a.multiple;
  options.parent = "";
  // Without extensions no filter is added, so the dialog shows every file.
  if (!a.extensions.empty()) options.filters.push_back({"Fichiers acceptés", a.extensions});
  auto answer = shell::open_dialog_blocking(app, std::move(options));
  // A failed dialog is an error, while a cancelled one (an answer holding no value) yields an
  // empty list.
  if (!answer) return shell::Err{"Le sélecteur de fichiers s’est fermé."};
  std::vector<std::string> paths;
  if (answer->has_value()) {
    for (auto& entry : **answer)
      if (!entry.empty() && entry.front() == '/') paths.push_back(std::move(entry));  // local paths only
  }
  // Keeps only the first path when one file was asked for but several came back.
  if (!a.multiple && paths.size() > 1) paths.resize(1);
  // Registered before returning, so later upload and read calls on these paths pass
  // `check_chosen_path`; a path that cannot be resolved is left out of the set but still returned.
  register_chosen_paths(paths);
  return paths;
}

shell::Result<UploadFileInfo> file_info_for_upload_body(const PathArgs& a) { return describe_chosen_file(a.path); }

shell::Result<shell::ByteBuffer> read_file_chunk_body(const ReadChunkArgs& a) {
  return read_chosen_chunk(a.path, a.offset, a.length);
}

// --- command-call wrappers ------------------------------------------------------------------

void platform_info(shell::CommandCall& call, shell::App& app) {
  call.reply.json(platform_info_json(platform_info_body(app)));
}

void ready_to_show(shell::CommandCall& call, shell::App& app) {
  // `call.window` names the calling window; with no such window the call still answers null.
  if (shell::Window* caller = app.window(call.window)) {
    ignore(caller->show());
    ignore(caller->set_focus());
  }
  call.reply.null();
}

void focus_main_window(shell::CommandCall& call, shell::App& app) {
  show_main_window(app);
  call.reply.null();
}

void set_unread_badge(shell::CommandCall& call, shell::App& app) {
  auto a = shell::read_args<UnreadBadgeArgs>(call, field("count", &UnreadBadgeArgs::count));
  // Returning the reply's result ends the wrapper, which keeps each wrapper to exactly one answer.
  if (!a) return call.reply.error(a.error());
  set_unread_badge_body(*a, app);
  call.reply.null();
}

void photos_etat(shell::CommandCall& call, shell::App&) { answer_null(call.reply, photos_body()); }

void photos_reglages(shell::CommandCall& call, shell::App&) {
  // The settings are parsed, so a malformed call still gets the parse error, but the photo refusal
  // follows either way.
  auto a = shell::read_args<PhotoSettingsArgs>(call, field("reglages", &PhotoSettingsArgs::reglages));
  if (!a) return call.reply.error(a.error());
  answer_null(call.reply, photos_body());
}

void photos_menage_preparer(shell::CommandCall& call, shell::App&) {
  auto a = shell::read_args<PhotoCleanupArgs>(call, field("limite", &PhotoCleanupArgs::limite));
  if (!a) return call.reply.error(a.error());
  answer_null(call.reply, photos_body());
}

void photos_sans_argument(shell::CommandCall& call, shell::App&) { answer_null(call.reply, photos_body()); }

void open_chosen_path(shell::CommandCall& call, shell::App&) {
  auto a = path_args(call);
  if (!a) return call.reply.error(a.error());
  answer_null(call.reply, open_chosen_path_body(*a));
}

void choisir_fichiers(shell::CommandCall& call, shell::App& app) {
  using A = ChooseFilesArgs;
  auto a = shell::read_args<A>(call, field("multiple", &A::multiple), field("extensions", &A::extensions));
  if (!a) return call.reply.error(a.error());
  auto paths = choisir_fichiers_body(*a, app);
  if (!paths) return call.reply.error(paths.error());
  // A JSON array of strings, for example ["/home/u/a.pdf"], or [] after a cancel.
  call.reply.json(compact(nlohmann::ordered_json(*paths)));
}

void file_info_for_upload(shell::CommandCall& call, shell::App&) {
  auto a = path_args(call);
  if (!a) return call.reply.error(a.error());
  auto info = file_info_for_upload_body(*a);
  if (!info) return call.reply.error(info.error());
  call.reply.json(upload_file_info_json(*info));
}

void read_file_chunk(shell::CommandCall& call, shell::App&) {
  using A = ReadChunkArgs;
  auto a = shell::read_args<A>(call, field("path", &A::path), field("offset", &A::offset),
                               field("length", &A::length));
  if (!a) return call.reply.error(a.error());
  auto bytes = read_file_chunk_body(*a);
  if (!bytes) return call.reply.error(bytes.error());
  // The buffer is moved into the reply, not copied.
  call.reply.bytes(std::move(bytes).value());
}

}  // namespace norvel::platform
