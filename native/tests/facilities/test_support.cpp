/*
 * Gives the facilities' tests a temporary folder that removes itself, whole-file reads and writes,
 * a way to run a command with piped input and output, and a loopback HTTPS server. run() builds
 * the child's environment from `env` plus each inherited variable that `env` does not name, spawns
 * the command with pipes on its standard input and output, writes the input, drains the output and
 * then waits. HttpsServer uses run() to make certificates inside its own TempDir, spawns the
 * Python server there and polls for the port file it writes; the destructor stops that server.
 */
#include "test_support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {

// mkdtemp replaces the XXXXXX in place and creates the folder; on failure path_ stays empty, which
// the destructor checks before removing anything.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "norvel-fac-XXXXXX").string();
  if (char* made = mkdtemp(tmpl.data())) path_ = made;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Binary mode keeps the bytes exactly as stored, so tests can compare contents byte for byte.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncation replaces the whole content; the parent folder must already exist.
void write_file(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

int run(const std::vector<std::string>& argv, std::string* out, const std::string& input,
        const std::vector<std::string>& env) {
  // Example: with env {"HOME=/x"} and an inherited HOME=/h and PATH=/p, the child gets HOME=/x and
  // PATH=/p.
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    // The name keeps its '=', so an override of "PATH=" does not also hide an inherited
    // "PATHEXT=…".
    const auto name = v.substr(0, v.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.starts_with(name); })) vars.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  // out_pipe brings the child's standard output back; in_pipe feeds its standard input.
  int out_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // The child closes the ends it does not use, so its input reaches end-of-file once the parent
  // closes in_pipe[1].
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH, so argv[0] may be a bare name such as "bash" or "minisign".
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops its copies of the child's ends; otherwise the read loop below would never see
  // end-of-file.
  close(out_pipe[1]);
  close(in_pipe[0]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(in_pipe[1]);
    return -1;
  }
  // The whole input is written before any output is read, then closed so the child sees its end.
  if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  close(in_pipe[1]);
  std::string collected;
  char buf[4096];
  // Reads until the child closes its standard output.
  for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;) collected.append(buf, static_cast<size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = collected;
  // A child killed by a signal answers -1, the same as a spawn failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpsServer::HttpsServer(std::filesystem::path root) {
  const std::string dir = dir_.path().string();
  const std::string servers = std::string(NORVEL_ROOT) + "/tests/servers/http/";
  // The script leaves ca.pem, server.pem and server.key in the folder; on failure port_ stays 0
  // and ok() is false.
  if (run({"bash", servers + "make-certs.sh", dir}) != 0) return;
  ca_pem_ = read_file(dir_.path() / "ca.pem");
  std::vector<std::string> argv = {"python3", servers + "server.py", "--cert", dir + "/server.pem", "--key",
                                   dir + "/server.key", "--port-file", dir + "/port"};
  if (!root.empty()) {
    argv.push_back("--root");
    argv.push_back(root.string());
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) {
    pid_ = -1;
    return;
  }
  // Python's start-up alone can take seconds on a loaded machine: wait for the port (written
  // atomically once the server listens) or for the server's end, not for a fixed short time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (std::filesystem::exists(dir_.path() / "port")) {
      // A port file that is not a number leaves port_ at 0, so polling goes on until the deadline.
      port_ = std::atoi(read_file(dir_.path() / "port").c_str());
    } else if (int status = 0; waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
  }
}

// Members are destroyed after this body, so the server has stopped before its TempDir is removed.
HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string HttpsServer::url(const std::string& host, const std::string& path) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

std::vector<std::string> HttpsServer::resolve() const {
  std::vector<std::string> out;
  for (const char* h : kTestHosts) out.push_back(std::string(h) + ":" + std::to_string(port_) + ":127.0.0.1");
  return out;
}

}  // namespace testing_support
