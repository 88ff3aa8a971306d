/*
 * Checks the command table and the path the page's calls take through it. The table's counts and
 * name lengths are checked, and lookup must not allocate. Unknown names and badly typed arguments
 * get the shell's texts, and several bodies are run through a headless app. HeadlessProgram tests
 * call commands as the page would and pump until each answers. The other tests call the table and
 * platform functions directly. The allocation check compares the process-wide count before and
 * after lookup, so any allocation in between counts against it.
 */
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "allocation_counter.hpp"
#include "headless_fixture.hpp"
#include "invoke_handler.hpp"
#include "platform/paths.hpp"
#include "platform/platform_info.hpp"

namespace {

using norvel::Mode;
using norvel::testing::HeadlessProgram;
using Kind = shell::headless::Captured::Kind;

// Bodies of the photo commands answer this text. A refusal from the argument readers must differ
// from it, which shows the body never ran.
const std::string kPhotoError(norvel::platform::kPhotoError);

// Each entry must be found again by its own name at its own address, so names are unique and
// lookup hands back the table's entry itself. Every mode other than inline_body and own_function
// is counted as a task.
TEST(CommandTable, HoldsTheFiftyThreeNamesInTheirModes) {
  ASSERT_EQ(norvel::command_count(), 53u);
  std::set<std::string_view> names;
  std::set<std::size_t> lengths;
  int inline_bodies = 0, own = 0, tasks = 0;
  for (std::size_t i = 0; i < norvel::command_count(); ++i) {
    const auto& entry = norvel::command_at(i);
    names.insert(entry.name);
    lengths.insert(entry.name.size());
    EXPECT_EQ(norvel::find_command(entry.name), &entry) << entry.name;
    switch (entry.mode) {
      case Mode::inline_body: ++inline_bodies; break;
      case Mode::own_function: ++own; break;
      default: ++tasks;
    }
  }
  EXPECT_EQ(names.size(), 53u);
  // The credential commands (and the mailbox ones that read the keyring) wait on the blocking pool.
  EXPECT_EQ(inline_bodies, 8);
  EXPECT_EQ(own, 9);
  EXPECT_EQ(tasks, 36);
  // The shortest name has 7 bytes and the longest 29. No name has 10, 25, 27 or 28 bytes, which
  // the declined-name test uses for its 10-byte probe.
  EXPECT_EQ(*lengths.begin(), 7u);
  EXPECT_EQ(*lengths.rbegin(), 29u);
  for (std::size_t empty : {10u, 25u, 27u, 28u}) EXPECT_FALSE(lengths.contains(empty)) << empty;
}

// Probes cover a hit, a case-only miss, a one-letter name, the empty name, the longest name and a
// 29-byte near miss. The count is taken after the array is built; string_view probes over literals
// need no allocation of their own.
TEST(CommandTable, MatchingAllocatesNothing) {
  const std::string_view probes[] = {"platform_info", "Platform_info", "mail_list_messages", "x", "",
                                     "photos_sauvegarder_maintenant", "photos_sauvegarder_maintenanz"};
  const long before = norvel::testing::allocation_count();
  for (auto probe : probes) (void)norvel::find_command(probe);
  EXPECT_EQ(norvel::testing::allocation_count(), before);
  EXPECT_EQ(norvel::find_command(""), nullptr);
  // Thirty bytes is longer than any name in the table.
  EXPECT_EQ(norvel::find_command(std::string(30, 'a')), nullptr);
}

// Whether a name differs by letter case, by length or by its last letter, the answer must be an
// error carrying exactly the shell's not-found text for that name.
TEST_F(HeadlessProgram, DeclinedNamesGetTheShellsNotFoundText) {
  ASSERT_TRUE(started.ok()) << started.error();
  std::vector<std::string> declined = {
      "Platform_info", "PLATFORM_INFO", "platform_infO",  // letter case
      "abcdefgh",                                          // 8 bytes
      "abcdefghij",                                        // 10 bytes: no name of that length
      std::string(30, 'a'),                                // 30 bytes
      "photos_sauvegarder_maintenanx",                     // 29 bytes, one off
      "platform_inf", "platform_infox", "read_file_chunK",
  };
  for (const auto& name : declined) {
    auto answer = call(name);
    EXPECT_EQ(answer.kind, Kind::Error) << name;
    EXPECT_EQ(answer.text, shell::command_not_found_text(name)) << name;
  }
}

// Each refusal must name both the command and the offending argument. Where several are wrong, the
// first in table order is named. For example, read_file_chunk missing path with a string offset
// names path. The count cases cover missing, negative, fractional, 2^32 (one past the u32 range),
// string and null. The last length is a double beyond the u64 range.
TEST_F(HeadlessProgram, ArgumentsAreReadInTableOrderWithTheShellsTexts) {
  ASSERT_TRUE(started.ok()) << started.error();
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string key;  // the argument the refusal names
  } cases[] = {
      {"set_unread_badge", nlohmann::json::object(), "count"},
      {"set_unread_badge", {{"count", -1}}, "count"},
      {"set_unread_badge", {{"count", 1.5}}, "count"},
      {"set_unread_badge", {{"count", 4294967296ull}}, "count"},
      {"set_unread_badge", {{"count", "3"}}, "count"},
      {"set_unread_badge", {{"count", nullptr}}, "count"},
      {"read_file_chunk", {{"path", "/tmp/x"}, {"length", 1}}, "offset"},
      {"read_file_chunk", {{"offset", "0"}, {"length", 1}}, "path"},
      {"read_file_chunk", {{"path", "/tmp/x"}, {"offset", -1}, {"length", 1}}, "offset"},
      {"read_file_chunk", {{"path", "/tmp/x"}, {"offset", 0}, {"length", 18446744073709551615.0 * 2}}, "length"},
      {"file_info_for_upload", {{"path", 7}}, "path"},
      {"open_chosen_path", nlohmann::json::object(), "path"},
      {"choisir_fichiers", {{"extensions", nlohmann::json::array()}}, "multiple"},
      {"choisir_fichiers", {{"multiple", true}, {"extensions", {"pdf", 3}}}, "extensions"},
      {"photos_reglages", nlohmann::json::object(), "reglages"},
      {"photos_menage_preparer", {{"limite", "200"}}, "limite"},
      {"quitter", nlohmann::json::object(), "retenu"},
      {"quitter", {{"retenu", "non"}}, "retenu"},
  };
  for (const auto& c : cases) {
    const std::string row = c.command + " " + c.args.dump();
    auto answer = call(c.command, c.args);
    ASSERT_EQ(answer.kind, Kind::Error) << row;
    EXPECT_NE(answer.text.find(c.key), std::string::npos) << row << ": " << answer.text;
    EXPECT_NE(answer.text.find(c.command), std::string::npos) << row << ": " << answer.text;
    EXPECT_NE(answer.text, kPhotoError) << row;
  }
  EXPECT_EQ(app->tray("main")->tooltip(), "NorvelSuite");  // no refused badge touched the tray
}

// These arguments pass the readers, so the answer is the body's own error. Null or missing
// settings and limit are accepted, and an unknown key is ignored.
TEST_F(HeadlessProgram, ValuesTheReadersAccept) {
  ASSERT_TRUE(started.ok()) << started.error();
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;  // what the body answers once the arguments are read
  } cases[] = {
      {"photos_reglages", {{"reglages", nullptr}}, kPhotoError},
      {"photos_reglages", {{"reglages", {{"actif", true}}}}, kPhotoError},
      {"photos_menage_preparer", nlohmann::json::object(), kPhotoError},
      {"photos_menage_preparer", {{"limite", nullptr}}, kPhotoError},
      {"photos_menage_preparer", {{"limite", 200}}, kPhotoError},
      {"photos_etat", nlohmann::json::object(), kPhotoError},
      {"photos_sauvegarder_maintenant", nlohmann::json::object(), kPhotoError},
      {"photos_menage_etat", {{"ignored", 1}}, kPhotoError},
      // The whole u64 range reaches the body, which then refuses the path.
      {"read_file_chunk", {{"path", "/nowhere"}, {"offset", 18446744073709551615ull}, {"length", 0}},
       "Fichier introuvable : Aucun fichier ou dossier de ce type"},
      {"read_file_chunk", {{"path", "/nowhere"}, {"offset", 0}, {"length", 18446744073709551615ull}},
       "Morceau de 18446744073709551615 octets demandé : au-delà de la limite."},
  };
  // The length check comes before the path lookup. A zero length on a missing path is refused as
  // not found, while a u64-maximum length is refused by the limit first.
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_EQ(answer.kind, Kind::Error) << c.command;
    EXPECT_EQ(answer.text, c.error) << c.command << " " << c.args.dump();
  }
}

// Singular for 1, plural otherwise, the u32 maximum written out in full, and 0 brings back the
// bare product name. Each call answers JSON null.
TEST_F(HeadlessProgram, UnreadBadgeTooltips) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::pair<std::uint32_t, std::string> cases[] = {
      {2, "NorvelSuite — 2 messages non lus"},
      {1, "NorvelSuite — 1 message non lu"},
      {4294967295u, "NorvelSuite — 4294967295 messages non lus"},
      {0, "NorvelSuite"},
  };
  for (const auto& [count, tooltip] : cases) {
    auto answer = call("set_unread_badge", {{"count", count}});
    EXPECT_EQ(answer.kind, Kind::Json);
    EXPECT_EQ(answer.text, "null");
    EXPECT_EQ(app->tray("main")->tooltip(), tooltip) << count;
  }
}

// Two calls give the same text. ordered_json keeps the keys in the order sent, so their order is
// checked too. app_version is test_context's version text. After set_tray_host(false),
// supports_tray changes, so that value is not fixed at the first call.
TEST_F(HeadlessProgram, PlatformInfo) {
  ASSERT_TRUE(started.ok()) << started.error();
  auto first = call("platform_info");
  ASSERT_EQ(first.kind, Kind::Json);
  EXPECT_EQ(call("platform_info").text, first.text);
  auto info = nlohmann::ordered_json::parse(first.text);
  std::vector<std::string> keys;
  for (auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "os_version", "arch", "app_version", "supports_tray",
                                            "supports_autostart", "unwritable_settings_folder"}));
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["os_version"], norvel::platform::os_version());
  EXPECT_EQ(info["arch"], norvel::platform::machine_arch());
  EXPECT_EQ(info["app_version"], "1.6.3");
  EXPECT_EQ(info["supports_tray"], true);
  EXPECT_EQ(info["supports_autostart"], true);
  EXPECT_EQ(info["unwritable_settings_folder"], nullptr);
  app->set_tray_host(false);
  EXPECT_EQ(nlohmann::json::parse(call("platform_info").text)["supports_tray"], false);
}

// Where the window state and the page's preferences cannot be written, the page is told which
// folder, so that it can say the settings will not be kept; nothing is left behind by the check.
// (A file in the way refuses the folder to root too; a read-only home is tried in the real window.)
TEST(PlatformInfoSettings, TheFirstFolderThatCannotBeWrittenIsNamed) {
  // `blocked` is a plain file, so no folder beneath it can be created.
  norvel::testing::TempFolder dir;
  const auto blocked = dir.path() / "un-fichier";
  std::ofstream(blocked) << "x";
  struct Case {
    const char* what;
    shell::AppPaths paths;
    std::optional<std::string> named;
  };
  const auto ok = dir.path() / "config", data = dir.path() / "data";
  const Case cases[] = {
      {"both writable, made on the way", {ok / "a" / "b", data, {}, {}}, std::nullopt},
      {"the configuration folder under a file", {blocked / "config", data, {}, {}}, (blocked / "config").string()},
      {"the data folder under a file", {ok, blocked / "data", {}, {}}, (blocked / "data").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norvel::platform::unwritable_settings_folder(c.paths), c.named) << c.what;
    // When nothing is named, the configuration folder must exist with its missing parents made.
    // Both folders must be empty, so the check removed whatever it wrote.
    if (!c.named) {
      EXPECT_TRUE(std::filesystem::is_directory(c.paths.config_dir)) << c.what;
      for (const auto& folder : {c.paths.config_dir, c.paths.data_dir})
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.what << ": the check left a file in " << folder;
    }
  }
}

// Machine names map to the page's form: i686 becomes x86 and armv7l becomes arm, while the others
// pass unchanged.
TEST(PlatformInfoText, ArchInThePagesForm) {
  using norvel::platform::arch_name;
  const std::pair<const char*, const char*> arches[] = {
      {"x86_64", "x86_64"}, {"i686", "x86"}, {"aarch64", "aarch64"}, {"armv7l", "arm"}, {"riscv64", "riscv64"}};
  for (auto [machine, expected] : arches) EXPECT_EQ(arch_name(machine), expected) << machine;
}

// The raw state is set to hidden and minimised. ready_to_show then only makes the window visible.
// focus_main_window also unminimises and focuses it.
TEST_F(HeadlessProgram, WindowCommands) {
  ASSERT_TRUE(started.ok()) << started.error();
  auto* main = app->headless_window("main");
  ASSERT_NE(main, nullptr);
  main->raw_state().visible = false;
  main->raw_state().minimized = true;
  EXPECT_EQ(call("ready_to_show").text, "null");
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().minimized);  // only the other paths unminimise
  EXPECT_EQ(call("focus_main_window").text, "null");
  EXPECT_FALSE(main->state().minimized);
  EXPECT_TRUE(main->state().focused);
}

TEST_F(HeadlessProgram, InlineCommandIsAnsweredWhileATaskIsBlocked) {
  ASSERT_TRUE(started.ok()) << started.error();
  // The picker waits for the UI thread, which this test holds: the task stays blocked.
  auto picking = app->page_call("choisir_fichiers", {{"multiple", false}, {"extensions", nlohmann::json::array()}});
  // page_call does not pump, so platform_info being done already shows it was answered inline, not
  // queued behind the blocked picker.
  auto info = app->page_call("platform_info", nlohmann::json::object());
  EXPECT_TRUE(info->done());
  EXPECT_EQ(info->kind, Kind::Json);
  EXPECT_FALSE(picking->done());
  // Only pumping lets the picker reach the UI thread and finish.
  ASSERT_TRUE(app->pump_until([&] { return picking->done(); }, 60000));
  EXPECT_EQ(picking->text, "[]");  // nothing queued: the headless picker was cancelled
}

}  // namespace
