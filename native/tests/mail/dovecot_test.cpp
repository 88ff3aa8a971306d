// The engine against the private Dovecot of tests/servers/mail (started by the ctest fixture).
// Read-only tests use the fixture users; tests that change mail make their own folders and
// delete them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "mail/flags.hpp"
#include "mail/folders.hpp"
#include "mail/message.hpp"
#include "mail/mime.hpp"
#include "shell/base64.hpp"
#include "mail/window.hpp"
#include "support.hpp"

using namespace norvel::mail;
using imap::CommandLine;
using mailtest::DovecotEnv;

namespace {

// Each test reads its servers and accounts from this environment, so without it none can run.
// ADD_FAILURE records the reason, then abort stops the whole binary rather than letting each test
// fail on its own.
const DovecotEnv& env() {
  const DovecotEnv* e = DovecotEnv::get();
  if (e == nullptr) {
    ADD_FAILURE() << "NORVEL_MAIL_TEST_ENV is not set: run through ctest, or under "
                     "tests/servers/mail/mail-servers run ENVFILE -- this binary";
    std::abort();
  }
  return *e;
}

// A connection for setting up and checking what the tests need, outside the operations.
class Admin {
 public:
  // Each Admin is one login, made when it is constructed. The host key picks which of the
  // environment's servers it talks to. By default that is the server the move test treats as
  // having MOVE.
  Admin(const std::string& user, const std::string& host_key = "MAIL_TEST_HOST")
      : conn_(open_connection(env().settings(host_key), env().login(user)).value()) {}

  // A failed command becomes a test failure plus an empty Reply, so the caller goes on with no
  // untagged responses instead of stopping.
  imap::Reply run(const CommandLine& cmd) {
    auto r = conn_.client().run(cmd);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return r.ok() ? std::move(r).value() : imap::Reply{};
  }
  void append(const std::string& folder, const std::string& flags, const std::string& message) {
    // The flags string goes inside the parentheses as written, so "" sends "()" and the message
    // gets no flags. The message goes as a literal, so its CRLFs and any 8-bit bytes pass as they
    // are.
    run(CommandLine("APPEND ").quoted(folder).raw(" (" + flags + ") ").literal(message));
  }
  // UID -> flags of every message of the folder.
  std::map<std::uint32_t, std::vector<std::string>> flags(const std::string& folder) {
    // EXAMINE selects the folder read-only, so the fetch after it cannot change any flag. Every
    // call selects again, so one Admin can inspect several folders in turn.
    run(CommandLine("EXAMINE ").quoted(folder));
    std::map<std::uint32_t, std::vector<std::string>> out;
    // "1:*" reaches every message of the folder. Fetch responses that carry no UID are skipped,
    // not keyed under 0.
    auto reply = run(CommandLine("UID FETCH 1:* (UID FLAGS)"));
    for (auto& r : reply.untagged)
      if (auto f = imap::try_read_fetch(std::move(r)); f && f->uid) out[*f->uid] = f->flags;
    return out;
  }
  // The UIDVALIDITY the folder's UIDs are listed under now.
  std::uint32_t validity(const std::string& folder) {
    // The value comes from the untagged responses of EXAMINE. When none carries it, the test fails
    // and 0 is returned.
    auto v = uid_validity(run(CommandLine("EXAMINE ").quoted(folder)).untagged);
    EXPECT_TRUE(v.has_value()) << folder;
    return v.value_or(0);
  }
  std::string internal_date(const std::string& folder, std::uint32_t uid) {
    // The server's INTERNALDATE is turned into RFC 3339 UTC, the form of HeaderRecord::date, so
    // the two can be compared directly. If no fetch response carries a date, the result is the
    // empty string.
    run(CommandLine("EXAMINE ").quoted(folder));
    auto reply = run(CommandLine("UID FETCH " + std::to_string(uid) + " (INTERNALDATE)"));
    for (auto& r : reply.untagged)
      if (auto f = imap::try_read_fetch(std::move(r)); f && f->internal_date) return rfc3339_utc(*parse_internal_date(*f->internal_date));
    return {};
  }

 private:
  // One connection for the Admin's whole life. Its commands run in order, and the folder that the
  // last EXAMINE selected stays selected until the next one.
  MailboxConnection conn_;
};

// A folder of its own for one test, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& user, const std::string& stem = "essai") : user_(user) {
    // The counter is static and atomic, and the pid joins it in the name. Names therefore differ
    // between folders of one process and between test binaries run at once. For example, pid 4242
    // and a third folder give "essai-4242-2".
    static std::atomic<int> n{0};
    name_ = stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    // Each creation and deletion uses a fresh Admin, so the folder's life depends on no other
    // connection the test holds.
    Admin(user_).run(CommandLine("CREATE ").quoted(name_));
  }
  // Locals are destroyed when a failed ASSERT returns from the test body, so the folder is deleted
  // even then.
  ~ScratchFolder() { Admin(user_).run(CommandLine("DELETE ").quoted(name_)); }
  const std::string& name() const { return name_; }

 private:
  std::string user_, name_;
};

// The number changes both subject and body, so the messages of one test differ from each other.
std::string small_message(int n) {
  return "From: t@example.test\r\nSubject: essai " + std::to_string(n) + "\r\nDate: Tue, 05 Mar 2024 10:00:00 +0000\r\n\r\ncorps " +
         std::to_string(n) + "\r\n";
}

// Returns the first record with that exact subject, or nullptr. The pointer points into `list` and
// is valid only while that vector lives.
const HeaderRecord* by_subject(const std::vector<HeaderRecord>& list, const std::string& subject) {
  for (const auto& h : list)
    if (h.subject == subject) return &h;
  return nullptr;
}

// The limit of 50 exceeds the eight fixture messages, so one window holds them all. A failed
// listing gives an empty vector along with a test failure.
std::vector<HeaderRecord> lecture_window() {
  WindowRequest req;
  req.folder = "INBOX";
  req.limit = 50;
  auto r = list_window(env().settings(), env().login("lecture@example.test"), req);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : error_text(r.error()));
  return r.ok() ? r.value() : std::vector<HeaderRecord>{};
}

// Lists the inbox again on every call. A subject that is not found gives UID 0 after a test
// failure.
std::uint32_t uid_of(const std::string& subject) {
  const auto list = lecture_window();
  const HeaderRecord* h = by_subject(list, subject);
  EXPECT_NE(h, nullptr) << subject;
  return h != nullptr ? h->uid : 0;
}

// The validity is taken from the newest record. The result is 0 if the window is empty or the
// record has none.
std::uint32_t inbox_validity() {
  const auto list = lecture_window();
  EXPECT_FALSE(list.empty());
  return list.empty() ? 0 : list.front().uid_validity.value_or(0);
}

}  // namespace

// Covers a good login, a login with UTF-8 credentials, a wrong password with its exact French
// error text, and the second host. Then a probe whose trust comes only from the built-in roots.
TEST(MailDovecot, LoginRefusalsAndNonAsciiCredentials) {
  EXPECT_TRUE(open_connection(env().settings(), env().login("alice@example.test")).ok());
  // A UTF-8 user name and password go as literals, which the server accepts.
  EXPECT_TRUE(open_connection(env().settings(), env().login("élodie@example.test")).ok());
  // `bad.ok() ? "" : ...` means an unexpected success shows up as a mismatch against the expected
  // text, not as a read of an absent error.
  auto bad = open_connection(env().settings(), {"alice@example.test", "mauvais"});
  EXPECT_EQ(bad.ok() ? "" : error_text(bad.error()),
            "identifiants_refuses: Votre adresse ou votre mot de passe a été refusé par le serveur de messagerie.");
  auto by_ip = open_connection(env().settings("MAIL_TEST_NOMOVE_HOST"), env().login("alice@example.test"));
  EXPECT_TRUE(by_ip.ok()) << (by_ip.ok() ? "" : error_text(by_ip.error()));  // checked against the certificate's IP entries

  // The program's own roots do not know the test CA.
  ServerSettings builtin = env().settings();
  // Replaces the settings' trust with the program's built-in roots. More than 100 roots, equal to
  // builtin_root_count, shows the full bundle was loaded rather than the test CA.
  builtin.tls = mail_tls_settings();
  EXPECT_GT(builtin.tls->root_count(), 100u);
  EXPECT_EQ(builtin.tls->root_count(), builtin_root_count());
  // The probe must fail and flag a certificate error. rfind(prefix, 0) == 0 is a prefix test,
  // because the text goes on past the host name.
  const ProbeRecord probe = probe_mailbox(builtin, env().login("alice@example.test"));
  EXPECT_FALSE(probe.ok);
  EXPECT_TRUE(probe.certificate_error);
  EXPECT_EQ(probe.error->rfind("certificat_invalide: Le certificat présenté par localhost", 0), 0u);
}

TEST(MailDovecot, FolderListWithCounts) {
  MailboxConnection conn = open_connection(env().settings(), env().login("dossiers@example.test")).value();
  auto folders = list_folders(conn);
  ASSERT_TRUE(folders.ok()) << error_text(folders.error());
  // Records are keyed by path because the order of the list is not fixed.
  std::map<std::string, FolderRecord> by_path;
  for (const auto& f : folders.value()) by_path[f.path] = f;
  struct Row {
    std::string path;
    bool selectable;
    std::uint32_t total, unseen;
    std::string attribute;  // one attribute it must carry ("" for none in particular)
  };
  // Expected state of each fixture folder. "Parent" cannot be selected and reports zero counts. A
  // row with an empty attribute checks counts and selectability only.
  const Row rows[] = {
      {"INBOX", true, 3, 2, ""},
      {"Archives", true, 3, 2, ""},
      {"Parent", false, 0, 0, "\\Noselect"},
      {"Parent/Enfant", true, 0, 0, ""},
      {"Projets \"X\"", true, 0, 0, ""},
      {"&AMk-t&AOk-", true, 0, 0, ""},  // modified UTF-7, not decoded
      {"Sent", true, 0, 0, "\\Sent"},
      {"Trash", true, 0, 0, "\\Trash"},
  };
  for (const Row& row : rows) {
    auto it = by_path.find(row.path);
    ASSERT_NE(it, by_path.end()) << row.path;
    const FolderRecord& f = it->second;
    EXPECT_EQ(f.selectable, row.selectable) << row.path;
    EXPECT_EQ(f.total, row.total) << row.path;
    EXPECT_EQ(f.unseen, row.unseen) << row.path;
    // Every fixture folder uses "/" as its hierarchy delimiter.
    EXPECT_EQ(f.delimiter, "/") << row.path;
    if (!row.attribute.empty()) {
      EXPECT_NE(std::find(f.attributes.begin(), f.attributes.end(), row.attribute), f.attributes.end()) << row.path;
    }
  }

  const ProbeRecord probe = probe_mailbox(env().settings(), env().login("dossiers@example.test"));
  EXPECT_TRUE(probe.ok);
  EXPECT_FALSE(probe.error);
  // The same folders; the server does not keep one order from one connection to the next.
  std::vector<std::string> paths;
  // The paths are copied and sorted on both sides so the probe is compared only on which folders
  // it found.
  for (const auto& f : folders.value()) paths.push_back(f.path);
  std::vector<std::string> probed = probe.folders;
  std::sort(paths.begin(), paths.end());
  std::sort(probed.begin(), probed.end());
  EXPECT_EQ(probed, paths);
}

TEST(MailDovecot, WindowOfFixtureMessages) {
  const auto list = lecture_window();
  // The fixture inbox holds eight messages. The loop checks that the window is newest first: each
  // UID is strictly below the one before it.
  ASSERT_EQ(list.size(), 8u);
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i - 1].uid, list[i].uid);

  struct Row {
    std::string subject;
    std::string preview_start;
    bool html;
    std::uint32_t attachments;
  };
  // For each message, the row gives how its preview must start, whether the preview is HTML, and
  // how many attachments it counts.
  const Row rows[] = {
      {"Réunion d’équipe", "Bonjour à tous,\r\nla réunion est déplacée.", false, 0},
      {"Deux versions égales", "Version texte écrite en Latin-1.", false, 0},
      {"HTML seul", "<html><head><title>t</title></head><body>", true, 0},
      {"Long texte en base64", "Ligne accentuée numéro 0000 : été, hiver, œuvre.\nLigne accentuée numéro 0001", false, 0},
      {"Coupure quoted-printable", "éééééééééééééééééééééééé", false, 0},
      {"Sans date", "Pas d'en-tete Date.", false, 0},
      {"Pieces jointes et images", "<html><body><img src=\"cid:petit@x\">", true, 5},
      {"Sujet brut en UTF-8 : élan", "Corps.", false, 0},
  };
  for (const Row& row : rows) {
    const HeaderRecord* h = by_subject(list, row.subject);
    ASSERT_NE(h, nullptr) << row.subject;
    // The check is a prefix test. On failure it prints the first 80 bytes of the actual preview.
    EXPECT_EQ(h->preview.rfind(row.preview_start, 0), 0u) << row.subject << ": " << h->preview.substr(0, 80);
    EXPECT_EQ(h->preview_is_html, row.html) << row.subject;
    EXPECT_EQ(h->attachment_count, row.attachments) << row.subject;
    EXPECT_EQ(h->preview.find("\xEF\xBF\xBD"), std::string::npos) << row.subject;  // no decoding damage at the cut
    // The fixture messages are never marked as seen by anything here. WholeMessages checks the
    // same again after reading them.
    EXPECT_FALSE(h->seen) << row.subject;
    EXPECT_GT(h->size, 0u);
  }
  const HeaderRecord* b64 = by_subject(list, "Long texte en base64");
  std::size_t chars = 0;
  // Counts UTF-8 characters: a byte whose top two bits are not 10 starts one. "é" is C3 A9, and A9
  // & C0 is 0x80, so it counts once. The preview must therefore be cut at kPreviewChars
  // characters, not bytes.
  for (unsigned char c : b64->preview) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, kPreviewChars);
  const HeaderRecord* qp = by_subject(list, "Coupure quoted-printable");
  EXPECT_EQ(qp->preview.back(), 'x');  // the dangling "=" of the cut is gone, nothing after it

  const HeaderRecord* plain = by_subject(list, "Réunion d’équipe");
  // Each Address pairs the address with an optional display name. It is nullopt where the header
  // gave none. A comma inside a quoted display name does not split the address.
  EXPECT_EQ(plain->from, (std::vector<Address>{{"amelie@example.test", "Amélie Dupré"}}));
  EXPECT_EQ(plain->to, (std::vector<Address>{{"lecture@example.test", std::nullopt}, {"bob@example.test", "Bob"},
                                             {"carol@example.test", std::nullopt}}));
  EXPECT_EQ(plain->cc, (std::vector<Address>{{"jean@example.test", "Dupont, Jean"}}));
  EXPECT_EQ(plain->reply_to, (std::vector<Address>{{"reponses@example.test", std::nullopt}}));
  // Dates come out normalised to UTC in RFC 3339 form.
  EXPECT_EQ(plain->date, "2024-03-05T14:07:00Z");
  EXPECT_EQ(plain->message_id, "plain-1@example.test");
  EXPECT_EQ(plain->in_reply_to, "parent@example.test");
  // References keeps the order of the header: the root first, then the parent.
  EXPECT_EQ(plain->references, (std::vector<std::string>{"root@example.test", "parent@example.test"}));

  const HeaderRecord* no_date = by_subject(list, "Sans date");
  // With no Date header, the listed date falls back to the server's internal date for that UID.
  EXPECT_EQ(no_date->date, Admin("lecture@example.test").internal_date("INBOX", no_date->uid));
}

TEST(MailDovecot, WindowSizesOffsetsAndSearches) {
  struct Case {
    std::uint32_t limit, offset;
    std::size_t count;
    std::uint32_t first_uid;
  };
  // The account here holds UIDs 1 to 250. A limit of 0 still yields one record, and 500 is capped
  // at 200. With offset 240 the newest 240 are skipped, leaving UIDs 10 down to 1, so 10 records
  // starting at 10. Offsets of 250 or more give nothing.
  const Case cases[] = {{0, 0, 1, 250}, {500, 0, 200, 250}, {50, 240, 10, 10}, {50, 250, 0, 0}, {5, 1000, 0, 0}};
  for (const Case& c : cases) {
    WindowRequest req;
    req.folder = "INBOX";
    req.limit = c.limit;
    req.offset = c.offset;
    auto r = list_window(env().settings(), env().login("grand@example.test"), req);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    ASSERT_EQ(r.value().size(), c.count) << c.limit << "/" << c.offset;
    if (c.count > 0) {
      EXPECT_EQ(r.value().front().uid, c.first_uid);
    }
  }

  struct Search {
    std::string text;
    std::vector<std::string> subjects;
  };
  // Surrounding whitespace of the search is trimmed. A quote and a backslash match nothing. Text
  // that trims to nothing applies no search at all.
  const Search searches[] = {
      {"réunion", {"Réunion d’équipe"}},            // non-ASCII: a literal with CHARSET UTF-8
      {"  Latin-1  \n", {"Deux versions égales"}},
      {"\"\\", {}},
      {"\t ", {}},                                    // nothing left: every message
  };
  for (const Search& s : searches) {
    WindowRequest req;
    req.folder = "INBOX";
    req.search = s.text;
    auto r = list_window(env().settings(), env().login("lecture@example.test"), req);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    std::vector<std::string> subjects;
    for (const auto& h : r.value()) subjects.push_back(h.subject);
    // The whitespace-only case expects every message, which an empty expected list cannot express,
    // so it is counted instead.
    if (s.text == "\t ") {
      EXPECT_EQ(subjects.size(), 8u);
    } else {
      EXPECT_EQ(subjects, s.subjects) << s.text;
    }
  }

  // An unknown folder is reported by name. Only the start of the text is checked, because more
  // follows it.
  WindowRequest missing;
  missing.folder = "Nulle part";
  auto r = list_window(env().settings(), env().login("lecture@example.test"), missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()).rfind("dossier_introuvable: Le dossier « Nulle part » n’existe pas sur le serveur. ", 0), 0u) << error_text(r.error());
}

TEST(MailDovecot, WholeMessages) {
  const auto login = env().login("lecture@example.test");
  // Both the validity and the UID are read by fresh listings. An operation given a validity that
  // no longer matches the folder refuses to act, as the recreated-folder test shows.
  auto plain = fetch_message(env().settings(), login, "INBOX", inbox_validity(), uid_of("Réunion d’équipe"));
  ASSERT_TRUE(plain.ok()) << error_text(plain.error());
  EXPECT_EQ(plain.value().text, "Bonjour à tous,\r\nla réunion est déplacée.\r\n");
  EXPECT_FALSE(plain.value().html);
  EXPECT_TRUE(plain.value().attachments.empty());
  // The preview equals the whole text here because the message is shorter than the preview cut.
  EXPECT_EQ(plain.value().header.preview, plain.value().text);
  EXPECT_GT(plain.value().header.size, 0u);

  auto alt = fetch_message(env().settings(), login, "INBOX", inbox_validity(), uid_of("Deux versions égales"));
  ASSERT_TRUE(alt.ok()) << error_text(alt.error());
  // The text part arrives in Latin-1 and comes back in UTF-8. Both parts of the alternative are
  // kept.
  EXPECT_EQ(alt.value().text, "Version texte écrite en Latin-1.");
  EXPECT_EQ(alt.value().html, "<html><body><p>Version <b>HTML</b></p></body></html>");

  auto html = fetch_message(env().settings(), login, "INBOX", inbox_validity(), uid_of("HTML seul"));
  ASSERT_TRUE(html.ok()) << error_text(html.error());
  // A message with only HTML has empty text. Its preview is then taken from the HTML, and is
  // marked as such.
  EXPECT_EQ(html.value().text, "");
  EXPECT_TRUE(html.value().header.preview_is_html);
  EXPECT_EQ(html.value().header.preview.rfind("<body><h1>Titre</h1>", 0), 0u) << html.value().header.preview;

  const std::uint32_t no_date_uid = uid_of("Sans date");
  auto no_date = fetch_message(env().settings(), login, "INBOX", inbox_validity(), no_date_uid);
  ASSERT_TRUE(no_date.ok());
  // fetch_message gives the same internal-date fallback as the window.
  EXPECT_EQ(no_date.value().header.date, Admin("lecture@example.test").internal_date("INBOX", no_date_uid));

  auto pj = fetch_message(env().settings(), login, "INBOX", inbox_validity(), uid_of("Pieces jointes et images"));
  ASSERT_TRUE(pj.ok()) << error_text(pj.error());
  const auto& a = pj.value().attachments;
  struct Row {
    std::string id, filename, mime;
    bool inline_;
    std::optional<std::string> cid;
  };
  // Ids are body part numbers. The two inline images carry Content-IDs, the PDF is the only part
  // that is not inline, and parts without a file name have an empty one here.
  const std::vector<Row> rows = {
      {"1.2", "", "image/png", true, "petit@x"},
      {"1.3", "", "image/png", true, "grand@x"},
      {"2", "reçu.pdf", "application/pdf", false, std::nullopt},
      {"3", "tableau.csv", "text/csv", true, std::nullopt},
      {"4", "", "message/rfc822", true, std::nullopt},
  };
  ASSERT_EQ(a.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(a[i].id, rows[i].id);
    EXPECT_EQ(a[i].filename, rows[i].filename) << rows[i].id;
    EXPECT_EQ(a[i].mime_type, rows[i].mime) << rows[i].id;
    EXPECT_EQ(a[i].inline_, rows[i].inline_) << rows[i].id;
    EXPECT_EQ(a[i].content_id, rows[i].cid) << rows[i].id;
  }
  // Sizes straddle the inlining cut: 300 bytes for the small image, 5 MiB for the large one.
  EXPECT_EQ(a[0].size, 300u);
  EXPECT_EQ(a[1].size, 5u * 1024 * 1024);
  EXPECT_EQ(pj.value().header.attachment_count, 5u);
  ASSERT_TRUE(pj.value().html);
  const std::string& body = *pj.value().html;
  // The small image's cid reference is replaced by data: addresses. The count of two commas relies
  // on the HTML holding no comma other than the one in each data: address.
  EXPECT_EQ(body.find("cid:petit@x"), std::string::npos);
  EXPECT_EQ(std::count(body.begin(), body.end(), ','), 2);  // two data: addresses, only for the small image
  EXPECT_NE(body.find("<img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  EXPECT_NE(body.find("cid:grand@x"), std::string::npos);  // over 4 MiB: left as a reference
  EXPECT_EQ(pj.value().header.preview.rfind("<body><img src=\"cid:petit@x\">", 0), 0u);  // taken before inlining

  // Reading never marked anything as seen.
  for (const auto& h : lecture_window()) EXPECT_FALSE(h.seen) << h.subject;
}

TEST(MailDovecot, AttachmentContents) {
  const auto login = env().login("lecture@example.test");
  const std::uint32_t uid = uid_of("Pieces jointes et images");
  // Rebuilds the fixture PDF: a header, then four runs of all 256 byte values. Every byte value
  // must come through decoding unchanged, and the comparison is done in base64.
  std::string pdf = "%PDF-1.4\n% fixture\n";
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);
  auto doc = fetch_attachment(env().settings(), login, "INBOX", inbox_validity(), uid, "2");
  ASSERT_TRUE(doc.ok()) << error_text(doc.error());
  EXPECT_EQ(doc.value().filename, "reçu.pdf");
  EXPECT_EQ(doc.value().mime_type, "application/pdf");
  EXPECT_EQ(doc.value().content, shell::base64_encode(pdf));

  // An id written with a leading "+" still finds inline part 1.2. A part with no file name gets
  // the name "piece-jointe". Only the start of the content is compared.
  auto image = fetch_attachment(env().settings(), login, "INBOX", inbox_validity(), uid, "+1.2");
  ASSERT_TRUE(image.ok()) << error_text(image.error());
  EXPECT_EQ(image.value().filename, "piece-jointe");
  EXPECT_EQ(image.value().content.substr(0, 12), "iVBORw0KGgoA");

  auto csv = fetch_attachment(env().settings(), login, "INBOX", inbox_validity(), uid, "3");
  ASSERT_TRUE(csv.ok());
  // The CSV comes back byte for byte, its CRLF included.
  EXPECT_EQ(csv.value().content, shell::base64_encode("a;b\r\n1;2"));

  // An attached message is handed back as the bytes the server holds, line ends included.
  auto attached = fetch_attachment(env().settings(), login, "INBOX", inbox_validity(), uid, "4");
  ASSERT_TRUE(attached.ok()) << error_text(attached.error());
  EXPECT_EQ(attached.value().mime_type, "message/rfc822");
  EXPECT_EQ(attached.value().content, shell::base64_encode("From: inner@example.test\r\nSubject: Message joint\r\n\r\nCorps du message joint."));

  // Ids that name no part all give the same text. That covers "9" past the last part, "2.1" under
  // the PDF which has no subparts, and "0".
  for (const char* missing : {"9", "2.1", "0"}) {
    auto r = fetch_attachment(env().settings(), login, "INBOX", inbox_validity(), uid, missing);
    EXPECT_EQ(r.ok() ? "" : error_text(r.error()), "dossier_introuvable: Cette pièce jointe est introuvable dans le message.") << missing;
  }
  // A UID absent from the folder gets its own message, both for an attachment and for a whole
  // message.
  auto gone = fetch_attachment(env().settings(), login, "INBOX", inbox_validity(), 999999, "1");
  EXPECT_EQ(gone.ok() ? "" : error_text(gone.error()), "dossier_introuvable: Ce message n’existe plus sur le serveur. Actualisez la liste.");
  auto gone_message = fetch_message(env().settings(), login, "INBOX", inbox_validity(), 999999);
  EXPECT_EQ(gone_message.ok() ? "" : error_text(gone_message.error()),
            "dossier_introuvable: Ce message n’existe plus sur le serveur. Actualisez la liste.");
}

TEST(MailDovecot, FlagsSetAndCleared) {
  const std::string user = "ecriture@example.test";
  ScratchFolder folder(user);
  Admin admin(user);
  // The folder is new and empty, so its three messages get UIDs 1, 2 and 3. Every UID the test
  // uses below rests on that.
  for (int i = 1; i <= 3; ++i) admin.append(folder.name(), "", small_message(i));
  const auto login = env().login(user);
  const std::uint32_t validity = admin.validity(folder.name());
  // UIDs may be given in any order. Flag names are lowercase words that end up as the system flags
  // checked below, e.g. "seen" as \Seen.
  ASSERT_TRUE(set_flags(env().settings(), login, folder.name(), validity, std::vector<std::uint32_t>{3, 1}, "seen", FlagValue::set).ok());
  ASSERT_TRUE(set_flags(env().settings(), login, folder.name(), validity, std::vector<std::uint32_t>{2}, "flagged", FlagValue::set).ok());
  // Clearing \Seen on UID 1 leaves UID 3 as the only seen message.
  ASSERT_TRUE(set_flags(env().settings(), login, folder.name(), validity, std::vector<std::uint32_t>{1}, "seen", FlagValue::clear).ok());
  ASSERT_TRUE(set_flags(env().settings(), login, folder.name(), validity, std::vector<std::uint32_t>{2}, "deleted", FlagValue::set).ok());
  auto flags = admin.flags(folder.name());
  ASSERT_EQ(flags.size(), 3u);  // \Deleted is only a mark: nothing was expunged
  // operator[] would add an empty entry for a missing UID. The size check above comes first, so
  // all three are present.
  auto has = [&](std::uint32_t uid, const char* flag) {
    const auto& f = flags[uid];
    return std::find(f.begin(), f.end(), flag) != f.end();
  };
  EXPECT_FALSE(has(1, "\\Seen"));
  EXPECT_TRUE(has(2, "\\Flagged"));
  EXPECT_TRUE(has(2, "\\Deleted"));
  EXPECT_TRUE(has(3, "\\Seen"));

  // An unknown folder is refused by name even with a validity taken from another folder.
  auto missing = set_flags(env().settings(), login, "Nulle part", validity, std::vector<std::uint32_t>{1}, "seen", FlagValue::set);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(error_text(missing.error()).rfind("dossier_introuvable: Le dossier « Nulle part » n’existe pas sur le serveur. ", 0), 0u);
}

TEST(MailDovecot, MovesWithAndWithoutMoveAndUidplus) {
  struct Case {
    const char* name;
    std::string host_key;
    bool removed;  // the listed messages left the source
    std::string error;
  };
  // Three servers. With MOVE, or with UIDPLUS only, the two messages leave the source. With
  // neither, they are copied, stay in the source, and the call reports this error text.
  const Case cases[] = {
      {"MOVE", "MAIL_TEST_HOST", true, ""},
      {"UIDPLUS only", "MAIL_TEST_NOMOVE_HOST", true, ""},
      {"neither", "MAIL_TEST_BARE_HOST", false,
       "protocole: Les messages ont été copiés mais votre serveur ne permet pas de retirer seulement ceux-là de leur "
       "dossier d’origine."},
  };
  const std::string user = "ecriture@example.test";
  for (const Case& c : cases) {
    // Both folders are new in each iteration and deleted at its end. The target's name holds a
    // space and a quote, so it must be quoted on the wire.
    ScratchFolder source(user, "source");
    ScratchFolder target(user, "cible \"x\"");
    Admin admin(user);
    for (int i = 1; i <= 3; ++i) admin.append(source.name(), "", small_message(i));
    // Message 4 is marked \Deleted from the start. Any expunge not limited to UIDs 1 and 3 would
    // remove it, and the check for UID 4 below would fail.
    admin.append(source.name(), "\\Deleted", small_message(4));  // must survive: no plain EXPUNGE
    const std::uint32_t validity = admin.validity(source.name());
    auto r = move_messages(env().settings(c.host_key), env().login(user), source.name(), validity, std::vector<std::uint32_t>{3, 1},
                           target.name());
    EXPECT_EQ(r.ok() ? "" : error_text(r.error()), c.error) << c.name;
    auto left = admin.flags(source.name());
    auto moved = admin.flags(target.name());
    // In every case the two messages arrive in the target, whether or not they left the source.
    EXPECT_EQ(moved.size(), 2u) << c.name;
    EXPECT_TRUE(left.count(4)) << c.name;
    EXPECT_TRUE(left.count(2)) << c.name;
    // Either both listed messages left the source or both stayed. Message 2 always stays, since it
    // was not listed.
    EXPECT_EQ(left.count(1) + left.count(3), c.removed ? 0u : 2u) << c.name;
  }
}

// Another client deletes the folder and makes it again under the same name between two pages:
// its UIDs start over and name other messages. Nothing listed before acts on them.
TEST(MailDovecot, AFolderRecreatedBetweenPagesApprovesNothingListedBefore) {
  const std::string user = "ecriture@example.test";
  ScratchFolder folder(user, "refait");
  Admin admin(user);
  for (int i = 1; i <= 3; ++i) admin.append(folder.name(), "", small_message(i));
  const auto login = env().login(user);
  WindowRequest first;
  first.folder = folder.name();
  first.limit = 2;
  auto page = list_window(env().settings(), login, first);
  ASSERT_TRUE(page.ok()) << error_text(page.error());
  ASSERT_EQ(page.value().size(), 2u);
  // The validity comes from the first page. `lowest` is the oldest UID on that page, the point the
  // next page starts below.
  const std::uint32_t before = *page.value().front().uid_validity;
  const std::uint32_t lowest = page.value().back().uid;

  // After deletion and recreation, the three new messages take UIDs 1 to 3 again, so the UIDs 3
  // and 2 shown earlier now name different messages.
  admin.run(CommandLine("DELETE ").quoted(folder.name()));
  admin.run(CommandLine("CREATE ").quoted(folder.name()));
  for (int i = 4; i <= 6; ++i) admin.append(folder.name(), "", small_message(i));
  const std::uint32_t after = admin.validity(folder.name());
  ASSERT_NE(after, before);

  // The refusal names the folder and says nothing was done. Every stale request below must produce
  // exactly this text.
  const std::string refused = "dossier_introuvable: Le dossier « " + folder.name() +
                              " » a changé sur le serveur depuis l’affichage de sa liste : rien n’a été fait. Actualisez la liste.";
  const std::vector<std::uint32_t> shown{3, 2};
  auto text_of = [](const auto& r) { return r.ok() ? std::string() : error_text(r.error()); };
  // Flagging, reading, moving and paging with the old validity are each refused.
  EXPECT_EQ(text_of(set_flags(env().settings(), login, folder.name(), before, shown, "flagged", FlagValue::set)), refused);
  EXPECT_EQ(text_of(fetch_message(env().settings(), login, folder.name(), before, 3)), refused);
  ScratchFolder target(user, "cible");
  EXPECT_EQ(text_of(move_messages(env().settings(), login, folder.name(), before, shown, target.name())), refused);
  WindowRequest next = first;
  // The next-page request carries both the old page's position and its validity, so it is refused
  // too rather than listing the new messages.
  next.before_uid = lowest;
  next.uid_validity = before;
  EXPECT_EQ(text_of(list_window(env().settings(), login, next)), refused);
  // Nothing was changed: no message of the recreated folder is flagged and the target stayed
  // empty.
  for (const auto& [uid, flags] : admin.flags(folder.name()))
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "\\Flagged"), 0) << uid;
  EXPECT_EQ(admin.flags(target.name()).size(), 0u);

  // Listed anew, the folder's own UIDs are acted on.
  auto again = list_window(env().settings(), login, first);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().front().uid_validity, after);
  EXPECT_EQ(text_of(set_flags(env().settings(), login, folder.name(), after, shown, "flagged", FlagValue::set)), "");
}

// Multiparts that cannot be split, as careless programs send them: no boundary, an empty one, one
// the content never has. Other readers show what they hold as the message's text.
TEST(MailDovecot, AMultipartThatCannotBeSplitOpensAsItsText) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string extra_header;
    std::string body;
    std::string text;
  };
  // Each case gives the Content-Type, an optional extra header, the raw body and the expected
  // text. CRLF comes back as LF. A charset parameter on the multipart decodes the body, and base64
  // is decoded even with no boundary.
  const std::vector<Case> cases = {
      {"no boundary", "multipart/mixed", "", "Bonjour,\r\nle texte est là.\r\n", "Bonjour,\nle texte est là.\n"},
      {"no boundary, Latin-1", "multipart/alternative; charset=iso-8859-1", "", "D\xE9j\xE0 vu.\r\n", "Déjà vu.\n"},
      {"an empty boundary", "multipart/mixed; boundary=\"\"", "", "Rien ne sépare.\r\n", "Rien ne sépare.\n"},
      {"a boundary never met", "multipart/mixed; boundary=\"absent\"", "", "--ailleurs\r\nTexte seul.\r\n",
       "--ailleurs\nTexte seul.\n"},
      {"Base64, no boundary", "multipart/mixed", "Content-Transfer-Encoding: base64\r\n", "VGV4dGUgZW4gYmFzZTY0Lg==\r\n",
       "Texte en base64."},
  };
  const std::string user = "ecriture@example.test";
  ScratchFolder folder(user, "sans-limite");
  Admin admin(user);
  // The index in each Subject lets the test find its message whatever order the window returns.
  for (std::size_t i = 0; i < cases.size(); ++i)
    admin.append(folder.name(), "",
                 "From: Envoi <envoi@example.test>\r\nTo: ecriture@example.test\r\nSubject: Sans limite " + std::to_string(i) +
                     "\r\nDate: Tue, 05 Mar 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: " + cases[i].content_type +
                     "\r\n" + cases[i].extra_header + "\r\n" + cases[i].body);
  const auto login = env().login(user);
  WindowRequest request;
  request.folder = folder.name();
  auto window = list_window(env().settings(), login, request);
  ASSERT_TRUE(window.ok()) << error_text(window.error());
  // Every message is listed, none dropped for its broken structure.
  ASSERT_EQ(window.value().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const HeaderRecord* h = by_subject(window.value(), "Sans limite " + std::to_string(i));
    ASSERT_NE(h, nullptr) << cases[i].name;
    // The validity comes from the window's own record, so it matches the folder as listed.
    auto body = fetch_message(env().settings(), login, folder.name(), *h->uid_validity, h->uid);
    ASSERT_TRUE(body.ok()) << cases[i].name << ": " << error_text(body.error());
    EXPECT_EQ(body.value().text, cases[i].text) << cases[i].name;
    // These bodies are short, so the preview is the whole text.
    EXPECT_EQ(body.value().header.preview, cases[i].text) << cases[i].name;
    EXPECT_FALSE(body.value().html) << cases[i].name;
    EXPECT_TRUE(body.value().attachments.empty()) << cases[i].name;
  }
}
