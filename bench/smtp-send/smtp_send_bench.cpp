// mail_send with a 10 MiB attachment, end to end: through the command channel of the in-process
// backend (arguments, dispatcher, task, job, password, file read, MIME build, STARTTLS, AUTH,
// DATA) to Dovecot's submission service, which relays to aiosmtpd and dovecot-lda. The reference
// is curl(1) submitting the same prepared message to the same server. Paired, interleaved runs.
//   smtp_send_bench      (NORVEL_MAIL_TEST_ENV names the servers' env file)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "credentials/commands.hpp"
#include "credentials/credentials.hpp"
#include "mail/commands.hpp"
#include "platform/paths.hpp"
#include "invoke_handler.hpp"
#include "run.hpp"
#include "tray.hpp"
#include "window_events.hpp"
#include "shell/channel.hpp"
#include "shell/headless.hpp"
#include "shell/schemes.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace norvel::mail;

namespace {

// Writes a 10 MiB pseudo-random attachment to a per-process temp folder, installs mail settings
// and the sender's password, and builds the same message `mail_send` would build, saved as a
// `.eml` file for curl. A headless app with the program's real invoke handler is then started.
// `time_ours` sends through its command channel, and `time_curl` submits the saved file. Each runs
// once to warm up, then `kPairs` interleaved pairs are timed. Any failure goes through `fail` and
// exits with status 1.
constexpr int kPairs = 7;
// 10 << 20 = 10,485,760 bytes.
constexpr std::size_t kAttachment = 10u << 20;
constexpr const char* kSender = "envoi@example.test";
constexpr const char* kRecipient = "reception@example.test";

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sorts a copy; with seven values the median is the element at index 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "smtp-send: %s\n", why.c_str());
  std::exit(1);
}

// Collects the single reply of a channel call, which may arrive on another thread. `bytes` and
// `error` both count as failures; only a `json` answer succeeds.
class WaitSink final : public shell::ReplySink {
 public:
  void json(std::string text) override { finish(std::move(text), false); }
  void bytes(shell::ByteBuffer) override { finish("", true); }
  void error(std::string text) override { finish(std::move(text), true); }
  // The JSON answer, or exits with the error.
  std::string wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a reply that came before `wait` was called, and spurious wakeups.
    done_.wait(lock, [&] { return finished_; });
    if (failed_) fail(text_);
    return text_;
  }

 private:
  // Under the lock, so `wait` sees the text and the flags together once `finished_` is set.
  void finish(std::string text, bool failed) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    failed_ = failed;
    finished_ = true;
    done_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false, failed_ = false;
  std::string text_;
};

// Builds the JSON arguments a page would send and wraps them in a POST to the channel's
// `mail_send` URI, carrying the app's token and the "main" window. `n` goes into the subject, so
// each message differs; the warm-up passes -1. The time runs from parsing the request to the
// reply.
double time_ours(shell::headless::HeadlessApp& app, const std::string& attachment, int n) {
  const nlohmann::json args = {{"username", kSender},
                               {"to", nlohmann::json::array({{{"email", kRecipient}, {"name", "Réception"}}})},
                               {"cc", nlohmann::json::array()},
                               {"bcc", nlohmann::json::array()},
                               {"subject", "Banc d’essai " + std::to_string(n)},
                               {"bodyText", "Voici le fichier.\n"},
                               {"attachments", {attachment}},
                               {"sentFolder", nullptr}};
  shell::ChannelRequest request;
  request.method = "POST";
  request.uri = std::string(shell::kChannelOrigin) + "/mail_send";
  request.origin = std::string(shell::kPageOrigin);
  request.token = app.token();
  request.window = "main";
  const std::string body = args.dump();
  request.body = shell::ByteBuffer(body);

  const auto t0 = std::chrono::steady_clock::now();
  // Parsing the request is inside the timed span, as it is for a real call.
  auto call = shell::read_channel_request(request, app.token(), "main");
  if (!call) fail(call.error());
  auto sink = std::make_shared<WaitSink>();
  call->reply = shell::Reply(sink);
  app.handle_call(std::move(*call), true);
  // The sink's text must be exactly "false"; any other answer ends the benchmark.
  if (sink->wait() != "false") fail("unexpected answer");
  return seconds_since(t0);
}

// Times one curl child from fork to exit. It uses `--ssl-reqd`, so the session must switch to TLS,
// the test CA for the certificate check, and "user:password" credentials for AUTH.
double time_curl(const mailtest::DovecotEnv& env, const std::string& message_file) {
  const std::string url = "smtp://localhost:" + env.value("MAIL_TEST_SUBMISSION_PORT");
  const std::string user = std::string(kSender) + ":" + env.password(kSender);
  const std::string ca = env.value("MAIL_TEST_CA");
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-sS", "--ssl-reqd", "--cacert", ca.c_str(), "--url", url.c_str(), "-u", user.c_str(),
           "--mail-from", kSender, "--mail-rcpt", kRecipient, "-T", message_file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal or a non-zero exit from curl ends the benchmark.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("curl failed");
  return seconds_since(t0);
}

}  // namespace

int main() {
  const mailtest::DovecotEnv* env = mailtest::DovecotEnv::get();
  if (env == nullptr) fail("NORVEL_MAIL_TEST_ENV is not set: run bench/run smtp-send");
  // The process id keeps the folders of concurrent runs apart.
  const fs::path dir = fs::temp_directory_path() / ("norvel-smtp-send-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string attachment = (dir / "archive.bin").string();
  {
    std::string bytes(kAttachment, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {  // xorshift: incompressible, not UTF-8, so Base64 as a real file would be
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    // Binary mode, so the bytes are written unchanged.
    std::ofstream(attachment, std::ios::binary) << bytes;
  }
  norvel::platform::register_chosen_paths(std::vector<std::string>{attachment});

  MailSettings settings;
  settings.server = env->settings();
  // SMTP certificates are checked against the test CA read from the servers' env file.
  settings.smtp_roots = TrustedRoots{{mailtest::read_file(env->value("MAIL_TEST_CA"))}};
  install_mail_settings(std::make_shared<MailSettings>(settings));
  auto store = std::make_shared<shell::MemorySecretStore>();
  // The sender's password is saved in an in-memory store, which then becomes the default store for
  // the send job.
  if (!norvel::credentials::credentials_save_body(*store, {"https://cloud.example.test", kSender, ""}, env->password(kSender)))
    fail("no password store");
  norvel::credentials::install_default_store(store);

  // The reference sends the message ours builds from the same request.
  SendRequest request;
  request.username = kSender;
  request.to = {{kRecipient, "Réception"}};
  request.subject = "Banc d’essai curl";
  request.body_text = "Voici le fichier.\n";
  request.attachments = {attachment};
  // The same fields as `time_ours` sends, built once with the current time as the Date.
  auto prepared = prepare_message(request);
  if (!prepared) fail(error_text(prepared.error()));
  BuildOptions options;
  options.date = static_cast<std::int64_t>(std::time(nullptr));
  auto message = build_message(*prepared, options);
  if (!message) fail(error_text(message.error()));
  const std::string message_file = (dir / "prepared.eml").string();
  // Written once and reused by every curl run.
  std::ofstream(message_file, std::ios::binary) << *message;

  shell::AppContext context;
  context.product_name = "NorvelSuite";
  context.version = {1, 0, 0};
  shell::WindowConfig main_window;
  main_window.label = "main";
  main_window.visible = false;
  context.windows.push_back(main_window);
  // 32 × 32 × 4 = 4,096 zero bytes; `static` keeps the vector alive for the whole run.
  static const std::vector<std::uint8_t> icon(32 * 32 * 4, 0);
  context.icon_width = context.icon_height = 32;
  context.icon_rgba = icon;
  shell::Builder builder;
  builder.invoke_handler(&norvel::invoke_handler).setup(&norvel::setup_tray).on_window_event(&norvel::on_window_event);
  shell::headless::Options app_options;
  // All of the app's folders sit under the temp folder, so the `remove_all` at the end takes them
  // too.
  app_options.paths = shell::AppPaths{dir / "config", dir / "data", dir / "cache", dir / "run"};
  auto app = shell::headless::HeadlessApp::build(std::move(builder), std::move(context), app_options);
  if (!app || !(*app)->start()) fail("the headless application did not start");

  (void)time_ours(**app, attachment, -1);  // warm: the first TLS settings, the page cache
  (void)time_curl(*env, message_file);
  std::vector<double> ours, reference, ratios;
  for (int i = 0; i < kPairs; ++i) {
    ours.push_back(time_ours(**app, attachment, i));
    reference.push_back(time_curl(*env, message_file));
    // Ratio per pair, each send compared with the curl run right after it.
    ratios.push_back(ours.back() / reference.back());
  }
  std::error_code ignored;
  // Errors while removing the folder are ignored; the results still print.
  fs::remove_all(dir, ignored);
  std::printf("smtp-send: ratio %.2f (goal <= 1.0) ours %.3f s, reference %.3f s\n", median(ratios), median(ours),
              median(reference));
  return 0;
}
