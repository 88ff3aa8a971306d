// A GTK window holding one web view: created hidden and undecorated from its configuration,
// never leaving the app's origin, with the channel script in its top frame, window dragging
// from the page's drag attribute, and file drops taken with their paths.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "internal.hpp"
#include "scripts/drag.hpp"
#include "shell/schemes.hpp"

namespace shell::gtk {

namespace {

// An isolated script world: the page cannot see its message handler or its listeners.
constexpr const char* kShellWorld = "norvel-shell";
// This name must match in three places: the drag script's "handler" parameter, the message-handler
// registration, and the "script-message-received::drag" signal detail.
constexpr const char* kDragHandler = "drag";
// Only drags offering this target are taken as file drops; all others stay with the page.
constexpr const char* kUriList = "text/uri-list";

// An address is internal when it is the origin itself or a path under it. The "/" check makes an
// address that only starts with the origin's text, and then continues with anything else, count as
// external.
bool internal_address(std::string_view uri) {
  const std::string origin(kPageOrigin);
  return uri == origin || uri.starts_with(origin + "/") || uri == "about:blank" || uri == "about:srcdoc";
}

// A null world injects into the page's own world, where page code can call the script. A named
// world keeps it apart. Both inject into the top frame only, at document start, so they run before
// any page script.
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* world) {
  WebKitUserScript* s =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

// The monitor a new window opens on, as GTK centres it: the one under the pointer, else the
// primary one, else the first.
GdkMonitor* opening_monitor() {
  // Without a display the caller gets nullptr and keeps the configured size unclamped.
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(d);
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y)) return m;
  }
  if (GdkMonitor* m = gdk_display_get_primary_monitor(d)) return m;
  return gdk_display_get_n_monitors(d) > 0 ? gdk_display_get_monitor(d, 0) : nullptr;
}

// Each URI of the dropped list becomes a local filename. URIs with no local path are skipped, so
// the result can be shorter than the list, or empty.
std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return out;
  for (gchar** u = uris; *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) out.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return out;
}

}  // namespace

// gapp_ holds the same app typed as GtkApp, for the calls that only the GTK app offers.
GtkShellWindow::GtkShellWindow(GtkApp& app, std::string label) : Window(app, std::move(label)), gapp_(app) {}

// destroy_native resets each field it releases, so running it again after an explicit destroy does
// nothing more.
GtkShellWindow::~GtkShellWindow() { destroy_native(); }

// Steps run in this order: window, clamped size and minimum, flags, icon, web view, settings,
// scripts, signals, then maximise, fullscreen and show. The window is configured completely before
// it first appears, and stays hidden unless config.visible.
Result<std::unique_ptr<GtkShellWindow>> GtkShellWindow::create(GtkApp& app, const WindowConfig& config) {
  std::unique_ptr<GtkShellWindow> w(new GtkShellWindow(app, config.label));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win) return Err{"GTK n’a pas créé la fenêtre"};
  w->window_ = GTK_WINDOW(win);
  GtkWindow* gw = w->window_;
  gtk_window_set_title(gw, config.title.c_str());
  // Neither the size nor the minimum passes the work area of the monitor the window opens on:
  // on a smaller screen a window wider than it would open with its own bar's buttons (it has no
  // other) out of reach. Logical pixels, as the work area.
  gint width = static_cast<gint>(std::lround(config.width));
  // Sizes are rounded to the nearest logical pixel; a missing minimum counts as 0, meaning no
  // minimum.
  gint height = static_cast<gint>(std::lround(config.height));
  gint min_width = static_cast<gint>(std::lround(config.min_width.value_or(0)));
  gint min_height = static_cast<gint>(std::lround(config.min_height.value_or(0)));
  if (GdkMonitor* m = opening_monitor()) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    if (area.width > 0 && area.height > 0) {
      // For example, a width of 1600 and a minimum of 1400 on a 1366-wide work area both become
      // 1366, so the minimum never forces the window wider than the screen.
      width = std::min(width, area.width);
      height = std::min(height, area.height);
      min_width = std::min(min_width, area.width);
      min_height = std::min(min_height, area.height);
    }
  }
  gtk_window_set_default_size(gw, width, height);
  // Geometry hints are set only when some minimum remains above zero.
  if (min_width > 0 || min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = min_width;
    hints.min_height = min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gw, config.resizable);
  gtk_window_set_decorated(gw, config.decorations);
  gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
  gtk_window_set_keep_above(gw, config.always_on_top);
  if (config.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  const AppContext& ctx = app.context();
  // The icon is set only when its buffer holds exactly width × height × 4 bytes, as 8-bit RGBA
  // with a stride of width × 4. For example, 32 × 32 needs 4096 bytes.
  if (ctx.icon_width > 0 && ctx.icon_rgba.size() == std::size_t{ctx.icon_width} * ctx.icon_height * 4) {
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the context's storage.
    GBytes* bytes = g_bytes_new(ctx.icon_rgba.data(), ctx.icon_rgba.size());
    auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                                   static_cast<int>(ctx.icon_width),
                                                                   static_cast<int>(ctx.icon_height),
                                                                   static_cast<int>(ctx.icon_width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(gw, pixbuf.get());
  }

  // Each window gets its own content manager, so its scripts and its drag message handler belong
  // to it alone.
  w->ucm_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Every view shares the app's web context and thus the schemes registered on it. Automation
  // control is on only when the app runs under automation.
  w->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                          "user-content-manager", w->ucm_.get(), "is-controlled-by-automation",
                                          app.automation() ? TRUE : FALSE, nullptr));
  // Debug builds get the inspector and echo console messages to stdout; release builds have the
  // inspector off.
  WebKitSettings* settings = webkit_web_view_get_settings(w->view_);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  // Pages cannot open windows by script; on_create also refuses any new view.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Software GL: no compositor nor GPU painting workers, which crashed in the software driver after
  // long use and cost the web process far more time than drawing on the CPU.
  if (app.drawing() == Drawing::cpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The view fills the window and is shown now, while the window itself stays hidden until its
  // flags are set.
  gtk_container_add(GTK_CONTAINER(gw), GTK_WIDGET(w->view_));
  gtk_widget_show(GTK_WIDGET(w->view_));
  // Scripts and handlers are in place before any load. Signals are connected before the window can
  // be shown, so its first configure and focus events are seen.
  w->install_scripts();
  w->connect_signals();
  if (config.maximized) gtk_window_maximize(gw);
  if (config.fullscreen) gtk_window_fullscreen(gw);
  if (config.visible) gtk_widget_show(GTK_WIDGET(gw));
  return w;
}

void GtkShellWindow::install_scripts() {
  WebKitUserContentManager* ucm = ucm_.get();
  // The channel script, carrying the per-run token, goes first and into the page's world, so page
  // code can use it. Facility scripts follow, also in the page's world.
  add_script(ucm, channel_script(gapp_.token()), nullptr);
  if (auto extra = gapp_.facility_page_scripts(); !extra.empty()) add_script(ucm, extra, nullptr);
  add_script(ucm, page_script(scripts::kDrag, "installDragRegions", {{"handler", kDragHandler}}), kShellWorld);
  // The handler is registered only in the isolated world, so only the drag script, not the page,
  // can post "drag" messages.
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kDragHandler, kShellWorld);
  g_signal_connect(ucm, "script-message-received::drag", G_CALLBACK(on_drag_message), this);
}

// Every handler gets this as its data, which lets destroy_native disconnect all of them by data
// alone.
void GtkShellWindow::connect_signals() {
  GtkWidget* win = GTK_WIDGET(window_);
  GtkWidget* view = GTK_WIDGET(view_);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  // Releases go to the same handler, which tells press from release by the event type.
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // WebDriver ends its session by closing the view it drives.
  if (gapp_.automation()) g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
}

// Pending idle sources are removed first, so they never run after this object is gone. Handlers
// are then disconnected, so the destruction's own events do not call back into this object.
void GtkShellWindow::destroy_native() {
  if (leave_source_) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  if (reload_source_) {
    g_source_remove(reload_source_);
    reload_source_ = 0;
  }
  if (ucm_) g_signal_handlers_disconnect_by_data(ucm_.get(), this);
  if (crash_dialog_) {
    g_signal_handlers_disconnect_by_data(crash_dialog_, this);
    gtk_widget_destroy(crash_dialog_);
    crash_dialog_ = nullptr;
  }
  // With no window, the window was already destroyed or never built; the dialog and sources above
  // were still handled.
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  GtkWidget* win = GTK_WIDGET(window_);
  // The fields are cleared before destroying, so every later _impl call sees no window and returns
  // its error.
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(win);
}

void GtkShellWindow::load(const std::string& uri) {
  // Only the first loaded address is kept; reload_after_death always returns to it, whatever the
  // page navigated to since.
  if (start_uri_.empty()) start_uri_ = uri;
  webkit_web_view_load_uri(view_, uri.c_str());
}

// GTK's integer scale factor, or 1.0 once the window is gone. Physical values are logical values
// multiplied by it.
double GtkShellWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

// Every window event goes through the app's single handler.
void GtkShellWindow::window_event(WindowEvent e) { gapp_.handle_window_event(*this, e); }

// --- actions ---

Result<void> GtkShellWindow::act_impl(WindowAction a) {
  // Each action is refused once the native window is gone.
  if (!window_) return Err{"la fenêtre n’existe plus"};
  GtkWindow* w = window_;
  switch (a) {
    case WindowAction::Show: gtk_widget_show(GTK_WIDGET(w)); break;
    case WindowAction::Hide: gtk_widget_hide(GTK_WIDGET(w)); break;
    case WindowAction::Minimize: gtk_window_iconify(w); break;
    case WindowAction::Unminimize:
      gtk_window_deiconify(w);
      // The cached flag is cleared at once, so a Focus that follows straight away is not refused
      // while the window-state event is still on its way.
      cached_.minimized = false;
      break;
    case WindowAction::Maximize: gtk_window_maximize(w); break;
    case WindowAction::Unmaximize: gtk_window_unmaximize(w); break;
    case WindowAction::ToggleMaximize:
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
      break;
    case WindowAction::Focus:
      // Focusing a minimised window would restore it: only unminimise does that.
      if (gtk_widget_get_visible(GTK_WIDGET(w)) && !cached_.minimized)
        gtk_window_present_with_time(w, gtk_get_current_event_time());
      break;
    case WindowAction::Center: {
      // The work area's physical values are divided by the scale to get logical units. At scale 2,
      // a 3840 × 2160 work area at (0, 0) is 1920 × 1080 logical, so a 1000 × 600 window goes to
      // (460, 240).
      auto m = current_monitor_impl();
      if (!m) break;
      gint width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      const double s = scale();
      gtk_window_move(w, static_cast<gint>(m->work_position.x / s + (m->work_size.width / s - width) / 2),
                      static_cast<gint>(m->work_position.y / s + (m->work_size.height / s - height) / 2));
      break;
    }
    case WindowAction::Close: {
      WindowEvent e(WindowEventKind::CloseRequested);
      // May destroy this window: nothing of it is touched afterwards.
      gapp_.handle_window_event(*this, e);
      return {};
    }
    case WindowAction::Destroy: {
      // The reference is taken first because destroy_window may delete this object; nothing of it
      // is used after the call.
      auto& app = gapp_;
      app.destroy_window(*this);
      return {};
    }
    case WindowAction::StartDragging:
      // A move drag needs a left-button press still held, as recorded by on_button_press, and uses
      // that press's root position and time. The press is then consumed, so a second request fails
      // until the next press.
      if (!press_held_) return Err{"aucun bouton de la souris n’est enfoncé"};
      gtk_window_begin_move_drag(w, static_cast<gint>(press_button_), press_root_x_, press_root_y_, press_time_);
      press_held_ = false;
      break;
  }
  return {};
}

Result<void> GtkShellWindow::set_title_impl(std::string_view title) {
  if (!window_) return Err{"la fenêtre n’existe plus"};
  // The view is copied because GTK needs a terminated string.
  gtk_window_set_title(window_, std::string(title).c_str());
  return {};
}

Result<void> GtkShellWindow::set_fullscreen_impl(bool on) {
  if (!window_) return Err{"la fenêtre n’existe plus"};
  if (on) gtk_window_fullscreen(window_); else gtk_window_unfullscreen(window_);
  // The cache changes at once; the next window-state event then overwrites it with the state GTK
  // actually reached.
  cached_.fullscreen = on;
  return {};
}

Result<void> GtkShellWindow::set_decorations_impl(bool on) {
  if (!window_) return Err{"la fenêtre n’existe plus"};
  gtk_window_set_decorated(window_, on);
  return {};
}

Result<void> GtkShellWindow::set_inner_size_impl(PhysicalSize s) {
  if (!window_) return Err{"la fenêtre n’existe plus"};
  // Physical sizes are divided by the scale and rounded, with a floor of 1. For example, 1921 at
  // scale 2 gives 961, because 960.5 rounds up.
  const double k = scale();
  gtk_window_resize(window_, std::max(1, static_cast<gint>(std::lround(s.width / k))),
                    std::max(1, static_cast<gint>(std::lround(s.height / k))));
  return {};
}

Result<void> GtkShellWindow::set_outer_position_impl(PhysicalPosition p) {
  if (!window_) return Err{"la fenêtre n’existe plus"};
  const double k = scale();
  gtk_window_move(window_, static_cast<gint>(std::lround(p.x / k)), static_cast<gint>(std::lround(p.y / k)));
  return {};
}

// Minimised and fullscreen come from the cache kept by the window-state events; everything else is
// read live and converted to physical units.
WindowState GtkShellWindow::state_impl() const {
  WindowState s = cached_;
  if (!window_) return s;
  GtkWindow* w = window_;
  const double k = scale();
  s.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  s.decorated = gtk_window_get_decorated(w);
  s.resizable = gtk_window_get_resizable(w);
  s.maximized = gtk_window_is_maximized(w);
  s.focused = gtk_window_is_active(w);
  const char* title = gtk_window_get_title(w);
  s.title = title ? title : "";
  gint width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_get_position(w, &x, &y);
  s.inner_size = {static_cast<std::uint32_t>(std::lround(width * k)), static_cast<std::uint32_t>(std::lround(height * k))};
  // Inner and outer sizes, and inner and outer positions, are reported as equal.
  s.outer_size = s.inner_size;
  s.outer_position = {static_cast<std::int32_t>(std::lround(x * k)), static_cast<std::int32_t>(std::lround(y * k))};
  s.inner_position = s.outer_position;
  s.scale_factor = k;
  return s;
}

// A monitor is found by matching its geometry origin, scaled to physical, against the app's
// monitor list. A GDK monitor at x 1920 with scale 1 matches the entry at (1920, 0). With no
// match, the result is nullopt.
std::optional<Monitor> GtkShellWindow::current_monitor_impl() const {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkWindow* gw = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::nullopt;
  for (const Monitor& mon : gapp_.monitors()) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    if (mon.position == PhysicalPosition{g.x * s, g.y * s}) return mon;
  }
  return std::nullopt;
}

// The script is only submitted. No result or error comes back, so Ok means "sent". The explicit
// length means the view need not be terminated.
Result<void> GtkShellWindow::eval_impl(std::string_view script) {
  if (!view_) return Err{"la fenêtre n’existe plus"};
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

// --- signals ---

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  WindowEvent e(WindowEventKind::CloseRequested);
  w->gapp_.handle_window_event(*w, e);  // may destroy w
  // TRUE stops GTK's default destruction; whether and when to close is left entirely to the app's
  // handler.
  return TRUE;
}

// Size comes from the event and position from the window, both converted to physical. Moved and
// Resized are emitted only when they differ from the last ones sent, so repeated identical
// configures produce nothing.
gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  const double k = w->scale();
  const PhysicalSize size{static_cast<std::uint32_t>(std::lround(ev->width * k)),
                          static_cast<std::uint32_t>(std::lround(ev->height * k))};
  gint x = 0, y = 0;
  gtk_window_get_position(w->window_, &x, &y);
  const PhysicalPosition pos{static_cast<std::int32_t>(std::lround(x * k)), static_cast<std::int32_t>(std::lround(y * k))};
  if (!(pos == w->last_position_)) {
    w->last_position_ = pos;
    WindowEvent e(WindowEventKind::Moved);
    e.position = pos;
    w->window_event(std::move(e));
  }
  if (!(size == w->last_size_)) {
    w->last_size_ = size;
    WindowEvent e(WindowEventKind::Resized);
    e.size = size;
    w->window_event(std::move(e));
  }
  // FALSE lets GTK carry on with its own handling of the configure.
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  const auto st = ev->new_window_state;
  // The three cached flags mirror the newest state bits, whichever bits changed.
  w->cached_.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
  w->cached_.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->cached_.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (ev->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    // The page follows maximising through resize events.
    WindowEvent e(WindowEventKind::Resized);
    // This resend carries the last size sent, which may not have changed yet when the maximise
    // happens.
    e.size = w->last_size_;
    w->window_event(std::move(e));
  }
  return FALSE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->window_event(WindowEvent(WindowEventKind::Focused));
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->window_event(WindowEvent(WindowEventKind::Blurred));
  return FALSE;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* ev, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Only the left button is tracked; other buttons pass straight to the page.
  if (ev->button != 1) return FALSE;
  if (ev->type == GDK_BUTTON_PRESS) {
    w->press_button_ = ev->button;
    // Root coordinates are truncated to whole logical pixels, as gtk_window_begin_move_drag
    // expects.
    w->press_root_x_ = static_cast<gint>(ev->x_root);
    w->press_root_y_ = static_cast<gint>(ev->y_root);
    w->press_time_ = ev->time;
    w->press_held_ = true;
  } else if (ev->type == GDK_BUTTON_RELEASE) {
    w->press_held_ = false;
  }
  return FALSE;  // the page still gets its click
}

void GtkShellWindow::on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  (void)static_cast<GtkShellWindow*>(self)->act(WindowAction::StartDragging);
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer self) {
  // Other decision types, such as responses, are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* w = static_cast<GtkShellWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string address = uri ? uri : "";
  // Only a navigation to an internal address goes ahead. A new-window request is always refused,
  // even for an internal address. For example, a link opening a new window on the app's own page
  // is dropped, while a web address is handed to handle_external_navigation.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && internal_address(address)) return FALSE;
  // Never leave the app's origin and never open a second view: other addresses go to the opener.
  webkit_policy_decision_ignore(decision);
  if (!internal_address(address) && !address.empty()) w->gapp_.handle_external_navigation(address);
  return TRUE;
}

// Returning null means no second view is ever created.
GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// This handler is connected only under automation, so the window is destroyed only when automation
// closes the view.
void GtkShellWindow::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  auto& app = w->gapp_;
  app.destroy_window(*w);
}

// A web process that dies (a crash, the memory limit) leaves a blank view: the page starts again
// as at a fresh launch. One that dies again and again would loop: after three deaths within a
// minute the user is told, and the program ends cleanly.
void GtkShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // A termination requested through the API is deliberate, so it triggers neither a reload nor a
  // count.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "mémoire dépassée" : "plantage";
  std::fprintf(stderr, "norvelsuite: le processus web de la fenêtre « %s » s’est arrêté (%s)\n", w->label().c_str(), cause);
  // deaths_ is a sliding window. Deaths at 0 s, 20 s and 50 s reach three and show the dialog.
  // Deaths at 0 s, 20 s and 70 s drop the first one, leaving two, so the page reloads.
  const auto now = std::chrono::steady_clock::now();
  while (!w->deaths_.empty() && now - w->deaths_.front() > std::chrono::minutes(1)) w->deaths_.pop_front();
  w->deaths_.push_back(now);
  // At three deaths the view stays blank and no reload is scheduled; the dialog only lets the user
  // quit.
  if (w->deaths_.size() >= 3) {
    std::fprintf(stderr, "norvelsuite: trois arrêts en une minute, la page n’est plus rechargée\n");
    w->show_crash_dialog();
    return;
  }
  // From the loop, not inside the signal: the view is still tearing its page down.
  if (!w->reload_source_) w->reload_source_ = g_idle_add(reload_after_death, w);
}

// The id is cleared first because returning G_SOURCE_REMOVE ends the source. Nothing reloads if
// the view is gone or no page was ever loaded.
gboolean GtkShellWindow::reload_after_death(gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->reload_source_ = 0;
  if (w->view_ && !w->start_uri_.empty()) webkit_web_view_load_uri(w->view_, w->start_uri_.c_str());
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::show_crash_dialog() {
  // Only one dialog is ever made, and none once the window is gone.
  if (crash_dialog_ || !window_) return;
  const bool shown = gtk_widget_get_visible(GTK_WIDGET(window_));
  // The dialog is attached to the window only when the window is shown, and is destroyed along
  // with it.
  GtkWidget* d = gtk_message_dialog_new(shown ? window_ : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_NONE, "%s", "NorvelSuite a rencontré un problème et doit être redémarré.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s",
                                           "Son affichage s’est arrêté trois fois en moins d’une minute. Relancez "
                                           "NorvelSuite ; si le problème revient, redémarrez l’ordinateur.");
  gtk_window_set_title(GTK_WINDOW(d), gapp_.context().product_name.c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), "Quitter", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
  // Responses arrive here until destroy_native disconnects them by data.
  g_signal_connect(d, "response", G_CALLBACK(on_crash_dialog_response), this);
  crash_dialog_ = d;
  gtk_window_present(GTK_WINDOW(d));
}

void GtkShellWindow::on_crash_dialog_response(GtkDialog*, gint, gpointer self) {
  // Any answer, the window manager's close included, quits: there is nothing left to show.
  auto* w = static_cast<GtkShellWindow*>(self);
  // The app exits with status 0.
  w->gapp_.exit(0);
}

// The offered targets are scanned for the URI list; a drag that lacks it is treated as the page's
// own.
bool GtkShellWindow::carries_files(GdkDragContext* ctx) const {
  for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next) {
    GChars name(gdk_atom_name(GDK_POINTER_TO_ATOM(l->data)));
    if (name.str() == kUriList) return true;
  }
  return false;
}

// Drag phases run None → Entering (data asked) → Inside (DragEnter sent) → Dropping → None.
// DragOver is sent only when Inside, so motions between the data request and its arrival send
// nothing. A pending deferred leave is cancelled, because the pointer is back.
gboolean GtkShellWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                        gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (!w->carries_files(ctx)) return FALSE;  // a drag inside the page stays the page's
  if (w->leave_source_) {
    g_source_remove(w->leave_source_);
    w->leave_source_ = 0;
  }
  const double k = w->scale();
  // The position is kept in physical units and reused by the enter and drop events.
  w->drag_position_ = {static_cast<std::int32_t>(std::lround(x * k)), static_cast<std::int32_t>(std::lround(y * k))};
  // Drops are offered as copies, so the source keeps its files.
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  if (w->drag_phase_ == DragPhase::None) {
    w->drag_phase_ = DragPhase::Entering;
    gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string(kUriList), time);
  } else if (w->drag_phase_ == DragPhase::Inside) {
    WindowEvent e(WindowEventKind::DragOver);
    e.position = w->drag_position_;
    w->window_event(std::move(e));
  }
  return TRUE;
}

void GtkShellWindow::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // A leave arriving with no drag in progress, or during a drop, is ignored.
  if (w->drag_phase_ == DragPhase::None || w->drag_phase_ == DragPhase::Dropping) return;
  // GTK sends a leave right before a drop: wait a turn to tell the two apart.
  if (!w->leave_source_) w->leave_source_ = g_idle_add(emit_deferred_leave, w);
}

// This runs one idle turn after the leave. A drop that started meanwhile sets Dropping, so no
// DragLeave is sent.
gboolean GtkShellWindow::emit_deferred_leave(gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  w->leave_source_ = 0;
  if (w->drag_phase_ != DragPhase::Dropping) {
    w->drag_phase_ = DragPhase::None;
    w->window_event(WindowEvent(WindowEventKind::DragLeave));
  }
  return G_SOURCE_REMOVE;
}

gboolean GtkShellWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time,
                                      gpointer self) {
  // The drop is claimed and marked Dropping, and the paths are asked for again; the drop is
  // finished in on_drag_data once they arrive.
  auto* w = static_cast<GtkShellWindow*>(self);
  if (!w->carries_files(ctx)) return FALSE;
  if (w->leave_source_) {
    g_source_remove(w->leave_source_);
    w->leave_source_ = 0;
  }
  const double k = w->scale();
  w->drag_position_ = {static_cast<std::int32_t>(std::lround(x * k)), static_cast<std::int32_t>(std::lround(y * k))};
  w->drag_phase_ = DragPhase::Dropping;
  gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void GtkShellWindow::on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                                  guint time, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Data that arrives while no request of ours is pending goes on to the view.
  if (w->drag_phase_ != DragPhase::Entering && w->drag_phase_ != DragPhase::Dropping) return;
  // The data was asked by us, not by the view: keep its own handler out of it.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = dropped_paths(data);
  // The first data delivery only turns Entering into Inside and announces the paths; the drag
  // itself stays open.
  if (w->drag_phase_ == DragPhase::Entering) {
    w->drag_phase_ = DragPhase::Inside;
    WindowEvent e(WindowEventKind::DragEnter);
    e.paths = std::move(paths);
    e.position = w->drag_position_;
    w->window_event(std::move(e));
    return;
  }
  // The phase is reset before the event, so the next drag starts again from None.
  w->drag_phase_ = DragPhase::None;
  // The drop is reported as a success and the source is not asked to delete anything, which fits
  // the copy action.
  gtk_drag_finish(ctx, TRUE, FALSE, time);
  WindowEvent e(WindowEventKind::DragDrop);
  e.paths = std::move(paths);
  e.position = w->drag_position_;
  w->window_event(std::move(e));
}

}  // namespace shell::gtk
