// IMAP benchmarks against the private Dovecot: a 200-message window with previews from a
// 20,000-message folder, and 100 whole messages, each against Python's imaplib sending the same
// commands (reference.py), in paired, interleaved runs.
//   imap_bench window|fetch REFERENCE.py     (NORVEL_MAIL_TEST_ENV names the servers' env file)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "mail/message.hpp"
#include "mail/window.hpp"
#include "support.hpp"

using namespace norvel::mail;

namespace {

constexpr const char* kUser = "grand@example.test";
constexpr int kPairs = 7;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The reference client as a child process that times one unit of work per "run" line.
class Reference {
 public:
  explicit Reference(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Reference() {
    std::fputs("quit\n", to_);
    std::fclose(to_);
    std::fclose(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  double run() {
    std::fputs("run\n", to_);
    std::fflush(to_);
    double seconds = -1;
    if (std::fscanf(from_, "%lf", &seconds) != 1) {
      std::fprintf(stderr, "imap bench: the reference client failed\n");
      std::exit(1);
    }
    return seconds;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

template <class F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: imap_bench window|fetch REFERENCE.py\n");
    return 2;
  }
  const std::string mode = argv[1];
  const mailtest::DovecotEnv* env = mailtest::DovecotEnv::get();
  if (env == nullptr) {
    std::fprintf(stderr, "imap bench: NORVEL_MAIL_TEST_ENV is not set\n");
    return 1;
  }
  ServerSettings server = env->settings();
  server.round_trips = std::make_shared<std::atomic<std::uint64_t>>(0);
  const Credentials login = env->login(kUser);

  WindowRequest window;
  window.folder = "INBOX";
  window.limit = 200;
  auto first = list_window(server, login, window);  // also lets the server build its indexes
  if (!first.ok() || first.value().size() != 200) {
    std::fprintf(stderr, "imap bench: %s\n", first.ok() ? "the folder is too small" : first.error().c_str());
    return 1;
  }
  std::vector<std::uint32_t> uids;
  std::string uid_list;
  for (std::size_t i = 0; i < 100; ++i) {
    uids.push_back(first.value()[i].uid);
    uid_list += (i ? "," : "") + std::to_string(first.value()[i].uid);
  }

  std::vector<std::string> args = {"/usr/bin/python3", argv[2], mode, std::getenv("NORVEL_MAIL_TEST_ENV"), kUser,
                                   login.password};
  if (mode == "fetch") args.push_back(uid_list);
  Reference reference(args);

  auto ours_once = [&] {
    if (mode == "window") {
      auto r = list_window(server, login, window);
      if (!r.ok() || r.value().size() != 200) std::exit(1);
    } else {
      for (std::uint32_t uid : uids)
        if (!fetch_message(server, login, "INBOX", uid).ok()) std::exit(1);
    }
  };
  ours_once();  // warm both sides up once
  reference.run();

  *server.round_trips = 0;
  std::vector<double> ours, ref, ratios;
  for (int i = 0; i < kPairs; ++i) {
    const double o = timed(ours_once);
    const double r = reference.run();
    ours.push_back(o);
    ref.push_back(r);
    ratios.push_back(o / r);
  }
  const double trips = static_cast<double>(server.round_trips->load()) / kPairs;
  const char* name = mode == "window" ? "imap-window" : "imap-fetch";
  if (mode == "window") {
    // LOGIN, SELECT, UID SEARCH, header FETCH, one preview FETCH (one group here), LOGOUT.
    std::printf("%s: round trips per window: ours %.0f, reference 6\n", name, trips);
  } else {
    std::printf("%s: round trips per 100 messages: ours %.0f, reference 400\n", name, trips);
  }
  std::printf("%s: ratio %.2f (goal <= 0.8) ours %.1f ms, reference %.1f ms\n", name, median(ratios), median(ours) * 1000,
              median(ref) * 1000);
  return 0;
}
