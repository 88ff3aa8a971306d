// The core groups the page calls: "app", "resources", "window", "webview", and those that do not
// apply to this shell ("tray", "menu", "global-shortcut"): the program's own tray is native and
// the page draws its menus itself.
#include "support.hpp"

namespace shell::facilities {

namespace {

// Bumped with the facilities' command forms; the page-side package may check it.
constexpr std::string_view kShellVersion = "1.0.0";

// The JSON shapes the page expects: {x, y} for positions and {width, height} for sizes.
Json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
// The work area is nested with its own position and size, next to the monitor's full bounds.
Json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", position_json(m.position)},
          {"size", size_json(m.size)},
          {"workArea", {{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}
// A window or system without a known monitor answers JSON null instead of an error.
Json optional_monitor(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// Every answer comes from the application context or a constant. supports_multiple_windows always
// answers true.
class AppFacility final : public TableFacility {
 public:
  AppFacility() : TableFacility("app") {
    on_sync("version", [](FacilityCall&, App& app) -> Result<Json> { return Json(app.context().version_text); });
    on_sync("name", [](FacilityCall&, App& app) -> Result<Json> { return Json(app.context().product_name); });
    on_sync("identifier", [](FacilityCall&, App& app) -> Result<Json> { return Json(app.context().identifier); });
    on_sync("shell_version", [](FacilityCall&, App&) -> Result<Json> { return Json(kShellVersion); });
    on_sync("supports_multiple_windows", [](FacilityCall&, App&) -> Result<Json> { return Json(true); });
    // A plain executable, not a package of the system; life-cycle listeners exist on phones only.
    unsupported({"bundle_type", "register_listener", "remove_listener"});
  }
};

class ResourcesFacility final : public TableFacility {
 public:
  ResourcesFacility() : TableFacility("resources") {
    on_sync("close", [](FacilityCall& call, App&) -> Result<Json> {
      // "rid" must be present and convert to an unsigned 32-bit number, else the call fails before
      // anything is closed.
      SHELL_TRY(std::uint32_t rid, arg<std::uint32_t>(call, "rid"));
      resources().close(rid);  // closing twice is harmless
      return Json(nullptr);
    });
  }
};

// The window a call is about: its "label" argument, else the calling window.
Result<Window*> target_window(const FacilityCall& call, App& app) {
  // "label" is optional. When it is absent, the calling window is the target. A call from "main"
  // without a label acts on "main", and an unknown label fails with a message naming it.
  SHELL_TRY(auto label, opt_string(call, call.args, "label"));
  const std::string name = label.value_or(call.window);
  Window* w = app.window(name);
  if (!w) return Err{"La fenêtre « " + name + " » n’existe pas."};
  return w;
}

class WindowFacility final : public TableFacility {
 public:
  WindowFacility() : TableFacility("window") {
    // Registers a read-only command that resolves the target window and maps its current
    // WindowState through get. The captured this is only used to call on_sync during construction.
    auto state_query = [this](std::string name, std::function<Json(const WindowState&)> get) {
      on_sync(std::move(name), [get = std::move(get)](FacilityCall& call, App& app) -> Result<Json> {
        SHELL_TRY(Window * w, target_window(call, app));
        return get(w->state());
      });
    };
    state_query("is_focused", [](const WindowState& s) { return Json(s.focused); });
    state_query("is_fullscreen", [](const WindowState& s) { return Json(s.fullscreen); });
    state_query("is_maximized", [](const WindowState& s) { return Json(s.maximized); });
    state_query("is_minimized", [](const WindowState& s) { return Json(s.minimized); });
    state_query("is_visible", [](const WindowState& s) { return Json(s.visible); });
    state_query("is_decorated", [](const WindowState& s) { return Json(s.decorated); });
    state_query("is_resizable", [](const WindowState& s) { return Json(s.resizable); });
    state_query("title", [](const WindowState& s) { return Json(s.title); });
    state_query("inner_size", [](const WindowState& s) { return size_json(s.inner_size); });
    state_query("outer_size", [](const WindowState& s) { return size_json(s.outer_size); });
    state_query("inner_position", [](const WindowState& s) { return position_json(s.inner_position); });
    state_query("outer_position", [](const WindowState& s) { return position_json(s.outer_position); });
    state_query("scale_factor", [](const WindowState& s) { return Json(s.scale_factor); });
    // Answers true whatever the window's state.
    state_query("is_enabled", [](const WindowState&) { return Json(true); });

    // Reads the window's configured options by label. A window with no configured entry answers
    // the defaults of a default-constructed WindowConfig.
    auto config_query = [this](std::string name, std::function<Json(const WindowConfig&)> get) {
      on_sync(std::move(name), [get = std::move(get)](FacilityCall& call, App& app) -> Result<Json> {
        SHELL_TRY(Window * w, target_window(call, app));
        const WindowConfig* c = app.context().window(w->label());
        return get(c ? *c : WindowConfig{});
      });
    };
    config_query("is_always_on_top", [](const WindowConfig& c) { return Json(c.always_on_top); });
    config_query("is_closable", [](const WindowConfig& c) { return Json(c.closable); });
    config_query("is_maximizable", [](const WindowConfig& c) { return Json(c.maximizable); });
    config_query("is_minimizable", [](const WindowConfig& c) { return Json(c.minimizable); });
    // The system's colour preference is not the window's to tell; the page reads its media query.
    config_query("theme", [](const WindowConfig&) { return Json(nullptr); });

    on_sync("current_monitor", [](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(Window * w, target_window(call, app));
      return optional_monitor(w->current_monitor());
    });
    on_sync("primary_monitor", [](FacilityCall&, App& app) -> Result<Json> { return optional_monitor(app.primary_monitor()); });
    on_sync("available_monitors", [](FacilityCall&, App& app) -> Result<Json> {
      Json out = Json::array();
      for (const auto& m : app.monitors()) out.push_back(monitor_json(m));
      return out;
    });
    // Both coordinates must be JSON numbers, and the error names "x" even when only y is wrong.
    // Rectangles are half-open: a monitor at x=0 that is 1920 wide covers 0 ≤ x < 1920, so x=1920
    // falls to the next monitor. The first match in monitors() order wins, and no match gives
    // null.
    on_sync("monitor_from_point", [](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(Json x, arg<Json>(call, "x"));
      SHELL_TRY(Json y, arg<Json>(call, "y"));
      if (!x.is_number() || !y.is_number()) return Err{invalid_argument_text(call.name, "x", "un nombre attendu")};
      const double px = x.get<double>(), py = y.get<double>();
      for (const auto& m : app.monitors())
        if (px >= m.position.x && py >= m.position.y && px < m.position.x + static_cast<double>(m.size.width) &&
            py < m.position.y + static_cast<double>(m.size.height))
          return monitor_json(m);
      return Json(nullptr);
    });
    on_sync("cursor_position", [](FacilityCall&, App& app) -> Result<Json> { return position_json(app.cursor_position()); });
    on_sync("get_all_windows", [](FacilityCall&, App& app) -> Result<Json> {
      Json out = Json::array();
      for (Window* w : app.windows()) out.push_back(w->label());
      return out;
    });

    // Registers a command that resolves the target window and applies one fixed WindowAction. The
    // action is captured by value.
    auto action = [this](std::string name, WindowAction a) {
      on_sync(std::move(name), [a](FacilityCall& call, App& app) -> Result<Json> {
        SHELL_TRY(Window * w, target_window(call, app));
        SHELL_TRY_VOID(w->act(a));
        return Json(nullptr);
      });
    };
    action("close", WindowAction::Close);
    action("hide", WindowAction::Hide);
    action("show", WindowAction::Show);
    action("maximize", WindowAction::Maximize);
    action("unmaximize", WindowAction::Unmaximize);
    action("minimize", WindowAction::Minimize);
    action("set_focus", WindowAction::Focus);
    action("toggle_maximize", WindowAction::ToggleMaximize);
    // Same effect as toggle_maximize under the second name the page uses.
    action("internal_toggle_maximize", WindowAction::ToggleMaximize);
    action("start_dragging", WindowAction::StartDragging);
    // The new title comes from the required "value" argument.
    on_sync("set_title", [](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(Window * w, target_window(call, app));
      SHELL_TRY(std::string title, arg<std::string>(call, "value"));
      SHELL_TRY_VOID(w->set_title(title));
      return Json(nullptr);
    });
    // Android activities and iOS scenes.
    unsupported({"activity_name", "scene_identifier"});
  }
};

class WebviewFacility final : public TableFacility {
 public:
  WebviewFacility() : TableFacility("webview") {
    // Each window has exactly one web view, and both labels are the window's label.
    on_sync("get_all_webviews", [](FacilityCall&, App& app) -> Result<Json> {
      Json out = Json::array();
      for (Window* w : app.windows()) out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      return out;
    });
    // Each window holds one web view filling it.
    on_sync("webview_position", [](FacilityCall& call, App& app) -> Result<Json> {
      // The window is still looked up, so an unknown label fails. The answer is a
      // default-constructed position, because the view fills its window.
      SHELL_TRY(Window * w, target_window(call, app));
      (void)w;
      return position_json({});
    });
    on_sync("webview_size", [](FacilityCall& call, App& app) -> Result<Json> {
      SHELL_TRY(Window * w, target_window(call, app));
      // The view's size is the window's inner size.
      return size_json(w->state().inner_size);
    });
    // The inspector exists in debug builds only, opened from its own context menu.
    unsupported({"internal_toggle_devtools"});
  }
};

// Every command named here is registered as unsupported, so the page gets a refusal and not an
// unknown command.
class NothingHereFacility final : public TableFacility {
 public:
  NothingHereFacility(std::string name, std::initializer_list<std::string_view> commands) : TableFacility(std::move(name)) {
    unsupported(commands);
  }
};

}  // namespace

std::unique_ptr<Facility> app_facility() { return std::make_unique<AppFacility>(); }
std::unique_ptr<Facility> resources_facility() { return std::make_unique<ResourcesFacility>(); }
std::unique_ptr<Facility> window_facility() { return std::make_unique<WindowFacility>(); }
std::unique_ptr<Facility> webview_facility() { return std::make_unique<WebviewFacility>(); }

std::unique_ptr<Facility> tray_facility() {
  return std::make_unique<NothingHereFacility>(
      "tray", std::initializer_list<std::string_view>{"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                                      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                                      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
}

std::unique_ptr<Facility> menu_facility() {
  return std::make_unique<NothingHereFacility>(
      "menu", std::initializer_list<std::string_view>{
                  "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"});
}

// Nothing is registered natively and nothing of it is granted to the page.
std::unique_ptr<Facility> global_shortcut_facility() {
  return std::make_unique<NothingHereFacility>(
      "global-shortcut",
      std::initializer_list<std::string_view>{"is_registered", "register", "register_all", "unregister", "unregister_all"});
}

}  // namespace shell::facilities
