// One instance per user: a second start in the same runtime folder hands over and stops.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.hpp"
#include "shell/facilities.hpp"

namespace shell {
namespace {

using headless::HeadlessApp;

struct Handed {
  std::vector<std::string> args;
  std::string cwd;
  int calls = 0;
};

Result<std::unique_ptr<HeadlessApp>> start_instance(const std::filesystem::path& dir, Handed& handed) {
  Builder b;
  b.facility(facility::single_instance([&handed](App&, std::vector<std::string> args, std::string cwd) {
    handed.args = std::move(args);
    handed.cwd = std::move(cwd);
    ++handed.calls;
  }));
  return HeadlessApp::build(std::move(b), testing::small_context(), testing::options_in(dir));
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsOverAndExitsWithZero) {
  testing::TempDir dir;
  Handed first_got, second_got;
  auto first = start_instance(dir.path(), first_got);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE((*first)->exit_requested());

  auto second = start_instance(dir.path(), second_got);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE((*second)->exit_requested());
  EXPECT_EQ((*second)->exit_code(), 0);

  ASSERT_TRUE((*first)->pump_until([&] { return first_got.calls == 1; }, 60000));
  EXPECT_EQ(first_got.args, (*second)->arguments());
  EXPECT_FALSE(first_got.cwd.empty());
  EXPECT_EQ(second_got.calls, 0);

  // Once the first has gone, the next start is a first instance again.
  (*first)->prepare_exit(0);
  first->reset();
  second->reset();
  Handed third_got;
  auto third = start_instance(dir.path(), third_got);
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE((*third)->exit_requested());
}

TEST(SingleInstance, RefusesARuntimeFolderOthersCanEnter) {
  testing::TempDir dir;
  auto options = testing::options_in(dir.path());
  ::chmod(options.paths.runtime_dir.c_str(), 0777);
  Builder b;
  b.facility(facility::single_instance(nullptr));
  // XDG_RUNTIME_DIR is the session's own; a folder of ours must be private.
  auto app = HeadlessApp::build(std::move(b), testing::small_context(), options);
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && options.paths.runtime_dir == xdg) GTEST_SKIP();
  ASSERT_FALSE(app.ok());
  EXPECT_NE(app.error().find("privé"), std::string::npos) << app.error();
}

}  // namespace
}  // namespace shell
