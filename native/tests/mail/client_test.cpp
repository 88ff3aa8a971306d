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
  Replay(std::string server, std::size_t chunk, std::string* sent) : server_(std::move(server)), chunk_(chunk), sent_(sent) {}
  std::variant<std::size_t, IoError> read_some(char* buffer, std::size_t size) override {
    if (pos_ >= server_.size()) return IoError{IoError::Kind::closed, "connexion fermée par le serveur"};
    const std::size_t n = std::min({size, chunk_, server_.size() - pos_});
    server_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }
  std::optional<IoError> write_all(std::string_view bytes) override {
    sent_->append(bytes);
    return std::nullopt;
  }

 private:
  std::string server_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::string* sent_;
};

struct Session {
  std::string sent;
  std::vector<std::string> outcomes;  // "ok", or the failure kind and text
  bool broken = false;
};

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
      static const char* kinds[] = {"io", "bad", "no", "closed", "unexpected"};
      r.outcomes.push_back(std::string(kinds[static_cast<int>(out.failure().kind)]) + " " + out.failure().text);
    }
  }
  r.broken = client.broken();
  return r;
}

}  // namespace

TEST(ImapClient, KeepsInStepAndGivesUpOnlyWhenItMust) {
  struct Case {
    const char* name;
    std::string server;
    std::vector<std::string> outcomes;
    bool broken;
  };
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
      EXPECT_EQ(r.sent.rfind("A1 NOOP\r\n", 0), 0u) << c.name;
    }
  }
  // A response over the size limit closes the connection.
  const Session big = run("* OK hi\r\n* 1 FETCH (BODY[] {100}\r\n", {CommandLine("NOOP"), CommandLine("NOOP")}, 4096, small);
  EXPECT_EQ(big.outcomes, (std::vector<std::string>{"unexpected littéral trop volumineux", "closed connexion déjà interrompue"}));
  EXPECT_TRUE(big.broken);
}

TEST(ImapClient, LiteralsWaitForTheServersGoAhead) {
  CommandLine login("LOGIN ");
  login.string("élodie").raw(" ").string("pa\"ss");
  Session r = run("* OK hi\r\n+ go\r\nA1 OK in\r\n", {login}, 4096);
  EXPECT_EQ(r.outcomes, std::vector<std::string>{"ok 0"});
  EXPECT_EQ(r.sent, "A1 LOGIN {7}\r\nélodie \"pa\\\"ss\"\r\n");

  // Refused instead of "+": the literal is never sent.
  r = run("* OK hi\r\nA1 NO [TOOBIG] too big\r\n", {CommandLine("APPEND \"Sent\" () ").literal("message")}, 4096);
  EXPECT_EQ(r.outcomes, std::vector<std::string>{"no too big"});
  EXPECT_EQ(r.sent, "A1 APPEND \"Sent\" () {7}\r\n");

  // What the protocol cannot carry is refused before anything is sent.
  r = run("* OK hi\r\n", {CommandLine("SELECT ").quoted("a\r\nA2 DELETE x"), CommandLine("X").string(std::string("a\0b", 3))}, 4096);
  EXPECT_EQ(r.outcomes, (std::vector<std::string>{"unexpected une commande ne peut pas contenir de retour à la ligne",
                                                  "unexpected une commande ne peut pas contenir d’octet nul"}));
  EXPECT_EQ(r.sent, "");
}
