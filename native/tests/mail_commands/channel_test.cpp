// The nine mail commands as the page calls them: through the dispatcher and the headless
// channel, against the private servers. Records are checked key by key, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../dispatch/headless_fixture.hpp"
#include "invoke_handler.hpp"
#include "mail/commands.hpp"
#include "send_support.hpp"

using namespace norvel::mail;
using nlohmann::ordered_json;
using shell::headless::Captured;

namespace {

// Collects the object's keys in iteration order. With ordered_json that is the order the command
// wrote them, so comparing against a vector checks both which keys are present and their order.
std::vector<std::string> keys(const ordered_json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Every header record is expected to carry these keys in exactly this order: each entry of a
// message list and the "header" inside a fetched message.
const std::vector<std::string> kHeaderKeys = {"uid",      "uidValidity", "folder", "subject",  "from",    "to",      "cc",
                                              "bcc",      "replyTo", "date",    "messageId", "inReplyTo",
                                              "references", "size", "seen",     "answered", "flagged", "draft",
                                              "deleted",  "attachmentCount", "preview", "previewIsHtml"};

// Reads the whole file in binary mode, so CR LF pairs, zero bytes and the other byte values come
// back exactly as written for the byte-for-byte comparisons below.
std::string file_content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs each test in the headless program from the base class, with mail settings aimed at the test
// servers. The Passwords member keeps the mailbox passwords in the default credential store for as
// long as the fixture lives.
class MailChannel : public norvel::testing::HeadlessProgram {
 protected:
  void SetUp() override {
    HeadlessProgram::SetUp();
    // A fresh settings object is built for each test, and TearDown installs null. A test that
    // swaps in other settings, as the certificate check does, cannot pass them on to the next
    // test.
    install_mail_settings(std::make_shared<MailSettings>(sendtest::settings()));
  }
  void TearDown() override { install_mail_settings(nullptr); }

  // Records a failure naming the command and its text when the answer is not JSON, then returns a
  // null ordered_json so the test goes on. Parsing into ordered_json keeps the key order the
  // command produced.
  ordered_json json_of(const std::string& command, const nlohmann::json& args) {
    const Captured c = call(command, args);
    EXPECT_EQ(c.kind, Captured::Kind::Json) << command << ": " << c.text;
    return c.kind == Captured::Kind::Json ? ordered_json::parse(c.text) : ordered_json();
  }
  // Expects an error answer and returns its text whatever kind came back. A wrong kind then shows
  // as a mismatch of texts rather than a parse failure.
  std::string error_of(const std::string& command, const nlohmann::json& args) {
    const Captured c = call(command, args);
    EXPECT_EQ(c.kind, Captured::Kind::Error) << command << ": " << c.text;
    return c.text;
  }
  // The one message of the folder whose subject holds the word, as the commands name it:
  // username, folder, the UIDVALIDITY it was listed under and its UID.
  nlohmann::json message_of(const std::string& user, const std::string& folder, const std::string& word) {
    // Searches only the first 50 messages from offset 0. The test expects the word to pick out
    // exactly one of them.
    const ordered_json list = json_of("mail_list_messages", {{"username", user}, {"folder", folder}, {"limit", 50},
                                                             {"offset", 0}, {"search", word}});
    EXPECT_EQ(list.size(), 1u) << word;
    // With zero or several hits, it still returns the four keys, with uidValidity and uid set to
    // 0, so later commands built from it receive every argument.
    if (list.size() != 1) return {{"username", user}, {"folder", folder}, {"uidValidity", 0}, {"uid", 0}};
    // The uidValidity is taken from the same listing as the uid, because the commands address a
    // message by both.
    return {{"username", user}, {"folder", folder}, {"uidValidity", list[0]["uidValidity"]}, {"uid", list[0]["uid"]}};
  }
  // Holds the smallest arguments for mail_send: one recipient, empty cc and bcc lists, a subject
  // carrying the token so the message can be found again, a text body and no attachments. There is
  // no sentFolder, so no copy is asked for.
  nlohmann::json send_args(const std::string& token) {
    return {{"username", "envoi@example.test"},
            {"to", nlohmann::json::array({{{"email", "reception@example.test"}}})},
            {"cc", nlohmann::json::array()},
            {"bcc", nlohmann::json::array()},
            {"subject", "Canal " + token},
            {"bodyText", "Bonjour"},
            {"attachments", nlohmann::json::array()}};
  }

  // Fills the credential store while the fixture exists; its destructor uninstalls the store
  // again.
  sendtest::Passwords passwords;
};

}  // namespace

// Each of the nine names must be found in the command table with a non-null body. The ASSERT stops
// at a missing entry before it is dereferenced.
TEST_F(MailChannel, EveryMailCommandIsServed) {
  for (const char* name : {"mail_test_connection", "mail_list_folders", "mail_list_messages", "mail_fetch_message",
                           "mail_fetch_attachment", "mail_save_attachment", "mail_set_flags", "mail_move", "mail_send"}) {
    const norvel::CommandEntry* entry = norvel::find_command(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_NE(entry->body, nullptr) << name;
  }
}

TEST_F(MailChannel, ConnectionTestAnswersItsRecordEvenOnFailure) {
  // Logs in to a mailbox with a stored password. The record has its four keys in order, ok is
  // true, error is null and INBOX is among the folders.
  ordered_json ok = json_of("mail_test_connection", {{"username", "lecture@example.test"}});
  EXPECT_EQ(keys(ok), (std::vector<std::string>{"ok", "folders", "error", "certificateError"}));
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["error"], nullptr);
  EXPECT_NE(std::find(ok["folders"].begin(), ok["folders"].end(), "INBOX"), ok["folders"].end());

  // No password is stored for this mailbox, yet the answer is still a JSON record rather than an
  // error. rfind(prefix, 0) == 0 tests that the error text starts with the secret_absent code.
  ordered_json no_password = json_of("mail_test_connection", {{"username", "inconnu@example.test"}});
  EXPECT_EQ(no_password["ok"], false);
  EXPECT_EQ(no_password["folders"], ordered_json::array());
  EXPECT_EQ(no_password["error"].get<std::string>().rfind("secret_absent: ", 0), 0u) << no_password.dump();
  EXPECT_EQ(no_password["certificateError"], false);

  // Copies the test settings but trusts only the built-in roots for IMAP, so the test servers'
  // certificate is not accepted. The refusal is then reported through certificateError and the
  // certificat_invalide prefix.
  auto untrusted = std::make_shared<MailSettings>(sendtest::settings());
  untrusted->server.tls = TlsSettings::build(builtin_roots());
  // Replaces the fixture's settings for the rest of this test only; TearDown clears them.
  install_mail_settings(untrusted);
  ordered_json refused = json_of("mail_test_connection", {{"username", "lecture@example.test"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["certificateError"], true);
  EXPECT_EQ(refused["error"].get<std::string>().rfind("certificat_invalide: ", 0), 0u);
}

TEST_F(MailChannel, FolderMessageAndAttachmentRecords) {
  // Each folder record must have exactly these seven keys, in this order.
  const ordered_json folders = json_of("mail_list_folders", {{"username", "lecture@example.test"}});
  ASSERT_FALSE(folders.empty());
  for (const auto& f : folders)
    EXPECT_EQ(keys(f), (std::vector<std::string>{"path", "delimiter", "attributes", "selectable", "total", "unseen", "personal"}));

  nlohmann::json args = {{"username", "lecture@example.test"}, {"folder", "INBOX"}, {"limit", 50}, {"offset", 0}};
  // Keeps the raw answer text with no search key, so it can be compared byte for byte with the
  // answer when search is null.
  const std::string absent = call("mail_list_messages", args).text;
  args["search"] = nullptr;
  EXPECT_EQ(call("mail_list_messages", args).text, absent);  // absent and null: no search
  const ordered_json all = ordered_json::parse(absent);
  // The reading mailbox is expected to hold at least five messages in INBOX.
  ASSERT_GE(all.size(), 5u);
  for (const auto& h : all) EXPECT_EQ(keys(h), kHeaderKeys);

  const nlohmann::json message = message_of("lecture@example.test", "INBOX", "Pieces jointes");
  // The fetched message is addressed by the record message_of built: username, folder, uidValidity
  // and uid.
  const ordered_json body = json_of("mail_fetch_message", message);
  EXPECT_EQ(keys(body), (std::vector<std::string>{"header", "text", "html", "attachments"}));
  EXPECT_EQ(keys(body["header"]), kHeaderKeys);
  ASSERT_FALSE(body["attachments"].empty());
  for (const auto& a : body["attachments"])
    EXPECT_EQ(keys(a), (std::vector<std::string>{"id", "filename", "mimeType", "size", "inline", "contentId"}));

  nlohmann::json part = message;
  // Part "2" of this message is the PDF. Its record has just filename, mimeType and content, and
  // the filename keeps its UTF-8 accent.
  part["attachmentId"] = "2";
  const ordered_json pdf = json_of("mail_fetch_attachment", part);
  EXPECT_EQ(keys(pdf), (std::vector<std::string>{"filename", "mimeType", "content"}));
  EXPECT_EQ(pdf["filename"], "reçu.pdf");

  // A bad part address is refused before the password is even looked for.
  part.update({{"username", "inconnu@example.test"}, {"attachmentId", "1..2"}});
  EXPECT_EQ(error_of("mail_fetch_attachment", part),
            "protocole: Cette pièce jointe n’a pas d’adresse valide.");
  // The same unknown mailbox does reach the password lookup on a command with valid arguments.
  // This shows the attachment refusal above came first.
  EXPECT_EQ(error_of("mail_list_folders", {{"username", "inconnu@example.test"}}).rfind("secret_absent: ", 0), 0u);
}

TEST_F(MailChannel, SavingAnAttachment) {
  // Part "2" is the PDF attachment of the message whose subject holds "Pieces jointes".
  nlohmann::json args = message_of("lecture@example.test", "INBOX", "Pieces jointes");
  args["attachmentId"] = "2";
  // The bytes the saved PDF is expected to hold: a short header, then every byte value from 0 to
  // 255 four times (1024 bytes). Any text-mode translation or stop at a zero byte would show.
  std::string pdf = "%PDF-1.4\n% fixture\n";
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);

  // An existing file is replaced, not appended to.
  const std::string target = dir.write("reçu.pdf", std::string(10000, 'v'));
  // The next save dialog answers with this path. The command returns the path it wrote, and the
  // journal records that the dialog was shown.
  app->queue_save_answer(target);
  EXPECT_EQ(json_of("mail_save_attachment", args), target);
  EXPECT_EQ(file_content(target), pdf);
  EXPECT_TRUE(app->journal().contains("dialog save: "));

  // Through a link: the file it names is replaced and keeps its permissions; the link stays.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  // The link points at the target, and the target is reset to short content. Saving through the
  // link must rewrite the target, not replace the link with a regular file.
  std::filesystem::create_symlink(target, dir / "lien.pdf");
  (void)dir.write("reçu.pdf", "ancien");
  app->queue_save_answer(dir / "lien.pdf");
  // The answer is the link's own path, as the dialog gave it, not the resolved target.
  EXPECT_EQ(json_of("mail_save_attachment", args), dir / "lien.pdf");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "lien.pdf"));
  EXPECT_EQ(file_content(target), pdf);
  // Masking with perms::all compares only the permission bits, which must still be owner
  // read/write plus group read after the rewrite.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);

  app->queue_save_answer(std::nullopt);  // cancelled: nothing written
  // A cancelled dialog answers null rather than an error.
  EXPECT_EQ(json_of("mail_save_attachment", args), nullptr);

  // A relative answer is refused before anything is written.
  app->queue_save_answer(std::string("relatif.pdf"));
  EXPECT_EQ(error_of("mail_save_attachment", args), "protocole: Destination inutilisable : ce n’est pas un chemin local.");
  // A path inside a missing folder fails with the system's error text. The folder is not created
  // on the way, as the next line checks.
  app->queue_save_answer(dir / "absent/reçu.pdf");
  EXPECT_EQ(error_of("mail_save_attachment", args), "protocole: L’enregistrement a échoué : Aucun fichier ou dossier de ce type");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));

  nlohmann::json missing = args;
  // No part "9" exists in this message, and the error carries the dossier_introuvable code.
  missing["attachmentId"] = "9";
  EXPECT_EQ(error_of("mail_save_attachment", missing), "dossier_introuvable: Cette pièce jointe est introuvable dans le message.");
}

// Names as long as a file system takes (255 bytes on most), new or replaced: the partial copy
// beside them is shortened to fit, and gone once they are written.
TEST_F(MailChannel, SavingUnderTheLongestNamesAFolderTakes) {
  // Part "3" is the CSV attachment; its expected content is checked below.
  nlohmann::json args = message_of("lecture@example.test", "INBOX", "Pieces jointes");
  args["attachmentId"] = "3";
  std::string accents;
  // Each "é" is two bytes in UTF-8, so 118 of them make 236 bytes. With ".csv", the names are 240,
  // 240 and 255 bytes long, the last at the common limit.
  for (int i = 0; i < 118; ++i) accents += "é";  // 236 bytes
  const std::vector<std::string> names = {std::string(236, 'n') + ".csv", accents + ".csv", std::string(251, 'x') + ".csv"};
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    for (bool existing : {false, true}) {
      // Each name and case gets its own folder, so the listing below shows only what this one save
      // left behind.
      const std::filesystem::path folder = dir / (std::to_string(n) + (existing ? "-remplace" : "-neuf"));
      std::filesystem::create_directories(folder);
      const std::string target = (folder / name).string();
      // In the replace case, a short old file already holds the name before the save.
      if (existing) std::ofstream(target, std::ios::binary) << "ancien";
      app->queue_save_answer(target);
      EXPECT_EQ(json_of("mail_save_attachment", args), target) << name.size();
      EXPECT_EQ(file_content(target), "a;b\r\n1;2") << name.size();
      std::vector<std::string> left;
      // After the save the folder must list the target alone; no partial copy with a derived name
      // may be left.
      for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{name}) << name.size();
    }
  }
}

// A save over an existing file on a full disk: the file keeps its old content and no partial copy
// is left. The folder is a small file system of its own, which the ctest entry
// mail.channel.full_disk mounts (native/tests/mail_commands/on_small_fs.sh) and names here.
TEST_F(MailChannel, SavingOnAFullDiskKeepsTheFileItWouldReplace) {
  // The variable names the mount point of the small file system; unset or empty skips the test.
  const char* small = std::getenv("NORVEL_SMALL_FS");
  if (!small || !*small) GTEST_SKIP() << "needs a small file system of its own: ctest -R mail.channel.full_disk";
  const std::filesystem::path folder(small);
  const std::string old(10000, 'v');
  const std::string target = (folder / "grand.png").string();
  {
    // The old file is written first, so its blocks are taken before the filler claims the rest.
    std::ofstream(target, std::ios::binary) << old;
    // Every block left goes to a filler, so that nothing larger than the old file can be written.
    std::ofstream filler(folder / "remplissage", std::ios::binary);
    // Writes 4096-byte blocks until a write fails. Flushing each block makes the failure happen at
    // the full disk rather than stay hidden in the stream buffer.
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  nlohmann::json image = message_of("lecture@example.test", "INBOX", "Pieces jointes");
  // 1.3 is the five-megabyte image: far more than the old file's blocks.
  image["attachmentId"] = "1.3";
  app->queue_save_answer(target);
  // The save must fail with the protocole code and the "recording failed" wording.
  const std::string error = error_of("mail_save_attachment", image);
  EXPECT_EQ(error.rfind("protocole: L’enregistrement a échoué : ", 0), 0u) << error;
  // The old 10000 bytes must be intact, so the target was not truncated before the new content was
  // written.
  EXPECT_EQ(file_content(target), old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The sorted listing must hold only the old file and the filler: no partial copy remains.
  EXPECT_EQ(names, (std::vector<std::string>{"grand.png", "remplissage"}));
}

TEST_F(MailChannel, SendThenFlagAndMove) {
  const std::string token = sendtest::unique_token("canal");
  nlohmann::json args = send_args(token);
  // The same address three times, with no name, a null name and a name. The received header still
  // lists three "to" entries (checked below), so duplicates are not merged.
  args["to"] = nlohmann::json::array({{{"email", "reception@example.test"}},
                                      {{"email", "reception@example.test"}, {"name", nullptr}},
                                      {{"email", "reception@example.test"}, {"name", "Réception"}}});
  // The answer is false: the message was sent, but no copy was stored since no sentFolder was
  // given.
  EXPECT_EQ(json_of("mail_send", args), false);  // no sentFolder: sent, no copy
  args["subject"] = "Canal copie " + token;
  args["sentFolder"] = "Sent";
  args["inReplyTo"] = nullptr;  // null, like absent: a new conversation
  args["references"] = nullptr;
  // With sentFolder "Sent" the answer is true. Null inReplyTo and references are read as if
  // absent.
  EXPECT_EQ(json_of("mail_send", args), true);

  // This is the copy delivered to the recipient's INBOX; its header has no inReplyTo.
  const nlohmann::json copy = message_of("reception@example.test", "INBOX", "copie " + token);
  EXPECT_EQ(json_of("mail_fetch_message", copy)["header"]["inReplyTo"], nullptr);

  // A reply: the header record of the message received names the message answered.
  nlohmann::json reply = send_args(token);
  reply["subject"] = "Canal reponse " + token;
  // inReplyTo is given bare, and references mixes a bare id with a bracketed one. The received
  // header record gives both without angle brackets.
  reply["inReplyTo"] = "origine." + token + "@example.test";
  reply["references"] = {"racine." + token + "@example.test", "<origine." + token + "@example.test>"};
  // The answer is false because these arguments carry no sentFolder.
  EXPECT_EQ(json_of("mail_send", reply), false);
  const ordered_json answered = json_of("mail_fetch_message", message_of("reception@example.test", "INBOX", "reponse " + token));
  EXPECT_EQ(answered["header"]["inReplyTo"], "origine." + token + "@example.test");
  EXPECT_EQ(answered["header"]["references"],
            ordered_json::array({"racine." + token + "@example.test", "origine." + token + "@example.test"}));
  // Flag and move address messages by folder, uidValidity and a list of uids rather than by a
  // single uid.
  const nlohmann::json where = {{"username", "reception@example.test"}, {"folder", "INBOX"}, {"uidValidity", copy["uidValidity"]}};
  nlohmann::json flag = where;
  // The flag name "flagged" is lowercase; the test with empty input shows that "Seen" is refused.
  flag.update({{"uids", {copy["uid"]}}, {"flag", "flagged"}, {"value", true}});
  EXPECT_EQ(json_of("mail_set_flags", flag), nullptr);
  const ordered_json body = json_of("mail_fetch_message", copy);
  EXPECT_EQ(body["header"]["flagged"], true);
  EXPECT_EQ(body["header"]["to"].size(), 3u);

  nlohmann::json move = where;
  move.update({{"uids", {copy["uid"]}}, {"target", "Trash"}});
  EXPECT_EQ(json_of("mail_move", move), nullptr);
  // message_of yields uid 0 unless exactly one match is found. A uid above 0 shows the moved
  // message is now in Trash.
  EXPECT_GT(message_of("reception@example.test", "Trash", "copie " + token)["uid"].get<std::uint32_t>(), 0u);
}

TEST_F(MailChannel, NothingIsContactedForEmptyOrInvalidInput) {
  // A mailbox without a password: any connection would fail with secret_absent.
  const nlohmann::json where = {{"username", "inconnu@example.test"}, {"folder", "INBOX"}, {"uidValidity", 1}};
  nlohmann::json flags = where;
  flags.update({{"uids", nlohmann::json::array()}, {"flag", "Seen"}, {"value", true}});
  // An empty uid list answers null at once. Any connection would have failed with secret_absent,
  // since this mailbox has no password.
  EXPECT_EQ(json_of("mail_set_flags", flags), nullptr);
  flags["uids"] = {5, 3};
  // With uids present, the capitalised "Seen" is refused as an unknown flag. It is a
  // requete_invalide error rather than secret_absent, so the check comes before the connection.
  EXPECT_EQ(error_of("mail_set_flags", flags), "requete_invalide: Le marquage « Seen » n’existe pas dans ce protocole.");
  nlohmann::json move = where;
  move.update({{"uids", nlohmann::json::array()}, {"target", "Trash"}});
  EXPECT_EQ(json_of("mail_move", move), nullptr);

  const std::string token = sendtest::unique_token("sansemail");
  nlohmann::json send = send_args(token);
  // A blind copy entry without an "email" key is refused while the arguments are read. Entries are
  // counted from 1 in the message.
  send["bcc"] = nlohmann::json::array({{{"name", "Sans adresse"}}});
  EXPECT_EQ(error_of("mail_send", send),
            "Argument « bcc » invalide pour la commande « mail_send » : l’adresse n° 1 n’a pas de clé « email ».");
  // Nothing with this token reached the recipient.
  EXPECT_TRUE(sendtest::raw_messages("reception@example.test", "INBOX", token).empty());
}

TEST_F(MailChannel, ArgumentsAreReadInTableOrder) {
  // Each row holds a command, arguments with one or more faults, the key expected in the error and
  // the reason text.
  struct Row {
    std::string command;
    nlohmann::json args;
    std::string key, reason;
  };
  const std::string token = sendtest::unique_token("ordre");
  // Several rows have more than one fault, and the error must name the first key in the command's
  // argument order. Here bodyText and attachments are both removed, and bodyText is reported.
  nlohmann::json no_body = send_args(token);
  no_body.erase("bodyText");
  no_body.erase("attachments");
  nlohmann::json bad_folder = send_args(token);
  bad_folder["sentFolder"] = 7;
  nlohmann::json bad_reply = send_args(token);
  bad_reply["inReplyTo"] = 7;
  nlohmann::json bad_references = send_args(token);
  bad_references["references"] = "a@example.test";
  const std::vector<Row> rows = {
      {"mail_list_folders", nlohmann::json::object(), "username", "la clé est absente"},
      {"mail_list_messages", {{"username", "x"}, {"limit", 1}}, "folder", "la clé est absente"},
      {"mail_list_messages", {{"username", "x"}, {"folder", "INBOX"}, {"limit", -1}, {"offset", "0"}}, "limit",
       "un entier de 0 à 4294967295 attendu, un entier négatif reçu"},
      {"mail_list_messages", {{"username", "x"}, {"folder", "INBOX"}, {"limit", 1}, {"offset", 0}, {"search", 3}},
       "search", "un texte ou null attendu, un entier reçu"},
      {"mail_list_messages", {{"username", "x"}, {"folder", "INBOX"}, {"limit", 1}, {"offset", 0}, {"beforeUid", "9"}},
       "beforeUid", "un entier de 0 à 4294967295 ou null attendu, un texte reçu"},
      {"mail_fetch_message", {{"username", "x"}, {"folder", "INBOX"}, {"uid", 4}}, "uidValidity", "la clé est absente"},
      {"mail_fetch_message", {{"username", "x"}, {"folder", "INBOX"}, {"uidValidity", 1}, {"uid", 4294967296}}, "uid",
       "un entier de 0 à 4294967295 attendu, valeur trop grande reçue"},
      {"mail_set_flags", {{"username", "x"}, {"folder", "INBOX"}, {"uidValidity", 1}, {"uids", {1}}, {"flag", "seen"}},
       "value", "la clé est absente"},
      {"mail_move", {{"username", "x"}, {"folder", "INBOX"}, {"uidValidity", 1}, {"uids", "1"}}, "uids",
       "une liste d’entiers attendu, un texte reçu"},
      {"mail_send", {{"username", "x"}, {"to", "a@example.test"}}, "to", "une liste d’adresses attendue"},
      {"mail_send", no_body, "bodyText", "la clé est absente"},
      {"mail_send", bad_folder, "sentFolder", "un texte ou null attendu, un entier reçu"},
      {"mail_send", bad_reply, "inReplyTo", "un texte ou null attendu, un entier reçu"},
      {"mail_send", bad_references, "references", "une liste de textes attendu, un texte reçu"},
  };
  // The expected text is built by invalid_argument_text, so the rows fix only the key and reason,
  // not the surrounding wording. For example, the third row has both limit -1 and offset "0", and
  // must name limit.
  for (const Row& row : rows)
    EXPECT_EQ(error_of(row.command, row.args), shell::invalid_argument_text(row.command, row.key, row.reason)) << row.command;
  // None of the mail_send rows delivered anything.
  EXPECT_TRUE(sendtest::raw_messages("reception@example.test", "INBOX", token).empty());
}
