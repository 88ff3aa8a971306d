// The end-to-end test build of the program: the real start-up, window and commands, except that
// the cloud host and the mail host are the loopback servers of the file given with --peers, each
// trusted through its own test CA. Built for the tests only, never installed; the shipped
// executable has no such input.
//
//   norvelsuite-e2e --peers FILE [--automation]
#include <cstdio>
#include <string>
#include <string_view>

#include "mail/commands.hpp"
#include "peers.hpp"
#include "run.hpp"
#include "shell/app.hpp"
#include "shell/facilities/factories.hpp"

int main(int argc, char** argv) {
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--peers" && i + 1 < argc) file = argv[++i];
    else if (arg.starts_with("--peers=")) file = std::string(arg.substr(8));
  }
  if (file.empty()) {
    std::fputs("usage: norvelsuite-e2e --peers FILE [--automation]\n", stderr);
    return 2;
  }
  auto peers = norvel::e2e::read_peers(file);
  if (!peers) shell::fail_fast("norvelsuite-e2e: " + peers.error());
  norvel::mail::install_mail_settings(norvel::e2e::mail_settings(*peers));
  norvel::run(norvel::make_builder(
      shell::facilities::http_facility(norvel::e2e::http_settings(*peers), norvel::http_account_authorizer())));
}
