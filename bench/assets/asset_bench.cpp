// Decompression throughput of find_asset over the embedded table against `brotli -d` on the
// same compressed bytes (one process decompressing every record), in paired, interleaved runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "norvel/context.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const auto table = norvel::embedded_assets();
  // In memory, so that writing the reference's outputs costs no disk time.
  const std::filesystem::path dir = "/dev/shm/asset-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string files;
  std::size_t total = 0;
  int i = 0;
  for (auto key : table.keys()) {
    const auto* rec = table.record(key);
    const auto path = dir / (std::to_string(i++) + ".br");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rec->data.data()),
                                                static_cast<std::streamsize>(rec->data.size()));
    files += " " + path.string();
    total += table.find_asset(key)->size();
  }
  // One process for all the records; it writes each output beside its input.
  const std::string reference = "brotli -d -f -k" + files;
  constexpr int kRuns = 7, kRepeat = 5;
  std::vector<double> ratios, ours_mbs, ref_mbs;
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (int r = 0; r < kRepeat; ++r)
      for (auto key : table.keys()) bytes += table.find_asset(key)->size();
    const double ours = static_cast<double>(bytes) / seconds_since(t0) / 1e6;
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepeat; ++r)
      if (std::system(reference.c_str()) != 0) return 1;
    const double ref = static_cast<double>(total) * kRepeat / seconds_since(t0) / 1e6;
    ours_mbs.push_back(ours);
    ref_mbs.push_back(ref);
    ratios.push_back(ours / ref);
  }
  std::filesystem::remove_all(dir);
  std::printf("assets: ratio %.2f (goal >= 0.8) ours %.1f MB/s, reference %.1f MB/s\n", median(ratios),
              median(ours_mbs), median(ref_mbs));
  return 0;
}
