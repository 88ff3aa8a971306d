// The IMAP client over an in-memory transport: what it sends, how it keeps in step after an
// unreadable response, and when it gives the connection up.
#include <gtest/gtest.h>

#include "mail/imap_client.hpp"

using namespace norvel::mail;
using namespace norvel::mail::imap;

namespace {

// Serves the whole server side from a prepared text, in reads of at most `chunk` bytes, and
// records what the client wrote.
class Replay final : public Transport {
 public:
  // The client's writes are appended to the caller's string through `sent`, so that string must
  // outlive this transport. Both `run` and `together` pass a field of the Session they build and
  // return.
  Replay(std::string server, std::size_t chunk, std::string* sent) : server_(std::move(server)), chunk_(chunk), sent_(sent) {}
  // Each call hands out at most `chunk` bytes, so a small chunk splits lines, literal counts and
  // CRLF pairs across reads. Once the prepared text is used up, every later read fails as closed,
  // which is how a server that hangs up is played.
  shell::Result<std::size_t, IoError> read_some(char* buffer, std::size_t size) override {
    if (pos_ >= server_.size()) return IoError{IoError::Kind::closed, "connexion fermée par le serveur"};
    // The read is the smallest of the caller's buffer, the chunk and what is left; for example,
    // with a buffer of 4096, a chunk of 7 and 3 bytes left, it is 3 bytes.
    const std::size_t n = std::min({size, chunk_, server_.size() - pos_});
    server_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }
  shell::Result<void, IoError> write_all(std::string_view bytes) override {
    sent_->append(bytes);
    // Counting calls lets the batch tests check whether several commands went out in one write or
    // in several.
    ++writes;
    return {};
  }
  std::size_t writes = 0;

 private:
  std::string server_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::string* sent_;
};

// The outcome of one scripted conversation: everything the client wrote, one outcome string per
// command, and whether the client has given the connection up.
struct Session {
  std::string sent;
  std::vector<std::string> outcomes;  // "ok", or the failure kind and text
  bool broken = false;
  std::size_t untagged = 0;  // run_together: the responses pooled
  std::size_t writes = 0;    // run_together: the writes of the batch
};

// Names are picked by the kind's numeric value, so the array must hold one name per ImapFailure
// kind, in the order the enum declares them.
std::string describe(const ImapFailure& f) {
  static const char* kinds[] = {"io", "bad", "no", "closed", "unexpected"};
  return std::string(kinds[static_cast<int>(f.kind)]) + " " + f.text;
}

// If the greeting fails, only "greeting" is recorded and nothing else runs. Otherwise every
// command is run in turn, even after a failure, so the tests also see how the client answers once
// it has given up. A success records "ok" and the number of untagged responses gathered for that
// command.
Session run(const std::string& server, const std::vector<CommandLine>& commands, std::size_t chunk, Limits limits = {}) {
  Session r;
  ImapClient client(std::make_unique<Replay>(server, chunk, &r.sent), limits);
  if (!client.read_greeting()) {
    r.outcomes.push_back("greeting");
    return r;
  }
  for (const auto& c : commands) {
    auto out = client.run(c);
    if (out) {
      r.outcomes.push_back("ok " + std::to_string(out.value().untagged.size()));
    } else {
      r.outcomes.push_back(describe(out.error()));
    }
  }
  r.broken = client.broken();
  return r;
}

Session together(const std::string& server, const std::vector<CommandLine>& commands, std::size_t chunk) {
  Session r;
  auto replay = std::make_unique<Replay>(server, chunk, &r.sent);
  // The raw pointer is taken before ownership moves into the client, which leaves `replay` empty.
  // It stays usable while `client` is alive, which covers the read of the write count below.
  Replay* seen = replay.get();
  ImapClient client(std::move(replay));
  if (!client.read_greeting()) return r;
  Batch batch = client.run_together(commands);
  // Unlike `run`, a success here records the completion's own text, so the tests can tell which
  // tagged line answered which command.
  for (const auto& c : batch.completions) r.outcomes.push_back(c ? "ok " + c.value().text : describe(c.error()));
  r.untagged = batch.untagged.size();
  r.writes = seen->writes;
  r.broken = client.broken();
  return r;
}

}  // namespace

// Every case is replayed with reads of 1, 7 and 4096 bytes, so outcomes must not depend on where
// reads split. An unreadable line fails only the command it belongs to and the next command still
// works. A completion with a foreign tag, or a server that hangs up, breaks the connection, and
// every later command then fails as closed without touching the transport.
TEST(ImapClient, KeepsInStepAndGivesUpOnlyWhenItMust) {
  struct Case {
    const char* name;
    std::string server;
    std::vector<std::string> outcomes;
    bool broken;
  };
  // 64 bytes is below the 100-byte literal announced in the oversized case.
  Limits small;
  small.max_response = 64;
  const Case cases[] = {
      {"unreadable untagged response, then the next command",
       "* OK hi\r\n* 1 FETCH (UID 1 X)) \r\nA1 OK done\r\n* 2 EXISTS\r\nA2 OK done\r\n",
       {"unexpected « ) » inattendu", "ok 1"}, false},
      {"unreadable completion of our own tag", "* OK hi\r\nA1 OK [oops\r\nA2 OK done\r\n",
       {"unexpected « ] » manquant", "ok 0"}, false},
      {"a literal in a response", "* OK hi\r\n* 1 FETCH (BODY[] {6}\r\nA1 OK )\r\nA1 OK done\r\nA2 NO nope\r\n",
       {"ok 1", "no nope"}, false},
      {"completion for another command", "* OK hi\r\nA7 OK done\r\n", {"unexpected réponse à une autre commande", "closed connexion déjà interrompue"}, true},
      {"server closes", "* OK hi\r\n* 1 EXISTS\r\n", {"closed connexion fermée par le serveur", "closed connexion déjà interrompue"}, true},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      const Session r = run(c.server, {CommandLine("NOOP"), CommandLine("NOOP")}, chunk);
      EXPECT_EQ(r.outcomes, c.outcomes) << c.name << " / chunk " << chunk;
      EXPECT_EQ(r.broken, c.broken) << c.name;
      // `rfind` at position 0 finds a match only at the very start, so this checks that the first
      // thing written is the command tagged A1.
      EXPECT_EQ(r.sent.rfind("A1 NOOP\r\n", 0), 0u) << c.name;
    }
  }
  // A response over the size limit closes the connection.
  const Session big = run("* OK hi\r\n* 1 FETCH (BODY[] {100}\r\n", {CommandLine("NOOP"), CommandLine("NOOP")}, 4096, small);
  // The announced size alone exceeds the limit, so the client gives up without waiting for the
  // literal's bytes.
  EXPECT_EQ(big.outcomes, (std::vector<std::string>{"unexpected littéral trop volumineux", "closed connexion déjà interrompue"}));
  EXPECT_TRUE(big.broken);
}

// The first value goes out as a 7-byte literal, because é counts as two bytes in UTF-8 and the
// five other letters make seven. The second goes out as a quoted string with its quote escaped.
// The literal's bytes follow only after the server's "+ go".
TEST(ImapClient, LiteralsWaitForTheServersGoAhead) {
  CommandLine login("LOGIN ");
  login.string("élodie").raw(" ").string("pa\"ss");
  Session r = run("* OK hi\r\n+ go\r\nA1 OK in\r\n", {login}, 4096);
  EXPECT_EQ(r.outcomes, std::vector<std::string>{"ok 0"});
  EXPECT_EQ(r.sent, "A1 LOGIN {7}\r\nélodie \"pa\\\"ss\"\r\n");

  // Refused instead of "+": the literal is never sent.
  r = run("* OK hi\r\nA1 NO [TOOBIG] too big\r\n", {CommandLine("APPEND \"Sent\" () ").literal("message")}, 4096);
  // The server answered with a tagged NO where "+" was expected, so only the command line up to
  // the literal count was written.
  EXPECT_EQ(r.outcomes, std::vector<std::string>{"no too big"});
  EXPECT_EQ(r.sent, "A1 APPEND \"Sent\" () {7}\r\n");

  // What the protocol cannot carry is refused before anything is sent.
  r = run("* OK hi\r\n", {CommandLine("SELECT ").quoted("a\r\nA2 DELETE x"), CommandLine("X").string(std::string("a\0b", 3))}, 4096);
  // A line break inside a quoted argument would end the command early and let the rest be read as
  // a command of its own; a NUL byte cannot be carried either. Both commands are refused, and
  // nothing at all reaches the transport.
  EXPECT_EQ(r.outcomes, (std::vector<std::string>{"unexpected une commande ne peut pas contenir de retour à la ligne",
                                                  "unexpected une commande ne peut pas contenir d’octet nul"}));
  EXPECT_EQ(r.sent, "");
}

// The three commands are written in one go with tags A1 to A3. Outcomes are still reported in
// command order, whatever order the server completes them in. Untagged responses from all three
// are pooled in one list.
TEST(ImapClient, CommandsSentTogether) {
  const std::vector<CommandLine> three = {CommandLine("SELECT \"INBOX\""), CommandLine("UID FETCH 1 (FLAGS)"),
                                          CommandLine("LOGOUT")};
  struct Case {
    const char* name;
    std::string server;
    std::vector<std::string> outcomes;
    std::size_t untagged;
    bool broken;
  };
  // In the first case, the EXISTS, FETCH and BYE lines make the 3 pooled responses. In the
  // midway-close case, both unanswered commands fail as closed by the server, not as already
  // interrupted, since the batch was in flight when the connection ended.
  const Case cases[] = {
      // The server may run commands side by side: completions out of order, responses mixed.
      {"all answered, out of order",
       "* OK hi\r\n* 3 EXISTS\r\n* 1 FETCH (UID 1 FLAGS ())\r\nA2 OK f\r\nA1 OK s\r\n* BYE\r\nA3 OK l\r\n",
       {"ok s", "ok f", "ok l"}, 3, false},
      {"one refused, the others answered", "* OK hi\r\nA1 OK s\r\nA2 NO gone\r\n* BYE\r\nA3 OK l\r\n",
       {"ok s", "no gone", "ok l"}, 1, false},
      {"an unreadable response fails the command completed next",
       "* OK hi\r\nA1 OK s\r\n* 1 FETCH (UID 1 X)) \r\nA2 OK f\r\nA3 OK l\r\n",
       {"ok s", "unexpected « ) » inattendu", "ok l"}, 0, false},
      {"an unreadable completion of one of ours", "* OK hi\r\nA1 OK [oops\r\nA2 OK f\r\nA3 OK l\r\n",
       {"unexpected « ] » manquant", "ok f", "ok l"}, 0, false},
      {"server closes midway", "* OK hi\r\nA1 OK s\r\n",
       {"ok s", "closed connexion fermée par le serveur", "closed connexion fermée par le serveur"}, 0, true},
      {"completion for another command", "* OK hi\r\nA1 OK s\r\nA9 OK x\r\n",
       {"ok s", "unexpected réponse à une autre commande", "unexpected réponse à une autre commande"}, 0, true},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
      const Session r = together(c.server, three, chunk);
      EXPECT_EQ(r.outcomes, c.outcomes) << c.name << " / chunk " << chunk;
      EXPECT_EQ(r.untagged, c.untagged) << c.name;
      EXPECT_EQ(r.broken, c.broken) << c.name;
      EXPECT_EQ(r.sent, "A1 SELECT \"INBOX\"\r\nA2 UID FETCH 1 (FLAGS)\r\nA3 LOGOUT\r\n") << c.name;
      // One write for the whole batch holds in every case, because none of these commands carries
      // a literal.
      EXPECT_EQ(r.writes, 1u) << c.name;
    }
  }

  // A refused command is not sent, nor anything after it.
  Session r = together("* OK hi\r\nA1 OK s\r\n", {CommandLine("SELECT \"INBOX\""), CommandLine("X").quoted("a\r\nb"),
                                                    CommandLine("LOGOUT")}, 4096);
  // The refused second command stops the batch at that point: only the first is written. The
  // refused command and LOGOUT after it both carry the refusal text.
  EXPECT_EQ(r.sent, "A1 SELECT \"INBOX\"\r\n");
  EXPECT_EQ(r.outcomes, (std::vector<std::string>{"ok s", "unexpected une commande ne peut pas contenir de retour à la ligne",
                                                  "unexpected une commande ne peut pas contenir de retour à la ligne"}));

  // A synchronising literal needs the server's "+": such a batch goes one command at a time.
  CommandLine login("LOGIN ");
  // The write count of 3 is the LOGIN line up to the literal count, then the literal with the rest
  // of LOGIN once "+ go" arrives, then SELECT on its own.
  login.string("élodie").raw(" ").string("pw");
  r = together("* OK hi\r\n+ go\r\nA1 OK in\r\nA2 OK s\r\n", {login, CommandLine("SELECT \"INBOX\"")}, 4096);
  EXPECT_EQ(r.outcomes, (std::vector<std::string>{"ok in", "ok s"}));
  EXPECT_EQ(r.writes, 3u);
  EXPECT_EQ(r.sent, "A1 LOGIN {7}\r\nélodie \"pw\"\r\nA2 SELECT \"INBOX\"\r\n");
}
