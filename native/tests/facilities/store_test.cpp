// The key-value store: commands through the channel, files on disk, and crashes mid-write.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <thread>

#include "facility_app.hpp"
#include "shell/facilities/store.hpp"

using testing_support::FacilityApp;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::size_t temp_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  return n;
}

TEST(Store, CommandsKeepValuesAndSaveThemToTheDataFolder) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  auto rid = f.ok("plugin:store|load", {{"path", "norvel-secrets.json"}, {"options", {{"autoSave", false}, {"defaults", {{"theme", "system"}}}}}});
  ASSERT_TRUE(rid.is_number());
  EXPECT_EQ(f.ok("plugin:store|get_store", {{"path", "norvel-secrets.json"}}), rid);
  EXPECT_EQ(f.ok("plugin:store|load", {{"path", "norvel-secrets.json"}}), rid);  // one store per file
  EXPECT_EQ(f.ok("plugin:store|get_store", {{"path", "other.json"}}), nullptr);

  f.ok("plugin:store|set", {{"rid", rid}, {"key", "clé"}, {"value", {{"nested", {1, 2, 3}}, {"text", "été"}}}});
  f.ok("plugin:store|set", {{"rid", rid}, {"key", "n"}, {"value", 4}});
  EXPECT_EQ(f.ok("plugin:store|get", {{"rid", rid}, {"key", "clé"}}), json::array({{{"nested", {1, 2, 3}}, {"text", "été"}}, true}));
  EXPECT_EQ(f.ok("plugin:store|get", {{"rid", rid}, {"key", "absent"}}), json::array({nullptr, false}));
  EXPECT_EQ(f.ok("plugin:store|has", {{"rid", rid}, {"key", "n"}}), true);
  EXPECT_EQ(f.ok("plugin:store|length", {{"rid", rid}}), 3);
  EXPECT_EQ(f.ok("plugin:store|keys", {{"rid", rid}}), json::array({"clé", "n", "theme"}));
  EXPECT_EQ(f.ok("plugin:store|delete", {{"rid", rid}, {"key", "n"}}), true);
  EXPECT_EQ(f.ok("plugin:store|delete", {{"rid", rid}, {"key", "n"}}), false);
  EXPECT_EQ(f.ok("plugin:store|entries", {{"rid", rid}}).size(), 2u);

  const fs::path file = f.dir.path() / "data" / "fr.norvelsuite.desktop" / "norvel-secrets.json";
  EXPECT_FALSE(fs::exists(file));  // no automatic saving asked
  f.ok("plugin:store|save", {{"rid", rid}});
  auto saved = json::parse(read_file(file));
  EXPECT_EQ(saved["clé"]["text"], "été");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Changed behind the store's back, then reloaded; reset goes back to the defaults.
  write_file(file, R"({"edited": "à la main"})");
  f.ok("plugin:store|reload", {{"rid", rid}});
  EXPECT_EQ(f.ok("plugin:store|values", {{"rid", rid}}), json::array({"à la main"}));
  f.ok("plugin:store|reset", {{"rid", rid}});
  EXPECT_EQ(f.ok("plugin:store|entries", {{"rid", rid}}), json::array({json::array({"theme", "system"})}));
  f.ok("plugin:store|clear", {{"rid", rid}});
  EXPECT_EQ(f.ok("plugin:store|length", {{"rid", rid}}), 0);

  f.ok("plugin:resources|close", {{"rid", rid}});
  EXPECT_NE(f.error("plugin:store|length", {{"rid", rid}}).find("inconnu"), std::string::npos);
  EXPECT_EQ(json::parse(read_file(file)), json::object());  // the unsaved clear was saved on close
}

TEST(Store, AutomaticSavingAndTheExitStep) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  const fs::path dir = f.dir.path() / "data" / "fr.norvelsuite.desktop" / "store";
  auto quick = f.ok("plugin:store|load", {{"path", "quick.json"}, {"options", {{"autoSave", 50}}}});
  auto manual = f.ok("plugin:store|load", {{"path", "sub/manual.json"}, {"options", {{"autoSave", false}}}});
  f.ok("plugin:store|set", {{"rid", quick}, {"key", "a"}, {"value", 1}});
  f.ok("plugin:store|set", {{"rid", manual}, {"key", "b"}, {"value", 2}});
  // The save runs on its own thread: a loaded machine may start it late.
  for (int i = 0; i < 1000 && !fs::exists(dir / "quick.json"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(json::parse(read_file(dir / "quick.json")), (json{{"a", 1}}));
  EXPECT_FALSE(fs::exists(dir / "sub/manual.json"));
  f.app->prepare_exit(0);
  EXPECT_EQ(json::parse(read_file(dir / "sub/manual.json")), (json{{"b", 2}}));
}

TEST(Store, FileNamesStayInTheDataFolder) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  for (const char* path : {"../evil.json", "/etc/passwd", "a/../../b.json", "", ".", "a/./b.json", "x/"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(f.error("plugin:store|load", {{"path", path}}).find("refusé"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(f.dir.path() / "data" / "evil.json"));
  EXPECT_NE(f.error("plugin:store|load", {{"path", "x.json"}, {"options", {{"autoSave", "vite"}}}}).find("autoSave"),
            std::string::npos);
}

// The data folder also holds the program's own files: the synchronisation register (whose folders
// are files the page may then read), its journal, the web view's data, the logs. Whatever name
// the page gives, the store writes none of them; its preferences file stays where it was.
TEST(Store, ThePageReachesOnlyItsOwnFiles) {
  FacilityApp f;
  ASSERT_TRUE(f.app);
  const fs::path data = f.dir.path() / "data" / "fr.norvelsuite.desktop";
  const std::string kRegister = R"({"reglages":{"actif":false,"destination":"/NorvelSuite"},"dossiers":[]})";
  const char* native[] = {"synchro-dossiers.json", "synchro-dossiers.journal", "synchro-dossiers.json.ecriture",
                          "webkit/localstorage.json", "logs/norvelsuite.json"};
  for (const char* name : native) {
    fs::create_directories((data / name).parent_path());
    write_file(data / name, kRegister);
  }
  write_file(data / "norvel-secrets.json", R"({"theme": "sombre"})");

  for (const char* name : native) {
    SCOPED_TRACE(name);
    auto rid = f.ok("plugin:store|load", {{"path", name}, {"options", {{"autoSave", false}}}});
    EXPECT_EQ(f.ok("plugin:store|length", {{"rid", rid}}), 0) << "the native file was read";
    f.ok("plugin:store|set", {{"rid", rid}, {"key", "dossiers"}, {"value", json::array({{{"chemin", "/"}, {"nom", "/"}}})}});
    f.ok("plugin:store|save", {{"rid", rid}});
    EXPECT_EQ(read_file(data / name), kRegister);
    EXPECT_TRUE(fs::exists(data / "store" / name));
  }

  auto secrets = f.ok("plugin:store|load", {{"path", "norvel-secrets.json"}, {"options", {{"autoSave", false}}}});
  EXPECT_EQ(f.ok("plugin:store|get", {{"rid", secrets}, {"key", "theme"}}), json::array({"sombre", true}));
  f.ok("plugin:store|set", {{"rid", secrets}, {"key", "theme"}, {"value", "clair"}});
  f.ok("plugin:store|save", {{"rid", secrets}});
  EXPECT_EQ(json::parse(read_file(data / "norvel-secrets.json")), (json{{"theme", "clair"}}));
  EXPECT_FALSE(fs::exists(data / "store" / "norvel-secrets.json"));
}

TEST(Store, AnUnreadableFileIsKeptAsideNotLost) {
  TempDir dir;
  const fs::path file = dir.path() / "s.json";
  write_file(file, "{\"broken\": ");
  auto s = shell::store::Store::open(file, json{{"d", 1}});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ((*s)->entries(), json::array({json::array({"d", 1})}));
  std::size_t aside = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("s.json.illisible-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()), "{\"broken\": ");
    }
  EXPECT_EQ(aside, 1u);
}

int spawn_helper(const std::vector<std::string>& args, pid_t* pid_out = nullptr) {
  std::vector<std::string> argv = {NORVEL_HELPER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, NORVEL_HELPER, nullptr, nullptr, raw.data(), environ) != 0) return -1;
  if (pid_out) {
    *pid_out = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Store, ACrashBetweenWriteAndRenameLeavesTheOldContent) {
  TempDir dir;
  const fs::path file = dir.path() / "s.json";
  write_file(file, R"({"version": "ancienne"})");
  const int status = spawn_helper({"store-die-after-temp", file.string(), R"({"version": "nouvelle"})"});
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(read_file(file), R"({"version": "ancienne"})");
  EXPECT_EQ(temp_files(dir.path()), 1u);  // what the dead process left

  auto s = shell::store::Store::open(file, json::object());
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->get("version"), json("ancienne"));
  EXPECT_EQ(temp_files(dir.path()), 0u);  // cleared at the next opening
  (*s)->set("version", "nouvelle");
  ASSERT_TRUE((*s)->save().ok());
  EXPECT_EQ(json::parse(read_file(file))["version"], "nouvelle");
}

// Once renamed, the new file is what every reader sees: a folder whose sync cannot be done (here
// one its user may write but not read, so it cannot be opened for the sync) leaves the write
// reported as done, not as failed with the new content already in place.
TEST(Store, AFolderThatCannotBeSyncedDoesNotUndoAWriteInPlace) {
  // A folder its user may write and enter but not read (0300). Root, whom no mode stops, hands
  // it to nobody and the write happens in a child that became nobody; any other user meets the
  // mode as it is.
  const bool as_root = ::geteuid() == 0;
  const uid_t user = 65534;
  TempDir root;
  ::chmod(root.path().c_str(), 0755);
  const fs::path dir = root.path() / "magasin";
  fs::create_directory(dir);
  const fs::path file = dir / "s.json";
  write_file(file, "ancien");
  if (as_root) {
    ASSERT_EQ(::chown(dir.c_str(), user, user), 0);
    ASSERT_EQ(::chown(file.c_str(), user, user), 0);
  }
  ::chmod(dir.c_str(), 0300);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (as_root && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
    auto temp = shell::store::write_temp(file, "nouveau");
    if (!temp) ::_exit(3);
    ::_exit(shell::store::commit_temp(*temp, file).ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody, 3: no temporary file, 1: reported as failed";
  EXPECT_EQ(read_file(file), "nouveau");
  ::chmod(dir.c_str(), 0700);  // for the clean-up
}

TEST(Store, KilledAtAnyMomentTheFileHoldsOneWholeVersion) {
  TempDir dir;
  const fs::path file = dir.path() / "s.json";
  const std::string a(300000, 'a'), b(200000, 'b');
  write_file(file, b);
  std::mt19937 rng(42);
  for (int round = 0; round < 8; ++round) {
    pid_t pid = -1;
    ASSERT_EQ(spawn_helper({"store-save-loop", file.string()}, &pid), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 120));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(fs::exists(file)) << "round " << round;
    const std::string content = read_file(file);
    EXPECT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
  }
}

}  // namespace
