#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using norvel::testing::HeadlessProgram;
using Kind = shell::headless::Captured::Kind;

const std::string kRefusedOpening = "Ce fichier n’a pas été choisi dans NorvelSuite : son ouverture est refusée.";

nlohmann::json picker_args(bool multiple, nlohmann::json extensions = nlohmann::json::array()) {
  return {{"multiple", multiple}, {"extensions", std::move(extensions)}};
}

TEST_F(HeadlessProgram, PickedFilesAreDescribedReadAndOpened) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string a = dir.write("docs/a.txt", "abcdef");
  const std::string b = dir.write("docs/b.txt", "xyz");
  const std::string link = dir / "docs-link";
  fs::create_directory_symlink(dir.path() / "docs", link);
  app->queue_open_answer(std::vector<std::string>{link + "/a.txt", b});
  auto picked = call("choisir_fichiers", picker_args(true, {"txt", "PDF"}));
  ASSERT_EQ(picked.kind, Kind::Json) << picked.text;
  // As the picker gave them, not canonical.
  EXPECT_EQ(nlohmann::json::parse(picked.text), nlohmann::json({link + "/a.txt", b}));

  auto info = call("file_info_for_upload", {{"path", a}});
  ASSERT_EQ(info.kind, Kind::Json) << info.text;
  auto described = nlohmann::json::parse(info.text);
  EXPECT_EQ(described["name"], "a.txt");
  EXPECT_EQ(described["size"], 6);
  EXPECT_TRUE(described["modified_at"].is_number_unsigned());

  auto chunk = call("read_file_chunk", {{"path", link + "/../docs/a.txt"}, {"offset", 2}, {"length", 10}});
  ASSERT_EQ(chunk.kind, Kind::Bytes) << chunk.text;
  EXPECT_EQ(std::string(chunk.bytes.begin(), chunk.bytes.end()), "cdef");

  // Opening: the launcher gets the canonical path as its only argument. A stand-in launcher
  // records what it was given.
  const std::string bin = dir / "bin";
  fs::create_directories(bin);
  const std::string record = dir / "opened.txt";
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  auto opened = call("open_chosen_path", {{"path", link + "/a.txt"}});
  EXPECT_EQ(opened.text, "null");
  EXPECT_EQ(call("open_chosen_path", {{"path", b}}).text, kRefusedOpening);  // chosen, never described
  setenv("PATH", old_path.c_str(), 1);
  std::string written;
  for (int i = 0; i < 200 && written.empty(); ++i) {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    written = text.str();
    if (written.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(written, "1\n" + fs::canonical(a).string() + "\n");
}

TEST_F(HeadlessProgram, SinglePickerAnswersOnePathAndCancelRegistersNothing) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string a = dir.write("one.txt", "1");
  const std::string b = dir.write("two.txt", "2");
  app->queue_open_answer(std::nullopt);
  EXPECT_EQ(call("choisir_fichiers", picker_args(false)).text, "[]");
  EXPECT_EQ(call("file_info_for_upload", {{"path", a}}).text, "Ce fichier n’a pas été choisi dans NorvelSuite.");
  app->queue_open_answer(std::vector<std::string>{a, b});
  EXPECT_EQ(nlohmann::json::parse(call("choisir_fichiers", picker_args(false)).text), nlohmann::json({a}));
}

TEST_F(HeadlessProgram, PickerEntriesThatAreNotLocalPathsAreDropped) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string a = dir.write("local.txt", "1");
  app->queue_open_answer(std::vector<std::string>{"sftp://host/file.txt", a, ""});
  EXPECT_EQ(nlohmann::json::parse(call("choisir_fichiers", picker_args(true)).text), nlohmann::json({a}));
}

TEST_F(HeadlessProgram, FileTextsThroughTheChannel) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string file = dir.write("f.bin", std::string(100, 'z'));
  fs::create_directory(dir.path() / "Dossier");
  norvel::platform::register_chosen_paths(std::vector<std::string>{file, dir / "Dossier"});
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {"read_file_chunk", {{"path", "/never/chosen"}, {"offset", 0}, {"length", 67108865}},
       "Morceau de 67108865 octets demandé : au-delà de la limite."},
      {"file_info_for_upload", {{"path", dir / "Dossier"}},
       "« Dossier » est un dossier. Déposez des fichiers, pas des dossiers."},
      {"file_info_for_upload", {{"path", dir / "absent"}}, "Fichier introuvable : No such file or directory"},
      {"open_chosen_path", {{"path", file}}, kRefusedOpening},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_EQ(answer.kind, Kind::Error) << c.command;
    EXPECT_EQ(answer.text, c.error) << c.command << " " << c.args.dump();
  }
  auto limit = call("read_file_chunk", {{"path", file}, {"offset", 0}, {"length", 67108864}});
  EXPECT_EQ(limit.kind, Kind::Bytes);
  EXPECT_EQ(limit.bytes.size(), 100u);
}

TEST_F(HeadlessProgram, ChunkReadsMadeTogetherAllAnswer) {
  ASSERT_TRUE(started.ok()) << started.error();
  std::string content;
  for (int i = 0; i < 4096; ++i) content += static_cast<char>('a' + i % 26);
  const std::string file = dir.write("big.txt", content);
  norvel::platform::register_chosen_paths(std::vector<std::string>{file});
  std::vector<std::shared_ptr<shell::headless::Captured>> answers;
  for (int i = 0; i < 32; ++i)
    answers.push_back(app->page_call("read_file_chunk", {{"path", file}, {"offset", i * 128}, {"length", 128}}));
  ASSERT_TRUE(app->pump_until([&] {
    for (auto& a : answers) if (!a->done()) return false;
    return true;
  }, 5000));
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(std::string(answers[i]->bytes.begin(), answers[i]->bytes.end()), content.substr(i * 128, 128)) << i;
}

}  // namespace
