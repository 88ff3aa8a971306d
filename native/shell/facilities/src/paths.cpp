// "plugin:path|…".
#include "shell/facilities/paths.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support.hpp"

namespace shell::paths {

// Cleans a path lexically, without touching the file system. Empty parts and "." are dropped, ".."
// removes the previous kept name, and a leading or trailing slash is kept. For example,
// "a/./b/../c/" gives "a/c/". "../../x" keeps both "..", while "/../x" gives "/x" because an
// absolute path cannot climb above the root.
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // Using <= lets the part after the final slash be read: j becomes size, so i becomes size + 1
  // and ends the loop.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels only a real name; on a relative path with nothing left to cancel it is kept
      // so the result still climbs.
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!absolute) out.push_back(part);
      continue;
    }
    out.push_back(part);
  }
  std::string s = absolute ? "/" : "";
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) s += '/';
    s += out[k];
  }
  // Everything was cancelled: "a/.." gives "." and "/.." gives "/".
  if (s.empty()) return absolute ? "/" : ".";
  if (trailing && s != "/") s += '/';
  return s;
}

// Empty parts are skipped so they add no doubled slash. A part starting with '/' does not restart
// the path: "a" and "/b" give "a//b", which normalize turns into "a/b".
std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s += '/';
    s += p;
  }
  return normalize(s);
}

// Walks the parts from the last one back, prepending each, and stops as soon as the built string
// counts as absolute, so earlier parts are ignored. If none makes it absolute, the working folder
// is put in front. The result is normalized and, unlike normalize, keeps no trailing slash except
// for "/" itself.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string s;
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(s); ++it) {
    if (it->empty()) continue;
    s = s.empty() ? *it : *it + "/" + s;
  }
  if (!is_absolute(s)) s = std::string(cwd) + (s.empty() ? "" : "/" + s);
  s = normalize(s);
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Trailing slashes are ignored first, so "a/b/" gives "a". A path with no slash gives ".", a slash
// only at the start gives "/", and "a//b" gives "a" because repeated slashes before the last part
// are trimmed too.
std::string dirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  std::string_view d = path.substr(0, slash);
  while (d.size() > 1 && d.back() == '/') d.remove_suffix(1);
  return std::string(d);
}

// As in dirname, trailing slashes are ignored, and "/" gives an empty name. ext is removed only
// when the name is longer than it, so "a.txt" with ".txt" gives "a" but ".txt" stays ".txt".
std::string basename(std::string_view path, std::string_view ext) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view b = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ext.empty() && b.size() > ext.size() && b.ends_with(ext)) b.remove_suffix(ext.size());
  return std::string(b);
}

std::string extname(std::string_view path) {
  std::string b = basename(path);
  auto dot = b.rfind('.');
  // A dot in first place marks a hidden name, not an extension: ".bashrc" gives "", while
  // "a.tar.gz" gives ".gz".
  if (dot == std::string::npos || dot == 0) return "";
  return b.substr(dot);
}

// Maps a directory name to a path, or nullopt for an unknown name. The user-folder kinds fall back
// to the home folder when GLib has no such folder, and the app names come from AppPaths, with
// appLog being a logs folder inside the data folder.
std::optional<std::string> named_directory(std::string_view name, const AppPaths& app) {
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
    const char* p = g_get_user_special_dir(d);
    return std::string(p ? p : g_get_home_dir());
  };
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  if (name == "temp") return std::filesystem::temp_directory_path().string();
  if (name == "appConfig") return app.config_dir.string();
  if (name == "appData" || name == "appLocalData") return app.data_dir.string();
  if (name == "appCache") return app.cache_dir.string();
  if (name == "appLog") return (app.data_dir / "logs").string();
  return std::nullopt;
}

}  // namespace shell::paths

namespace shell::facilities {

namespace {

Result<std::vector<std::string>> string_list(const FacilityCall& call, std::string_view key) {
  return arg<std::vector<std::string>>(call, key);
}

// When the working folder cannot be read, for example after it was deleted, "/" is used so resolve
// still gets a base.
std::string current_folder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? "/" : p.string();
}

class PathFacility final : public TableFacility {
 public:
  PathFacility() : TableFacility("path") {
    on_sync("normalize", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(std::string p, arg<std::string>(call, "path"));
      return Json(paths::normalize(p));
    });
    on_sync("join", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto parts, string_list(call, "paths"));
      return Json(paths::join(parts));
    });
    on_sync("resolve", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(auto parts, string_list(call, "paths"));
      return Json(paths::resolve(parts, current_folder()));
    });
    on_sync("dirname", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(std::string p, arg<std::string>(call, "path"));
      return Json(paths::dirname(p));
    });
    on_sync("basename", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(std::string p, arg<std::string>(call, "path"));
      SHELL_TRY(auto ext, opt_string(call, call.args, "ext"));
      return Json(paths::basename(p, ext.value_or("")));
    });
    on_sync("extname", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(std::string p, arg<std::string>(call, "path"));
      return Json(paths::extname(p));
    });
    on_sync("is_absolute", [](FacilityCall& call, App&) -> Result<Json> {
      SHELL_TRY(std::string p, arg<std::string>(call, "path"));
      return Json(paths::is_absolute(p));
    });
    on_sync("resolve_directory", [](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(std::string name, arg<std::string>(call, "directory"));
      SHELL_TRY(auto sub, opt_string(call, call.args, "path"));
      auto dir = paths::named_directory(name, app.paths());
      // An unknown directory name is reported as an error rather than returned as null.
      if (!dir) return Err{"Le dossier « " + name + " » n’existe pas sur ce système."};
      // An absent or empty sub-path returns the folder itself; otherwise the two are joined and
      // normalized, so a leading slash in the sub-path does not replace the folder.
      if (!sub || sub->empty()) return Json(*dir);
      return Json(paths::join({*dir, *sub}));
    });
  }
};

}  // namespace

std::unique_ptr<Facility> path_facility() { return std::make_unique<PathFacility>(); }

}  // namespace shell::facilities
