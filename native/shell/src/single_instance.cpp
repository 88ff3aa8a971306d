// One running instance per user: a lock file and a Unix socket in the runtime folder. A later
// launch hands its arguments and working folder to the first over the socket, then exits 0.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "shell/fd.hpp"
#include "shell/app.hpp"
#include "shell/facilities.hpp"
#include "shell/system_error.hpp"

namespace shell::facility {

namespace {

// Cap on one handed-over message; read_message drops a peer that goes past it.
constexpr std::size_t kMaxMessage = 1 << 20;
// How long a later launch keeps retrying the connection before giving up silently.
constexpr auto kConnectPatience = std::chrono::milliseconds(3000);

std::string sys_error(std::string_view what) { return std::string(what) + " : " + system_error_text(errno); }

// The runtime folder must be ours and closed to others, or anyone could answer in our place.
Result<void> ensure_private_dir(const std::filesystem::path& dir) {
  // EEXIST is accepted; the checks below then decide whether the existing entry will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Err{sys_error("création de " + dir.string())};
  struct stat st {};
  // lstat rather than stat, so a symlink at this path is seen as a non-directory and refused.
  if (::lstat(dir.c_str(), &st) != 0) return Err{sys_error(dir.string())};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    return Err{"le dossier " + dir.string() + " n’appartient pas à l’utilisateur ou n’est pas privé"};
  return {};
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

sockaddr_un socket_address(const std::filesystem::path& p, bool& fits) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  // sun_path must also hold the terminating NUL, so the length has to be strictly below its size.
  fits = s.size() < sizeof(addr.sun_path);
  if (fits) std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

std::string current_directory() {
  std::string buf(4096, '\0');
  // On failure, including a path longer than 4096 bytes, an empty folder is sent.
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// init either takes the lock and starts a listening thread, or hands the arguments to the holder
// and asks the app to exit; stop joins the thread and releases everything, and runs from both
// exiting and the destructor.
class SingleInstance final : public Facility {
 public:
  explicit SingleInstance(SecondInstanceCallback cb) : Facility("single-instance"), callback_(std::move(cb)) {}
  ~SingleInstance() override { stop(); }

  Result<void> init(App& app) override {
    const auto& id = app.context().identifier;
    const auto dir = app.paths().runtime_dir;
    // $XDG_RUNTIME_DIR is the session's own (0700 by the rules); our fallback must be made so.
    if (!std::getenv("XDG_RUNTIME_DIR") || dir != std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"))) {
      SHELL_TRY_VOID(ensure_private_dir(dir));
    }
    lock_path_ = dir / (id + ".lock");
    socket_path_ = dir / (id + ".sock");
    lock_ = Fd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_) return Err{sys_error("verrou " + lock_path_.string())};
    // Non-blocking exclusive lock held for as long as lock_ stays open; EWOULDBLOCK means another
    // instance holds it.
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return Err{sys_error("verrou " + lock_path_.string())};
      lock_.reset();
      hand_over(app);
      // init still reports success after handing over; the exit request is what ends this launch.
      app.exit(0);
      return {};
    }
    return listen(app);
  }

  void exiting(App&, int) override { stop(); }

 private:
  Result<void> listen(App& app) {
    bool fits = false;
    sockaddr_un addr = socket_address(socket_path_, fits);
    if (!fits) return Err{"chemin de socket trop long : " + socket_path_.string()};
    ::unlink(socket_path_.c_str());  // a previous run's, left by a crash; we hold the lock
    server_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!server_) return Err{sys_error("socket")};
    if (::bind(server_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
      return Err{sys_error("socket " + socket_path_.string())};
    ::chmod(socket_path_.c_str(), 0600);
    if (::listen(server_.get(), 8) != 0) return Err{sys_error("socket " + socket_path_.string())};
    // Self-pipe that stop writes to, so the blocking poll in serve can be woken.
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return Err{sys_error("pipe")};
    wake_read_ = Fd(pipefd[0]);
    wake_write_ = Fd(pipefd[1]);
    listening_ = true;
    // The thread uses this and app; stop joins it before the members it reads are released.
    thread_ = std::thread([this, &app] { serve(app); });
    return {};
  }

  void serve(App& app) {
    for (;;) {
      pollfd fds[2] = {{server_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the wake pipe ends the thread, whether it is the stop byte or a hangup.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Fd client(::accept4(server_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      // Connections from another uid, or whose credentials cannot be read, are closed with no
      // reply.
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
      auto message = read_message(client.get());
      if (!message) continue;
      (void)write_all(client.get(), "ok\n");
      auto parsed = nlohmann::json::parse(*message, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) continue;
      std::vector<std::string> args;
      std::string cwd;
      if (auto it = parsed.find("args"); it != parsed.end() && it->is_array())
        for (const auto& a : *it)
          if (a.is_string()) args.push_back(a.get<std::string>());
      if (auto it = parsed.find("cwd"); it != parsed.end() && it->is_string()) cwd = it->get<std::string>();
      // The callback runs on the UI thread through dispatch; non-string entries in args were
      // skipped above.
      app.dispatch([this, &app, args = std::move(args), cwd = std::move(cwd)]() mutable {
        if (callback_) callback_(app, std::move(args), std::move(cwd));
      });
    }
  }

  // A peer that sends too much or stalls is dropped; a well-formed message ends with EOF.
  static std::optional<std::string> read_message(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // Each chunk may take up to 2 s to arrive; the size check follows the append, so at most one
      // 4096-byte chunk beyond the cap is held before refusal.
      if (::poll(&p, 1, 2000) <= 0) return std::nullopt;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > kMaxMessage) return std::nullopt;
    }
  }

  void hand_over(const App& app) {
    bool fits = false;
    sockaddr_un addr = socket_address(socket_path_, fits);
    if (!fits) return;
    const nlohmann::json message = {{"args", app.arguments()}, {"cwd", current_directory()}};
    // With the replace handler, invalid UTF-8 in an argument becomes a replacement character
    // instead of throwing.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The first instance may hold the lock but not listen yet: retry for a moment.
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    // With a 3000 ms deadline and 50 ms sleeps, this makes about 60 attempts.
    while (std::chrono::steady_clock::now() < deadline) {
      Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!s) return;
      if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        if (!write_all(s.get(), text)) return;
        ::shutdown(s.get(), SHUT_WR);
        pollfd p{s.get(), POLLIN, 0};
        char ack[8];
        if (::poll(&p, 1, 2000) > 0) (void)!::recv(s.get(), ack, sizeof ack, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void stop() {
    if (listening_) {
      listening_ = false;
      (void)!::write(wake_write_.get(), "x", 1);
      if (thread_.joinable()) thread_.join();
      server_.reset();
      wake_read_.reset();
      wake_write_.reset();
      ::unlink(socket_path_.c_str());
    }
    // The lock file stays: unlinking it would let a waiting launch lock a file nobody else sees.
    lock_.reset();
  }

  SecondInstanceCallback callback_;
  std::filesystem::path lock_path_, socket_path_;
  Fd lock_, server_, wake_read_, wake_write_;
  std::thread thread_;
  bool listening_ = false;
};

}  // namespace

std::unique_ptr<Facility> single_instance(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstance>(std::move(callback));
}

}  // namespace shell::facility
