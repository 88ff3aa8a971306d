// "plugin:updater|…": check, download and install, each found release a resource. Download
// progress goes to the page as "updater://download" events tagged with the page's channel id.
#include "shell/facilities/factories.hpp"
#include "shell/facilities/updater.hpp"
#include "support.hpp"

namespace shell::facilities {

namespace {

// The event name the page listens on; every payload also carries the page's channel id and the
// phase name.
constexpr std::string_view kDownloadEvent = "updater://download";

// One per release found by check, shared through the resource table. m guards package and busy,
// because download and install run on worker threads.
struct Found {
  updater::Release release;
  std::mutex m;
  std::optional<std::vector<std::uint8_t>> package;  // verified
  // Set while a download or install of this release runs, so a second concurrent start on the same
  // rid is refused.
  bool busy = false;
};

class UpdaterFacility final : public TableFacility {
 public:
  explicit UpdaterFacility(UpdaterOptions options) : TableFacility("updater"), options_(std::move(options)) {
    on("check", [this](FacilityCall& call, App& app) {
      // Settings and the HTTP client are obtained on the calling thread; a failure is answered at
      // once, before any worker starts.
      SHELL_TRY_REPLY(auto settings, settings_for(call, app));
      SHELL_TRY_REPLY(auto client, this->client());
      // The worker captures settings and client by value and not the facility, so it does not
      // depend on the call that started it.
      answer_detached(call, [settings, client]() -> Result<Json> {
        SHELL_TRY(auto release, updater::check(client, settings));
        // A null answer means no newer release for this target.
        if (!release) return Json(nullptr);
        auto found = std::make_shared<Found>();
        found->release = *release;
        // The returned rid is what the page passes back as "rid" to download, install or
        // download_and_install.
        const std::uint32_t rid = resources().add(found);
        return Json{{"rid", rid},
                    {"currentVersion", settings.current_version},
                    {"version", release->version},
                    {"date", release->pub_date.empty() ? Json(nullptr) : Json(release->pub_date)},
                    {"body", release->notes.empty() ? Json(nullptr) : Json(release->notes)},
                    {"rawJson", release->raw}};
      });
    });
    // Asked before any check: a copy the user may not replace is the package manager's, and
    // the page then offers nothing rather than a check whose installation must fail.
    on_sync("installable", [this](FacilityCall&, App&) -> Result<Json> {
      return Json{{"installable", updater::may_replace(executable())}};
    });
    // The three commands share start(); the flags choose which phases run.
    on("download", [this](FacilityCall& call, App& app) { start(call, app, /*download=*/true, /*install=*/false); });
    on("install", [this](FacilityCall& call, App& app) { start(call, app, false, true); });
    on("download_and_install", [this](FacilityCall& call, App& app) { start(call, app, true, true); });
  }

  Result<void> init(App&) override {
    (void)own_executable();
    return {};
  }

 private:
  // Endpoints, key and current version come from the app context. Only the timeout comes from the
  // page: {"timeout": 5000} gives 5 s, and a string or negative value gives an invalid-argument
  // reply.
  Result<updater::Settings> settings_for(const FacilityCall& call, const App& app) const {
    updater::Settings s;
    s.endpoints = app.context().updater.endpoints;
    s.pubkey = app.context().updater.pubkey;
    s.current_version = app.context().version_text;
    SHELL_TRY(auto timeout, opt_u64(call, call.args, "timeout"));
    if (timeout) s.timeout = std::chrono::milliseconds(*timeout);
    // No header of the page's goes with an update request: what is fetched is the server's alone.
    return s;
  }

  // An empty configured path falls back to own_executable().
  std::filesystem::path executable() const { return options_.executable.empty() ? own_executable() : options_.executable; }

  Result<std::shared_ptr<http::Client>> client() {
    // The client is created lazily under m_, so concurrent first calls create a single client.
    std::lock_guard lock(m_);
    if (!client_) {
      // client_ is assigned only on success; after a failed create it stays null, and the next
      // call tries again.
      SHELL_TRY(client_, http::Client::create(options_.client));
    }
    return client_;
  }

  void start(FacilityCall& call, App& app, bool download, bool install) {
    // A rid that is unknown, closed or of another kind gives the unknown-resource text.
    SHELL_TRY_REPLY(auto found, resource_arg<Found>(call));
    SHELL_TRY_REPLY(auto settings, settings_for(call, app));
    SHELL_TRY_REPLY(auto client, this->client());
    // onEvent is passed through as given, of any JSON type; when it is absent, events carry a null
    // id.
    Json channel = call.args.is_object() && call.args.contains("onEvent") ? call.args["onEvent"] : Json(nullptr);
    const std::filesystem::path exe = executable();
    auto relaunch = options_.relaunch;
    // app is captured by reference and used on the worker after this call has returned.
    answer_detached(call, [&app, found, settings, client, channel, exe, relaunch, download, install]() -> Result<Json> {
      {
        std::lock_guard lock(found->m);
        // The test and the set happen under one lock, so two starts on the same release cannot
        // both pass.
        if (found->busy) return Err{"Cette mise à jour est déjà en cours."};
        found->busy = true;
      }
      // Idle's destructor clears busy on every way out of the lambda: normal return, an error
      // returned through SHELL_TRY, or an exception.
      struct Idle {
        Found& f;
        ~Idle() {
          std::lock_guard lock(f.m);
          f.busy = false;
        }
      } idle{*found};
      // emit ignores app.emit's result, so a failed event does not stop a download.
      auto emit = [&app, channel](const char* event, Json data) {
        (void)app.emit(kDownloadEvent, Json{{"id", channel}, {"event", event}, {"data", std::move(data)}});
      };
      if (download) {
        updater::Progress progress;
        // The callbacks capture emit by reference. That holds because download calls them
        // synchronously, while emit is still alive.
        progress.started = [&](std::optional<std::uint64_t> n) {
          emit("Started", Json{{"contentLength", n ? Json(*n) : Json(nullptr)}});
        };
        progress.chunk = [&](std::uint64_t n) { emit("Progress", Json{{"chunkLength", n}}); };
        progress.finished = [&] { emit("Finished", Json(nullptr)); };
        SHELL_TRY(auto bytes, updater::download(client, settings, found->release, progress));
        // The package is stored only after download has verified it; a failed download leaves any
        // earlier package in place.
        std::lock_guard lock(found->m);
        found->package = std::move(bytes);
      }
      // A download-only call ends here with a null answer.
      if (!install) return Json(nullptr);
      std::vector<std::uint8_t> package;
      {
        std::lock_guard lock(found->m);
        // Install alone needs an earlier download on the same rid. The package is copied out so
        // the lock is not held during the installation.
        if (!found->package) return Err{"La mise à jour doit être téléchargée avant d’être installée."};
        package = *found->package;
      }
      SHELL_TRY_VOID(updater::install(settings, found->release, package, exe));
      // The counterpart of an installer that relaunches the program: the new executable
      // replaces this process; only a recorded relaunch (tests) comes back.
      SHELL_TRY_VOID(relaunch ? relaunch(app, exe) : exec_in_place(app, exe));
      // Reached only when the relaunch step returned without error.
      return Json(nullptr);
    });
  }

  UpdaterOptions options_;
  // Guards the lazy creation of client_.
  std::mutex m_;
  std::shared_ptr<http::Client> client_;
};

}  // namespace

std::unique_ptr<Facility> updater_facility(UpdaterOptions options) {
  // The facility is named "updater"; its commands are all registered in the constructor.
  return std::make_unique<UpdaterFacility>(std::move(options));
}

}  // namespace shell::facilities
