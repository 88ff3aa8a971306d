// The synchro_ commands as the page calls them: through the channel and the dispatcher of a
// headless application whose data folder is a temporary one.
#include <gtest/gtest.h>

#include "../dispatch/headless_fixture.hpp"
#include "support.hpp"

namespace {

using Kind = shell::headless::Captured::Kind;
using norvel::testing::HeadlessProgram;
using synchro_test::read_text;
namespace fs = std::filesystem;

using SynchroChannel = HeadlessProgram;

// A non-JSON answer fails the expectation and yields a null JSON value instead of parsing error
// text, so the caller's later checks fail without throwing.
nlohmann::json parsed(const shell::headless::Captured& answer) {
  EXPECT_EQ(answer.kind, Kind::Json) << answer.text;
  return answer.kind == Kind::Json ? nlohmann::json::parse(answer.text) : nlohmann::json();
}

TEST_F(SynchroChannel, PickerCancelledThenChosen) {
  ASSERT_TRUE(started.ok()) << started.error();
  // The register lives in the data folder of the temporary folder; its existence shows whether a
  // command saved anything.
  const fs::path register_file = dir.path() / "data" / "synchro-dossiers.json";
  // A fresh register answers its default view without creating the file.
  EXPECT_EQ(call("synchro_etat").text,
            R"({"reglages":{"actif":false,"destination":"/NorvelSuite"},"dossiers":[],"total_envoyes":0,)"
            R"("derniere_erreur":null,"dernier_passage":0,"ecartes":[]})");

  // A nullopt answer stands for a cancelled picker: the view comes back unchanged and nothing is
  // written.
  app->queue_open_answer(std::nullopt);
  EXPECT_TRUE(parsed(call("synchro_ajouter_dossier"))["dossiers"].empty());
  EXPECT_FALSE(fs::exists(register_file));

  const std::string photos = dir / "Photos";
  fs::create_directories(photos);
  app->queue_open_answer(std::vector<std::string>{photos});
  const auto view = parsed(call("synchro_ajouter_dossier"));
  EXPECT_EQ(view["dossiers"],
            nlohmann::json::parse(R"([{"chemin":")" + photos + R"(","nom":"Photos","present":true,"envoyes":0}])"));
  // The register file is written with a space after each colon, so the search text must match that
  // layout.
  EXPECT_NE(read_text(register_file).find("\"chemin\": \"" + photos + "\""), std::string::npos);

  // A chosen path that does not exist is refused with the same sentence as a chosen file.
  app->queue_open_answer(std::vector<std::string>{dir / "absent"});
  const auto refused = call("synchro_ajouter_dossier");
  EXPECT_EQ(refused.kind, Kind::Error);
  EXPECT_EQ(refused.text, "Ce n’est pas un dossier.");
}

// A listed file becomes readable by read_file_chunk: synchro_prochains put it in chosen_paths.
TEST_F(SynchroChannel, ListedFilesCanBeReadThenMarkedSent) {
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string folder = dir / "Docs";
  // The eight bytes of "%PDF-1.7" are the taille 8 checked on the listed item.
  const std::string file = dir.write("Docs/Factures/janvier.pdf", "%PDF-1.7");
  app->queue_open_answer(std::vector<std::string>{folder});
  ASSERT_EQ(call("synchro_ajouter_dossier").kind, Kind::Json);
  EXPECT_EQ(call("synchro_prochains").text, "[]");  // synchronisation is off
  // Before synchro_prochains has listed the file it is not in chosen_paths, so read_file_chunk
  // refuses it.
  EXPECT_EQ(call("read_file_chunk", {{"path", file}, {"offset", 0}, {"length", 4}}).text,
            "Ce fichier n’a pas été choisi dans NorvelSuite.");

  EXPECT_TRUE(parsed(call("synchro_reglages", {{"reglages", {{"actif", true}}}}))["reglages"]["actif"]);
  const auto items = parsed(call("synchro_prochains"));
  ASSERT_EQ(items.size(), 1U);
  // The serialised item must begin with its chemin key.
  EXPECT_EQ(items[0].dump().substr(0, 10), R"({"chemin":)");
  EXPECT_EQ(items[0]["chemin"], file);
  EXPECT_EQ(items[0]["relatif"], "Factures/janvier.pdf");
  EXPECT_EQ(items[0]["dossier"], "Docs");
  EXPECT_EQ(items[0]["taille"], 8);

  const auto chunk = call("read_file_chunk", {{"path", file}, {"offset", 0}, {"length", 4}});
  ASSERT_EQ(chunk.kind, Kind::Bytes) << chunk.text;
  EXPECT_EQ(std::string(chunk.bytes.begin(), chunk.bytes.end()), "%PDF");
  // Read again after the reading, as the walk read it: the upload may be completed.
  EXPECT_EQ(parsed(call("synchro_empreinte", {{"chemin", file}})),
            (nlohmann::json{{"taille", items[0]["taille"]}, {"modifie", items[0]["modifie"]}}));
  // A missing file inside a tracked folder answers null, not an error.
  EXPECT_EQ(call("synchro_empreinte", {{"chemin", folder + "/absent.pdf"}}).text, "null");

  // A small file whole, checked once read: its bytes while it is what the walk saw, else null.
  const nlohmann::json seen = {{"chemin", file}, {"taille", items[0]["taille"]}, {"modifie", items[0]["modifie"]}};
  const auto whole = call("synchro_lire", seen);
  ASSERT_EQ(whole.kind, Kind::Bytes) << whole.text;
  EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), "%PDF-1.7");
  // Moving modifie back by 1000 makes the fingerprint differ from the file on disk, so the read
  // answers null instead of bytes.
  nlohmann::json older = seen;
  older["modifie"] = items[0]["modifie"].get<std::uint64_t>() - 1000;
  EXPECT_EQ(call("synchro_lire", older).text, "null");
  // A new file in the tracked folder that no batch has listed is still refused, even with a
  // fingerprint.
  EXPECT_EQ(call("synchro_lire", {{"chemin", dir.write("Docs/autre.pdf", "x")}, {"taille", 1}, {"modifie", 0}}).text,
            "Ce fichier n’a pas été choisi dans NorvelSuite.");

  // Marking with the listed fingerprint answers null; the next batch is then empty and the folder
  // counts one sent file.
  EXPECT_EQ(call("synchro_marquer_envoye", {{"chemin", file}, {"taille", items[0]["taille"]},
                                            {"modifie", items[0]["modifie"]}}).text, "null");
  EXPECT_EQ(call("synchro_prochains").text, "[]");
  EXPECT_EQ(parsed(call("synchro_etat"))["dossiers"][0]["envoyes"], 1);
}

// When several arguments are wrong, the refusal names the first in table order: in the third case
// taille has the wrong type and modifie is negative, but the missing chemin is named.
TEST_F(SynchroChannel, ArgumentsAreReadInTableOrderAndRefusedBeforeTheBody) {
  ASSERT_TRUE(started.ok()) << started.error();
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* key;  // the argument the refusal must name
  };
  const Case cases[] = {
      {"synchro_marquer_envoye", {{"chemin", "/x"}, {"taille", -1}, {"modifie", 0}}, "taille"},
      {"synchro_marquer_envoye", {{"chemin", "/x"}, {"taille", 1.5}, {"modifie", 0}}, "taille"},
      {"synchro_marquer_envoye", {{"taille", "1"}, {"modifie", -1}}, "chemin"},
      {"synchro_marquer_envoye", {{"chemin", "/x"}, {"taille", 1}}, "modifie"},
      {"synchro_retirer_dossier", nlohmann::json::object(), "chemin"},
      {"synchro_signaler_erreur", {{"message", 3}}, "message"},
      {"synchro_ecarter", {{"chemin", "/x"}, {"taille", 1}, {"modifie", 1}}, "raison"},
      {"synchro_ecarter", {{"taille", 1}, {"raison", 2}}, "chemin"},
      {"synchro_empreinte", nlohmann::json::object(), "chemin"},
      {"synchro_reprendre", {{"chemin", 4}}, "chemin"},
      {"synchro_lire", {{"chemin", "/x"}, {"taille", -1}, {"modifie", 0}}, "taille"},
      {"synchro_reglages", nlohmann::json::object(), "reglages"},
      {"synchro_reglages", {{"reglages", {{"actif", "oui"}}}}, "reglages"},
      {"synchro_reglages", {{"reglages", nullptr}}, "reglages"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    EXPECT_EQ(answer.kind, Kind::Error) << c.command << " " << c.args.dump();
    EXPECT_NE(answer.text.find(c.key), std::string::npos) << c.command << " " << c.args.dump() << ": " << answer.text;
    // Each refusal also names its command, so the page can tell which call failed.
    EXPECT_NE(answer.text.find(c.command), std::string::npos) << answer.text;
  }
  // Nothing of it reached the register.
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "synchro-dossiers.json"));
  EXPECT_EQ(parsed(call("synchro_etat"))["total_envoyes"], 0);
}

// A relative destination is refused with its own sentence. signaler_erreur stores the message for
// the view. synchro_oublier clears the error but keeps dernier_passage above zero. Removing a path
// that is not tracked still answers the view.
TEST_F(SynchroChannel, ErrorsAndForgetting) {
  ASSERT_TRUE(started.ok()) << started.error();
  const auto bad = call("synchro_reglages", {{"reglages", {{"actif", true}, {"destination", "Photos"}}}});
  EXPECT_EQ(bad.kind, Kind::Error);
  EXPECT_EQ(bad.text, "La destination doit être un chemin absolu, par exemple /NorvelSuite.");
  EXPECT_EQ(call("synchro_signaler_erreur", {{"message", "Serveur injoignable"}}).text, "null");
  EXPECT_EQ(parsed(call("synchro_etat"))["derniere_erreur"], "Serveur injoignable");
  const auto forgot = parsed(call("synchro_oublier"));
  EXPECT_TRUE(forgot["derniere_erreur"].is_null());
  EXPECT_GT(forgot["dernier_passage"].get<std::uint64_t>(), 0U);
  EXPECT_EQ(parsed(call("synchro_retirer_dossier", {{"chemin", "/nulle/part"}}))["dossiers"].size(), 0U);
}

}  // namespace
