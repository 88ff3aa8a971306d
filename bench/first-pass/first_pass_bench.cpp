// The first pass of a new backup: 200,000 files in 10,000 folders, none sent yet, every batch
// listed by synchro_prochains and every file reported by synchro_marquer_envoye (nothing is
// uploaded), against `find DIR -type f` over the same tree plus one write of a register that
// holds the same 200,000 entries (the least a pass must read and write).
//   synchro_first_pass_bench WORKDIR           the whole benchmark
//   synchro_first_pass_bench --pass WORKDIR    one pass over the tree already built (to profile)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.hpp"
#include "synchro/commands.hpp"
#include "synchro/scanner.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 99;      // 100 + 100 x 99 = 10,000 folders
constexpr int kFilesPerFolder = 20;  // 200,000 files
constexpr std::size_t kFiles = 200'000;
constexpr int kPairs = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
  fs::remove_all(tree, ec);
  for (const fs::path& dir : folders_of(tree)) {
    fs::create_directories(dir, ec);
    if (ec) return false;
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const fs::path file = dir / ("photo-" + std::to_string(f) + ".jpg");
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      const std::string body = "contenu " + file.string();
      const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
      ::close(fd);
      if (!ok) return false;
    }
  }
  return true;
}

double run_find(const fs::path& tree) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::execlp("find", "find", tree.c_str(), "-type", "f", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms_since(start) : -1;
}

// A register that tracks the tree, synchronisation on, nothing sent.
void fresh_register(const fs::path& tree, const fs::path& data) {
  std::error_code ec;
  fs::remove_all(data, ec);
  synchro::Etat e;
  e.reglages.actif = true;
  e.dossiers.push_back({tree.string(), tree.filename().string()});
  synchro::Register reg(synchro::fixed_data_dir(data));
  (void)reg.begin_update().save_state(std::move(e));
}

struct Pass {
  double ms = 0;
  std::size_t files = 0, batches = 0;
  bool ok = true;
};

// The page's engine without the network: list a batch, report each file sent, until the batch
// is empty. The listed paths go into chosen_paths as the program's registrar puts them.
Pass first_pass(const fs::path& data, bool register_paths) {
  synchro::Services services{synchro::fixed_data_dir(data), nullptr, nullptr};
  if (register_paths)
    services.register_chosen_paths = [](const std::vector<std::string>& canonical) {
      auto locked = norvel::platform::lock_chosen_paths();
      locked.paths.insert(canonical.begin(), canonical.end());
    };
  Pass p;
  const auto start = Clock::now();
  {
    synchro::Synchro s(std::move(services));
    for (;;) {
      auto items = synchro::prochains(s);
      if (!items) {
        std::printf("first-pass: synchro_prochains failed: %s\n", items.error().c_str());
        p.ok = false;
        break;
      }
      const std::string answer = synchro::write_items(*items);  // what the page would receive
      if (items->empty() || answer.empty()) break;
      ++p.batches;
      for (const auto& a : *items) {
        if (auto marked = synchro::marquer_envoye(s, a.chemin, a.taille, a.modifie); !marked) {
          std::printf("first-pass: synchro_marquer_envoye failed: %s\n", marked.error().c_str());
          p.ok = false;
          break;
        }
        ++p.files;
      }
      if (!p.ok) break;
    }
    (void)synchro::etat(s);  // the read that ends a pass, which also pushes the journal to the disk
    // The register lives as long as the program: freeing it is no part of a pass (nor is it of
    // the reference's write, whose register is freed after its clock stops).
    p.ms = ms_since(start);
  }
  return p;
}

// The register a finished pass leaves, written once whole.
double write_reference_register(const fs::path& tree, const fs::path& data) {
  synchro::Etat e;
  e.reglages.actif = true;
  e.dossiers.push_back({tree.string(), tree.filename().string()});
  for (const fs::path& dir : folders_of(tree))
    for (int f = 0; f < kFilesPerFolder; ++f)
      e.envoyes[(dir / ("photo-" + std::to_string(f) + ".jpg")).string()] = {40, 1'700'000'000'000};
  std::error_code ec;
  fs::remove_all(data, ec);
  synchro::Register reg(synchro::fixed_data_dir(data));
  const auto start = Clock::now();
  const bool ok = reg.begin_update().save_state(std::move(e)).ok();
  const double ms = ms_since(start);
  return ok ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--pass") {
    const fs::path work = fs::absolute(argv[2]);
    fresh_register(work / "arbre", work / "data");
    const Pass p = first_pass(work / "data", true);
    std::printf("first-pass: one pass of %zu files: %.0f ms\n", p.files, p.ms);
    return p.ok ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  const fs::path work = fs::absolute(argv[1]);
  const fs::path tree = work / "arbre", data = work / "data", reference = work / "reference";
  const fs::path done = work / "arbre.complet";
  std::error_code ec;
  fs::create_directories(work, ec);
  if (!fs::exists(done)) {
    std::printf("first-pass: building 200,000 files in 10,000 folders under %s\n", tree.c_str());
    if (!make_tree(tree)) {
      std::printf("first-pass: could not build the tree\n");
      return 0;
    }
    const int mark = ::open(done.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (mark >= 0) ::close(mark);
  }

  // Warm the tree's metadata into the kernel's cache for both sides.
  (void)run_find(tree);
  fresh_register(tree, data);
  (void)first_pass(data, true);

  std::vector<double> ours, theirs, ratios, unregistered;
  Pass last;
  for (int i = 0; i < kPairs; ++i) {
    fresh_register(tree, data);
    last = first_pass(data, true);
    if (!last.ok || last.files != kFiles) {
      std::printf("first-pass: the pass reported %zu files of %zu\n", last.files, kFiles);
      return 0;
    }
    const double find_ms = run_find(tree);
    const double write_ms = write_reference_register(tree, reference);
    if (find_ms < 0 || write_ms < 0) {
      std::printf("first-pass: the reference failed to run\n");
      return 0;
    }
    fresh_register(tree, data);
    const Pass bare = first_pass(data, false);
    ours.push_back(last.ms);
    theirs.push_back(find_ms + write_ms);
    ratios.push_back(last.ms / (find_ms + write_ms));
    unregistered.push_back(bare.ms);
  }
  std::printf("first-pass: %zu files in %zu batches; the same pass without registering the paths in "
              "chosen_paths: median %.0f ms\n", last.files, last.batches, median(unregistered));
  std::printf("first-pass: ratio %.2f (goal <= 3.0) ours %.0f ms, reference %.0f ms\n", median(ratios), median(ours),
              median(theirs));
  return 0;
}
