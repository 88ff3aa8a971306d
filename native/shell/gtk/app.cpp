// The GTK application: the WebKit context with its persistent storage and the two schemes, the
// main loop, the UI-thread queue, monitors, and the WebDriver hand-over for end-to-end tests.
#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "internal.hpp"
#include "shell/gtk.hpp"
#include "shell/schemes.hpp"

namespace shell::gtk {

namespace {

// Wraps the closure so it can pass through GLib's untyped user-data pointer.
struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  auto* p = static_cast<Posted*>(data);
  if (p->fn) p->fn();
  // Returning G_SOURCE_REMOVE runs each posted function once; an empty std::function is skipped.
  return G_SOURCE_REMOVE;
}

// Given to GLib as the destroy notify, so the Posted is deleted after it runs, or when the source
// goes away without running.
void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

// WebKit hands back the GtkApp registered as user data in init_web_context.
void page_scheme(WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->serve_page(request); }
void channel_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkApp*>(self)->serve_channel(request);
}

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle g{}, w{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  // GDK gives geometry in application pixels; multiplying by the integer scale gives device
  // pixels. A 1920x1080 monitor at scale 2 reports 3840x2160.
  const int s = gdk_monitor_get_scale_factor(m);
  Monitor out;
  const char* model = gdk_monitor_get_model(m);
  // gdk_monitor_get_model may return null; the name is then empty.
  out.name = model ? model : "";
  out.position = {g.x * s, g.y * s};
  out.size = {static_cast<std::uint32_t>(g.width * s), static_cast<std::uint32_t>(g.height * s)};
  out.work_position = {w.x * s, w.y * s};
  out.work_size = {static_cast<std::uint32_t>(w.width * s), static_cast<std::uint32_t>(w.height * s)};
  out.scale_factor = s;
  return out;
}

// SIGTERM, SIGINT and SIGHUP (a session's logout, systemctl --user stop, Ctrl+C) run the
// normal exit from the loop; a second one during that exit ends the process at once.
int signal_pipe[2] = {-1, -1};
// Counts exit signals seen; volatile sig_atomic_t lets the handler update it.
volatile std::sig_atomic_t exit_signals = 0;

void on_exit_signal(int sig) {
  // The first signal only writes its number to the pipe and leaves the exit to the loop. Later
  // ones restore the default action and re-raise, so the process ends by that signal.
  const std::sig_atomic_t seen = exit_signals;
  exit_signals = seen + 1;
  if (seen > 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  // SIGTERM, SIGINT and SIGHUP all fit in one byte, which on_signal_pipe reads back.
  const auto byte = static_cast<unsigned char>(sig);
  (void)!::write(signal_pipe[1], &byte, 1);
}

// The C library names signals in English whatever the language.
const char* signal_name(int sig) {
  // The returned words are placed inside the French stderr message below.
  switch (sig) {
    case SIGTERM: return "de fin (SIGTERM)";
    case SIGINT: return "d’interruption (SIGINT)";
    case SIGHUP: return "de fin de session (SIGHUP)";
    default: return "inattendu";
  }
}

gboolean on_signal_pipe(gint fd, GIOCondition, gpointer self) {
  unsigned char sig = 0;
  (void)!::read(fd, &sig, 1);
  std::fprintf(stderr, "norvelsuite: signal %s reçu, fermeture de l’application\n", signal_name(sig));
  static_cast<GtkApp*>(self)->exit(0);
  // Removing the watch after the first byte is enough: any further signal takes the handler's
  // second branch.
  return G_SOURCE_REMOVE;
}

void install_exit_signals(GtkApp* app) {
  // Runs at most once. If the pipe already exists or pipe2 fails, no handler is installed and the
  // signals keep their default behaviour. O_NONBLOCK keeps the handler's write from blocking on a
  // full pipe, and O_CLOEXEC keeps the pipe from child processes.
  if (signal_pipe[0] >= 0 || ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The watch is added before the handlers, so the first signal's byte already has a reader.
  g_unix_fd_add(signal_pipe[0], G_IO_IN, on_signal_pipe, app);
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  // SA_RESTART restarts system calls interrupted by the signal instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // One handler at a time: the count of signals seen stays exact.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace

GtkApp::GtkApp(AppContext context, AppPaths paths, Builder builder)
    : App(std::move(context), std::move(paths), std::move(builder)) {}

GtkApp::~GtkApp() = default;

Result<std::unique_ptr<App>> GtkApp::build(Builder builder, AppContext context) {
  AppPaths paths = default_app_paths(context.identifier);
  std::unique_ptr<GtkApp> app(new GtkApp(std::move(context), std::move(paths), std::move(builder)));
  // The channel token is made first; a failure aborts the build.
  SHELL_TRY(app->token_, make_channel_token());
  // Before GTK: a second launch hands over and leaves without touching the display.
  SHELL_TRY_VOID(app->init_facilities());
  // An app asked to exit during facility set-up is returned without GTK, dialogs or a web context.
  if (app->exit_requested()) return std::unique_ptr<App>(std::move(app));
  // gtk_init_check reports a missing display as false, which becomes an error here instead of
  // ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return Err{"aucun affichage graphique n’est disponible"};
  follow_portal_color_scheme();
  app->dialogs_ = make_gtk_dialogs(*app);
  MachineDrawing drawing = machine_drawing();
  app->drawing_ = drawing.drawing;
  // The drawing notice is kept for the first page load, where load_page_impl prints it.
  app->drawing_notice_ = std::move(drawing.notice);
  SHELL_TRY_VOID(app->init_web_context());
  return std::unique_ptr<App>(std::move(app));
}

Result<void> GtkApp::init_web_context() {
  // Storage under the user's data folder, so local storage survives restarts.
  const std::string data = (paths().data_dir / "webkit").string();
  const std::string cache = (paths().cache_dir / "webkit").string();
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(static_cast<WebKitWebsiteDataManager*>(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                   cache.c_str(), nullptr)));
  web_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* ctx = web_context_.get();
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // A French window whatever the machine's language: dates typed in fields read day/month/year.
  const gchar* const languages[] = {"fr-FR", "fr", nullptr};
  // WebKit expects a null-terminated list.
  webkit_web_context_set_preferred_languages(ctx, languages);
  const std::string page(kPageScheme), channel(kChannelScheme);
  // No destroy notify is given for `this`, so the GtkApp must outlive the web context that calls
  // these handlers.
  webkit_web_context_register_uri_scheme(ctx, page.c_str(), page_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(ctx, channel.c_str(), channel_scheme, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  for (const std::string& s : {page, channel}) {
    // Secure: module scripts and crypto.subtle; CORS-enabled: fetch between the two.
    webkit_security_manager_register_uri_scheme_as_secure(sec, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s.c_str());
  }
  // Automation is enabled only when automation() is set.
  if (automation()) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().product_name.c_str());
  const SemVer& v = app->context().version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  // The session reports the product name and its major, minor and patch version.
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // The WebDriver session drives the window labelled "main", otherwise the first window, or none
  // when no window exists.
  GtkShellWindow* w = app->gtk_window("main");
  if (!w && !app->windows_.empty()) w = app->windows_.front().get();
  return w ? w->view() : nullptr;
}

GtkShellWindow* GtkApp::window_for_view(WebKitWebView* view) {
  for (auto& w : windows_)
    if (w->view() == view) return w.get();
  return nullptr;
}

GtkShellWindow* GtkApp::gtk_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

// Leading slashes are stripped, so "/index.html" and "index.html" both give kPageOrigin +
// "/index.html"; an empty url gives kPageOrigin + "/".
std::string GtkApp::page_uri(std::string_view url) const {
  std::string path(url);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(kPageOrigin) + "/" + path;
}

Result<Window*> GtkApp::create_window_impl(const WindowConfig& config) {
  SHELL_TRY(auto w, GtkShellWindow::create(*this, config));
  // windows_ owns the window; the returned pointer stays valid until destroy_window_impl removes
  // it.
  windows_.push_back(std::move(w));
  return static_cast<Window*>(windows_.back().get());
}

void GtkApp::load_page_impl(Window& window, const WindowConfig& config) {
  // std::exchange empties the notice as it is printed, so it appears once, at the first page load.
  if (!drawing_notice_.empty()) std::fprintf(stderr, "%s\n", std::exchange(drawing_notice_, {}).c_str());
  static_cast<GtkShellWindow&>(window).load(page_uri(config.url));
}

Result<std::unique_ptr<Tray>> GtkApp::create_tray_impl(TrayConfig config) { return create_sni_tray(*this, std::move(config)); }

std::vector<Monitor> GtkApp::monitors_impl() {
  std::vector<Monitor> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  // The primary monitor comes first, then the others in GDK's order with the primary skipped.
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  if (primary) out.push_back(monitor_of(primary));
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    if (m && m != primary) out.push_back(monitor_of(m));
  }
  return out;
}

PhysicalPosition GtkApp::cursor_position_impl() {
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

void GtkApp::dispatch_impl(std::function<void()> fn) {
  // The closure is freed by GLib whether or not it runs (a loop that ends first).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
}

void GtkApp::dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) {
  // The delay is clamped to [0, G_MAXUINT] milliseconds, so a negative delay runs at the next
  // timeout dispatch.
  const auto ms = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_posted, new Posted{std::move(fn)}, free_posted);
}

void GtkApp::run_loop_impl() {
  // The UI thread is recorded and the signal handlers installed just before the loop starts.
  set_ui_thread(std::this_thread::get_id());
  install_exit_signals(this);
  gtk_main();
}

void GtkApp::quit_loop_impl() { gtk_main_quit(); }

std::vector<Window*> GtkApp::windows_impl() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

void GtkApp::destroy_window_impl(Window& window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
  if (it == windows_.end()) return;
  // The window is moved out before erasing, so it stays alive while the facilities are told; it is
  // then destroyed natively and freed at the end of the scope.
  std::unique_ptr<GtkShellWindow> gone = std::move(*it);
  windows_.erase(it);
  WindowEvent e(WindowEventKind::Destroyed);
  // By this point the window is no longer in windows_, so a facility listing windows does not see
  // it.
  for (Facility* f : facilities_in_order()) f->window_event(*this, *gone, e);
  gone->destroy_native();
}

void GtkApp::destroy_window(Window& window) {
  destroy_window_impl(window);
  // Closing the last window ends the application with status 0.
  if (windows_.empty()) exit(0);
}

Result<std::unique_ptr<App>> build(Builder builder, AppContext context) {
  return GtkApp::build(std::move(builder), std::move(context));
}

}  // namespace shell::gtk
