// The mail records as the page reads them: every key, in order, absent values as null; the
// outgoing addresses read from the page; the job frame; the save helpers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include "mail/commands.hpp"
#include "mail/job.hpp"
#include "mail/wire.hpp"
#include "shell/base64.hpp"
#include "shell/runtime.hpp"

using namespace norvel::mail;

namespace {

HeaderRecord full_header() {
  HeaderRecord h;
  // 4294967295 is the largest 32-bit unsigned value, so the JSON must carry it without sign loss
  // or truncation.
  h.uid = 4294967295u;
  h.uid_validity = 4294967295u;
  h.folder = "INBOX/Projets";
  h.subject = "Réunion";
  h.from = {{"a@example.test", "Anne"}};
  h.to = {{"b@example.test", std::nullopt}};
  h.reply_to = {{"r@example.test", std::nullopt}};
  h.date = "2024-03-05T10:00:00Z";
  h.message_id = "id1@example.test";
  h.references = {"id0@example.test", "id00@example.test"};
  h.size = 1234;
  h.seen = true;
  h.flagged = true;
  h.attachment_count = 2;
  h.preview = "Bonjour";
  return h;
}

}  // namespace

TEST(WireRecords, EveryKeyInOrder) {
  struct Row {
    std::string name;
    WireJson value;
    std::string expected;
  };
  // A default HeaderRecord gives zeros, empty strings and empty lists. uidValidity, messageId and
  // inReplyTo come out as null.
  HeaderRecord bare;  // no Message-ID, In-Reply-To or names: the keys stay, as null
  bare.from = {{"x@example.test", std::nullopt}};
  BodyRecord body;
  body.header = bare;
  body.text = "corps";
  body.attachments = {{"2", "rapport.pdf", "application/pdf", 10, false, std::nullopt},
                      {"3.1", "", "image/png", 0, true, "img1@example.test"}};
  BodyRecord html_body = body;
  html_body.html = "<p>x</p>";
  html_body.attachments.clear();
  // With only six values given, personal takes its default, which the expected JSON shows as true.
  // The next record passes false explicitly.
  FolderRecord folder{"Archives/2024", "/", {"\\HasNoChildren", "\\Archive"}, true, 12, 3};
  FolderRecord no_delimiter{"&AMk-t&AOk-", std::nullopt, {"\\Noselect"}, false, 0, 0, false};
  ProbeRecord ok{true, {"INBOX", "Sent"}, std::nullopt, false};
  ProbeRecord failed{false, {}, "certificat_invalide: Le certificat…", true};

  // The same bare header text is reused in the body rows, which shows body_json embeds
  // header_json's output unchanged.
  const std::string bare_header =
      R"({"uid":0,"uidValidity":null,"folder":"","subject":"","from":[{"email":"x@example.test","name":null}],"to":[],"cc":[],"bcc":[],)"
      R"("replyTo":[],"date":"","messageId":null,"inReplyTo":null,"references":[],"size":0,"seen":false,)"
      R"("answered":false,"flagged":false,"draft":false,"deleted":false,"attachmentCount":0,"preview":"",)"
      R"("previewIsHtml":false})";
  const std::vector<Row> rows = {
      {"MailAddressDto", address_json({"a@example.test", "Anne"}), R"({"email":"a@example.test","name":"Anne"})"},
      {"MailHeaderDto", header_json(full_header()),
       R"({"uid":4294967295,"uidValidity":4294967295,"folder":"INBOX/Projets","subject":"Réunion","from":[{"email":"a@example.test","name":"Anne"}],)"
       R"("to":[{"email":"b@example.test","name":null}],"cc":[],"bcc":[],"replyTo":[{"email":"r@example.test","name":null}],)"
       R"("date":"2024-03-05T10:00:00Z","messageId":"id1@example.test","inReplyTo":null,)"
       R"("references":["id0@example.test","id00@example.test"],"size":1234,"seen":true,"answered":false,)"
       R"("flagged":true,"draft":false,"deleted":false,"attachmentCount":2,"preview":"Bonjour","previewIsHtml":false})"},
      {"MailHeaderDto without ids", header_json(bare), bare_header},
      {"MailBodyDto", body_json(body),
       R"({"header":)" + bare_header +
           R"(,"text":"corps","html":null,"attachments":[)"
           R"({"id":"2","filename":"rapport.pdf","mimeType":"application/pdf","size":10,"inline":false,"contentId":null},)"
           R"({"id":"3.1","filename":"","mimeType":"image/png","size":0,"inline":true,"contentId":"img1@example.test"}]})"},
      {"MailBodyDto with HTML", body_json(html_body),
       R"({"header":)" + bare_header + R"(,"text":"corps","html":"<p>x</p>","attachments":[]})"},
      {"MailAttachmentContentDto", attachment_content_json({"piece-jointe", "text/plain", "YWJj"}),
       R"({"filename":"piece-jointe","mimeType":"text/plain","content":"YWJj"})"},
      {"MailFolderDto", folder_json(folder),
       R"({"path":"Archives/2024","delimiter":"/","attributes":["\\HasNoChildren","\\Archive"],"selectable":true,"total":12,"unseen":3,"personal":true})"},
      {"MailFolderDto without delimiter", folder_json(no_delimiter),
       R"({"path":"&AMk-t&AOk-","delimiter":null,"attributes":["\\Noselect"],"selectable":false,"total":0,"unseen":0,"personal":false})"},
      {"MailProbeDto", probe_json(ok), R"({"ok":true,"folders":["INBOX","Sent"],"error":null,"certificateError":false})"},
      {"MailProbeDto failed", probe_json(failed),
       R"({"ok":false,"folders":[],"error":"certificat_invalide: Le certificat…","certificateError":true})"},
      {"list of folders", list_json(std::vector<FolderRecord>{}, folder_json), "[]"},
  };
  // The comparison is on the exact compact text, so both the order and the presence of every key
  // are checked.
  for (const Row& row : rows) EXPECT_EQ(compact(row.value), row.expected) << row.name;
  // Text that is not UTF-8 is replaced, never thrown across the command boundary.
  EXPECT_EQ(compact(address_json({"x\xff@example.test", std::nullopt})), "{\"email\":\"x\xEF\xBF\xBD@example.test\",\"name\":null}");
}

TEST(WireRecords, OutgoingAddressesFromThePage) {
  auto read = [](const char* text) { return outgoing_addresses(nlohmann::json::parse(text)); };
  // A missing name and a null name both give nullopt, and an unknown key such as "extra" is
  // ignored.
  auto ok = read(R"([{"email":"a@example.test"},{"email":"b@example.test","name":null},)"
                 R"({"email":"c@example.test","name":"Cé","extra":1}])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].name, std::nullopt);
  EXPECT_EQ((*ok)[1].name, std::nullopt);
  EXPECT_EQ((*ok)[2].name, "Cé");
  EXPECT_TRUE(read("[]")->empty());

  struct Row {
    const char* input;
    const char* error;
  };
  // Errors number addresses from 1 and name the first one that fails.
  const std::vector<Row> rows = {
      {R"({"email":"a@example.test"})", "une liste d’adresses attendue"},
      {R"(["a@example.test"])", "l’adresse n° 1 n’est pas un objet"},
      {R"([{"email":"a@example.test"},{"name":"B"}])", "l’adresse n° 2 n’a pas de clé « email »"},
      {R"([{"email":null}])", "« email » de l’adresse n° 1 doit être un texte"},
      {R"([{"email":"a@example.test","name":3}])", "« name » de l’adresse n° 1 doit être un texte ou null"},
  };
  for (const Row& row : rows) {
    auto r = read(row.input);
    ASSERT_FALSE(r.ok()) << row.input;
    EXPECT_EQ(r.error(), row.error) << row.input;
  }
}

TEST(SaveAttachment, ProposedNameHasNoSeparatorOrControl) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"rapport.pdf", "rapport.pdf"},
      {"../../.bashrc", ".....bashrc"},
      {"/etc/passwd", "etcpasswd"},
      {"C:\\Users\\x\\a.txt", "C:Usersxa.txt"},
      {"a\r\nb\tc\x7f.txt", "abc.txt"},
      {"été 2024.pdf", "été 2024.pdf"},
      {"", "piece-jointe"},
      {"..", "piece-jointe"},
      {"/", "piece-jointe"},
      // Bidirectional controls: shown, "facture\u202Efdp.exe" reads as "factureexe.pdf".
      {"facture\u202Efdp.exe", "facturefdp.exe"},
      {"\u202Bdevis\u202C\u2066.pdf\u2069\u200E\u200F\u061C.exe", "devis.pdf.exe"},
      // Other format characters: zero-width marks, a byte order mark, a soft hyphen, a tag.
      {"co\u200Bntrat\u200D\u2060\uFEFF\u00AD.odt\U000E0041", "contrat.odt"},
      // C1 controls, line and paragraph separators, as code points.
      {"a\u0085b\u009Bc\u2028d\u2029.txt", "abcd.txt"},
      // What is no character becomes the replacement one, never a byte cut short.
      {"note\xFF\xC3.txt", "note\uFFFD\uFFFD.txt"},
      {std::string("avant\0apres.txt", 15), "avantapres.txt"},
      {"\u202E\u202E", "piece-jointe"},
      {"\u200B..", "piece-jointe"},
      {"été\u0301 \U0001F469\u200D\U0001F4BB.png", "été\u0301 \U0001F469\U0001F4BB.png"},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(proposed_file_name(input), expected) << input;
}

TEST(SaveAttachment, ProposedNameFitsAFileSystemAndKeepsItsKind) {
  struct Row {
    std::string name;
    std::string expected;
  };
  const std::string e(120, 'e');                 // 120 bytes
  const std::string accents = [] {               // 2 bytes a character
    std::string s;
    for (int i = 0; i < 130; ++i) s += "é";
    return s;
  }();
  // The limit is 255 bytes and the extension is kept. For example, 300 "a" plus ".pdf" is cut to
  // 251 + 4 = 255. With 130 "é" (260 bytes), 251 bytes of room is an odd number, so the cut falls
  // at 250 bytes. A 300-byte "extension" is cut with the stem, giving 10 + 1 + 244. For ".tar.gz"
  // only ".gz" counts as the extension: the stem is cut to 252 bytes, all "e", and ".tar" is lost.
  const std::vector<Row> rows = {
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(251, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      // Shortened between two characters: 251 bytes leave room for 125 "é" and no half of one.
      {accents + ".pdf", accents.substr(0, 250) + ".pdf"},
      // An extension too long to be one is shortened with the rest.
      {std::string(10, 'a') + "." + std::string(300, 'x'), std::string(10, 'a') + "." + std::string(244, 'x')},
      {e + e + e + ".tar.gz", e + e + std::string(255 - 240 - 3, 'e') + ".gz"},
  };
  for (const Row& row : rows) {
    const std::string proposed = proposed_file_name(row.name);
    EXPECT_EQ(proposed, row.expected) << row.name.size();
    EXPECT_LE(proposed.size(), 255u);
  }
}

TEST(SaveAttachment, PartialCopyNameFitsBesideTheChosenOne) {
  struct Row {
    std::string name;
    std::size_t name_max;
    std::string expected;
  };
  const std::string long240(240, 'n');
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += "é";  // 254 bytes
  // The partial name is "." + name + ".part-" + eight hex digits of the number (42 gives
  // 0000002a), adding 15 bytes in all. With 255 bytes the name keeps up to 240, so the 240-byte
  // name fits exactly. With 143 the name keeps 128 bytes: "e" plus a 2-byte accent plus 125 "x",
  // or 64 "é".
  const std::vector<Row> rows = {
      {"rapport.pdf", 255, ".rapport.pdf.part-0000002a"},
      {long240, 255, "." + long240 + ".part-0000002a"},
      {std::string(255, 'n'), 255, "." + long240 + ".part-0000002a"},
      // Never half a character: 240 bytes of "é" are 120 of them.
      {accents, 255, "." + accents.substr(0, 240) + ".part-0000002a"},
      {"e\xCC\x81" + std::string(250, 'x'), 143, ".e\xCC\x81" + std::string(125, 'x') + ".part-0000002a"},
      {accents, 143, "." + accents.substr(0, 128) + ".part-0000002a"},
  };
  for (const Row& row : rows) {
    const std::string partial = partial_file_name(row.name, row.name_max, 42);
    EXPECT_EQ(partial, row.expected) << row.name.size() << " in " << row.name_max;
    EXPECT_LE(partial.size(), row.name_max);
  }
}

TEST(SaveAttachment, Base64Decoding) {
  EXPECT_EQ(shell::base64_decode("").value(), "");
  EXPECT_EQ(shell::base64_decode("YQ==").value(), "a");
  EXPECT_EQ(shell::base64_decode("YWI=").value(), "ab");
  EXPECT_EQ(shell::base64_decode("YWJj").value(), "abc");
  EXPECT_EQ(shell::base64_decode("/+8A").value(), std::string("\xff\xef\x00", 3));
  // Rejected inputs: short padding, too much padding, data after padding, an embedded newline, a
  // character outside the alphabet, and padding at the start.
  for (const char* bad : {"YQ=", "Y===", "YQ==YWJj", "YW\nJj", "YW*j", "=YWJ"}) EXPECT_FALSE(shell::base64_decode(bad).ok()) << bad;
  // Bits left over in the last group: no encoder writes them.
  for (const char* odd : {"YR==", "YWK="}) EXPECT_FALSE(shell::base64_decode(odd).ok()) << odd;
}

TEST(MailJob, AnswersTheJobsResultOrTheInterruption) {
  EXPECT_EQ(run_mail_job(JobSize::small, [] { return MailResult<int>(7); }).value(), 7);
  // error_text writes the error's code, then ": ", then its message.
  EXPECT_EQ(error_text(run_mail_job(JobSize::small, []() -> MailResult<int> { return mail_err(Code::reseau, "x"); }).error()),
            "reseau: x");
  // A job that throws answers the interne text; the process goes on.
  auto thrown = run_mail_job(JobSize::small, []() -> MailResult<int> { throw std::runtime_error("plus de mémoire"); });
  // A thrown std::exception becomes an interne error carrying its what() text. A throw of any
  // other type gives "erreur inconnue".
  EXPECT_EQ(error_text(thrown.error()), "interne: La tâche de messagerie s’est interrompue : plus de mémoire");
  auto unknown = run_mail_job(JobSize::small, []() -> MailResult<int> { throw 3; });
  EXPECT_EQ(error_text(unknown.error()), "interne: La tâche de messagerie s’est interrompue : erreur inconnue");
}

TEST(MailJob, EachJobRunsWithinItsSizesDeadline) {
  auto settings = std::make_shared<MailSettings>();
  settings->job_limit = std::chrono::minutes(3);
  settings->message_job_limit = std::chrono::minutes(10);
  install_mail_settings(settings);
  auto left = [](JobSize size) {
    return run_mail_job(size, [] {
      const auto d = current_job_deadline();
      return MailResult<long>(d ? static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                           *d - std::chrono::steady_clock::now()).count())
                                   : -1L);
    });
  };
  // The small size uses job_limit (180 s) and whole_message uses message_job_limit (600 s). Two
  // seconds of slack absorb the time taken to start the job.
  EXPECT_NEAR(left(JobSize::small).value(), 180, 2);
  EXPECT_NEAR(left(JobSize::whole_message).value(), 600, 2);
  // The deadline exists only inside a job; the test's own thread has none afterwards.
  EXPECT_FALSE(current_job_deadline());
  // Removing the settings keeps these limits from reaching other tests.
  install_mail_settings(nullptr);
}

// With every thread of the blocking pool but one taken by waiting tasks, a mail command (itself
// a task of that pool) still gets its job done: the job never queues behind the command.
TEST(MailJob, ACommandNeverWaitsForAThreadItsJobNeeds) {
  // Shared with the parked tasks, which outlive the test's frame by a moment.
  struct Parking {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::size_t parked = 0;
  };
  // The parked tasks hold their own share of this state, because they may still run after the test
  // function has returned.
  auto p = std::make_shared<Parking>();
  // Exactly one thread of the blocking pool is left free.
  const std::size_t others = shell::runtime::blocking_limit() - 1;
  for (std::size_t i = 0; i < others; ++i)
    shell::runtime::spawn_waiting([p] {
      std::unique_lock lock(p->m);
      ++p->parked;
      p->cv.notify_all();
      p->cv.wait(lock, [&] { return p->release; });
    });
  {
    std::unique_lock lock(p->m);
    // The command is spawned only after every parked task holds its thread, so the command really
    // does get the last free one.
    ASSERT_TRUE(p->cv.wait_for(lock, std::chrono::seconds(60), [&] { return p->parked == others; }));
  }
  auto answered = std::make_shared<std::promise<int>>();
  auto future = answered->get_future();
  shell::runtime::spawn_waiting([answered] {
    // The command's job must finish without a second pool thread; if it queued for one, it would
    // wait forever.
    answered->set_value(run_mail_job(JobSize::small, [] { return MailResult<int>(42); }).value());
  });
  // The result is taken before the parked tasks are released, so a failed assertion below never
  // leaves them waiting.
  const bool done = future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::lock_guard lock(p->m);
    p->release = true;
  }
  p->cv.notify_all();
  ASSERT_TRUE(done);
  EXPECT_EQ(future.get(), 42);
}
