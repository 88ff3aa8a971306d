/*
 * Opens TCP connections to a named host or to a list of numeric endpoints, and wraps the
 * descriptor in a Socket whose reads and writes can be bounded by a per-operation limit and a
 * deadline. JobDeadline sets a thread-local deadline for its scope. Nested deadlines keep the
 * earlier of the outer and inner ones, and the outer one is restored on destruction. Each resolved
 * address is tried in turn with a non-blocking connect, bounded by the timeout and by that
 * deadline. Failures become French texts gathered into one ConnectFailure. set_io_timeouts stores
 * the per-operation limit on the Socket and also sets it as the kernel send and receive timeouts.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "mail/error.hpp"
#include "mail/transport.hpp"
#include "shell/system_error.hpp"

namespace norvel::mail {

namespace {
// Each thread has its own value; empty means no job deadline is active on this thread.
thread_local std::optional<std::chrono::steady_clock::time_point> job_deadline;
}  // namespace

// previous_ keeps the enclosing value so the destructor can restore it. Nesting only tightens:
// with 10 s left outside and an inner limit of 30 s, the deadline stays 10 s away.
JobDeadline::JobDeadline(std::chrono::milliseconds limit) : previous_(job_deadline) {
  const auto mine = std::chrono::steady_clock::now() + limit;
  job_deadline = previous_ ? std::min(*previous_, mine) : mine;
}
// Restores the enclosing deadline, or none. JobDeadline objects on one thread must therefore end
// in reverse order of creation, as scoped locals do.
JobDeadline::~JobDeadline() { job_deadline = previous_; }
std::optional<std::chrono::steady_clock::time_point> current_job_deadline() { return job_deadline; }

// Any descriptor this socket holds is closed before it takes the other's. The source is left with
// -1, so its destructor closes nothing.
Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    io_limit_ = o.io_limit_;
    deadline_ = o.deadline_;
    o.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

// Without a deadline this is a blocking recv retried on EINTR. An SO_RCVTIMEO set by
// set_io_timeouts then bounds the wait, and its expiry shows as EAGAIN.
ssize_t Socket::receive(char* buffer, std::size_t size) {
  if (!deadline_) {
    ssize_t n;
    do n = ::recv(fd_, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }
  return wait_then(POLLIN, true, buffer, size);
}

// MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
ssize_t Socket::transmit(const char* data, std::size_t size) {
  if (!deadline_) {
    ssize_t n;
    do n = ::send(fd_, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }
  // The const_cast only lets one helper serve both directions; the sending branch of wait_then
  // only reads the buffer.
  return wait_then(POLLOUT, false, const_cast<char*>(data), size);
}

// Tries at once (the usual case costs no extra call), else waits for the socket within the
// smaller of the two limits.
ssize_t Socket::wait_then(short events, bool reading, char* buffer, std::size_t size) {
  using namespace std::chrono;
  // Each pass first tries the I/O without blocking. Only EAGAIN leads to a poll, and the I/O is
  // retried after it.
  for (;;) {
    const ssize_t n = reading ? ::recv(fd_, buffer, size, MSG_DONTWAIT)
                              : ::send(fd_, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    // Any other error returns -1 with errno left for the caller.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return n;
    // Truncated to whole milliseconds, so 0.4 ms remaining counts as expired and is reported as
    // ETIME.
    const auto left = duration_cast<milliseconds>(*deadline_ - steady_clock::now());
    if (left <= milliseconds(0)) {
      errno = ETIME;
      return -1;
    }
    // An io_limit_ of zero means no per-operation limit, so the deadline governs. Example: 5000 ms
    // left and io_limit_ 2000 gives a 2000 ms poll; if it expires, EAGAIN reports an operation
    // timeout, not the job's.
    const bool deadline_first = io_limit_ == milliseconds(0) || left < io_limit_;
    pollfd p{fd_, events, 0};
    int r;
    // One extra millisecond on the deadline's wait keeps the poll from ending just short of it.
    // Example: left 300 polls 301 ms, so the next pass sees left <= 0.
    do r = ::poll(&p, 1, static_cast<int>((deadline_first ? left : io_limit_).count()) + (deadline_first ? 1 : 0));
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) {
      if (!deadline_first) {
        errno = EAGAIN;
        return -1;
      }
      // The deadline's turn: the loop's next check answers ETIME.
    }
  }
}

// EAGAIN and ETIMEDOUT share one text, and ETIME (the job deadline) has its own. Values not listed
// fall back on shell::system_error_text.
std::string describe_errno(int err) {
  switch (err) {
    case EAGAIN:
    case ETIMEDOUT: return "délai d’attente dépassé";
    case ETIME: return "le serveur a mis trop de temps à répondre, l’opération a été abandonnée";
    case ECONNREFUSED: return "connexion refusée";
    case ECONNRESET: return "connexion réinitialisée par le serveur";
    case EPIPE: return "connexion fermée par le serveur";
    case ENETUNREACH: return "réseau inaccessible";
    case EHOSTUNREACH: return "hôte inaccessible";
    case EADDRNOTAVAIL: return "adresse indisponible";
    case EAFNOSUPPORT: return "famille d’adresses non prise en charge";
    default: break;
  }
  return shell::system_error_text(err);
}

namespace {

// The resolver's own texts are English under a C locale: its failures said in French.
std::string resolver_text(int rc) {
  switch (rc) {
    case EAI_AGAIN: return "échec temporaire de la résolution du nom";
    case EAI_FAIL: return "échec définitif de la résolution du nom";
    case EAI_MEMORY: return "mémoire insuffisante";
    case EAI_SERVICE: return "service inconnu pour ce type de connexion";
    case EAI_FAMILY: return "famille d’adresses non prise en charge";
    default: return "erreur de résolution " + std::to_string(rc);
  }
}

}  // namespace

namespace {

// Deleter so a getaddrinfo list is freed when its owning pointer goes.
struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// Non-blocking connect, a wait of at most `timeout`, then the socket back to blocking.
shell::Result<Socket, int> connect_one(const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout) {
  // Created non-blocking so that poll can bound the connect. SOCK_CLOEXEC keeps the descriptor out
  // of programs started by exec.
  Socket s(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return errno;
  // A connect that succeeds at once skips the wait.
  if (::connect(s.fd(), addr, len) != 0) {
    if (errno != EINPROGRESS) return errno;
    // An active job deadline shortens the wait. If it has already passed, the result is ETIME
    // without polling. The extra millisecond mirrors wait_then.
    if (const auto deadline = current_job_deadline()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return ETIME;
      timeout = std::min(timeout, left + std::chrono::milliseconds(1));
    }
    pollfd p{s.fd(), POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (r < 0 && errno == EINTR);
    // Poll timed out. The result is ETIME if the job deadline has been reached, so the text says
    // the operation was abandoned; otherwise it is ETIMEDOUT for this address alone.
    if (r == 0) {
      const auto deadline = current_job_deadline();
      return deadline && std::chrono::steady_clock::now() >= *deadline ? ETIME : ETIMEDOUT;
    }
    if (r < 0) return errno;
    // Once the socket is writable, SO_ERROR holds the connect outcome, e.g. ECONNREFUSED.
    int err = 0;
    socklen_t el = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &el) != 0) return errno;
    if (err != 0) return err;
  }
  // Blocking again, so later I/O waits are bounded by set_io_timeouts or by wait_then.
  const int flags = ::fcntl(s.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  // Every write is a whole command or a whole TLS record: nothing gains from being held back
  // until the peer's delayed acknowledgement of the last one.
  const int one = 1;
  (void)::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

// Numeric form of the address for the failure text; the buffer starts as "?".
std::string numeric_host(const sockaddr* addr, socklen_t len) {
  char host[NI_MAXHOST] = "?";
  ::getnameinfo(addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return host;
}

// Tries every address of the list in order; the failure text names each address tried when
// there were several, so a dead IPv6 route next to a working IPv4 one is visible.
shell::Result<Socket, ConnectFailure> connect_list(const std::vector<const addrinfo*>& list, std::string_view label,
                                                  std::chrono::milliseconds timeout) {
  // Grows as "address : reason ; address : reason".
  std::string errors;
  std::size_t tried = 0;
  for (const addrinfo* a : list) {
    auto r = connect_one(a->ai_addr, a->ai_addrlen, timeout);
    if (r) return std::move(r).value();
    if (!errors.empty()) errors += " ; ";
    errors += numeric_host(a->ai_addr, a->ai_addrlen) + " : " + describe_errno(r.error());
    ++tried;
  }
  // With a single address, the "address : " prefix is dropped and only the reason remains.
  if (tried == 1) errors = errors.substr(errors.find(" : ") + 3);
  // Split at the last colon: "host:587" gives host and 587, and an IPv6 literal keeps its own
  // colons in the host part.
  const std::size_t colon = label.rfind(':');
  return ConnectFailure{ConnectFailure::Kind::connect,
                        fill("Connexion à {}:{} impossible : {}",
                             {label.substr(0, colon), label.substr(colon + 1), errors})};
}

// rc receives getaddrinfo's code, and the pointer is empty unless rc is 0. AF_UNSPEC admits both
// IPv4 and IPv6.
AddrInfoPtr resolve(const char* host, const char* port, int flags, int& rc) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* out = nullptr;
  rc = ::getaddrinfo(host, port, &hints, &out);
  return AddrInfoPtr(rc == 0 ? out : nullptr);
}

}  // namespace

shell::Result<Socket, ConnectFailure> connect_host(std::string_view host, std::uint16_t port,
                                                  std::chrono::milliseconds timeout) {
  const std::string h(host);
  const std::string p = std::to_string(port);
  int rc = 0;
  // AI_ADDRCONFIG keeps only families for which this machine has a configured address.
  AddrInfoPtr list = resolve(h.c_str(), p.c_str(), AI_ADDRCONFIG, rc);
  // An unknown name, a name without data and an empty list all count as no address, not as a
  // resolver failure.
  if (rc == EAI_NONAME || rc == EAI_NODATA || (rc == 0 && !list))
    return ConnectFailure{ConnectFailure::Kind::no_address, fill("Aucune adresse réseau ne correspond à {}.", {host})};
  if (rc != 0) {
    // With EAI_SYSTEM the cause is in errno.
    const std::string why = rc == EAI_SYSTEM ? describe_errno(errno) : resolver_text(rc);
    return ConnectFailure{ConnectFailure::Kind::resolve, fill("Le nom {} n’a pas pu être résolu : {}", {host, why})};
  }
  std::vector<const addrinfo*> nodes;
  // Addresses are tried in the resolver's order.
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) nodes.push_back(a);
  return connect_list(nodes, h + ":" + p, timeout);
}

shell::Result<Socket, ConnectFailure> connect_endpoints(const std::vector<Endpoint>& endpoints, std::string_view label,
                                                       std::chrono::milliseconds timeout) {
  // owned keeps each lookup alive until connect_list returns, since nodes only points into it.
  std::vector<AddrInfoPtr> owned;
  std::vector<const addrinfo*> nodes;
  for (const Endpoint& e : endpoints) {
    int rc = 0;
    // Numeric-only lookup, so no DNS query is made. Entries that do not parse are skipped, and
    // only the first node of each lookup is tried.
    AddrInfoPtr a = resolve(e.address.c_str(), std::to_string(e.port).c_str(), AI_NUMERICHOST | AI_NUMERICSERV, rc);
    if (!a) continue;
    nodes.push_back(a.get());
    owned.push_back(std::move(a));
  }
  if (nodes.empty())
    return ConnectFailure{ConnectFailure::Kind::no_address, fill("Aucune adresse réseau ne correspond à {}.", {label})};
  return connect_list(nodes, label, timeout);
}

// Example: 2500 ms gives tv_sec 2 and tv_usec 500000. A zero limit sets no kernel timeout and
// leaves wait_then with the deadline alone.
shell::Result<void> set_io_timeouts(Socket& socket, std::chrono::milliseconds limit) {
  socket.set_io_limit(limit);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    return shell::Err{fill("Le délai d’attente n’a pas pu être posé : {}", {describe_errno(errno)})};
  return {};
}

}  // namespace norvel::mail
