// The GTK backend's own classes, shared by its files. Nothing outside native/shell/gtk sees them.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/rendering.hpp"

namespace shell::gtk {

class GtkApp;

class GtkShellWindow final : public Window {
 public:
  static Result<std::unique_ptr<GtkShellWindow>> create(GtkApp& app, const WindowConfig& config);
  ~GtkShellWindow() override;

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  void load(const std::string& uri);
  // Drops the GTK window (the App keeps no other reference).
  void destroy_native();

 protected:
  Result<void> act_impl(WindowAction a) override;
  Result<void> set_title_impl(std::string_view title) override;
  Result<void> set_fullscreen_impl(bool on) override;
  Result<void> set_decorations_impl(bool on) override;
  Result<void> set_inner_size_impl(PhysicalSize s) override;
  Result<void> set_outer_position_impl(PhysicalPosition p) override;
  WindowState state_impl() const override;
  std::optional<Monitor> current_monitor_impl() const override;
  Result<void> eval_impl(std::string_view script) override;

 private:
  GtkShellWindow(GtkApp& app, std::string label);
  void connect_signals();
  void install_scripts();
  double scale() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_crash_dialog_response(GtkDialog*, gint response, gpointer self);
  static gboolean reload_after_death(gpointer self);
  void show_crash_dialog();
  static void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                           gpointer self);
  static gboolean emit_deferred_leave(gpointer self);

  void window_event(WindowEvent e);
  bool carries_files(GdkDragContext* ctx) const;

  GtkApp& gapp_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroy_native
  WebKitWebView* view_ = nullptr;
  GRef<WebKitUserContentManager> ucm_;
  WindowState cached_;          // minimised, maximised, full screen: from window-state events
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
  // The last primary-button press on the view: a page's drag request moves from there.
  guint press_button_ = 0;
  gint press_root_x_ = 0, press_root_y_ = 0;
  guint32 press_time_ = 0;
  bool press_held_ = false;
  // File drags: the paths arrive asynchronously after a data request.
  enum class DragPhase { None, Entering, Inside, Dropping } drag_phase_ = DragPhase::None;
  PhysicalPosition drag_position_;
  guint leave_source_ = 0;
  // The page's address as first loaded, and when its web process died lately.
  std::string start_uri_;
  std::deque<std::chrono::steady_clock::time_point> deaths_;
  GtkWidget* crash_dialog_ = nullptr;
  guint reload_source_ = 0;
};

class GtkTray;  // tray.cpp
Result<std::unique_ptr<Tray>> create_sni_tray(GtkApp& app, TrayConfig config);
bool status_notifier_watcher_present();

std::unique_ptr<Dialogs> make_gtk_dialogs(GtkApp& app);

// appearance.cpp: the settings portal's colour scheme followed as the web views' light or dark.
void follow_portal_color_scheme();

// rendering.cpp: the GL renderer of a surfaceless EGL context, and the drawing this machine gets
// with the line that says so when it is the processor's (empty otherwise).
std::optional<std::string> probe_gl_renderer();
struct MachineDrawing {
  Drawing drawing;
  std::string notice;
};
MachineDrawing machine_drawing();

class GtkApp final : public App {
 public:
  static Result<std::unique_ptr<App>> build(Builder builder, AppContext context);
  ~GtkApp() override;

  WebKitWebContext* web_context() const { return web_context_.get(); }
  const std::string& token() const { return token_; }
  bool automation() const { return builder().automation(); }
  Drawing drawing() const { return drawing_; }
  GtkShellWindow* window_for_view(WebKitWebView* view);
  GtkShellWindow* gtk_window(std::string_view label);
  std::string page_uri(std::string_view url) const;
  // Destroys a window without asking; the program ends with the last one.
  void destroy_window(Window& window);

  // The scheme handlers (schemes.cpp).
  void serve_page(WebKitURISchemeRequest* request);
  void serve_channel(WebKitURISchemeRequest* request);

 private:
  GtkApp(AppContext context, AppPaths paths, Builder builder);
  Result<void> init_web_context();

  Result<Window*> create_window_impl(const WindowConfig& config) override;
  void load_page_impl(Window& window, const WindowConfig& config) override;
  Result<std::unique_ptr<Tray>> create_tray_impl(TrayConfig config) override;
  bool tray_host_available_impl() override { return status_notifier_watcher_present(); }
  std::vector<Monitor> monitors_impl() override;
  PhysicalPosition cursor_position_impl() override;
  Dialogs& dialogs_impl() override { return *dialogs_; }
  void dispatch_impl(std::function<void()> fn) override;
  void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void run_loop_impl() override;
  void quit_loop_impl() override;
  std::vector<Window*> windows_impl() override;
  void destroy_window_impl(Window& window) override;

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  std::string token_;
  GRef<WebKitWebContext> web_context_;
  Drawing drawing_ = Drawing::gpu;
  // Said when the first page loads: a start that fails before then says only why it failed.
  std::string drawing_notice_;
  std::vector<std::unique_ptr<GtkShellWindow>> windows_;
  std::unique_ptr<Dialogs> dialogs_;
};

// The page's CSP header: the configured policy with what the shell's own scripts need.
std::string page_csp_header(const AppContext& context);

}  // namespace shell::gtk
