/*
 * Drives the file commands through a headless app. The picker registers the paths it returns, and
 * paths are matched after canonicalisation, whatever spelling the page uses. Opening also needs
 * the file to have been described by file_info_for_upload. The URI opener is swapped for a
 * recorder or a failing stub, so no application is launched. file_uri is checked on its own.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"

namespace {

namespace fs = std::filesystem;
using norvel::testing::HeadlessProgram;
using Kind = shell::headless::Captured::Kind;

// Answer of open_chosen_path for a file that was chosen but never described.
const std::string kRefusedOpening = "Ce fichier n’a pas été choisi dans NorvelSuite : son ouverture est refusée.";

// Arguments for choisir_fichiers; extensions default to an empty list.
nlohmann::json picker_args(bool multiple, nlohmann::json extensions = nlohmann::json::array()) {
  return {{"multiple", multiple}, {"extensions", std::move(extensions)}};
}

// The picker answers through a directory symlink. Yet `a` by its real spelling is described, a
// spelling with `..` reads it, and the link spelling opens it.
TEST_F(HeadlessProgram, PickedFilesAreDescribedReadAndOpened) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string a = dir.write("docs/a.txt", "abcdef");
  const std::string b = dir.write("docs/b.txt", "xyz");
  const std::string link = dir / "docs-link";
  fs::create_directory_symlink(dir.path() / "docs", link);
  // Sets what the next headless picker returns.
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
  // Offset 2 with length 10 on a six-byte file returns only the four bytes left, "cdef".
  EXPECT_EQ(std::string(chunk.bytes.begin(), chunk.bytes.end()), "cdef");

  // Opening: the opener is handed the canonical file, whatever spelling the page used.
  std::vector<std::string> opened_uris;
  norvel::platform::replace_uri_opener([&](const std::string& uri) -> shell::Result<void> {
    opened_uris.push_back(uri);
    return {};
  });
  EXPECT_EQ(call("open_chosen_path", {{"path", link + "/a.txt"}}).text, "null");
  EXPECT_EQ(call("open_chosen_path", {{"path", b}}).text, kRefusedOpening);  // chosen, never described
  norvel::platform::replace_uri_opener([](const std::string&) -> shell::Result<void> {
    return shell::Err{"Ouverture impossible : aucune application."};
  });
  // The failing opener's text reaches the page unchanged. This opener does not record, so
  // opened_uris still holds just the first opening.
  EXPECT_EQ(call("open_chosen_path", {{"path", a}}).text, "Ouverture impossible : aucune application.");
  // The recorded URI is built from the canonical path, not the link spelling.
  EXPECT_EQ(opened_uris, std::vector<std::string>{norvel::platform::file_uri(fs::canonical(a).string())});
}

// Space, the UTF-8 bytes of é, # and ? are percent-encoded. Letters, digits, - _ . ~ and / stay,
// and % itself becomes %25.
TEST(FileUri, EncodesEverythingButUnreservedAndSlashes) {
  EXPECT_EQ(norvel::platform::file_uri("/home/u/Mes documents/été #1?.pdf"),
            "file:///home/u/Mes%20documents/%C3%A9t%C3%A9%20%231%3F.pdf");
  EXPECT_EQ(norvel::platform::file_uri("/a-b_c.~d/e%f"), "file:///a-b_c.~d/e%25f");
}

// A cancelled picker answers an empty list and registers nothing, so describing `a` is refused. A
// single picker given two paths answers only the first.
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

// A URI with a scheme and an empty string are both dropped, leaving only the local file.
TEST_F(HeadlessProgram, PickerEntriesThatAreNotLocalPathsAreDropped) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string a = dir.write("local.txt", "1");
  app->queue_open_answer(std::vector<std::string>{"sftp://host/file.txt", a, ""});
  EXPECT_EQ(nlohmann::json::parse(call("choisir_fichiers", picker_args(true)).text), nlohmann::json({a}));
}

// register_chosen_paths registers without the picker. The chunk limit is 67108864 bytes: one byte
// more is refused even for a path never chosen. Exactly the limit on a 100-byte file returns the
// 100 bytes there are.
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
      {"file_info_for_upload", {{"path", dir / "absent"}}, "Fichier introuvable : Aucun fichier ou dossier de ce type"},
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

// 32 reads of 128 bytes cover the 4096-byte file exactly. All are issued before any pumping, so
// they are in flight together, and each must get its own slice. The letters cycle every 26 bytes,
// so slices at different offsets differ.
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
