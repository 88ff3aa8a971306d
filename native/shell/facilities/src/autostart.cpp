// "plugin:autostart|…" and the autostart entry it writes.
#include "shell/facilities/autostart.hpp"

#include <fstream>
#include <sstream>

#include "shell/facilities/factories.hpp"
#include "shell/facilities/store.hpp"
#include "support.hpp"
#include "shell/system_error.hpp"

namespace shell::autostart {

namespace {

// Characters that oblige an argument to be quoted in an Exec key.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// True for any byte below 0x20 and for DEL. It is checked on the whole assembled Exec line, so a
// newline or other control byte from the path or an argument cannot split the entry file into
// extra keys.
bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Quotes only an empty argument or one holding a reserved character. Inside quotes, '"', '`', '$'
// and '\' each take a backslash, and '%' is doubled in both cases. Examples: "my app" becomes
// "\"my app\"", "a$b" becomes "\"a\$b\"", and "50%" becomes "50%%".
std::string quote_argument(std::string_view arg) {
  std::string out;
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";  // not a field code
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The string escaping of desktop-entry values, applied over the Exec quoting.
std::string escape_value(std::string_view v) {
  // Only backslashes are doubled, so the backslashes added by quote_argument survive the value
  // unescaping: "\"a\$b\"" is written to the file as "\"a\\$b\"".
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// CR and LF become spaces, so a name or comment cannot start a new line, and with it a new key.
// Other control bytes are not touched here.
std::string single_line(std::string_view s) {
  std::string out;
  for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

// Builds the Exec value: the executable quoted like any argument, then each argument after one
// space. It fails when the path is relative, holds '%', or produces a control character.
Result<std::string> exec_line(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  if (!executable.is_absolute()) return Err{"Le chemin du programme doit être absolu pour démarrer avec la session."};
  // "%%" is the rule for a literal percent sign, but GLib looks the program up before undoing
  // it and then declares the entry broken.
  if (executable.string().find('%') != std::string::npos)
    return Err{"Le chemin du programme contient « % » : le démarrage avec la session n’est pas possible depuis ce dossier."};
  std::string line = quote_argument(executable.string());
  for (const auto& a : arguments) line += " " + quote_argument(a);
  // This check comes after quoting, because quoting lets control bytes pass unchanged.
  if (has_control(line)) return Err{"Le chemin du programme contient un caractère qu’une entrée de démarrage ne peut pas porter."};
  return line;
}

// The Exec line is built first, so an unusable path fails before any text exists. Name and Comment
// are flattened and escaped, and Comment is left out when it is empty.
Result<std::string> desktop_entry(const Entry& entry) {
  SHELL_TRY(std::string exec, exec_line(entry.executable, entry.arguments));
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + escape_value(single_line(entry.name)) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + escape_value(single_line(entry.comment)) + "\n";
  text += "Exec=" + escape_value(exec) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

// Creates the autostart folder first (create_directories also succeeds when it already exists),
// then writes atomically, so a crash never leaves half an entry.
Result<void> enable(const std::filesystem::path& file, const Entry& entry) {
  SHELL_TRY(std::string text, desktop_entry(entry));
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Err{"Le dossier " + file.parent_path().string() + " n’a pas pu être créé : " + system_error_text(ec) + "."};
  return store::write_file_atomically(file, text);
}

// A missing file is not an error for std::filesystem::remove, so disabling twice succeeds.
Result<void> disable(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) return Err{"L’entrée de démarrage " + file.string() + " n’a pas pu être supprimée : " + system_error_text(ec) + "."};
  return {};
}

// A missing or unreadable file means disabled. Any other file counts as enabled unless its
// [Desktop Entry] group holds exactly "Hidden=true" or "X-GNOME-Autostart-enabled=false". Lines
// before any header and lines in other groups are skipped.
bool is_enabled(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') in_entry = line == "[Desktop Entry]";
    if (!in_entry) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

}  // namespace shell::autostart

namespace shell::facilities {

namespace {

class AutostartFacility final : public TableFacility {
 public:
  explicit AutostartFacility(AutostartOptions options) : TableFacility("autostart"), options_(std::move(options)) {
    on_sync("enable", [this](FacilityCall&, App& app) -> Result<Json> {
      autostart::Entry e;
      e.name = app.context().product_name;
      e.comment = app.context().description;
      // An empty executable option falls back to the running program's own path, looked up at call
      // time.
      e.executable = options_.executable.empty() ? own_executable() : options_.executable;
      e.arguments = options_.launch_arguments;
      SHELL_TRY_VOID(autostart::enable(file(app), e));
      return Json(nullptr);
    });
    on_sync("disable", [this](FacilityCall&, App& app) -> Result<Json> {
      SHELL_TRY_VOID(autostart::disable(file(app)));
      return Json(nullptr);
    });
    on_sync("is_enabled", [this](FacilityCall&, App& app) -> Result<Json> { return Json(autostart::is_enabled(file(app))); });
  }

  Result<void> init(App&) override {
    (void)own_executable();
    return {};
  }

 private:
  // Uses the configured autostart_dir when it is set, else an "autostart" folder beside the config
  // folder. For example, a config_dir of ~/.config/x gives
  // ~/.config/autostart/<identifier>.desktop.
  std::filesystem::path file(const App& app) const {
    std::filesystem::path dir = options_.autostart_dir;
    if (dir.empty()) dir = app.paths().config_dir.parent_path() / "autostart";
    return dir / (app.context().identifier + ".desktop");
  }

  AutostartOptions options_;
};

}  // namespace

std::unique_ptr<Facility> autostart_facility(AutostartOptions options) {
  return std::make_unique<AutostartFacility>(std::move(options));
}

}  // namespace shell::facilities
