// A separate process for what a test must not do to itself: die in the middle of a write, or
// replace its own process image.
//   helper store-die-after-temp FILE TEXT   writes the temporary file of FILE, then is killed
//   helper store-save-loop FILE             saves two contents of other sizes into FILE in turn
//                                           until killed
//   helper open URL                         opens URL with the system's handler (the failure on stdout)
//   helper link-script                      prints the script that hands clicked links over
//   helper exec PROGRAM MARKER              replaces itself with PROGRAM through the shell's
//                                           restart path; MARKER is written by the exit step;
//                                           the single-instance lock lives beside MARKER in run/
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "shell/facilities.hpp"
#include "shell/facilities/factories.hpp"
#include "shell/facilities/opener.hpp"
#include "shell/facilities/store.hpp"
#include "shell/headless.hpp"

namespace {

class Marker final : public shell::Facility {
 public:
  explicit Marker(std::string file) : Facility("marker"), file_(std::move(file)) {}
  void exiting(shell::App&, int code) override { std::ofstream(file_) << "exit step " << code << "\n"; }

 private:
  std::string file_;
};

int exec_mode(const std::string& program, const std::string& marker) {
  shell::Builder b;
  b.facility(shell::facility::single_instance([](shell::App&, std::vector<std::string>, std::string) {}));
  b.facility(std::make_unique<Marker>(marker));
  shell::AppContext context;
  context.identifier = "test.helper";
  shell::headless::Options options;
  const std::filesystem::path dir = std::filesystem::path(marker).parent_path();
  options.paths = shell::AppPaths{dir, dir, dir, dir / "run"};
  auto app = shell::headless::HeadlessApp::build(std::move(b), std::move(context), options);
  if (!app) return 2;
  // Left open without close-on-exec on purpose: the new program must not inherit it.
  if (::open((dir / "leak-probe").c_str(), O_RDWR | O_CREAT, 0600) < 0) return 2;
  shell::Result<void> r;
  std::thread worker([&] { r = shell::facilities::exec_in_place(**app, program); });
  (*app)->pump_until([] { return false; }, 3000);
  worker.join();
  std::fprintf(stderr, "exec failed: %s\n", r.ok() ? "" : r.error().c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "link-script") {
    std::printf("%s\n", shell::opener::link_script().c_str());
    return 0;
  }
  if (argc < 3) return 2;
  if (std::string(argv[1]) == "open") {
    auto r = shell::opener::open_with_system(argv[2]);
    if (!r) std::printf("%s\n", r.error().c_str());
    return r ? 0 : 1;
  }
  const std::string mode = argv[1], file = argv[2];
  if (mode == "store-die-after-temp" && argc == 4) {
    auto temp = shell::store::write_temp(file, argv[3]);
    if (!temp) return 4;
    ::kill(::getpid(), SIGKILL);
  }
  if (mode == "store-save-loop") {
    const std::string a(300000, 'a'), b(200000, 'b');
    for (unsigned i = 0;; ++i)
      if (!shell::store::write_file_atomically(file, i % 2 ? a : b)) return 4;
  }
  if (mode == "exec" && argc == 4) return exec_mode(file, argv[3]);
  return 2;
}
