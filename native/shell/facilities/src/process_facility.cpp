// "plugin:process|…", and the replacement of the process by a new run of the program (restart,
// update), after the facilities' exit step so that the single-instance lock is free for it.
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "shell/facilities/factories.hpp"
#include "support.hpp"
#include "shell/system_error.hpp"

namespace shell::facilities {

namespace {

// Nothing of this process (sockets to the web processes, locks) may leak into the next one.
void close_on_exec_everything() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(e.path().filename().c_str());
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

Result<void> exec_now(App& app, const std::filesystem::path& executable) {
  app.prepare_exit(0);
  std::vector<std::string> args = app.arguments();
  if (args.empty()) args.push_back(executable.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  close_on_exec_everything();
  ::execv(executable.c_str(), argv.data());
  return Err{"Le programme n’a pas pu être relancé : " + system_error_text(errno) + "."};
}

class ProcessFacility final : public TableFacility {
 public:
  explicit ProcessFacility(ProcessOptions options) : TableFacility("process"), options_(std::move(options)) {
    on("exit", [](FacilityCall& call, App& app) {
      int code = 0;
      if (call.args.is_object() && call.args.contains("code")) {
        const Json& c = call.args["code"];
        if (!c.is_number_integer() || c.get<std::int64_t>() < -255 || c.get<std::int64_t>() > 255)
          return call.reply.error(invalid_argument_text(call.name, "code", "un entier de -255 à 255 attendu"));
        code = static_cast<int>(c.get<std::int64_t>());
      }
      call.reply.null();
      app.exit(code);
    });
    on("restart", [this](FacilityCall& call, App& app) {
      auto r = options_.relaunch ? options_.relaunch(app) : exec_in_place(app, own_executable());
      if (r.ok()) call.reply.null();  // only a recorded relaunch comes back
      else call.reply.error(r.error());
    });
  }

  Result<void> init(App&) override {
    (void)own_executable();  // read before an update could replace the file
    return {};
  }

 private:
  ProcessOptions options_;
};

}  // namespace

const std::filesystem::path& own_executable() {
  static const std::filesystem::path exe = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
  }();
  return exe;
}

Result<void> exec_in_place(App& app, const std::filesystem::path& executable) {
  if (executable.empty()) return Err{"Le programme n’a pas pu être relancé : son exécutable est introuvable."};
  if (app.on_ui_thread()) return exec_now(app, executable);
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto answer = done->get_future();
  app.dispatch([&app, executable, done] { done->set_value(exec_now(app, executable)); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return Err{"Le programme n’a pas pu être relancé : la fenêtre ne répond pas."};
  return answer.get();
}

std::unique_ptr<Facility> process_facility(ProcessOptions options) {
  return std::make_unique<ProcessFacility>(std::move(options));
}

}  // namespace shell::facilities
