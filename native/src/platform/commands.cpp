#include "commands.hpp"

#include <nlohmann/json.hpp>

#include "file_access.hpp"
#include "opener.hpp"
#include "paths.hpp"
#include "platform_info.hpp"

namespace norvel::platform {
namespace {

// Reads one argument into `out`, or answers the shell's text and says so.
template <class T>
bool read_arg(shell::CommandCall& call, std::string_view key, T& out) {
  auto value = shell::arg<T>(call, key);
  if (!value) {
    call.reply.error(value.error());
    return false;
  }
  out = std::move(value).value();
  return true;
}

void ignore(const shell::Result<void>&) {}

std::string semver_text(const shell::SemVer& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace

void show_main_window(shell::App& app) {
  shell::Window* main = app.window("main");
  if (!main) return;
  ignore(main->show());
  ignore(main->unminimize());
  ignore(main->set_focus());
}

void platform_info(shell::CommandCall& call, shell::App& app) {
  nlohmann::ordered_json info;
  info["os"] = "linux";
  info["os_version"] = os_version();
  info["arch"] = machine_arch();
  info["app_version"] = semver_text(app.context().version);
  info["supports_tray"] = app.tray_host_available();
  info["supports_autostart"] = true;
  call.reply.json(info.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void ready_to_show(shell::CommandCall& call, shell::App& app) {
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
  std::uint32_t count = 0;
  if (!read_arg(call, "count", count)) return;
  if (shell::Tray* tray = app.tray("main")) ignore(tray->set_tooltip(unread_tooltip(count)));
  call.reply.null();
}

void photos_etat(shell::CommandCall& call, shell::App&) { call.reply.error(std::string(kPhotoError)); }

void photos_reglages(shell::CommandCall& call, shell::App&) {
  nlohmann::json reglages;
  if (!read_arg(call, "reglages", reglages)) return;
  call.reply.error(std::string(kPhotoError));
}

void photos_menage_preparer(shell::CommandCall& call, shell::App&) {
  std::optional<std::uint32_t> limite;
  if (!read_arg(call, "limite", limite)) return;
  call.reply.error(std::string(kPhotoError));
}

void photos_sans_argument(shell::CommandCall& call, shell::App&) { call.reply.error(std::string(kPhotoError)); }

void open_chosen_path(shell::CommandCall& call, shell::App&) {
  std::string path;
  if (!read_arg(call, "path", path)) return;
  auto canonical = check_openable_path(path);
  if (!canonical) return call.reply.error(canonical.error());
  // The file checked is the one opened: the canonical form, not the page's text, which could
  // name another file by the time the handler resolves it.
  auto opened = open_with_default_handler(*canonical);
  if (!opened) return call.reply.error(opened.error());  // the opener's "Ouverture impossible : …"
  call.reply.null();
}

void choisir_fichiers(shell::CommandCall& call, shell::App& app) {
  bool multiple = false;
  std::vector<std::string> extensions;
  if (!read_arg(call, "multiple", multiple) || !read_arg(call, "extensions", extensions)) return;
  shell::FileDialogOptions options;
  options.multiple = multiple;
  options.parent = "";
  if (!extensions.empty()) options.filters.push_back({"Fichiers acceptés", std::move(extensions)});
  auto answer = shell::open_dialog_blocking(app, std::move(options));
  if (!answer) return call.reply.error("Le sélecteur de fichiers s’est fermé.");
  std::vector<std::string> paths;
  if (answer->has_value()) {
    for (auto& entry : **answer)
      if (!entry.empty() && entry.front() == '/') paths.push_back(std::move(entry));  // local paths only
  }
  if (!multiple && paths.size() > 1) paths.resize(1);
  register_chosen_paths(paths);
  call.reply.json(nlohmann::json(paths).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void file_info_for_upload(shell::CommandCall& call, shell::App&) {
  std::string path;
  if (!read_arg(call, "path", path)) return;
  auto info = describe_chosen_file(path);
  if (!info) return call.reply.error(info.error());
  call.reply.json(upload_file_info_json(*info));
}

void read_file_chunk(shell::CommandCall& call, shell::App&) {
  std::string path;
  std::uint64_t offset = 0, length = 0;
  if (!read_arg(call, "path", path) || !read_arg(call, "offset", offset) || !read_arg(call, "length", length)) return;
  auto bytes = read_chosen_chunk(path, offset, length);
  if (!bytes) return call.reply.error(bytes.error());
  call.reply.bytes(std::move(bytes).value());
}

}  // namespace norvel::platform
