// Sending against the private servers: Dovecot's submission service (STARTTLS, AUTH) relaying
// to aiosmtpd, which delivers into Dovecot; what arrived and the Sent copy are read back over
// IMAP. Each test marks its messages with a subject word of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <regex>
#include <vector>

#include "../platform/temp_folder.hpp"
#include "mail/mime.hpp"
#include "mail/send.hpp"
#include "platform/paths.hpp"
#include "send_support.hpp"

using namespace norvel::mail;
using namespace sendtest;
using norvel::mail::imap::CommandLine;

namespace {

// The sending mailbox's login as the environment gives it.
Credentials sender() { return env().login("envoi@example.test"); }

// Sets only the sender, the recipients, a subject carrying the token and a two-line body. cc, bcc,
// attachments and the sent folder are left for each test to set.
SendRequest request_to(const std::string& token, std::vector<OutgoingAddress> to) {
  SendRequest r;
  r.username = "envoi@example.test";
  r.to = std::move(to);
  r.subject = "Essai " + token;
  r.body_text = "Bonjour,\nceci est un essai.\n";
  return r;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
// The size check comes first, so the offset passed to compare cannot wrap below zero.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Runs an IMAP command as that user and tells whether the server accepted it.
bool imap_ok(const std::string& user, const CommandLine& command) {
  // Each call logs in afresh; the result is false when either the login or the command fails.
  auto conn = open_connection(env().settings(), env().login(user));
  return conn.ok() && conn->client().run(command).ok();
}

}  // namespace

TEST(SendMessage, DeliveredToEveryRecipientAndCopiedToSent) {
  const std::string token = unique_token("livre");
  // The display name holds a comma and accents, and must come back intact in the header record.
  SendRequest req = request_to(token, {{"reception@example.test", "Réception Dupont, chef"}});
  // The spaces around this address are expected to be trimmed, as the header record below shows.
  req.cc = {{" copie@example.test ", std::nullopt}};
  req.bcc = {{"cachee@example.test", "Cachée"}};
  req.subject = "Réunion d’été " + token;
  req.body_text = "Bonjour à tous,\nle café est prêt.\n";
  req.sent_folder = "Sent";
  auto sent = send_message(settings(), sender(), req);
  ASSERT_TRUE(sent.ok()) << error_text(sent.error());
  // A true result means the copy was stored in Sent.
  EXPECT_TRUE(*sent);

  const auto copies = raw_messages("envoi@example.test", "Sent", token);
  ASSERT_EQ(copies.size(), 1u);
  const std::string& copy = copies[0];
  // The Sent copy alone names the blind copy; what was transmitted is the copy without that line.
  const auto bcc = header(copy, "Bcc");
  ASSERT_TRUE(bcc.has_value()) << copy;
  EXPECT_NE(bcc->find("<cachee@example.test>"), std::string::npos) << *bcc;
  // bcc_at is the start of the "Bcc:" line, just past the CR LF before it. The erase removes that
  // line with its own CR LF, which leaves the bytes the recipients should have received.
  const std::size_t bcc_at = copy.find("\r\nBcc: ") + 2;
  std::string transmitted = copy;
  transmitted.erase(bcc_at, copy.find("\r\n", bcc_at) + 2 - bcc_at);
  for (const char* user : {"reception@example.test", "copie@example.test", "cachee@example.test"}) {
    const auto got = raw_messages(user, "INBOX", token);
    // Each recipient, the blind one included, gets exactly one copy.
    ASSERT_EQ(got.size(), 1u) << user;
    // The servers add their trace headers on top; below them lie the bytes that were sent.
    EXPECT_TRUE(ends_with(got[0], transmitted)) << user << "\n" << got[0];
    EXPECT_EQ(header(got[0], "Bcc"), std::nullopt) << user;
    // The blind address must not appear anywhere in what was delivered, trace headers included.
    EXPECT_EQ(got[0].find("cachee@example.test>"), std::string::npos) << user;
  }

  EXPECT_EQ(header(copy, "Message-ID"), std::nullopt);
  EXPECT_EQ(header(copy, "From"), "envoi@example.test");
  EXPECT_EQ(header(copy, "MIME-Version"), "1.0");
  EXPECT_EQ(header(copy, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(copy, "Content-Transfer-Encoding"), "quoted-printable");
  // Expects the Date format: three-letter day, two-digit day of month, three-letter month,
  // four-digit year, hh:mm:ss and a signed four-digit zone.
  EXPECT_TRUE(std::regex_match(*header(copy, "Date"), std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} [0-9:]{8} [+-]\\d{4}")));
  // The body is quoted-printable with UTF-8 bytes for the accented letters, and each LF of the
  // request has become CR LF.
  EXPECT_TRUE(ends_with(copy, "\r\n\r\nBonjour =C3=A0 tous,\r\nle caf=C3=A9 est pr=C3=AAt.\r\n")) << copy;

  // Reads the Sent copy's headers with the same builder as the read path. An empty FetchSummary is
  // enough, since only the header fields are compared.
  const HeaderRecord h = build_header("Sent", FetchSummary{}, header_block(copy));
  EXPECT_EQ(h.subject, "Réunion d’été " + token);
  EXPECT_EQ(h.to, (std::vector<Address>{{"reception@example.test", "Réception Dupont, chef"}}));
  EXPECT_EQ(h.cc, (std::vector<Address>{{"copie@example.test", std::nullopt}}));
  EXPECT_EQ(h.bcc, (std::vector<Address>{{"cachee@example.test", "Cachée"}}));

  // The user's own message is no news to them: the copy is stored seen, the recipients' are not.
  struct Row {
    const char* user;
    const char* folder;
    bool seen;
  };
  for (const Row& row : {Row{"envoi@example.test", "Sent", true}, Row{"reception@example.test", "INBOX", false}}) {
    auto conn = open_connection(env().settings(), env().login(row.user));
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->client().run(CommandLine("EXAMINE ").quoted(row.folder)).ok());
    for (const char* state : {"SEEN", "UNSEEN"}) {
      auto found = conn->client().run(CommandLine("UID SEARCH " + std::string(state) + " SUBJECT ").quoted(token));
      ASSERT_TRUE(found.ok());
      // Other tests deliver into the same mailboxes meanwhile: the server may add EXISTS and
      // RECENT updates beside the one SEARCH answer.
      std::optional<std::vector<std::uint32_t>> numbers;
      for (const auto& r : found.value().untagged) {
        if (auto n = imap::try_read_search(r)) {
          ASSERT_FALSE(numbers.has_value()) << "two SEARCH answers";
          numbers = std::move(n);
        }
      }
      ASSERT_TRUE(numbers.has_value()) << row.user << " " << state;
      // Exactly one of the SEEN and UNSEEN searches should match. For the recipient (seen false),
      // SEEN gives false == false, so 0 matches are expected; UNSEEN gives true, so 1 is expected.
      const bool expected = (std::string_view(state) == "SEEN") == row.seen;
      EXPECT_EQ(numbers->size(), expected ? 1u : 0u) << row.user << " " << state;
    }
  }
}

TEST(SendMessage, AttachmentsInTheirOrderWithTheirBytes) {
  norvel::testing::TempFolder dir;
  std::string binary;
  // One MiB (1 << 20 bytes) of binary content, compared byte for byte after the round trip.
  for (int i = 0; i < (1 << 20); ++i) binary += static_cast<char>((i * 131) >> 3);
  // Two attachments share the name notes.txt, so they can be told apart only by their order and
  // content.
  const std::string a = dir.write("un/notes.txt", "première version\n");
  const std::string b = dir.write("deux/notes.txt", "seconde version\n");
  const std::string c = dir.write("photo.raw", binary);
  // Only registered paths may be attached, as RefusedBeforeAnythingIsSent shows.
  norvel::platform::register_chosen_paths(std::vector<std::string>{a, b, c});

  const std::string token = unique_token("pj");
  SendRequest req = request_to(token, {{"reception@example.test", std::nullopt}});
  req.body_text = "Plain ASCII text.\n.\n..two dots\n";  // lines the DATA stage must stuff
  req.attachments = {a, b, c};
  req.sent_folder = "Sent";
  auto sent = send_message(settings(), sender(), req);
  ASSERT_TRUE(sent.ok()) << error_text(sent.error());
  EXPECT_TRUE(*sent);

  const auto got = raw_messages("reception@example.test", "INBOX", token);
  ASSERT_EQ(got.size(), 1u);
  // The boundary is expected to be 40 letters and digits in quotes.
  EXPECT_TRUE(std::regex_match(*header(got[0], "Content-Type"), std::regex("multipart/mixed; boundary=\"[A-Za-z0-9]{40}\"")))
      << *header(got[0], "Content-Type");
  const auto copies = raw_messages("envoi@example.test", "Sent", token);
  ASSERT_EQ(copies.size(), 1u);
  // The delivered message ends with the Sent copy, so the stored copy is exactly what was
  // transmitted.
  EXPECT_TRUE(ends_with(got[0], copies[0]));

  auto parsed = ParsedMessage::parse(got[0]);
  ASSERT_TRUE(parsed.ok());
  const MimeWalk walk = walk_mime(*parsed);
  // The stuffed dot lines come back as written, with CR LF line ends.
  EXPECT_EQ(walk.text, "Plain ASCII text.\r\n.\r\n..two dots\r\n");
  ASSERT_EQ(walk.attachments.size(), 3u);
  const std::vector<std::string> contents = {"première version\r\n", "seconde version\r\n", binary};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(walk.attachments[i].filename, i < 2 ? "notes.txt" : "photo.raw");
    EXPECT_EQ(walk.attachments[i].mime_type, "application/octet-stream");
    // Part 1 is the text body, so attachment i is part i + 2.
    auto part = find_part(*parsed, std::vector<std::uint32_t>{i + 2});
    ASSERT_TRUE(part && part->content);
    // The text attachments were written with LF and come back with CR LF; the binary one must
    // match exactly.
    EXPECT_EQ(*part->content, contents[i]) << i;
  }
  // The ASCII body goes as 7bit, while the accented text attachment goes as quoted-printable.
  EXPECT_NE(got[0].find("Content-Transfer-Encoding: 7bit\r\n\r\nPlain ASCII text.\r\n.\r\n..two dots\r\n"), std::string::npos);
  EXPECT_NE(got[0].find("Content-Transfer-Encoding: quoted-printable\r\n\r\npremi=C3=A8re version\r\n"), std::string::npos);
}

TEST(SendMessage, OnlyBlindCopiesAndNoSentFolder) {
  const std::string token = unique_token("cci");
  // No To and no Cc: the blind copies are the only recipients.
  SendRequest req = request_to(token, {});
  // The same address twice, and a single copy is expected.
  req.bcc = {{"cachee@example.test", std::nullopt}, {"cachee@example.test", "Deux fois"}};  // one copy only
  auto sent = send_message(settings(), sender(), req);
  ASSERT_TRUE(sent.ok()) << error_text(sent.error());
  EXPECT_FALSE(*sent);  // no folder named: nothing stored, no IMAP connection

  const auto got = raw_messages("cachee@example.test", "INBOX", token);
  ASSERT_EQ(got.size(), 1u);
  // The delivered copy has no To, Cc or Bcc header.
  for (const char* name : {"To", "Cc", "Bcc"}) EXPECT_EQ(header(got[0], name), std::nullopt) << name;
  EXPECT_TRUE(raw_messages("envoi@example.test", "Sent", token).empty());
}

TEST(SendMessage, ReplyArrivesThreadedUnderTheMessageAnswered) {
  const std::string token = unique_token("reponse");
  SendRequest req = request_to(token, {{"reception@example.test", std::nullopt}});
  req.subject = "Re : Essai " + token;
  // The reply id is given in angle brackets and the references bare.
  req.in_reply_to = "<origine." + token + "@example.test>";
  req.references = {"racine." + token + "@example.test", "origine." + token + "@example.test"};
  req.sent_folder = "Sent";
  auto sent = send_message(settings(), sender(), req);
  ASSERT_TRUE(sent.ok()) << error_text(sent.error());

  // Read back as the page reads any message: the recipient's copy and the Sent copy alike.
  for (const auto& [user, folder] : {std::pair{"reception@example.test", "INBOX"}, std::pair{"envoi@example.test", "Sent"}}) {
    const auto got = raw_messages(user, folder, token);
    ASSERT_EQ(got.size(), 1u) << user;
    // The raw header keeps the brackets, while the header record below gives the bare id and the
    // references as the request listed them.
    EXPECT_EQ(header(got[0], "In-Reply-To"), "<origine." + token + "@example.test>") << user;
    const HeaderRecord h = build_header(folder, FetchSummary{}, header_block(got[0]));
    EXPECT_EQ(h.in_reply_to, "origine." + token + "@example.test");
    EXPECT_EQ(h.references, req.references);
  }
}

TEST(SendMessage, SentFolderNamesFromTheServer) {
  // A name with a quote and a backslash is escaped; one with a line break cannot end the
  // command early and run another: the copy is refused, the message has still left.
  const std::string odd = "Copies \"envoy&AOk-es\" \\ " + unique_token("d");
  ASSERT_TRUE(imap_ok("envoi@example.test", CommandLine("CREATE ").string(odd)));
  // A guard folder: if a sent-folder name could run a command of its own, the "A9 DELETE" in the
  // rows would remove it, and the final DELETE would then fail.
  const std::string probe = unique_token("garde");
  ASSERT_TRUE(imap_ok("envoi@example.test", CommandLine("CREATE ").quoted(probe)));

  struct Row {
    std::string folder;
    bool stored;
  };
  // Only the odd but valid name stores a copy. The missing folder and the two names holding line
  // breaks answer false, while the message itself still goes out.
  const std::vector<Row> rows = {
      {odd, true},
      {"Nexistepas", false},
      {"Sent\r\nA9 DELETE " + probe, false},
      {"Sent\" (\\Seen) {3}\r\nabc\r\nA9 DELETE \"" + probe, false},
  };
  for (const Row& row : rows) {
    const std::string token = unique_token("dossier");
    SendRequest req = request_to(token, {{"reception@example.test", std::nullopt}});
    req.sent_folder = row.folder;
    auto sent = send_message(settings(), sender(), req);
    ASSERT_TRUE(sent.ok()) << error_text(sent.error());
    EXPECT_EQ(*sent, row.stored) << row.folder;
    // Each row delivers exactly one message, whether or not the copy was stored.
    EXPECT_EQ(raw_messages("reception@example.test", "INBOX", token).size(), 1u) << row.folder;
    if (row.stored) {
      EXPECT_EQ(raw_messages("envoi@example.test", row.folder, token).size(), 1u);
    }
  }
  EXPECT_TRUE(imap_ok("envoi@example.test", CommandLine("DELETE ").quoted(probe))) << "the guard folder survived";
  EXPECT_TRUE(imap_ok("envoi@example.test", CommandLine("DELETE ").string(odd)));
}

TEST(SendMessage, RefusedBeforeAnythingIsSent) {
  norvel::testing::TempFolder dir;
  const std::string chosen = dir.write("choisi.txt", "x");
  const std::string not_chosen = dir.write("pas-choisi.txt", "x");
  // A folder and a FIFO (mode 0600) are registered as chosen too, so their refusals come from the
  // file-type check rather than from the chosen list.
  std::filesystem::create_directories(dir.path() / "dossier");
  const std::string folder = dir / "dossier";
  const std::string fifo = dir / "tube";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  norvel::platform::register_chosen_paths(std::vector<std::string>{chosen, folder, fifo});

  struct Row {
    std::string name;
    std::function<void(SendRequest&)> change;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"no recipient", [](SendRequest& r) { r.to.clear(); }, "requete_invalide: Indiquez au moins un destinataire."},
      {"bad recipient", [](SendRequest& r) { r.cc = {{" jean dupont@example.test ", "Jean"}}; },
       "requete_invalide: Adresse invalide :  jean dupont@example.test "},
      {"bad blind copy", [](SendRequest& r) { r.bcc = {{"x@y@example.test", std::nullopt}}; },
       "requete_invalide: Adresse invalide : x@y@example.test"},
      {"bad sender", [](SendRequest& r) { r.username = "envoi"; }, "requete_invalide: Adresse invalide : envoi"},
      {"reply id with a line break", [](SendRequest& r) { r.in_reply_to = "a@example.test>\r\nBcc: x@example.test"; },
       "requete_invalide: Identifiant de message invalide : a@example.test>\r\nBcc: x@example.test"},
      {"reference without at sign", [](SendRequest& r) { r.references = {"a@example.test", "sans-arobase"}; },
       "requete_invalide: Identifiant de message invalide : sans-arobase"},
      {"too many references",
       [](SendRequest& r) { r.references = std::vector<std::string>(kMaxReferences + 1, "a@example.test"); },
       "requete_invalide: Trop de références : 101 (au plus 100)."},
      {"attachment not chosen", [&](SendRequest& r) { r.attachments = {chosen, not_chosen}; },
       "requete_invalide: Ce fichier n’a pas été choisi dans NorvelSuite."},
      {"attachment missing", [&](SendRequest& r) { r.attachments = {dir / "absent.txt"}; },
       "requete_invalide: Fichier introuvable : Aucun fichier ou dossier de ce type"},
      {"attachment is a folder", [&](SendRequest& r) { r.attachments = {folder + "/"}; },
       "requete_invalide: Chemin de pièce jointe illisible : " + folder + "/"},
      {"attachment unreadable", [&](SendRequest& r) { r.attachments = {folder}; },
       "requete_invalide: « dossier » est illisible : ce n’est pas un fichier ordinaire"},
      {"attachment is a pipe", [&](SendRequest& r) { r.attachments = {fifo}; },
       "requete_invalide: « tube » est illisible : ce n’est pas un fichier ordinaire"},
  };
  for (const Row& row : rows) {
    const std::string token = unique_token("refus");
    SendRequest req = request_to(token, {{"reception@example.test", std::nullopt}});
    req.sent_folder = "Sent";
    // The change is applied after sent_folder is set, so each refusal happens even with a copy
    // requested.
    row.change(req);
    auto sent = send_message(settings(), sender(), req);
    ASSERT_FALSE(sent.ok()) << row.name;
    EXPECT_EQ(error_text(sent.error()), row.error) << row.name;
    // No refused request delivers anything.
    EXPECT_TRUE(raw_messages("reception@example.test", "INBOX", token).empty()) << row.name;
  }

  // A file read while the connection is set up still answers first, whatever the server did.
  MailSettings unreachable = settings();
  // Nothing listens on port 1, as the "nothing listening" row of ServerRefusalsAreNetworkErrors
  // shows.
  unreachable.server.smtp_port = 1;
  for (const MailSettings& s : {settings(), unreachable}) {
    SendRequest req = request_to(unique_token("refus"), {{"reception@example.test", std::nullopt}});
    // The chosen file comes before the FIFO. The same FIFO error must come back whether or not the
    // server can be reached.
    req.attachments = {chosen, fifo};
    auto sent = send_message(s, sender(), req);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(error_text(sent.error()), "requete_invalide: « tube » est illisible : ce n’est pas un fichier ordinaire");
  }
}

TEST(SendMessage, ServerRefusalsAreNetworkErrors) {
  const std::string refused = "reseau: Le serveur a refusé l’envoi : ";
  struct Row {
    std::string name;
    std::function<void(MailSettings&, Credentials&, SendRequest&)> change;
    std::string error_start;
    std::string error_holds;
  };
  // Reads a port number from the environment by its key.
  const auto port = [](const char* key) { return static_cast<std::uint16_t>(std::stoi(env().value(key))); };
  const std::vector<Row> rows = {
      {"wrong password", [](MailSettings&, Credentials& l, SendRequest&) { l.password = "mauvais"; },
       refused + "authentification refusée : 535", ""},
      {"unknown recipient domain",
       [](MailSettings&, Credentials&, SendRequest& r) { r.to = {{"personne@domaine-inconnu.invalid", std::nullopt}}; },
       refused + "message refusé : 451", ""},
      {"no STARTTLS",
       [&](MailSettings& s, Credentials&, SendRequest&) { s.server.smtp_port = port("MAIL_TEST_PLAIN_SMTP_PORT"); },
       refused + "le serveur ne propose pas STARTTLS ; rien n’a été envoyé en clair", ""},
      {"untrusted certificate", [](MailSettings& s, Credentials&, SendRequest&) { s.smtp_roots = builtin_roots(); },
       refused + "le certificat présenté par localhost n’est pas reconnu (", ""},
      {"no trust anchor", [](MailSettings& s, Credentials&, SendRequest&) { s.smtp_roots = {}; },
       "reseau: SMTP injoignable : Aucune autorité de certification n’est embarquée.", ""},
      {"nothing listening", [](MailSettings& s, Credentials&, SendRequest&) { s.server.smtp_port = 1; },
       refused + "Connexion à localhost:1 impossible : ", "connexion refusée"},
      {"no such host", [](MailSettings& s, Credentials&, SendRequest&) { s.server.host = "hote-inconnu.invalid"; },
       refused + "Aucune adresse réseau ne correspond à hote-inconnu.invalid.", ""},
  };
  for (const Row& row : rows) {
    const std::string token = unique_token("serveur");
    MailSettings s = settings();
    Credentials login = sender();
    SendRequest req = request_to(token, {{"reception@example.test", std::nullopt}});
    req.sent_folder = "Sent";
    // The change may alter the settings, the login or the request before the send.
    row.change(s, login, req);
    auto sent = send_message(s, login, req);
    ASSERT_FALSE(sent.ok()) << row.name;
    EXPECT_TRUE(starts_with(error_text(sent.error()), row.error_start)) << row.name << ": " << error_text(sent.error());
    EXPECT_NE(error_text(sent.error()).find(row.error_holds), std::string::npos) << row.name << ": " << error_text(sent.error());
    // The error text must not contain "envoi-pw" for any row.
    EXPECT_EQ(error_text(sent.error()).find("envoi-pw"), std::string::npos);
    // No refused send delivers anything or stores a copy in Sent.
    EXPECT_TRUE(raw_messages("reception@example.test", "INBOX", token).empty()) << row.name;
    EXPECT_TRUE(raw_messages("envoi@example.test", "Sent", token).empty()) << row.name;
  }
}

// A server that never answers QUIT: the message is sent once the end of DATA is accepted, and
// the answer comes then, not at the end of a time-out (an hour here: a wait would show as a
// test that never ends).
TEST(SendMessage, ASilentQuitDoesNotHoldTheSuccess) {
  const std::string token = unique_token("quit");
  MailSettings s = settings();
  s.server.smtp_port = static_cast<std::uint16_t>(std::stoi(env().value("MAIL_TEST_SILENT_QUIT_SMTP_PORT")));
  // An hour-long timeout, so a wait for the QUIT answer would show as a test that does not end.
  s.smtp_timeout = std::chrono::hours(1);
  auto sent = send_message(s, sender(), request_to(token, {{"reception@example.test", std::nullopt}}));
  ASSERT_TRUE(sent.ok()) << error_text(sent.error());
  // The message was delivered exactly once.
  EXPECT_EQ(raw_messages("reception@example.test", "INBOX", token).size(), 1u);
}

TEST(SendMessage, OtherSubmissionServersPlainAndLoginOnly) {
  // aiosmtpd's own STARTTLS service, then one that offers AUTH LOGIN alone.
  for (const char* key : {"MAIL_TEST_SMTP_PORT", "MAIL_TEST_LOGIN_SMTP_PORT"}) {
    const std::string token = unique_token("auth");
    MailSettings s = settings();
    // The environment gives the port of each submission server in turn.
    s.server.smtp_port = static_cast<std::uint16_t>(std::stoi(env().value(key)));
    auto sent = send_message(s, sender(), request_to(token, {{"reception@example.test", std::nullopt}}));
    ASSERT_TRUE(sent.ok()) << key << ": " << error_text(sent.error());
    EXPECT_EQ(raw_messages("reception@example.test", "INBOX", token).size(), 1u) << key;

    Credentials wrong = sender();
    wrong.password = "mauvais";
    // The wrong password must be refused with 535 by both servers.
    auto refused = send_message(s, wrong, request_to(token, {{"reception@example.test", std::nullopt}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(starts_with(error_text(refused.error()), "reseau: Le serveur a refusé l’envoi : authentification refusée : 535"))
        << key << ": " << error_text(refused.error());
  }
}
