// The session against a scripted server: certificates, failures at each step, what exactly is
// sent on the wire, and answers that a real server would not give.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "mail/defaults.hpp"
#include "mail/flags.hpp"
#include "mail/folders.hpp"
#include "mail/message.hpp"
#include "mail/mime.hpp"
#include "shell/base64.hpp"
#include "mail/window.hpp"
#include "support.hpp"

using namespace norvel::mail;
using mailtest::Received;
using mailtest::ScriptedServer;
using mailtest::ServerScript;

namespace {

// One test certificate authority shared by every test in the process. The function-local static is
// built on the first call, so every issued leaf and every trust setting from ca().trust() come
// from this same authority.
const mailtest::TestCa& ca() {
  static const mailtest::TestCa c;
  return c;
}

// A leaf issued with default options by the shared authority. It is issued once and reused by
// every script that is meant to be accepted.
const mailtest::KeyPair& good_cert() {
  static const mailtest::KeyPair k = ca().issue({});
  return k;
}

// A script answering by command verb ("UID SEARCH" counts as one verb); the rest by default.
ServerScript by_verb(std::map<std::string, std::vector<std::string>> answers) {
  // Every script built here presents the accepted certificate, so a test only changes the
  // certificate when that is what it checks.
  ServerScript s;
  s.certificate = good_cert();
  // The map is captured by copy so the script outlives the caller's argument. Keys are tried in
  // the map's lexicographic order and the first one that prefixes the received line wins, so a key
  // that prefixes a longer key is tried before it: "UID" comes before "UID FETCH".
  s.answer = [answers](const Received& r) {
    for (const auto& [verb, lines] : answers)
      if (r.line.rfind(verb, 0) == 0) return lines;
    // A line that no verb prefixes gets the shared default answer, which covers LOGIN, SELECT,
    // LOGOUT and the like.
    return mailtest::default_answer(r);
  };
  return s;
}

// The LOGIN that several tests expect on the wire is the quoted ASCII form of these two strings.
const Credentials kLogin{"user@example.test", "secret"};

// The settings reach the scripted server's port and trust only the shared test authority, so a
// leaf from any other authority fails verification.
ServerSettings settings_for(const ScriptedServer& server) { return mailtest::scripted_settings(server, ca().trust()); }

}  // namespace

// Each flawed certificate must be refused with the same certificat_invalide text, whatever its
// flaw, so a bad certificate stays distinct from the reseau failures of other tests. probe_mailbox
// must reach the same verdict and flag it as a certificate error.
TEST(MailSession, CertificatesAreCheckedAndTheirFailuresToldApart) {
  // A second authority that the client's trust settings do not include; its leaves are well formed
  // but must still be refused.
  mailtest::TestCa other;
  struct Case {
    const char* name;
    mailtest::KeyPair cert;
    bool accepted;
  };
  // Both bounds of the validity period are negative offsets, the case named expired.
  mailtest::LeafOptions expired;
  expired.valid_from = -7200;
  expired.valid_to = -3600;
  // Only the start of the validity period is moved, to a positive offset: the case named not yet
  // valid.
  mailtest::LeafOptions future;
  future.valid_from = 3600;
  // The leaf names only another host and has no IP entries, so neither "localhost" nor an address
  // can match it.
  mailtest::LeafOptions wrong_name;
  wrong_name.dns = {"autre.example.test"};
  wrong_name.ips = {};
  mailtest::LeafOptions self_signed;
  self_signed.self_signed = true;
  // Only the first case must be accepted; each other case differs from it in a single property.
  const Case cases[] = {
      {"good", good_cert(), true},
      {"expired", ca().issue(expired), false},
      {"not yet valid", ca().issue(future), false},
      {"wrong name", ca().issue(wrong_name), false},
      {"self-signed", ca().issue(self_signed), false},
      {"other CA", other.issue({}), false},
  };
  // Each case gets a fresh server that presents only that case's certificate, so no other case's
  // handshake can affect it.
  for (const Case& c : cases) {
    ServerScript script;
    script.certificate = c.cert;
    ScriptedServer server(script);
    // The error is read only on failure, because error() has nothing to give on success.
    auto r = open_connection(settings_for(server), kLogin);
    if (c.accepted) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : error_text(r.error()));
      continue;
    }
    // The assertion stops the case here, so the error checks below never run on a success.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(error_text(r.error()),
              "certificat_invalide: Le certificat présenté par localhost n’est pas reconnu par votre système. Tant "
              "qu’il n’est pas corrigé sur le serveur, personne ne peut garantir que vous parlez bien à votre messagerie.")
        << c.name;
    // The probe runs a second, independent connection against the same server and must reject the
    // same certificate.
    const ProbeRecord probe = probe_mailbox(settings_for(server), kLogin);
    EXPECT_FALSE(probe.ok) << c.name;
    EXPECT_TRUE(probe.certificate_error) << c.name;
    EXPECT_TRUE(probe.folders.empty());
  }
}

// The client must send the host name during the handshake (SNI) only when the host is a name, and
// must match a literal address against the certificate's IP entries.
TEST(MailSession, ServerNameSentAndAddressesChecked) {
  // An empty map means every command gets the default answer.
  ScriptedServer named(by_verb({}));
  ASSERT_TRUE(open_connection(settings_for(named), kLogin).ok());
  // server_name() reports the name the client sent during the handshake; with host "localhost" it
  // is exactly that name.
  EXPECT_EQ(named.server_name(), "localhost");

  // An address is not a server name: no SNI, and the certificate's IP entries are checked.
  ServerSettings by_address = settings_for(named);
  // The same server reached by its literal address: the handshake still succeeds through the
  // leaf's IP entry, and no name is sent.
  by_address.host = "127.0.0.1";
  ASSERT_TRUE(open_connection(by_address, kLogin).ok());
  EXPECT_EQ(named.server_name(), "");

  // This leaf keeps its DNS names but has its IP entries cleared, so an address has nothing in it
  // to match.
  mailtest::LeafOptions dns_only;
  dns_only.ips = {};
  ServerScript script;
  script.certificate = ca().issue(dns_only);
  ScriptedServer no_ip(script);
  ServerSettings s = settings_for(no_ip);
  s.host = "127.0.0.1";
  auto r = open_connection(s, kLogin);
  ASSERT_FALSE(r.ok());
  // Only the prefix, which names the host as the client was given it, is fixed here; the rest of
  // the text is not checked.
  EXPECT_EQ(error_text(r.error()).rfind("certificat_invalide: Le certificat présenté par 127.0.0.1 ", 0), 0u) << error_text(r.error());
}

// Each step before the greeting fails with its own reseau text: no TLS on the server, no roots to
// trust, a malformed host, a name that does not resolve, and a refused port.
TEST(MailSession, FailuresBeforeTheGreeting) {
  ServerScript plain;
  // This server speaks in clear text, so the client's TLS handshake meets a plain greeting and
  // fails before any greeting is read.
  plain.tls = false;
  plain.greeting = "* OK not TLS";
  ScriptedServer plain_server(plain);
  auto r = open_connection(settings_for(plain_server), kLogin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()).rfind("reseau: La liaison chiffrée avec localhost n’a pas pu être établie. ", 0), 0u) << error_text(r.error());

  ScriptedServer server(by_verb({}));
  ServerSettings no_roots = settings_for(server);
  // Trust built from an empty set of roots fails before anything is sent, as the empty received()
  // below confirms.
  no_roots.tls = TlsSettings::build(TrustedRoots{});
  r = open_connection(no_roots, kLogin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()),
            "reseau: La liaison chiffrée avec localhost n’a pas pu être établie. Aucune autorité de certification n’est embarquée.");
  EXPECT_TRUE(server.received().empty());

  ServerSettings bad_name = settings_for(server);
  // A name with characters that no host name allows is rejected locally with its own reason, and
  // the bad name is quoted back in the text.
  bad_name.host = "mail_serveur!";
  r = open_connection(bad_name, kLogin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()), "reseau: La liaison chiffrée avec mail_serveur! n’a pas pu être établie. Nom de serveur invalide : mail_serveur!");

  ServerSettings unknown = settings_for(server);
  // The ".invalid" top-level domain is reserved and never resolves (RFC 6761), so this case
  // reaches the name-resolution failure.
  unknown.host = "inexistant.invalid";
  r = open_connection(unknown, kLogin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()).rfind("reseau: Le serveur de messagerie ne répond pas. ", 0), 0u) << error_text(r.error());

  // The block leaves a port that a server listened on and has since released, so a connection
  // attempt there should be refused.
  std::uint16_t closed_port;
  {
    ScriptedServer gone(by_verb({}));
    closed_port = gone.port();
  }
  ServerSettings refused = settings_for(server);
  refused.imap_port = closed_port;
  r = open_connection(refused, kLogin);
  ASSERT_FALSE(r.ok());
  // Where localhost is also ::1 (Debian's own hosts file), each address is named with its reason.
  const std::string refused_text = error_text(r.error());
  // The text is the host:port label followed by one reason per resolved address. Only the start
  // and the end are fixed, because how many addresses localhost resolves to depends on the
  // machine.
  EXPECT_EQ(refused_text.rfind("reseau: Le serveur de messagerie ne répond pas. Connexion à localhost:" +
                                   std::to_string(closed_port) + " impossible : ", 0), 0u) << refused_text;
  EXPECT_TRUE(refused_text.ends_with("connexion refusée")) << refused_text;
}

// connect_endpoints takes address/port pairs in order and a label that is used only in the error
// text.
TEST(MailSession, EachResolvedAddressIsTriedInTurn) {
  ScriptedServer server(by_verb({}));
  const auto port = server.port();
  // 127.0.0.2 has nothing listening on that port: the next address must still be tried.
  auto r = connect_endpoints({{"127.0.0.2", port}, {"127.0.0.1", port}}, "serveur:" + std::to_string(port),
                             std::chrono::milliseconds(2000));
  // The first address is refused and the second one connects, so the result is a success.
  EXPECT_TRUE(r.ok());

  // When every address is refused, the error joins each address with its reason, in the order
  // tried and separated by " ; ".
  auto refused = connect_endpoints({{"127.0.0.2", port}, {"127.0.0.3", port}}, "serveur:" + std::to_string(port),
                                   std::chrono::milliseconds(2000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "Connexion à serveur:" + std::to_string(port) +
                                                  " impossible : 127.0.0.2 : connexion refusée ; 127.0.0.3 : connexion refusée");
}

// Every connect here blocks without being refused, so only the client's own connect limit can end
// it, and well before the system's much longer timeout.
TEST(MailSession, AServerThatNeverAcceptsHitsTheConnectLimit) {
  // A listener with a full queue drops further connection requests: connect() just waits.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zero-initialised, so sin_port is 0 and bind lets the kernel pick a free port, which
  // getsockname reads back below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The smallest backlog; the connection below takes its room and nothing ever calls accept.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t port = ntohs(a.sin_port);
  // This connection is never accepted and stays open until the end of the test, keeping the queue
  // full while open_connection runs.
  auto queued = connect_host("127.0.0.1", port, std::chrono::milliseconds(1000));
  ASSERT_TRUE(queued.ok());

  ServerSettings s;
  s.host = "localhost";
  s.imap_port = port;
  // A 300 ms connect limit for each attempt. The 5-second bound below shows that this limit, and
  // not the system's own timeout, ended the attempt.
  s.connect_timeout = std::chrono::milliseconds(300);
  s.tls = ca().trust();
  // The time is measured around open_connection only, before the listener is closed.
  const auto t0 = std::chrono::steady_clock::now();
  auto r = open_connection(s, kLogin);
  const auto waited = std::chrono::steady_clock::now() - t0;
  ::close(listener);
  ASSERT_FALSE(r.ok());
  // 127.0.0.1 comes last where localhost is also ::1 (nothing listens there: refused).
  const std::string text = error_text(r.error());
  EXPECT_EQ(text.rfind("reseau: Le serveur de messagerie ne répond pas. Connexion à localhost:" + std::to_string(port) +
                           " impossible : ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("délai d’attente dépassé")) << text;
  // The bound leaves room for several 300 ms attempts, one per resolved address, on a slow
  // machine.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

// A server that completes the handshake but never greets must hit the per-read limit, and the
// error names the step that was interrupted: the greeting.
TEST(MailSession, ASilentServerHitsTheReadLimit) {
  ServerScript script = by_verb({});
  // The read limit also bounds the TLS handshake that comes before the greeting: it must leave a
  // loaded machine room for the handshake, and the greeting must come well after it.
  script.greeting_delay = std::chrono::milliseconds(4000);
  ScriptedServer server(script);
  ServerSettings s = settings_for(server);
  // This read limit also bounds the TLS handshake, as the comment above explains.
  s.io_timeout = std::chrono::milliseconds(1500);
  auto r = open_connection(s, kLogin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()),
            "reseau: L’échange avec le serveur de messagerie s’est interrompu pendant l’accueil du serveur : délai d’attente dépassé");
}

// A server that answers a byte every tenth of a second never reaches the read limit; the job's
// overall deadline ends the exchange with the network error.
TEST(MailSession, AJobsDeadlineEndsATricklingServer) {
  // The SELECT answer is trickled at slow_byte pace. About 220 bytes at 100 ms each take over 20
  // s, while each single byte arrives well within the read limit.
  ServerScript script = by_verb({{"SELECT", {"{slow}* OK [UIDVALIDITY 1] " + std::string(200, 'x'), "{tag} OK"}}});
  script.slow_byte = std::chrono::milliseconds(100);
  ScriptedServer server(script);
  WindowRequest req;
  req.folder = "INBOX";
  const auto t0 = std::chrono::steady_clock::now();
  // The result is declared outside the scope so that it survives the JobDeadline's lifetime.
  MailResult<std::vector<HeaderRecord>> r = std::vector<HeaderRecord>{};
  {
    // An overall limit of 1.5 s for this job, active only while the deadline object lives;
    // list_window picks it up without it being passed in.
    const JobDeadline deadline(std::chrono::milliseconds(1500));
    r = list_window(settings_for(server), kLogin, req);
  }
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()), "reseau: L’échange avec le serveur de messagerie s’est interrompu pendant l’ouverture du dossier : "
                       "le serveur a mis trop de temps à répondre, l’opération a été abandonnée");
  // The job ran until its deadline, not until some earlier read failure; the 100 ms of slack
  // allows for timer granularity.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(10));  // the trickle alone would take 20 s
  // Once the scoped deadline is destroyed, current_job_deadline() reports none.
  EXPECT_FALSE(current_job_deadline());       // the limit ends with its scope

  // A deadline already past refuses even the connection.
  const JobDeadline gone(std::chrono::milliseconds(-1));
  auto late = list_window(settings_for(server), kLogin, req);
  ASSERT_FALSE(late.ok());
  // Only the "trop de temps" fragment is checked, since the step that gets named depends on where
  // the refusal happens.
  EXPECT_NE(error_text(late.error()).find("trop de temps"), std::string::npos) << error_text(late.error());
}

// Each case fails list_window at one step: greeting, LOGIN, SELECT, UID SEARCH or UID FETCH. It is
// checked by the exact text that results: a BYE or a closed connection reads as lost; a NO or a
// BAD to LOGIN reads as refused credentials; and a NO or a BAD elsewhere gives distinct protocole
// texts.
TEST(MailSession, RefusalsAndLossesAtEachStep) {
  struct Case {
    const char* name;
    std::string greeting;
    std::map<std::string, std::vector<std::string>> answers;
    std::string expected;
  };
  // A greeting BYE, a connection closed at any step, and a BYE followed by a close all map to this
  // one lost-connection text.
  const std::string lost = "reseau: La connexion au serveur de messagerie a été perdue.";
  // LOGIN answered NO and LOGIN answered BAD must both give this text.
  const std::string refused_login = "identifiants_refuses: Votre adresse ou votre mot de passe a été refusé par le serveur de messagerie.";
  const Case cases[] = {
      {"greeting BYE", "* BYE trop de connexions", {}, lost},
      {"greeting closed", "", {}, lost},
      {"greeting garbage", "bonjour", {}, "protocole: Réponse inattendue du serveur de messagerie : espace attendu"},
      {"LOGIN NO", "* OK", {{"LOGIN", {"{tag} NO [AUTHENTICATIONFAILED] Authentication failed."}}}, refused_login},
      {"LOGIN BAD", "* OK", {{"LOGIN", {"{tag} BAD syntax"}}}, refused_login},
      {"LOGIN closed", "* OK", {{"LOGIN", {}}}, lost},
      {"SELECT NO", "* OK", {{"SELECT", {"{tag} NO [NONEXISTENT] Mailbox doesn't exist: Bo&AO4-te"}}},
       "dossier_introuvable: Le dossier « Boîte » n’existe pas sur le serveur. Mailbox doesn't exist: Bo&AO4-te"},
      {"SELECT BAD", "* OK", {{"SELECT", {"{tag} BAD Error in IMAP command"}}},
       "protocole: Le serveur de messagerie n’a pas compris la demande : Error in IMAP command"},
      {"SELECT closed", "* OK", {{"SELECT", {}}}, lost},
      {"SEARCH NO", "* OK", {{"UID SEARCH", {"{tag} NO [SERVERBUG] Internal error"}}},
       "protocole: Le serveur de messagerie a refusé la demande : Internal error"},
      {"SEARCH closed", "* OK", {{"UID SEARCH", {"* BYE shutting down", "{close}"}}}, lost},
      {"SEARCH unreadable", "* OK", {{"UID SEARCH", {"* SEARCH 1 x", "{tag} OK done"}}},
       "protocole: Réponse inattendue du serveur de messagerie : résultat de recherche illisible"},
      {"FETCH BAD", "* OK", {{"UID SEARCH", {"* SEARCH 1", "{tag} OK"}}, {"UID FETCH", {"{tag} BAD no"}}},
       "protocole: Le serveur de messagerie n’a pas compris la demande : no"},
      {"FETCH bare CR", "* OK", {{"UID SEARCH", {"* SEARCH 1", "{tag} OK"}}, {"UID FETCH", {"* 1 FETCH (UID 1\r)"}}},
       "protocole: Réponse inattendue du serveur de messagerie : retour chariot isolé"},
      {"FETCH for another tag", "* OK", {{"UID SEARCH", {"* SEARCH 1", "{tag} OK"}}, {"UID FETCH", {"Z9 OK done"}}},
       "protocole: Réponse inattendue du serveur de messagerie : réponse à une autre commande"},
  };
  // A fresh server for each case, so that a connection closed in one case cannot leak into the
  // next.
  for (const Case& c : cases) {
    ServerScript script = by_verb(c.answers);
    // The greeting replaces the script's own, so one case can test an empty greeting, a BYE
    // greeting or garbage.
    script.greeting = c.greeting;
    ScriptedServer server(script);
    WindowRequest req;
    // A folder name with a non-ASCII letter; in the SELECT NO case the expected text quotes it
    // back as requested, followed by the server's own reason.
    req.folder = "Boîte";
    auto r = list_window(settings_for(server), kLogin, req);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(error_text(r.error()), c.expected) << c.name;
  }
}

TEST(MailSession, LoginQuotesAsciiAndSendsEightBitAsLiterals) {
  struct Case {
    Credentials login;
    std::string sent;
  };
  const Case cases[] = {
      {{"user@example.test", "pa\"ss\\word"}, "LOGIN \"user@example.test\" \"pa\\\"ss\\\\word\""},
      {{"élodie@example.test", "mot-de-passe-é"}, "LOGIN {20}\r\nélodie@example.test {15}\r\nmot-de-passe-é"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(by_verb({}));
    auto r = open_connection(settings_for(server), c.login);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    // close() must send LOGOUT, which the second recorded line checks.
    r.value().close();
    // Each recorded entry is one command with its literal continuations joined, as the expected
    // strings with {n}\r\n show.
    const auto lines = server.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.sent);
    EXPECT_EQ(lines[1], "LOGOUT");
  }

  ScriptedServer server(by_verb({}));
  // A password with a newline cannot be sent as a quoted string, so it is refused before anything
  // is written.
  auto r = open_connection(settings_for(server), {"user@example.test", "deux\nlignes"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_text(r.error()), "protocole: Réponse inattendue du serveur de messagerie : une commande ne peut pas contenir de retour à la ligne");
  // rfind(prefix, 0) gives npos when a line does not start with LOGIN, so this checks that no line
  // began with LOGIN.
  for (const auto& line : server.lines()) EXPECT_EQ(line.rfind("LOGIN", 0), std::string::npos) << "sent: " << line;
}

namespace {

// Builds one untagged FETCH response. The header block is sent as a literal whose {n} is its exact
// byte count, so the client frames it exactly. RFC822.SIZE is always 10 and FLAGS is always \Seen,
// so a test that wants other flags rewrites the line.
std::string fetch_line(std::uint32_t seq, std::uint32_t uid, const std::string& structure, const std::string& subject) {
  const std::string header = "Subject: " + subject + "\r\nFrom: a@example.test\r\n\r\n";
  return "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) +
         " RFC822.SIZE 10 FLAGS (\\Seen) BODYSTRUCTURE " + structure + " BODY[HEADER] {" +
         std::to_string(header.size()) + "}\r\n" + header + ")";
}

// BODYSTRUCTURE of a single text/plain part, UTF-8 and 7bit, of 5 bytes and 1 line.
const std::string kPlain = "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 5 1 NIL NIL NIL NIL)";
// The same part shape with type text/html.
const std::string kHtml = "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 5 1 NIL NIL NIL NIL)";
// A multipart/alternative: a quoted-printable ISO-8859-1 text/plain part first, then the HTML
// part, with boundary "b".
const std::string kAlternative =
    "((\"text\" \"plain\" (\"charset\" \"iso-8859-1\") NIL NIL \"quoted-printable\" 5 1 NIL NIL NIL NIL)" + kHtml +
    " \"alternative\" (\"boundary\" \"b\") NIL NIL NIL)";

}  // namespace

// One header FETCH answer holds every oddity at once. The answers come in ascending order; the UID
// 10 items are split over two responses; a bare FLAGS update is matched only by sequence number;
// and a UID 99 row was never asked for.
TEST(MailSession, WindowOrderGroupsAndPreviewFailures) {
  ServerScript script = by_verb({
      {"UID SEARCH", {"* SEARCH 3 10 7 7", "{tag} OK"}},
      // In ascending order; one message's items split over two responses, a flag change of
      // another session slipped in without UID, and a response for a UID never asked for.
      {"UID FETCH 10,7,3 (UID FLAGS", {fetch_line(1, 3, kPlain, "trois"), fetch_line(2, 7, kAlternative, "sept"),
                                       "* 2 FETCH (FLAGS (\\Flagged))", fetch_line(9, 99, kHtml, "hors"),
                                       "* 3 FETCH (UID 10 RFC822.SIZE 77)", fetch_line(3, 10, kPlain, "dix"),
                                       "{tag} OK"}},
      {"UID FETCH 3,10 (UID BODY.PEEK[1]<0.4096>)",
       {"* 1 FETCH (UID 3 BODY[1]<0> {5}\r\nbody3)", "* 3 FETCH (BODY[1]<0> {5}\r\nbody0 UID 10)",
        "* 9 FETCH (UID 99 BODY[1]<0> {5}\r\nhors!)", "{tag} OK"}},
      {"UID FETCH 7 (UID BODY.PEEK[1]<0.4096>)", {"{tag} NO preview refused"}},
  });
  ScriptedServer server(script);
  WindowRequest req;
  req.folder = "INBOX";
  // A limit of 3 is exactly the number of distinct UIDs, so all of them are listed.
  req.limit = 3;
  auto r = list_window(settings_for(server), kLogin, req);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  std::vector<std::uint32_t> uids;
  for (const auto& h : r.value()) uids.push_back(h.uid);
  EXPECT_EQ(uids, (std::vector<std::uint32_t>{10, 7, 3}));
  EXPECT_EQ(r.value()[0].subject, "dix");
  // The later complete row says 10, so it overrides the 77 of the earlier split response for the
  // same UID.
  EXPECT_EQ(r.value()[0].size, 10u);
  EXPECT_EQ(r.value()[0].preview, "body0");
  EXPECT_TRUE(r.value()[0].seen);
  EXPECT_EQ(r.value()[1].preview, "");  // its group was refused
  // The bare "* 2 FETCH (FLAGS (\Flagged))" names sequence 2, which the earlier row tied to UID 7.
  // It replaces that row's \Seen, so the message is flagged and no longer seen.
  EXPECT_TRUE(r.value()[1].flagged);    // the later FLAGS holds
  EXPECT_FALSE(r.value()[1].seen);
  EXPECT_EQ(r.value()[2].preview, "body3");

  const auto lines = server.lines();
  // The exact command sequence: no command besides the ones needed, and one preview command per
  // group in the order shown.
  const std::vector<std::string> expected = {
      "LOGIN \"user@example.test\" \"secret\"",
      "SELECT \"INBOX\"",
      "UID SEARCH ALL",
      "UID FETCH 10,7,3 (UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
      "UID FETCH 3,10 (UID BODY.PEEK[1]<0.4096>)",
      "UID FETCH 7 (UID BODY.PEEK[1]<0.4096>)",
      "LOGOUT",
  };
  EXPECT_EQ(lines, expected);

  // An HTML-only message previews its markup.
  ScriptedServer html(by_verb({{"UID SEARCH", {"* SEARCH 5", "{tag} OK"}},
                               {"UID FETCH 5 (UID FLAGS", {fetch_line(1, 5, kHtml, "html"), "{tag} OK"}},
                               {"UID FETCH 5 (UID BODY", {"* 1 FETCH (UID 5 BODY[1]<0> {13}\r\n<b>gras</b>\r\n)", "{tag} OK"}}}));
  r = list_window(settings_for(html), kLogin, req);
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  ASSERT_EQ(r.value().size(), 1u);
  // The markup is kept raw, with its trailing CRLF, and preview_is_html tells the caller to treat
  // it as HTML.
  EXPECT_EQ(r.value()[0].preview, "<b>gras</b>\r\n");
  EXPECT_TRUE(r.value()[0].preview_is_html);
}

// Over 250 UIDs, the window takes newest first, skips `offset`, and takes at most 200 of them even
// when the limit asks for more. A limit of 0 still fetches one UID (250). An offset at or past the
// end sends no header FETCH at all. Search text is trimmed; ASCII is quoted with escapes, and
// 8-bit text goes as a UTF-8 literal.
TEST(MailSession, WindowSizeOffsetAndSearchCriteria) {
  // An untagged SEARCH listing UIDs 1 to 250 in ascending order.
  std::string many = "* SEARCH";
  for (int i = 1; i <= 250; ++i) many += " " + std::to_string(i);
  struct Case {
    std::uint32_t limit, offset;
    std::optional<std::string> search;
    std::string search_sent;    // the UID SEARCH line
    std::string fetch_prefix;   // the header FETCH line's start, empty when none is sent
  };
  std::string first_200 = "UID FETCH ";
  // Builds "UID FETCH 250,249,…,51", which is 200 UIDs with a comma after each one except the
  // last, 51.
  for (int i = 250; i > 50; --i) first_200 += std::to_string(i) + (i > 51 ? "," : "");
  // Case 3: offset 248 skips 250 down to 3, and limit 2 leaves 2,1. Case 7: the leading spaces and
  // the trailing space and control byte are dropped, and the inner quote and backslash are
  // escaped. Case 8: the two leading bytes and the newline are trimmed, and "été" is sent as a
  // 5-byte literal with CHARSET UTF-8.
  const Case cases[] = {
      {0, 0, std::nullopt, "UID SEARCH ALL", "UID FETCH 250 (UID"},
      {500, 0, std::nullopt, "UID SEARCH ALL", first_200 + " (UID"},
      {2, 248, std::nullopt, "UID SEARCH ALL", "UID FETCH 2,1 (UID"},
      {10, 250, std::nullopt, "UID SEARCH ALL", ""},
      {10, 400, std::nullopt, "UID SEARCH ALL", ""},
      {1, 0, std::string(" \t\r\n  "), "UID SEARCH ALL", "UID FETCH 250 (UID"},
      {1, 0, std::string("  a\"b\\c \x01"), "UID SEARCH TEXT \"a\\\"b\\\\c\"", "UID FETCH 250 (UID"},
      {1, 0, std::string("\xC2\x85" "été\n"), "UID SEARCH CHARSET UTF-8 TEXT {5}\r\nété", "UID FETCH 250 (UID"},
  };
  for (const Case& c : cases) {
    // Every FETCH gets an empty OK, so no rows come back and the window is always empty; only the
    // commands sent matter here.
    ScriptedServer server(by_verb({{"UID SEARCH", {many, "{tag} OK"}}, {"UID FETCH", {"{tag} OK nothing"}}}));
    WindowRequest req;
    req.folder = "INBOX";
    req.limit = c.limit;
    req.offset = c.offset;
    req.search = c.search;
    auto r = list_window(settings_for(server), kLogin, req);
    ASSERT_TRUE(r.ok()) << error_text(r.error());
    EXPECT_TRUE(r.value().empty());
    const auto lines = server.lines();
    // The recorded lines are LOGIN, SELECT and SEARCH, then either the header FETCH or LOGOUT
    // directly.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], c.search_sent);
    if (c.fetch_prefix.empty()) {
      EXPECT_EQ(lines[3], "LOGOUT") << c.limit << "/" << c.offset;
    } else {
      // Only the start is compared, since the full UID list is long.
      EXPECT_EQ(lines[3].rfind(c.fetch_prefix, 0), 0u) << lines[3];
    }
  }
}

// LIST answers mix attribute case, a NIL delimiter, an escaped quote in a quoted name and a
// literal name that holds CRLF. Each selectable folder is then counted with EXAMINE (total from
// EXISTS) and SEARCH UNSEEN (unseen as distinct numbers).
TEST(MailSession, FolderCountsAndTheirFailures) {
  ServerScript script = by_verb({});
  script.answer = [](const Received& r) -> std::vector<std::string> {
    if (r.line == "LIST \"\" \"*\"")
      return {"* LIST (\\noSELECT \\HasChildren) \"/\" Parent", "* LIST (\\HasNoChildren \\MARKED \\Sent) \"/\" Sent",
              "* LIST () NIL \"Refus\\\"\"", "* LIST (\\Unmarked) \"/\" {8}\r\nINBOX\r\nX", "{tag} OK"};
    // RECENT is not used: the unseen count comes from SEARCH UNSEEN.
    if (r.line == "EXAMINE \"Sent\"") return {"* 12 EXISTS", "* 3 RECENT", "{tag} OK"};
    // A refused EXAMINE leaves that folder listed with zero counts and does not fail the listing.
    if (r.line == "EXAMINE \"Refus\\\"\"") return {"{tag} NO [NOPERM] denied"};
    if (r.line.rfind("EXAMINE", 0) == 0) return {"* 4 EXISTS", "{tag} OK"};
    // Two SEARCH lines with a repeat: the numbers 2, 5, 5 and 7 contain 3 distinct values, which
    // gives unseen 3.
    if (r.line == "SEARCH UNSEEN") return {"* SEARCH 2 5 5", "* SEARCH 7", "{tag} OK"};
    return mailtest::default_answer(r);
  };
  ScriptedServer server(script);
  auto conn = open_connection(settings_for(server), kLogin);
  ASSERT_TRUE(conn.ok()) << error_text(conn.error());
  auto folders = list_folders(conn.value());
  ASSERT_TRUE(folders.ok()) << error_text(folders.error());
  conn.value().close();
  ASSERT_EQ(folders.value().size(), 4u);
  const FolderRecord& parent = folders.value()[0];
  EXPECT_EQ(parent.path, "Parent");
  // \Noselect makes the folder unselectable, and it is never examined, which the last loop checks.
  EXPECT_FALSE(parent.selectable);
  EXPECT_EQ(parent.attributes, (std::vector<std::string>{"\\Noselect", "\\HasChildren"}));
  const FolderRecord& sent = folders.value()[1];
  EXPECT_EQ(sent.attributes, (std::vector<std::string>{"\\HasNoChildren", "\\Marked", "\\Sent"}));
  EXPECT_EQ(sent.total, 12u);
  EXPECT_EQ(sent.unseen, 3u);  // distinct numbers
  const FolderRecord& refused = folders.value()[2];
  // The quoted name is unescaped, so \" becomes ".
  EXPECT_EQ(refused.path, "Refus\"");
  // A NIL delimiter leaves the optional delimiter empty.
  EXPECT_FALSE(refused.delimiter);
  EXPECT_TRUE(refused.selectable);
  EXPECT_EQ(refused.total, 0u);
  EXPECT_EQ(refused.unseen, 0u);
  // A name holding CRLF cannot be put into an EXAMINE command, so its counts stay zero while the
  // folder stays listed.
  EXPECT_EQ(folders.value()[3].path, "INBOX\r\nX");  // a name with a line break cannot be examined
  EXPECT_EQ(folders.value()[3].total, 0u);
  for (const auto& line : server.lines()) EXPECT_NE(line, "EXAMINE \"Parent\"");
}

// What Cyrus (both hierarchy settings) and Courier answer: their capabilities, NAMESPACE and
// LIST, special-use marks given only when asked for.
TEST(MailSession, FoldersOnCyrusAndCourier) {
  // The expected record of one folder. `personal` tells whether its path falls under a personal
  // namespace prefix.
  struct Folder {
    std::string path;
    std::vector<std::string> attributes;
    bool personal;
  };
  // A server profile: how it answers LOGIN, CAPABILITY, NAMESPACE and LIST, and the commands the
  // client must send before counting starts.
  struct Case {
    const char* name;
    std::string login_ok;                 // the LOGIN completion
    std::string capability;               // the CAPABILITY answer, when asked
    std::string namespace_answer;         // empty: NAMESPACE refused
    std::vector<std::string> list;        // the LIST lines, "{su}" where the marks go
    std::vector<std::string> sent;        // commands before the first EXAMINE
    std::vector<Folder> folders;
  };
  // A capability list that includes NAMESPACE and SPECIAL-USE. It is given in the LOGIN
  // completion's response code, so the client must not send CAPABILITY again.
  const std::string cyrus_caps =
      "IMAP4rev1 LITERAL+ ID ENABLE ACL RIGHTS=kxten QUOTA MAILBOX-REFERRALS NAMESPACE UIDPLUS UNSELECT CHILDREN "
      "MULTIAPPEND BINARY CATENATE CONDSTORE ESEARCH SORT THREAD=REFERENCES LIST-EXTENDED LIST-STATUS WITHIN QRESYNC "
      "XLIST MOVE SPECIAL-USE CREATE-SPECIAL-USE IDLE";
  // LIST with the RETURN (SPECIAL-USE) option; the answer includes \Sent and similar marks only
  // when this is asked.
  const std::string list_su = "LIST \"\" \"*\" RETURN (SPECIAL-USE)";
  // Case 1: the personal prefix is "INBOX.", so "user." folders and "Corbeille" are not personal.
  // Case 2: the personal prefix is empty, so all but the other-users and shared prefixes are
  // personal, and \NonExistent gains \Noselect. Case 3: CAPABILITY is asked because LOGIN carried
  // none, there is no SPECIAL-USE so the LIST is plain, and "inbox.Drafts" still counts as
  // personal. Case 4: NAMESPACE is refused, so everything is personal, and a BAD to the option
  // falls back to the plain LIST.
  const Case cases[] = {
      {"Cyrus, \".\"", "{tag} OK [CAPABILITY " + cyrus_caps + "] User logged in SESSIONID=<c-1>", "",
       "* NAMESPACE ((\"INBOX.\" \".\")) ((\"user.\" \".\")) ((\"\" \".\"))",
       {"* LIST (\\HasChildren) \".\" INBOX", "* LIST (\\HasNoChildren) \".\" INBOX.Sent",
        "* LIST (\\HasNoChildren{su:Sent}) \".\" \"INBOX.Sent Messages\"", "* LIST (\\HasNoChildren) \".\" INBOX.Trash",
        "* LIST (\\HasNoChildren{su:Trash}) \".\" \"INBOX.Deleted Messages\"", "* LIST (\\HasChildren) \".\" user.bob",
        "* LIST (\\HasNoChildren{su:Sent}) \".\" user.bob.Sent", "* LIST (\\HasNoChildren) \".\" user.bob.Trash",
        "* LIST (\\HasNoChildren) \".\" Corbeille"},
       {"LOGIN \"user@example.test\" \"secret\"", "NAMESPACE", list_su},
       {{"INBOX", {"\\HasChildren"}, true},
        {"INBOX.Sent", {"\\HasNoChildren"}, true},
        {"INBOX.Sent Messages", {"\\HasNoChildren", "\\Sent"}, true},
        {"INBOX.Trash", {"\\HasNoChildren"}, true},
        {"INBOX.Deleted Messages", {"\\HasNoChildren", "\\Trash"}, true},
        {"user.bob", {"\\HasChildren"}, false},
        {"user.bob.Sent", {"\\HasNoChildren", "\\Sent"}, false},
        {"user.bob.Trash", {"\\HasNoChildren"}, false},
        {"Corbeille", {"\\HasNoChildren"}, false}}},
      {"Cyrus, \"/\"", "{tag} OK [CAPABILITY " + cyrus_caps + "] User logged in SESSIONID=<c-2>", "",
       "* NAMESPACE ((\"\" \"/\")) ((\"Other Users/\" \"/\")) ((\"Shared Folders/\" \"/\"))",
       {"* LIST (\\HasNoChildren) \"/\" INBOX", "* LIST (\\HasNoChildren) \"/\" Sent",
        "* LIST (\\HasNoChildren{su:Sent}) \"/\" \"Sent Messages\"", "* LIST (\\HasNoChildren{su:Trash}) \"/\" Trash",
        "* LIST (\\NonExistent \\HasChildren) \"/\" \"Other Users\"", "* LIST (\\HasChildren) \"/\" \"Other Users/bob\"",
        "* LIST (\\HasNoChildren{su:Sent}) \"/\" \"Other Users/bob/Sent\"",
        "* LIST (\\HasNoChildren) \"/\" \"Shared Folders/Trash\" (\"CHILDINFO\" (\"SUBSCRIBED\"))"},
       {"LOGIN \"user@example.test\" \"secret\"", "NAMESPACE", list_su},
       {{"INBOX", {"\\HasNoChildren"}, true},
        {"Sent", {"\\HasNoChildren"}, true},
        {"Sent Messages", {"\\HasNoChildren", "\\Sent"}, true},
        {"Trash", {"\\HasNoChildren", "\\Trash"}, true},
        {"Other Users", {"\\NonExistent", "\\HasChildren", "\\Noselect"}, false},
        {"Other Users/bob", {"\\HasChildren"}, false},
        {"Other Users/bob/Sent", {"\\HasNoChildren", "\\Sent"}, false},
        {"Shared Folders/Trash", {"\\HasNoChildren"}, false}}},
      {"Courier", "{tag} OK LOGIN Ok.",
       "* CAPABILITY IMAP4rev1 UIDPLUS CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT QUOTA IDLE",
       "* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))",
       {"* LIST (\\Unmarked \\HasChildren) \".\" \"INBOX\"", "* LIST (\\HasNoChildren) \".\" \"INBOX.Sent\"",
        "* LIST (\\HasNoChildren) \".\" \"INBOX.Trash\"", "* LIST (\\HasNoChildren) \".\" \"inbox.Drafts\"",
        "* LIST (\\HasNoChildren) \".\" \"shared.equipe.Trash\"", "* LIST (\\Noselect \\HasChildren) \".\" \"#shared\""},
       {"LOGIN \"user@example.test\" \"secret\"", "CAPABILITY", "NAMESPACE", "LIST \"\" \"*\""},
       {{"INBOX", {"\\Unmarked", "\\HasChildren"}, true},
        {"INBOX.Sent", {"\\HasNoChildren"}, true},
        {"INBOX.Trash", {"\\HasNoChildren"}, true},
        {"inbox.Drafts", {"\\HasNoChildren"}, true},
        {"shared.equipe.Trash", {"\\HasNoChildren"}, false},
        {"#shared", {"\\Noselect", "\\HasChildren"}, false}}},
      // A server that announces NAMESPACE but refuses it, and announces SPECIAL-USE but does not
      // take the return option: every folder is the user's own, the plain LIST is used.
      {"refusals", "{tag} OK logged in", "* CAPABILITY IMAP4rev1 NAMESPACE SPECIAL-USE", "",
       {"* LIST (\\HasNoChildren) \"/\" INBOX", "* LIST (\\HasNoChildren \\Sent) \"/\" Sent"},
       {"LOGIN \"user@example.test\" \"secret\"", "CAPABILITY", "NAMESPACE", list_su, "LIST \"\" \"*\""},
       {{"INBOX", {"\\HasNoChildren"}, true}, {"Sent", {"\\HasNoChildren", "\\Sent"}, true}}},
  };
  for (const Case& c : cases) {
    ServerScript script = by_verb({});
    // `c` is captured by reference; that is enough because the server is destroyed at the end of
    // each iteration.
    script.answer = [&c, list_su](const Received& r) -> std::vector<std::string> {
      // Each profile's own LOGIN completion replaces the default, carrying capabilities or not.
      if (r.line.rfind("LOGIN", 0) == 0) return {c.login_ok};
      if (r.line == "CAPABILITY") return {c.capability, "{tag} OK done"};
      if (r.line == "NAMESPACE") {
        if (c.namespace_answer.empty()) return {"{tag} NO not now"};
        return {c.namespace_answer, "{tag} OK done"};
      }
      const bool asked = r.line == list_su;
      // Only the refusals profile answers BAD to the LIST option, which forces the client to retry
      // with a plain LIST.
      if (asked && c.name == std::string("refusals")) return {"{tag} BAD unknown option"};
      if (asked || r.line == "LIST \"\" \"*\"") {
        std::vector<std::string> lines;
        for (std::string line : c.list) {
          // "{su:X}" in a scripted line becomes " \X" when the option was asked and vanishes
          // otherwise. For example, "(\HasNoChildren{su:Sent})" turns into "(\HasNoChildren
          // \Sent)" or "(\HasNoChildren)".
          const auto at = line.find("{su:");
          if (at != std::string::npos) {
            const auto end = line.find('}', at);
            // The replaced span runs from '{' to '}' inclusive, end - at + 1 bytes; the name is
            // the text after the four-byte "{su:" up to the '}'.
            line.replace(at, end - at + 1, asked ? " \\" + line.substr(at + 4, end - at - 4) : "");
          }
          lines.push_back(line);
        }
        lines.push_back("{tag} OK done");
        return lines;
      }
      return mailtest::default_answer(r);
    };
    ScriptedServer server(script);
    auto conn = open_connection(settings_for(server), kLogin);
    ASSERT_TRUE(conn.ok()) << error_text(conn.error());
    auto folders = list_folders(conn.value());
    ASSERT_TRUE(folders.ok()) << c.name << ": " << error_text(folders.error());
    conn.value().close();
    ASSERT_EQ(folders.value().size(), c.folders.size()) << c.name;
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      const FolderRecord& f = folders.value()[i];
      EXPECT_EQ(f.path, c.folders[i].path) << c.name;
      EXPECT_EQ(f.attributes, c.folders[i].attributes) << c.name << ": " << f.path;
      EXPECT_EQ(f.personal, c.folders[i].personal) << c.name << ": " << f.path;
    }
    auto lines = server.lines();
    // Only the commands before the first EXAMINE are compared, since the counting that follows
    // depends on how many folders there are.
    const auto examine = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("EXAMINE", 0) == 0; });
    EXPECT_EQ(std::vector<std::string>(lines.begin(), examine), c.sent) << c.name;
  }
}

// UID lists are sent as given, duplicates and order included. An empty list returns success
// without connecting, even with an unknown flag name, so emptiness is checked before the name.
// Flag names are lowercase: "Seen" is refused before any connection.
TEST(MailSession, FlagsAreSetByUidInTheCallersOrder) {
  struct Case {
    std::vector<std::uint32_t> uids;
    std::string flag;
    FlagValue value;
    // An empty string here means the server must record no command at all.
    std::string sent;      // empty: no connection at all
    std::string expected;  // empty: success
  };
  const Case cases[] = {
      {{12, 15, 12}, "seen", FlagValue::set, "UID STORE 12,15,12 +FLAGS.SILENT (\\Seen)", ""},
      {{4}, "flagged", FlagValue::clear, "UID STORE 4 -FLAGS.SILENT (\\Flagged)", ""},
      {{4}, "draft", FlagValue::set, "UID STORE 4 +FLAGS.SILENT (\\Draft)", ""},
      {{}, "n’importe quoi", FlagValue::set, "", ""},
      {{4}, "Seen", FlagValue::set, "", "requete_invalide: Le marquage « Seen » n’existe pas dans ce protocole."},
  };
  for (const Case& c : cases) {
    ScriptedServer server(by_verb({{"UID STORE", {"{tag} OK stored"}}}));
    auto r = set_flags(settings_for(server), kLogin, "INBOX", mailtest::kScriptedValidity, c.uids, c.flag, c.value);
    EXPECT_EQ(r.ok() ? std::string() : error_text(r.error()), c.expected);
    const auto lines = server.lines();
    if (c.sent.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Exactly LOGIN, SELECT, the STORE and LOGOUT, so the STORE is the third line.
      ASSERT_EQ(lines.size(), 4u);
      EXPECT_EQ(lines[2], c.sent);
    }
  }

  // The answer of LOGOUT, even a lost connection, does not change the result.
  ScriptedServer rude(by_verb({{"UID STORE", {"{tag} OK stored"}}, {"LOGOUT", {}}}));
  EXPECT_TRUE(set_flags(settings_for(rude), kLogin, "INBOX", mailtest::kScriptedValidity, std::vector<std::uint32_t>{1}, "seen", FlagValue::set).ok());

  ScriptedServer refusing(by_verb({{"UID STORE", {"{tag} NO [CANNOT] read-only"}}}));
  auto r = set_flags(settings_for(refusing), kLogin, "INBOX", mailtest::kScriptedValidity, std::vector<std::uint32_t>{1}, "seen", FlagValue::set);
  // The text of a NO is kept after its bracketed response code, which is dropped.
  EXPECT_EQ(r.ok() ? "" : error_text(r.error()), "protocole: Le serveur de messagerie a refusé la demande : read-only");
}

// With MOVE, one UID MOVE. With UIDPLUS only, COPY, then STORE \Deleted, then a UID EXPUNGE
// limited to the moved UIDs. With neither, COPY and STORE run and an error then says the originals
// could not be removed alone. A target holding a line break fails on each path before any command
// after CAPABILITY, with a different text on each.
TEST(MailSession, MovesFollowTheServersCapabilities) {
  struct Case {
    const char* name;
    std::string capability;
    std::string target;
    std::vector<std::string> sent;  // after LOGIN, SELECT and CAPABILITY, before LOGOUT
    std::string expected;
  };
  const Case cases[] = {
      {"MOVE", "* CAPABILITY IMAP4rev1 MOVE UIDPLUS", "Arch\"ives", {"UID MOVE 5,3 \"Arch\\\"ives\""}, ""},
      {"UIDPLUS", "* CAPABILITY IMAP4rev1 UIDPLUS", "Archives",
       {"UID COPY 5,3 \"Archives\"", "UID STORE 5,3 +FLAGS.SILENT (\\Deleted)", "UID EXPUNGE 5,3"}, ""},
      {"neither", "* CAPABILITY IMAP4rev1 move", "Archives",
       {"UID COPY 5,3 \"Archives\"", "UID STORE 5,3 +FLAGS.SILENT (\\Deleted)"},
       "protocole: Les messages ont été copiés mais votre serveur ne permet pas de retirer seulement ceux-là de leur "
       "dossier d’origine."},
      {"line break, MOVE", "* CAPABILITY IMAP4rev1 MOVE", "A\nB", {},
       "protocole: Réponse inattendue du serveur de messagerie : une commande ne peut pas contenir de retour à la ligne"},
      {"line break, COPY", "* CAPABILITY IMAP4rev1 UIDPLUS", "A\r\nB", {},
       "requete_invalide: Un nom de dossier ne peut pas contenir de retour à la ligne."},
  };
  for (const Case& c : cases) {
    // The "UID" key answers every UID command with OK, so each path runs to its end.
    ScriptedServer server(by_verb({{"CAPABILITY", {c.capability, "{tag} OK"}}, {"UID", {"{tag} OK done"}}}));
    // The UIDs 5 and 3 are sent in this order on every path.
    auto r = move_messages(settings_for(server), kLogin, "INBOX", mailtest::kScriptedValidity, std::vector<std::uint32_t>{5, 3}, c.target);
    EXPECT_EQ(r.ok() ? std::string() : error_text(r.error()), c.expected) << c.name;
    auto lines = server.lines();
    ASSERT_GE(lines.size(), 4u) << c.name;
    EXPECT_EQ(lines[2], "CAPABILITY");
    // The slice between CAPABILITY and the final LOGOUT holds exactly the move commands.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end() - 1), c.sent) << c.name;
    EXPECT_EQ(lines.back(), "LOGOUT");
  }
  ScriptedServer untouched(by_verb({}));
  // An empty UID list succeeds without connecting.
  EXPECT_TRUE(move_messages(settings_for(untouched), kLogin, "INBOX", mailtest::kScriptedValidity, {}, "Archives").ok());
  EXPECT_TRUE(untouched.lines().empty());
}

// With id "+2", the message/rfc822 part is fetched again on its own with BODY.PEEK[2], and its raw
// bytes come back base64-encoded, folded header lines and all. With id "1", the text part is cut
// from the message already fetched, and no second FETCH is sent.
TEST(MailSession, AnAttachedMessageIsHandedBackAsItsOwnBytes) {
  const std::string inner = "From:   inner@example.test\r\nSubject: joint\r\n\tsur deux lignes\r\n\r\nCorps.\r\n";
  const std::string whole =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nTexte\r\n--b\r\n"
      "Content-Type: message/rfc822\r\n\r\n" + inner + "\r\n--b--\r\n";
  // An IMAP literal: the byte count in braces, CRLF, then the bytes themselves.
  auto literal = [](const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; };
  ScriptedServer server(by_verb({{"UID FETCH 5 (UID BODY.PEEK[])", {"* 1 FETCH (UID 5 BODY[] " + literal(whole) + ")", "{tag} OK"}},
                                 {"UID FETCH 5 (UID BODY.PEEK[2])", {"* 1 FETCH (UID 5 BODY[2] " + literal(inner) + ")", "{tag} OK"}}}));
  // `+2` is passed through as the attachment address; the fetch of part 2 shows which part it
  // reaches.
  auto a = fetch_attachment(settings_for(server), kLogin, "INBOX", mailtest::kScriptedValidity, 5, "+2");
  ASSERT_TRUE(a.ok()) << error_text(a.error());
  EXPECT_EQ(a.value().mime_type, "message/rfc822");
  EXPECT_EQ(a.value().content, shell::base64_encode(inner));
  const auto lines = server.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "UID FETCH 5 (UID BODY.PEEK[2])"), lines.end());

  // The text part comes from the whole message, without a second fetch.
  ScriptedServer once(by_verb({{"UID FETCH 5 (UID BODY.PEEK[])", {"* 1 FETCH (UID 5 BODY[] " + literal(whole) + ")", "{tag} OK"}}}));
  a = fetch_attachment(settings_for(once), kLogin, "INBOX", mailtest::kScriptedValidity, 5, "1");
  ASSERT_TRUE(a.ok()) << error_text(a.error());
  EXPECT_EQ(a.value().content, shell::base64_encode("Texte"));
  // LOGIN, SELECT, the single whole-message FETCH and LOGOUT: four lines, so no second fetch was
  // made.
  EXPECT_EQ(once.lines().size(), 4u);
}

TEST(MailSession, MissingMessagesAndAttachmentAddresses) {
  // The only answer holds a row for UID 8, never asked for, and a row for UID 9 whose body is NIL.
  ScriptedServer server(by_verb({{"UID FETCH", {"* 1 FETCH (UID 8 BODY[] {4}\r\nabcd)", "* 2 FETCH (UID 9 BODY[] NIL)", "{tag} OK"}}}));
  // A NIL body for the requested UID means the message is gone.
  auto m = fetch_message(settings_for(server), kLogin, "INBOX", mailtest::kScriptedValidity, 9);
  EXPECT_EQ(m.ok() ? "" : error_text(m.error()), "dossier_introuvable: Ce message n’existe plus sur le serveur. Actualisez la liste.");
  // UID 7 gets no row of its own in the answer, only 8 and 9, so it is gone as well.
  auto a = fetch_attachment(settings_for(server), kLogin, "INBOX", mailtest::kScriptedValidity, 7, "1");
  EXPECT_EQ(a.ok() ? "" : error_text(a.error()), "dossier_introuvable: Ce message n’existe plus sur le serveur. Actualisez la liste.");
  const auto lines = server.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "UID FETCH 9 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "UID FETCH 7 (UID BODY.PEEK[])"), lines.end());

  // Each malformed address is refused before connecting: a non-numeric piece, an empty piece, a
  // leading or trailing dot, a bare "+", 2^32 (one past uint32), and a negative number.
  ScriptedServer untouched(by_verb({}));
  for (const char* id : {"1.x", "1..2", "", ".1", "1.", "+", "4294967296", "-1"}) {
    auto r = fetch_attachment(settings_for(untouched), kLogin, "INBOX", mailtest::kScriptedValidity, 1, id);
    EXPECT_EQ(r.ok() ? "" : error_text(r.error()), "protocole: Cette pièce jointe n’a pas d’adresse valide.") << id;
  }
  EXPECT_TRUE(untouched.lines().empty());
}


// The defaults come from compiled-in values: host, IMAP and submission ports, and limits of 15 s
// to connect and 45 s per read.
TEST(MailSession, TheProgramsServerIsTheCompiledInOne) {
  const ServerSettings s = default_server_settings();
  EXPECT_EQ(s.host, "mail.norvelmail.fr");
  EXPECT_EQ(s.imap_port, 993);
  EXPECT_EQ(s.smtp_port, 587);
  EXPECT_EQ(s.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(s.io_timeout, std::chrono::seconds(45));
  // The TLS settings must be present and have loaded successfully.
  ASSERT_TRUE(s.tls && s.tls->ok());
  // The comparison is against the process-wide object that mail_tls_settings() returns.
  EXPECT_EQ(s.tls, mail_tls_settings());  // built once for the process
  // The settings trust exactly the roots that are built into the program.
  EXPECT_EQ(s.tls->root_count(), builtin_root_count());
}

// Courier's login process reads LOGIN, answers it and hands the session to its IMAP process:
// whatever came with LOGIN is gone. Every operation that opens a folder must wait for LOGIN.
TEST(MailSession, EveryOperationWaitsForTheLoginAnswer) {
  const std::string whole = "Subject: s\r\n\r\nCorps\r\n";
  // One script serves every operation below; with drops_after_login, anything the client sent
  // together with LOGIN is lost, so an operation succeeds only if it waits for the LOGIN answer.
  ServerScript script = by_verb({
      {"UID SEARCH", {"* SEARCH 5", "{tag} OK"}},
      {"UID FETCH 5 (UID FLAGS", {fetch_line(1, 5, kPlain, "cinq"), "{tag} OK"}},
      {"UID FETCH 5 (UID BODY.PEEK[1]", {"* 1 FETCH (UID 5 BODY[1]<0> {5}\r\nCorps)", "{tag} OK"}},
      {"UID FETCH 5 (UID", {"* 1 FETCH (UID 5 BODY[] {" + std::to_string(whole.size()) + "}\r\n" + whole + ")", "{tag} OK"}},
      {"CAPABILITY", {"* CAPABILITY IMAP4rev1 MOVE", "{tag} OK"}},
      {"UID STORE", {"{tag} OK stored"}},
      {"UID MOVE", {"{tag} OK moved"}},
      {"LIST", {"* LIST () \"/\" INBOX", "{tag} OK"}},
      {"SEARCH UNSEEN", {"* SEARCH 1", "{tag} OK"}},
  });
  // Anything sent together with LOGIN is discarded, as the comment above the test describes.
  script.drops_after_login = true;
  ScriptedServer server(script);
  const ServerSettings s = settings_for(server);
  const std::vector<std::uint32_t> five{5};
  struct Case {
    const char* name;
    // Each case runs one operation against the shared server and returns its failure text, or an
    // empty string on success.
    std::function<std::string()> run;  // the failure's text, empty on success
  };
  // A generic lambda, so one helper turns any result type into its failure text.
  auto text_of = [](const auto& r) { return r.ok() ? std::string() : error_text(r.error()); };
  const Case cases[] = {
      {"window", [&] { return text_of(list_window(s, kLogin, {"INBOX", 10, 0, std::nullopt, std::nullopt, std::nullopt})); }},
      {"message", [&] { return text_of(fetch_message(s, kLogin, "INBOX", mailtest::kScriptedValidity, 5)); }},
      {"attachment", [&] { return text_of(fetch_attachment(s, kLogin, "INBOX", mailtest::kScriptedValidity, 5, "1")); }},
      {"flags", [&] { return text_of(set_flags(s, kLogin, "INBOX", mailtest::kScriptedValidity, five, "seen", FlagValue::set)); }},
      {"move", [&] { return text_of(move_messages(s, kLogin, "INBOX", mailtest::kScriptedValidity, five, "Archives")); }},
      {"probe", [&] { return probe_mailbox(s, kLogin).error.value_or(""); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), "") << c.name;
}

// A folder rebuilt under the same name: the UIDs the list showed now name other messages. Each
// command carries the UIDVALIDITY its UIDs were listed under; a selection announcing none
// vouches for nothing.
TEST(MailSession, ACommandOnAFolderRecreatedSinceItsListingActsOnNothing) {
  // The answer function reads this value while the test body changes it, hence the atomic. 0 makes
  // SELECT announce no UIDVALIDITY at all.
  std::atomic<int> validity{100};  // 0: the SELECT announces none
  ServerScript script = by_verb({});
  script.answer = [&validity](const Received& r) -> std::vector<std::string> {
    if (r.line.starts_with("SELECT")) {
      // Without the UIDVALIDITY response code, the selection cannot confirm any validity.
      if (validity == 0) return {"* 3 EXISTS", "{tag} OK [READ-WRITE] done"};
      return {"* 3 EXISTS", "* OK [UIDVALIDITY " + std::to_string(validity.load()) + "] UIDs valid", "{tag} OK [READ-WRITE] done"};
    }
    if (r.line.starts_with("UID SEARCH")) return {"* SEARCH 5 6 7", "{tag} OK"};
    if (r.line.starts_with("UID FETCH 5 (UID FLAGS")) return {fetch_line(1, 5, kPlain, "cinq"), "{tag} OK"};
    // Any other UID FETCH gets a whole-message answer whose literal is 9 bytes, enough for
    // "Subject: ".
    if (r.line.starts_with("UID FETCH")) return {"* 1 FETCH (UID 5 BODY[] {9}\r\nSubject: )", "{tag} OK"};
    if (r.line == "CAPABILITY") return {"* CAPABILITY IMAP4rev1 MOVE", "{tag} OK"};
    if (r.line.starts_with("UID ")) return {"{tag} OK done"};
    return mailtest::default_answer(r);
  };
  ScriptedServer server(script);
  const ServerSettings s = settings_for(server);
  const std::vector<std::uint32_t> five{5};
  auto text_of = [](const auto& r) { return r.ok() ? std::string() : error_text(r.error()); };
  // The SEARCH gives 5 6 7; newest first with offset 2, 7 and 6 are skipped, which leaves UID 5
  // alone.
  WindowRequest first{"INBOX", 10, 2, std::nullopt, std::nullopt, std::nullopt};  // UID 5 alone
  auto listed = list_window(s, kLogin, first);
  ASSERT_TRUE(listed.ok()) << error_text(listed.error());
  ASSERT_EQ(listed.value().size(), 1u);
  // Each listed row carries the validity that was announced when it was listed.
  EXPECT_EQ(listed.value()[0].uid_validity, 100u);

  const std::string refused =
      "dossier_introuvable: Le dossier « INBOX » a changé sur le serveur depuis l’affichage de sa liste : rien n’a été "
      "fait. Actualisez la liste.";
  // The fifth field is an anchor UID of 7, and the sixth is the validity of 100 the listing was
  // made under.
  WindowRequest next{"INBOX", 10, 0, std::nullopt, 7, 100};
  // 200 stands for a folder rebuilt under a new validity, and 0 for one announcing none. Both must
  // refuse every command made with 100.
  for (int now : {200, 0}) {
    validity = now;
    // Only the commands sent from this point on are inspected, so that earlier iterations do not
    // count.
    const std::size_t before = server.lines().size();
    EXPECT_EQ(text_of(move_messages(s, kLogin, "INBOX", 100, five, "Archives")), refused) << now;
    EXPECT_EQ(text_of(set_flags(s, kLogin, "INBOX", 100, five, "deleted", FlagValue::set)), refused) << now;
    EXPECT_EQ(text_of(fetch_message(s, kLogin, "INBOX", 100, 5)), refused) << now;
    EXPECT_EQ(text_of(fetch_attachment(s, kLogin, "INBOX", 100, 5, "1")), refused) << now;
    // The next window of that listing is refused as well: its UIDs would continue another folder's.
    EXPECT_EQ(text_of(list_window(s, kLogin, next)), refused) << now;
    const auto lines = server.lines();
    // No UID MOVE or UID STORE reached the server for a stale validity.
    for (std::size_t i = before; i < lines.size(); ++i) {
      EXPECT_FALSE(lines[i].starts_with("UID MOVE")) << lines[i];
      EXPECT_FALSE(lines[i].starts_with("UID STORE")) << lines[i];
    }
  }
  // Not even the validity the page never had: none announced approves none.
  EXPECT_EQ(text_of(set_flags(s, kLogin, "INBOX", 0, five, "seen", FlagValue::set)), refused);

  // Listed again, the folder's new UIDs are the ones acted on; the next window takes only the
  // UIDs below the anchor, whatever arrived meanwhile.
  validity = 200;
  // The anchor is 6 and the validity 200, so the next window holds only UID 5 even though SEARCH
  // lists 7 and 6.
  auto again = list_window(s, kLogin, {"INBOX", 10, 0, std::nullopt, 6, 200});
  ASSERT_TRUE(again.ok()) << error_text(again.error());
  ASSERT_EQ(again.value().size(), 1u);
  EXPECT_EQ(again.value()[0].uid, 5u);
  EXPECT_EQ(again.value()[0].uid_validity, 200u);
  EXPECT_EQ(text_of(move_messages(s, kLogin, "INBOX", 200, five, "Archives")), "");
  // The line before the final LOGOUT is the move, carried out under the matching validity.
  EXPECT_EQ(server.lines()[server.lines().size() - 2], "UID MOVE 5 \"Archives\"");
}

// "* n EXPUNGE" may come in the middle of a UID FETCH and shifts the message numbers at once:
// a FETCH without UID that follows names the message now at that number.
TEST(MailSession, AnExpungeInsideTheWindowsFetchMovesTheNumbers) {
  // Returns a fetch_line row with no flags. "FLAGS (\Seen)" is 13 characters, and it is replaced
  // by "FLAGS ()".
  auto unseen = [](std::uint32_t seq, std::uint32_t uid) {
    std::string line = fetch_line(seq, uid, kPlain, "m" + std::to_string(uid));
    line.replace(line.find("FLAGS (\\Seen)"), 13, "FLAGS ()");
    return line;
  };
  struct Case {
    const char* name;
    std::vector<std::string> answer;  // the header FETCH's untagged lines
    std::vector<std::uint32_t> listed;
    std::vector<std::uint32_t> flagged;  // also seen
  };
  // A bare FETCH, with no UID, that sets both \Seen and \Flagged on whatever message holds that
  // sequence number when it arrives.
  const std::string marks = "FETCH (FLAGS (\\Seen \\Flagged))";
  // Case 1: after "* 1 EXPUNGE", UID 20 holds number 1, so the bare FETCH marks 20, and 10 is
  // gone. Case 2: after "* 2 EXPUNGE", number 3 is past the end and marks nothing. Case 3: the
  // expunge of number 5 moves 30 from 7 to 6. Case 4: marks sent for number 3 follow it down to 2,
  // which the row that follows ties to UID 30. Case 5: two expunges of number 1 leave 30 at number
  // 1.
  const Case cases[] = {
      {"expunged, then its old number",
       {unseen(1, 10), unseen(2, 20), unseen(3, 30), "* 1 EXPUNGE", "* 1 " + marks},
       {30, 20}, {20}},
      {"a number gone past the end",
       {unseen(1, 10), unseen(2, 20), unseen(3, 30), "* 2 EXPUNGE", "* 3 " + marks},
       {30, 10}, {}},
      {"a message outside the window expunged",
       {unseen(1, 10), unseen(2, 20), unseen(7, 30), "* 5 EXPUNGE", "* 6 " + marks, "* 2 " + marks},
       {30, 20, 10}, {30, 20}},
      {"a number told before its UID, then shifted",
       {unseen(1, 10), "* 3 " + marks, "* 2 EXPUNGE", "* 2 FETCH (UID 30 RFC822.SIZE 10)"},
       {30, 10}, {30}},
      {"two expunges in a row",
       {unseen(1, 10), unseen(2, 20), unseen(3, 30), "* 1 EXPUNGE", "* 1 EXPUNGE", "* 1 " + marks},
       {30}, {30}},
  };
  for (const Case& c : cases) {
    // The tagged completion is appended to each case's untagged lines.
    std::vector<std::string> answer = c.answer;
    answer.push_back("{tag} OK");
    ScriptedServer server(by_verb({{"UID SEARCH", {"* SEARCH 10 20 30", "{tag} OK"}},
                                   {"UID FETCH 30,20,10 (UID FLAGS", answer}}));
    auto r = list_window(settings_for(server), kLogin, {"INBOX", 10, 0, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(r.ok()) << c.name << ": " << error_text(r.error());
    std::vector<std::uint32_t> listed, flagged;
    for (const auto& h : r.value()) {
      listed.push_back(h.uid);
      // The bare FETCH sets both flags at once and the other rows set neither, so seen and flagged
      // must agree for every message.
      EXPECT_EQ(h.seen, h.flagged) << c.name << ": " << h.uid;
      if (h.flagged) flagged.push_back(h.uid);
    }
    EXPECT_EQ(listed, c.listed) << c.name;
    EXPECT_EQ(flagged, c.flagged) << c.name;
  }
}

// Zeros stand for a folder the server refuses to open, never for counts that were not read.
TEST(MailSession, AFolderListCutShortFailsAsTheNetworkError) {
  // A folder listing that breaks off after it has started fails as a whole with the network error,
  // and does not report zeros for folders it never counted. The probe must agree in each case.
  const std::string lost = "reseau: La connexion au serveur de messagerie a été perdue.";
  const std::string late =
      "reseau: L’échange avec le serveur de messagerie s’est interrompu pendant la lecture des dossiers : le serveur a mis "
      "trop de temps à répondre, l’opération a été abandonnée";
  struct Case {
    const char* name;
    std::map<std::string, std::vector<std::string>> answers;
    std::string expected;
  };
  // Three folders, so each case can break off at "Suite", after "Refus" has already been refused.
  const std::vector<std::string> list = {"* LIST () \"/\" INBOX", "* LIST () \"/\" Refus", "* LIST () \"/\" Suite", "{tag} OK"};
  const Case cases[] = {
      {"closed at EXAMINE", {{"LIST", list}, {"EXAMINE \"Refus\"", {"{tag} NO denied"}}, {"EXAMINE \"Suite\"", {}}}, lost},
      {"BYE at SEARCH", {{"LIST", list}, {"EXAMINE", {"* 2 EXISTS", "{tag} OK"}}, {"SEARCH", {"* BYE shutting down", "{close}"}}}, lost},
      {"past the deadline",
       {{"LIST", list}, {"EXAMINE \"Refus\"", {"{tag} NO denied"}}, {"EXAMINE \"Suite\"", {"{slow}* 1 EXISTS" + std::string(40, ' '), "{tag} OK"}}},
       late},
      {"refused only", {{"LIST", list}, {"EXAMINE \"Refus\"", {"{tag} NO denied"}}, {"EXAMINE \"Suite\"", {"* 2 EXISTS", "{tag} OK"}},
        {"SEARCH", {"* SEARCH 1", "{tag} OK"}}},
       ""},
  };
  for (const Case& c : cases) {
    ServerScript script = by_verb(c.answers);
    // The trickle applies only to lines marked for it, so the other cases run at full speed.
    script.slow_byte = std::chrono::milliseconds(100);
    ScriptedServer server(script);
    // The deadline stays in force through the probe below as well.
    const JobDeadline deadline(std::chrono::milliseconds(2500));
    auto conn = open_connection(settings_for(server), kLogin);
    ASSERT_TRUE(conn.ok()) << c.name << ": " << error_text(conn.error());
    auto folders = list_folders(conn.value());
    conn.value().close();
    EXPECT_EQ(folders.ok() ? "" : error_text(folders.error()), c.expected) << c.name;
    if (folders.ok()) {
      ASSERT_EQ(folders.value().size(), 3u);
      EXPECT_EQ(folders.value()[1].total, 0u);  // refused: zeros, still listed
      EXPECT_EQ(folders.value()[2].total, 2u);
      EXPECT_EQ(folders.value()[2].unseen, 1u);
    }
    // probe_mailbox opens its own connection and must succeed exactly when the listing did.
    const ProbeRecord probe = probe_mailbox(settings_for(server), kLogin);
    EXPECT_EQ(probe.ok, c.expected.empty()) << c.name;
  }
}

// Dates outside 1970-9999 once in UTC fall back as unreadable ones: Date, then INTERNALDATE,
// then the first instant of 1970, the same at every listing.
TEST(MailSession, DatesOutsideTheShownYearsFallBack) {
  // Worked examples for the cases below. 15:07 at +0100 gives 14:07Z. Year 0001 falls back to the
  // INTERNALDATE, 14:07 +0100, which gives 13:07Z. A two-digit year 01 reads as 2001. 9999-12-31
  // 23:00 at -0200 is already in 10000 in UTC, and 00:30 at +0100 on 1 January 1970 is still 1969
  // in UTC, so both fall back. When the INTERNALDATE is out of range too, or unreadable, the
  // result is 1970-01-01T00:00:00Z.
  struct Case {
    std::string date;       // the Date header, empty: none
    std::string internal;   // INTERNALDATE
    std::string expected;
  };
  const std::string march = "05-Mar-2024 14:07:00 +0100";
  const Case cases[] = {
      {"Tue, 05 Mar 2024 15:07:00 +0100", march, "2024-03-05T14:07:00Z"},
      {"Mon, 1 Jan 0001 00:00:00 +0000", march, "2024-03-05T13:07:00Z"},  // not 2001
      {"1 Jan 01 00:00:00 +0000", march, "2001-01-01T00:00:00Z"},          // a two-digit year is one
      {"Fri, 31 Dec 9999 23:00:00 -0200", march, "2024-03-05T13:07:00Z"},  // 10000 in UTC
      {"Fri, 31 Dec 9999 23:59:59 +0000", march, "9999-12-31T23:59:59Z"},
      {"Thu, 1 Jan 1970 00:30:00 +0100", march, "2024-03-05T13:07:00Z"},   // 1969 in UTC
      {"", "01-Jan-0001 00:00:00 +0000", "1970-01-01T00:00:00Z"},
      {"", "31-Dec-9999 23:00:00 -0200", "1970-01-01T00:00:00Z"},
      {"Mon, 1 Jan 0001 00:00:00 +0000", "pas une date", "1970-01-01T00:00:00Z"},
  };
  // Every case becomes one row of a single FETCH answer, and its UID is its position counting from
  // 1.
  std::vector<std::string> answer;
  std::string search = "* SEARCH";
  std::uint32_t uid = 0;
  for (const Case& c : cases) {
    ++uid;
    search += " " + std::to_string(uid);
    // A case with an empty date gets no Date header, so only the INTERNALDATE decides.
    const std::string header = "Subject: d\r\n" + (c.date.empty() ? "" : "Date: " + c.date + "\r\n") + "\r\n";
    answer.push_back("* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " INTERNALDATE \"" + c.internal +
                     "\" BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header + ")");
  }
  answer.push_back("{tag} OK");
  // The window limit of 50 is above the nine cases, so every row is read in one window.
  ScriptedServer server(by_verb({{"UID SEARCH", {search, "{tag} OK"}}, {"UID FETCH", answer}}));
  auto r = list_window(settings_for(server), kLogin, {"INBOX", 50, 0, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  ASSERT_EQ(r.value().size(), std::size(cases));
  for (const HeaderRecord& h : r.value()) {
    // UIDs run from 1, so uid - 1 finds each row's case whatever order the window lists them in.
    const Case& c = cases[h.uid - 1];
    EXPECT_EQ(h.date, c.expected) << c.date << " / " << c.internal;
  }
}

// One message the server cannot describe, or a NO after part of the answer, leaves the other
// messages of the window readable.
TEST(MailSession, AWindowKeepsTheMessagesItCouldRead) {
  // Builds a text/plain structure whose name parameter is put in quotes with no escaping, so an
  // inner quote breaks that row's parse.
  auto structure_with_name = [](const std::string& name) {
    return "(\"text\" \"plain\" (\"charset\" \"utf-8\" \"name\" \"" + name + "\") NIL NIL \"7bit\" 5 1 NIL NIL NIL NIL)";
  };
  struct Case {
    const char* name;
    std::vector<std::string> answer;  // the header FETCH's lines, completion included
    std::vector<std::uint32_t> listed;
    std::string expected;  // the failure, empty: success
  };
  const std::string fetch_no = "{tag} NO Some messages could not be FETCHed";
  // A row that cannot be parsed is dropped alone. A NO after some rows keeps the rows already
  // read. A NO before any row fails the window with the server's text.
  const Case cases[] = {
      {"an unescaped quote",
       {fetch_line(3, 30, kPlain, "a"), fetch_line(2, 20, structure_with_name("a\"b.txt"), "b"), fetch_line(1, 10, kPlain, "c"), "{tag} OK"},
       {30, 10}, ""},
      {"two unescaped quotes",
       {fetch_line(3, 30, kPlain, "a"), fetch_line(2, 20, structure_with_name("dit \"oui\".txt"), "b"), fetch_line(1, 10, kPlain, "c"),
        "{tag} OK"},
       {30, 10}, ""},
      {"a NO after part of the answer", {fetch_line(3, 30, kPlain, "a"), fetch_line(2, 20, kPlain, "b"), fetch_no}, {30, 20}, ""},
      {"a NO before any message", {fetch_no}, {},
       "protocole: Le serveur de messagerie a refusé la demande : Some messages could not be FETCHed"},
  };
  for (const Case& c : cases) {
    // The same preview answer serves both possible groups; it carries only UID 30.
    const std::vector<std::string> preview = {"* 3 FETCH (UID 30 BODY[1]<0> {5}\r\ntrent)", "{tag} OK"};
    ScriptedServer server(by_verb({{"UID SEARCH", {"* SEARCH 10 20 30", "{tag} OK"}},
                                   {"UID FETCH 30,20,10 (UID FLAGS", c.answer},
                                   {"UID FETCH 30,10 (", preview},
                                   {"UID FETCH 30,20 (", preview}}));
    auto r = list_window(settings_for(server), kLogin, {"INBOX", 10, 0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(r.ok() ? "" : error_text(r.error()), c.expected) << c.name;
    if (!r.ok()) continue;
    std::vector<std::uint32_t> listed;
    for (const auto& h : r.value()) listed.push_back(h.uid);
    EXPECT_EQ(listed, c.listed) << c.name;
    ASSERT_FALSE(r.value().empty());
    // The first row is always UID 30, since every case here keeps it.
    EXPECT_EQ(r.value()[0].subject, "a") << c.name;
    // A preview for 30 shows that the connection's framing survived the broken row, since it is
    // read after it.
    EXPECT_EQ(r.value()[0].preview, "trent") << c.name;  // the stream stayed in step
  }
}

// Anyone can send a message nested past the reader's depth: its response, framed whole, is
// left out and the window lists the others on the same connection, on Courier too (whose
// login hands the session over) and on Cyrus (whose LOGIN answer carries its capabilities). A
// SEARCH number that is no UID is dropped the same way.
TEST(MailSession, OneMessageTooDeepOrOneBadSearchNumberLeavesTheRestListed) {
  // Wraps the plain part in 80 nested multiparts, which is past the depth the reader accepts.
  std::string deep = kPlain;
  for (int i = 0; i < 80; ++i) deep = "(" + deep + " \"mixed\")";
  // A server profile: whether commands sent together with LOGIN are dropped, and an optional LOGIN
  // completion that carries capabilities.
  struct Form {
    const char* name;
    bool drops_after_login;
    std::string login_ok;  // empty: the scripted server's own
  };
  const Form forms[] = {
      {"plain", false, ""},
      {"Courier", true, ""},
      {"Cyrus",
       false,
       "{tag} OK [CAPABILITY IMAP4rev1 LITERAL+ ID ENABLE ACL NAMESPACE UIDPLUS UNSELECT CHILDREN CONDSTORE ESEARCH "
       "SORT THREAD=REFERENCES MOVE SPECIAL-USE IDLE] User logged in SESSIONID=<c-9>"},
  };
  for (const Form& form : forms) {
    ServerScript script = by_verb({});
    script.drops_after_login = form.drops_after_login;
    // `deep` and `form` are captured by reference; both outlive the server, which is destroyed at
    // the end of each iteration.
    script.answer = [&deep, &form](const Received& r) -> std::vector<std::string> {
      if (!form.login_ok.empty() && r.line.starts_with("LOGIN")) return {form.login_ok};
      if (r.line.starts_with("UID SEARCH")) {
        // 0, 2^32 and a 23-digit number are not valid UIDs, so they must be dropped before the
        // valid UIDs 1 to 200.
        std::string line = "* SEARCH 0 4294967296 99999999999999999999999";
        for (int uid = 1; uid <= 200; ++uid) line += " " + std::to_string(uid);
        return {line, "{tag} OK"};
      }
      if (r.line.starts_with("UID FETCH") && r.line.find("BODY.PEEK[HEADER]") != std::string::npos) {
        std::vector<std::string> lines;
        // Header rows for 200 down to 1, where only UID 150 carries the too-deep structure.
        for (std::uint32_t uid = 200; uid >= 1; --uid)
          lines.push_back(fetch_line(uid, uid, uid == 150 ? deep : kPlain, "m" + std::to_string(uid)));
        lines.push_back("{tag} OK");
        return lines;
      }
      // Every preview FETCH gets the same answer, which holds only UID 3.
      if (r.line.starts_with("UID FETCH")) return {"* 3 FETCH (UID 3 BODY[1]<0> {5}\r\ntrois)", "{tag} OK"};
      return mailtest::default_answer(r);
    };
    ScriptedServer server(script);
    auto r = list_window(settings_for(server), kLogin, {"INBOX", 200, 0, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(r.ok()) << form.name << ": " << error_text(r.error());
    // All 200 rows minus the deep one, 150, leaves 199.
    EXPECT_EQ(r.value().size(), 199u) << form.name;
    EXPECT_EQ(std::count_if(r.value().begin(), r.value().end(), [](const HeaderRecord& h) { return h.uid == 150; }), 0)
        << form.name;
    EXPECT_EQ(r.value().front().uid, 200u);
    // The connection stayed up: the previews were read after the deep response.
    auto three = std::find_if(r.value().begin(), r.value().end(), [](const HeaderRecord& h) { return h.uid == 3; });
    ASSERT_NE(three, r.value().end());
    EXPECT_EQ(three->preview, "trois") << form.name;
    const auto lines = server.lines();
    // The header FETCH asks for 200 down to 1, one UID each, with none of the invalid SEARCH
    // numbers.
    std::string asked = "UID FETCH 200";  // no 0 and nothing past 2^32-1 asked for
    for (int uid = 199; uid >= 1; --uid) asked += "," + std::to_string(uid);
    asked += " (UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])";
    EXPECT_NE(std::find(lines.begin(), lines.end(), asked), lines.end()) << form.name;
  }
}

// A folder of ten messages (UIDs 1 to 10) as Dovecot answers for it: SEARCH lists every UID,
// a UID FETCH answers the messages still there in ascending order (an expunge another session
// made since the search comes as "* n EXPUNGE", the message left out), a UID SEARCH UID answers
// those of the set still there. A message too deep for the reader, a NO after some rows and an
// expunge since the search each shorten the window; where it stands in the folder does not move.
namespace {

// Expands an IMAP set such as "2:3,8" into 2, 3, 8. Each comma-separated piece is a single number
// or an inclusive a:b range, and a range with a > b yields nothing. A piece that is not a number
// makes std::stoul throw.
std::vector<std::uint32_t> read_set(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string part(text.substr(at, end - at));
    const std::size_t colon = part.find(':');
    const std::uint32_t a = static_cast<std::uint32_t>(std::stoul(part.substr(0, colon)));
    // Without a colon, the piece is a single UID and both ends are a.
    const std::uint32_t b = colon == std::string::npos ? a : static_cast<std::uint32_t>(std::stoul(part.substr(colon + 1)));
    for (std::uint32_t u = a; u <= b; ++u) out.push_back(u);
    // Skips the comma; after the last piece, `at` passes the end and the loop ends.
    at = end + 1;
  }
  return out;
}

// The ways the ten-message folder deviates from a plain answer. With no field set, every message
// answers normally.
struct TenMessages {
  // UIDs whose rows carry the over-nested structure.
  std::vector<std::uint32_t> deep;      // parse past the reader's depth
  // UIDs reported as "* n EXPUNGE" in the header FETCH answer and absent from any later answer.
  std::vector<std::uint32_t> expunged;  // by another session, after our SEARCH
  // A NO replaces the rest of the answer once this many rows have been sent; the default of 99 is
  // more than ten, so it never comes.
  std::size_t rows_before_no = 99;      // a NO after this many rows
};

// Builds a folder where only the given UIDs are too deep.
TenMessages too_deep(std::vector<std::uint32_t> uids) { TenMessages f; f.deep = std::move(uids); return f; }
// Builds a folder where only the given UIDs are expunged.
TenMessages expunged(std::vector<std::uint32_t> uids) { TenMessages f; f.expunged = std::move(uids); return f; }
// Builds a folder that sends a NO after `rows` header rows.
TenMessages no_after(std::size_t rows) { TenMessages f; f.rows_before_no = rows; return f; }

ServerScript ten_messages(const TenMessages& folder) {
  std::string deep = kPlain;
  for (int i = 0; i < 80; ++i) deep = "(" + deep + " \"mixed\")";
  ServerScript script = by_verb({});
  // `folder` and `deep` are captured by copy, because the script outlives this function.
  script.answer = [folder, deep](const Received& r) -> std::vector<std::string> {
    // A UID is still there if it lies in 1 to 10 and has not been expunged.
    const auto there = [&](std::uint32_t uid) {
      return uid >= 1 && uid <= 10 && std::find(folder.expunged.begin(), folder.expunged.end(), uid) == folder.expunged.end();
    };
    // SEARCH ALL always lists all ten UIDs, even the expunged ones, because the expunge happens
    // after it.
    if (r.line == "UID SEARCH ALL") return {"* SEARCH 1 2 3 4 5 6 7 8 9 10", "{tag} OK"};
    // "UID SEARCH UID " is 15 characters; the rest of the line is the set to check, and the answer
    // keeps only the UIDs still there.
    if (r.line.starts_with("UID SEARCH UID ")) {
      std::string line = "* SEARCH";
      for (std::uint32_t uid : read_set(std::string_view(r.line).substr(15)))
        if (there(uid)) line += " " + std::to_string(uid);
      return {line, "{tag} OK"};
    }
    if (r.line.starts_with("UID FETCH") && r.line.find("BODY.PEEK[HEADER]") != std::string::npos) {
      // "UID FETCH " is 10 characters; the set runs from there up to " (".
      const std::string list = r.line.substr(10, r.line.find(" (") - 10);
      std::vector<std::uint32_t> asked = read_set(list);
      // Rows go out in ascending UID order, whatever order they were asked in.
      std::sort(asked.begin(), asked.end());
      std::vector<std::string> lines;
      // In this folder the UID doubles as the sequence number, so the expunges are announced by
      // their UIDs, ahead of the rows.
      for (std::uint32_t uid : folder.expunged) lines.push_back("* " + std::to_string(uid) + " EXPUNGE");
      std::size_t rows = 0;
      for (std::uint32_t uid : asked) {
        if (!there(uid)) continue;
        // Once rows_before_no rows have been sent, the NO replaces the tagged OK, and the rest is
        // never sent.
        if (rows == folder.rows_before_no) return lines.push_back("{tag} NO Some messages could not be FETCHed"), lines;
        const bool too_deep = std::find(folder.deep.begin(), folder.deep.end(), uid) != folder.deep.end();
        lines.push_back(fetch_line(uid, uid, too_deep ? deep : kPlain, "m" + std::to_string(uid)));
        ++rows;
      }
      lines.push_back("{tag} OK");
      return lines;
    }
    // Preview fetches get an empty OK, so no message has a preview here.
    if (r.line.starts_with("UID FETCH")) return {"{tag} OK"};
    return mailtest::default_answer(r);
  };
  return script;
}

}  // namespace

// Window limit 4. highest and lowest are the window's bounds in the folder's SEARCH results,
// whether or not a row was read. older counts the UIDs below lowest. unreadable counts the UIDs in
// the window that gave no row. gone lists known UIDs that are no longer there. For "one inside a
// later window": anchor 7 gives 6,5,4,3, and 4 is too deep, so 6,5,3 are listed, older is 2 and
// unreadable is 1.
TEST(MailSession, AWindowSaysWhereItStandsWhateverItLeavesOut) {
  struct Case {
    const char* name;
    TenMessages folder;
    std::optional<std::uint32_t> before;
    std::vector<std::uint32_t> known;
    std::vector<std::uint32_t> listed;
    std::uint32_t highest, lowest, older, unreadable;
    std::vector<std::uint32_t> gone;
  };
  // For "a NO after two rows": rows go out ascending, so 7 and 8 are read before the NO, and 10
  // and 9 count as unreadable. For the last case: 9 was expunged after being listed, so it is
  // reported gone while the new window is 6 to 3.
  const Case cases[] = {
      {"nothing left out", {}, std::nullopt, {}, {10, 9, 8, 7}, 10, 7, 6, 0, {}},
      {"the newest too deep", too_deep({10}), std::nullopt, {}, {9, 8, 7}, 10, 7, 6, 1, {}},
      {"the oldest of the window too deep", too_deep({7}), std::nullopt, {}, {10, 9, 8}, 10, 7, 6, 1, {}},
      {"one inside a later window", too_deep({4}), 7u, {}, {6, 5, 3}, 6, 3, 2, 1, {}},
      {"the folder's oldest", too_deep({1}), 3u, {}, {2}, 2, 1, 0, 1, {}},
      {"a whole window unreadable", too_deep({6, 5, 4, 3}), 7u, {}, {}, 6, 3, 2, 4, {}},
      {"a NO after two rows", no_after(2), std::nullopt, {}, {8, 7}, 10, 7, 6, 2, {}},
      {"expunged between the search and the fetch", expunged({9}), std::nullopt, {}, {10, 8, 7}, 10, 7, 6, 0, {}},
      {"messages listed before, one expunged since", expunged({9}), 7u, {10, 9, 8}, {6, 5, 4, 3}, 6, 3, 2, 0, {9}},
  };
  for (const Case& c : cases) {
    ScriptedServer server(ten_messages(c.folder));
    WindowRequest req;
    req.folder = "INBOX";
    req.limit = 4;
    req.before_uid = c.before;
    // `rows` asks for header rows, and `known` lists UIDs the caller already shows, which are
    // checked for being gone.
    auto r = read_window(settings_for(server), kLogin, req, {.rows = true, .known = c.known});
    ASSERT_TRUE(r.ok()) << c.name << ": " << error_text(r.error());
    std::vector<std::uint32_t> listed;
    for (const auto& h : r.value().messages) listed.push_back(h.uid);
    EXPECT_EQ(listed, c.listed) << c.name;
    EXPECT_EQ(r.value().highest, c.highest) << c.name;
    EXPECT_EQ(r.value().lowest, c.lowest) << c.name;
    EXPECT_EQ(r.value().older, c.older) << c.name;
    EXPECT_EQ(r.value().unreadable, c.unreadable) << c.name;
    EXPECT_EQ(r.value().gone, c.gone) << c.name;
    // Every answer carries the validity the default SELECT announces.
    EXPECT_EQ(r.value().uid_validity, mailtest::kScriptedValidity) << c.name;
  }

  // Where the folder stands, and nothing read: the search alone, the known UIDs in the same write.
  ScriptedServer server(ten_messages(expunged({2})));
  WindowRequest req;
  req.folder = "INBOX";
  // Anchor 5: UIDs 1 to 4 lie below it, and SEARCH ALL still lists the expunged 2, so older is 4.
  req.before_uid = 5;
  // With no rows wanted, only SEARCH and the check of the known UIDs are sent; the known UIDs go
  // sorted and compressed into ranges, so {8, 2, 3} is sent as "2:3,8".
  auto r = read_window(settings_for(server), kLogin, req, {.rows = false, .known = {8, 2, 3}});
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  EXPECT_TRUE(r.value().messages.empty());
  EXPECT_EQ(r.value().older, 4u);
  // Of the known UIDs, only 2 is missing from the UID SEARCH answer.
  EXPECT_EQ(r.value().gone, (std::vector<std::uint32_t>{2}));
  const auto lines = server.lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"LOGIN \"user@example.test\" \"secret\"", "SELECT \"INBOX\"", "UID SEARCH ALL",
                                             "UID SEARCH UID 2:3,8", "LOGOUT"}));
}
