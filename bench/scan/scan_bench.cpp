// One synchro_prochains pass over 100,000 files in 5,000 folders, all already sent (the common
// case of every pass), against `find DIR -type f -newer STAMP` over the same tree.
//   synchro_scan_bench WORKDIR          the whole benchmark
//   synchro_scan_bench --once WORKDIR   one pass from a cold register (for its peak memory)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "synchro/commands.hpp"
#include "synchro/scanner.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a 100,000-file tree, records every file as already sent in the register, and stamps a
// marker file newer than all of them, so both `synchro::prochains` and `find -newer` should find
// nothing. The build runs once per WORKDIR, guarded by the `arbre.complet` marker. Peak memory
// comes from child processes measured with `wait4`: a `--once` run of this same executable for
// ours, and `find` for the reference. Warm timings then interleave an in-process pass with one
// `find` run, `kPairs` times, and report the medians.
constexpr int kTopFolders = 100;
constexpr int kSubFolders = 49;  // 100 + 100 x 49 = 5,000 folders
constexpr int kFilesPerFolder = 20;  // 100,000 files
// Seven paired runs: an odd count, so `median` picks a real middle value, index 7 / 2 = 3.
constexpr int kPairs = 7;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order untouched; the callers always pass `kPairs`
// values, never an empty vector.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Fixed order, each top folder before its subfolders (annee-0, annee-0/album-0 … annee-0/album-48,
// annee-1, …). `make_tree` and `write_register` both rebuild file names from this list, so they
// name the same 100,000 files.
std::vector<fs::path> folders_of(const fs::path& tree) {
  std::vector<fs::path> out;
  for (int t = 0; t < kTopFolders; ++t) {
    const fs::path top = tree / ("annee-" + std::to_string(t));
    out.push_back(top);
    for (int s = 0; s < kSubFolders; ++s) out.push_back(top / ("album-" + std::to_string(s)));
  }
  return out;
}

bool make_tree(const fs::path& tree) {
  std::error_code ec;
  // Any earlier tree is removed first so the file count is exact; an error here is ignored.
  fs::remove_all(tree, ec);
  for (const fs::path& dir : folders_of(tree)) {
    fs::create_directories(dir, ec);
    if (ec) return false;
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const fs::path file = dir / ("photo-" + std::to_string(f) + ".jpg");
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      // Each body holds its own path, so the files differ in content and in size.
      const std::string body = "contenu " + file.string();
      const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
      ::close(fd);
      if (!ok) return false;
    }
  }
  return true;
}

// Every file of the tree recorded as sent, the tree tracked, synchronisation on.
bool write_register(const fs::path& tree, const fs::path& data) {
  synchro::Etat e;
  e.reglages.actif = true;
  e.dossiers.push_back({tree.string(), tree.filename().string()});
  for (const fs::path& dir : folders_of(tree)) {
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const fs::path file = dir / ("photo-" + std::to_string(f) + ".jpg");
      struct stat st {};
      if (::lstat(file.c_str(), &st) != 0) return false;
      // Millisecond modification time, truncated: tv_sec 12 with tv_nsec 345,678,901 gives 12,000
      // + 345 = 12,345.
      const auto ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000U +
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000U;
      // Keyed by the full path string, holding the size and the millisecond time from `lstat`.
      e.envoyes[file.string()] = {static_cast<std::uint64_t>(st.st_size), ms};
    }
  }
  synchro::Register reg(synchro::fixed_data_dir(data));
  // The whole state is written through one update; the function's result is whether that save
  // succeeded.
  return reg.begin_update().save_state(std::move(e)).ok();
}

struct Child {
  double ms = 0;
  double max_rss_mib = 0;
  bool ok = false;
};

// Forks and execs `argv` with stdout sent to /dev/null and waits for it. The time covers fork,
// exec, run and exit. The pointers in `args` point into the caller's strings, which live until
// `wait4` returns.
Child run_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Child c;
  if (pid < 0) return c;
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  c.ms = ms_since(start);
  // On Linux `ru_maxrss` is in KiB, so dividing by 1024 gives MiB.
  c.max_rss_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
  c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return c;
}

// The child of the cold run builds its own `Synchro` over WORKDIR/data. It exits 0 only when the
// pass succeeded and listed nothing to send.
int run_once(const fs::path& work) {
  synchro::Synchro s(synchro::Services{synchro::fixed_data_dir(work / "data"), nullptr, nullptr});
  auto items = synchro::prochains(s);
  return items.ok() && items->empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // `--once` is checked before the usage test because it takes three arguments.
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return run_once(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const fs::path tree = work / "arbre", data = work / "data", stamp = work / "repere";
  const fs::path done = work / "arbre.complet";
  std::error_code ec;
  fs::create_directories(work, ec);
  // The marker is created last, so a run that stopped partway builds the tree, the register and
  // the stamp again.
  if (!fs::exists(done)) {
    std::printf("scan: building 100,000 files in 5,000 folders under %s\n", tree.c_str());
    if (!make_tree(tree) || !write_register(tree, data)) {
      std::printf("scan: could not build the tree\n");
      return 0;
    }
    // The stamp is newer than every file, so find prints nothing, like a pass with nothing to send.
    ::usleep(20000);
    const int fd = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
    const int mark = ::open(done.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (mark >= 0) ::close(mark);
  }

  // Cold pass in a process of its own: the register is read from disk once, as at start-up.
  const std::string self = fs::canonical("/proc/self/exe").string();
  // The cold child runs before this process touches the register, so its peak memory and time
  // include reading the register from disk.
  const Child cold = run_process({self, "--once", work.string()});
  const std::vector<std::string> find_cmd = {"find", tree.string(), "-type", "f", "-newer", stamp.string()};
  const Child find_mem = run_process(find_cmd);

  // One `Synchro` is reused for every timed pass, so only the warm-up pass pays for loading the
  // register.
  synchro::Synchro s(synchro::Services{synchro::fixed_data_dir(data), nullptr, nullptr});
  // Warm both: the register into the cache, the tree's metadata into the kernel's.
  (void)synchro::prochains(s);
  (void)run_process(find_cmd);

  std::vector<double> ours, theirs, ratios;
  for (int i = 0; i < kPairs; ++i) {
    const auto start = Clock::now();
    auto items = synchro::prochains(s);
    const double mine = ms_since(start);
    // A non-empty list means the tree no longer matches the register; the run stops rather than
    // time a different workload.
    if (!items.ok() || !items->empty()) {
      std::printf("scan: the pass listed files to send; the tree changed under the benchmark\n");
      return 0;
    }
    const Child ref = run_process(find_cmd);
    ours.push_back(mine);
    theirs.push_back(ref.ms);
    // Ratio per pair, so each of our passes is compared with the `find` run right after it; the
    // report takes the median of these ratios.
    ratios.push_back(mine / ref.ms);
  }
  std::printf("scan: one pass with nothing to send, on a worker thread (warm cache): median %.1f ms over %d runs\n", median(ours), kPairs);
  std::printf("scan: peak memory: ours %.1f MiB (a process that reads the 100,000-entry register and scans), "
              "find %.1f MiB\n", cold.ok ? cold.max_rss_mib : 0.0, find_mem.max_rss_mib);
  std::printf("scan: first pass after start-up (register read from disk) in that process: %.1f ms wall\n", cold.ms);
  std::printf("scan: ratio %.2f (goal <= 1.5) ours %.1f ms, reference %.1f ms\n", median(ratios), median(ours),
              median(theirs));
  return 0;
}
