// What the facilities hand to the desktop: the autostart entry as GLib's own launcher reads it,
// addresses opened by the system's handler, notifications on the session bus.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "facility_app.hpp"
#include "shell/facilities/autostart.hpp"

using testing_support::FacilityApp;
using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;
using testing_support::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A process started by the launcher: seconds on a loaded machine.
bool wait_for_file(const fs::path& p, int ms = 30000) {
  // Polls every 20 ms, so the default 30000 ms allows 1500 checks; a file that exists but is still
  // empty does not count as written.
  for (int i = 0; i < ms / 20; ++i) {
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The script prints its own path ($0) and then each argument, one per line, into a .part file and
// renames it onto the record afterwards, so a poller never reads a record half written. The record
// path sits inside single quotes in the script.
void write_recorder(const fs::path& script, const fs::path& record) {
  write_file(script, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + ".part'\nmv '" +
                         record.string() + ".part' '" + record.string() + "'\n");
  ::chmod(script.c_str(), 0755);
}

// Each folder name holds characters that Exec quoting or a shell would treat specially: a space, $
// and backticks, both kinds of quote, a backslash, and ; with &. Whatever the folder, the entry
// must start exactly that program with exactly --minimise.
TEST(Autostart, EntryRunsTheProgramWithItsArgumentsWhateverItsPath) {
  const char* folders[] = {"plain", "with space", "dollar $HOME and `id`", "quote \" and 'single'", "back\\slash",
                           "semi;colon&amp"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    // A fresh directory for each folder, so a record left by the previous launch cannot satisfy
    // wait_for_file.
    TempDir dir;
    const fs::path program_dir = dir.path() / folder;
    fs::create_directories(program_dir);
    const fs::path program = program_dir / "norvelsuite";
    const fs::path record = dir.path() / "record";
    write_recorder(program, record);
    const fs::path entry = dir.path() / "autostart" / "fr.norvelsuite.desktop.desktop";
    ASSERT_TRUE(shell::autostart::enable(entry, {"NorvelSuite", "Espace de travail — test", program, {"--minimise"}}).ok());
    EXPECT_TRUE(shell::autostart::is_enabled(entry));

    // GLib parses the entry as a desktop launcher does. Quoting mistakes in Exec therefore show up
    // as a wrong argument list, and a null result means GLib rejected the file, whose text is then
    // printed.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << read_file(entry);
    GError* error = nullptr;
    // The launch returns before the program has run, hence the wait for the record below.
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
    g_object_unref(info);
    ASSERT_TRUE(wait_for_file(record)) << read_file(entry);
    // The first line is the program's path as the launched process received it, and it must match
    // byte for byte. The second line must be the single argument.
    EXPECT_EQ(read_file(record), program.string() + "\n--minimise\n") << read_file(entry);

    ASSERT_TRUE(shell::autostart::disable(entry).ok());
    EXPECT_FALSE(fs::exists(entry));
    // Disabling an entry that is already gone still succeeds.
    EXPECT_TRUE(shell::autostart::disable(entry).ok());  // already off
  }
  // exec_line refuses a relative program path, and a path holding a newline, a tab or a percent
  // sign.
  EXPECT_FALSE(shell::autostart::exec_line("relative/norvelsuite", {}).ok());
  EXPECT_FALSE(shell::autostart::exec_line("/opt/a\nb/norvelsuite", {}).ok());
  EXPECT_FALSE(shell::autostart::exec_line("/opt/a\tb/norvelsuite", {}).ok());
  EXPECT_FALSE(shell::autostart::exec_line("/opt/100% sûr/norvelsuite", {}).ok());
  // A percent sign in an argument is doubled instead, because a single % starts a field code in
  // the Desktop Entry format; "--taux=100%" becomes "--taux=100%%".
  auto with_percent = shell::autostart::exec_line("/opt/norvelsuite", {"--taux=100%"});
  ASSERT_TRUE(with_percent.ok());
  EXPECT_EQ(*with_percent, "/opt/norvelsuite --taux=100%%");
}

// The facility uses the executable and arguments from FacilityApp's AutostartOptions. The entry is
// expected under config/autostart in the app's temporary directory.
TEST(Autostart, ThroughTheFacility) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  const fs::path entry = f.dir.path() / "config" / "autostart" / "fr.norvelsuite.desktop.desktop";
  EXPECT_EQ(f.ok("plugin:autostart|is_enabled"), false);
  f.ok("plugin:autostart|enable");
  EXPECT_EQ(f.ok("plugin:autostart|is_enabled"), true);
  const std::string text = read_file(entry);
  // The space in "/opt/Norvel Suite" makes the program path quoted in Exec, followed by the launch
  // argument.
  EXPECT_NE(text.find("Exec=\"/opt/Norvel Suite/norvelsuite\" --minimise\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=NorvelSuite\n"), std::string::npos);
  // Turned off by the session's settings without removing the file.
  write_file(entry, text + "Hidden=true\n");
  // Hidden=true turns is_enabled false even though the file is still there. disable then removes
  // the file anyway.
  EXPECT_EQ(f.ok("plugin:autostart|is_enabled"), false);
  f.ok("plugin:autostart|disable");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(f.ok("plugin:autostart|is_enabled"), false);
}

// The handler is looked up only in the test's folders. XDG_DATA_DIRS points at an empty directory
// so no handler installed on the machine is found. The session bus address is disabled, so the
// opener cannot hand the address to anything on a bus.
TEST(Opener, AddressesGoToTheSystemHandlerVerbatim) {
  TempDir dir;
  const fs::path data = dir.path() / "data", config = dir.path() / "config", record = dir.path() / "record";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(dir.path() / "none");
  write_recorder(dir.path() / "handler", record);
  // The entry's %u makes the handler receive the address as one argument. mimeapps.list below
  // makes it the default for each scheme the test opens.
  write_file(data / "applications" / "norvel-test-handler.desktop",
             "[Desktop Entry]\nType=Application\nName=Test\nExec=" + (dir.path() / "handler").string() +
                 " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;\n");
  write_file(config / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=norvel-test-handler.desktop\n"
             "x-scheme-handler/http=norvel-test-handler.desktop\nx-scheme-handler/mailto=norvel-test-handler.desktop\n"
             "x-scheme-handler/tel=norvel-test-handler.desktop\n");
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + config.string(),
                                        "XDG_DATA_DIRS=" + (dir.path() / "none").string(), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
  // The addresses carry shell syntax, percent escapes, a plus sign and a space. Each must reach
  // the handler exactly as given.
  for (const char* url : {"https://cloud.example.test/s/abc?x=$(touch pwned)&y=`id`;z", "mailto:alice@example.test?subject=Re%20:%20x",
                          "tel:+33102030405", "http://example.test/a b"}) {
    SCOPED_TRACE(url);
    // Removing the previous record makes wait_for_file wait for this launch.
    fs::remove(record);
    std::string out;
    // The helper opens the address in a child process with the test environment. Exit code 0 means
    // the opener reported success.
    ASSERT_EQ(run({NORVEL_HELPER, "open", url}, &out, {}, env), 0) << out;
    ASSERT_TRUE(wait_for_file(record));
    const std::string got = read_file(record);
    // The first line is the handler's own path ($0); everything after it must be the address and
    // its newline.
    EXPECT_EQ(got.substr(got.find('\n') + 1), std::string(url) + "\n");
  }
  // No file named pwned appears in the working directory, so the $(touch pwned) in the first
  // address was never run by a shell.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));

  // No handler: the system's own description follows the prefix, with nothing added after it.
  fs::remove(config / "mimeapps.list");
  fs::remove(data / "applications" / "norvel-test-handler.desktop");
  std::string out;
  // With the handler and its default gone, the helper exits 1 and prints the opener's error text
  // on stdout.
  ASSERT_EQ(run({NORVEL_HELPER, "open", "tel:+33102030405"}, &out, {}, env), 1) << out;
  EXPECT_EQ(out.rfind("Ouverture impossible : ", 0), 0u) << out;
  EXPECT_FALSE(out.ends_with(".\n")) << out;
}

// On a bus without a notification service (or with one that cannot start without a display):
// a French sentence, the D-Bus error's name as its only detail, none of D-Bus's English.
TEST(NotificationsAbsent, SayWhyInFrench) {
  // The test is skipped unless NORVEL_NO_NOTIFY_SERVICE is set, since it needs a session bus
  // without a notification service.
  if (!std::getenv("NORVEL_NO_NOTIFY_SERVICE")) GTEST_SKIP() << "runs on a bus of its own (ctest facilities_no_notifications)";
  FacilityApp f;
  ASSERT_TRUE(f.app);
  const std::string error = f.error("plugin:notification|notify", {{"options", {{"title", "NorvelSuite"}}}});
  EXPECT_EQ(error.rfind("La notification n’a pas pu être affichée : ", 0), 0u) << error;
  // The message must end with ")." where the D-Bus error name's parentheses close.
  EXPECT_TRUE(error.ends_with(").")) << error;
  // Each of these English fragments would reveal that D-Bus's own message leaked into the text.
  for (const char* english : {"GDBus", "The name", "provided", "was not", "Failed", "error", "No such"})
    EXPECT_EQ(error.find(english), std::string::npos) << english << " in: " << error;
}

TEST(Notifications, SentWithTheApplicationIdentifier) {
  const char* log = std::getenv("NORVEL_NOTIFY_LOG");
  if (!log) GTEST_SKIP() << "runs under dbus-run-session with the stand-in service (ctest facilities_notifications)";
  FacilityApp f;
  ASSERT_TRUE(f.app);
  f.ok("plugin:notification|notify", {{"options", {{"title", "NorvelSuite"}, {"body", "Voici à quoi ressemble une notification."}}}});
  f.ok("plugin:notification|notify", {{"options", {{"title", "Silencieuse"}, {"silent", true}}}});
  // A notification without a title is refused with a message naming the title, so only the first
  // two notifications reach the log.
  EXPECT_NE(f.error("plugin:notification|notify", {{"options", {{"body", "sans titre"}}}}).find("title"), std::string::npos);
  std::vector<json> sent;
  // The whole log is re-read every 20 ms, up to 1000 times (20 s), until both notifications
  // appear, since the service may still be writing.
  for (int i = 0; i < 1000 && sent.size() < 2; ++i) {  // the stand-in service is a Python process
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sent.clear();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) sent.push_back(json::parse(line));
  }
  ASSERT_EQ(sent.size(), 2u);
  // Both the sender's application name and the desktop-entry hint carry the program's identifier.
  EXPECT_EQ(sent[0]["app"], "fr.norvelsuite.desktop");
  EXPECT_EQ(sent[0]["summary"], "NorvelSuite");
  EXPECT_EQ(sent[0]["body"], "Voici à quoi ressemble une notification.");
  EXPECT_EQ(sent[0]["hints"]["desktop-entry"], "fr.norvelsuite.desktop");
  // silent: true arrives as the suppress-sound hint.
  EXPECT_EQ(sent[1]["hints"]["suppress-sound"], true);
}

}  // namespace
