// Remembers each window's size, position, maximised, visible, decorations and full-screen
// state in a JSON file of the config folder: applied when the window is created, written on exit.
#include <algorithm>
#include <limits>
#include <map>

#include "fileio.hpp"

#include "shell/app.hpp"
#include "shell/facilities.hpp"

namespace shell::facility {

namespace {

struct SavedState {
  std::uint32_t width = 0, height = 0;
  std::int32_t x = 0, y = 0, prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
  bool operator==(const SavedState&) const = default;
};

template <class T>
bool read_int(const nlohmann::json& o, const char* key, T& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return false;
  if constexpr (std::is_unsigned_v<T>) {
    if (!it->is_number_unsigned()) return false;
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
  } else {
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
  }
  return true;
}

bool read_bool(const nlohmann::json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// An entry with a missing or ill-typed field is dropped whole: the window then opens as on a
// first start rather than half restored.
std::optional<SavedState> parse_entry(const nlohmann::json& o) {
  if (!o.is_object()) return std::nullopt;
  SavedState s;
  const bool ok = read_int(o, "width", s.width) && read_int(o, "height", s.height) && read_int(o, "x", s.x) &&
                  read_int(o, "y", s.y) && read_int(o, "prev_x", s.prev_x) && read_int(o, "prev_y", s.prev_y) &&
                  read_bool(o, "maximized", s.maximized) && read_bool(o, "visible", s.visible) &&
                  read_bool(o, "decorated", s.decorated) && read_bool(o, "fullscreen", s.fullscreen);
  if (!ok) return std::nullopt;
  return s;
}

nlohmann::ordered_json entry_json(const SavedState& s) {
  nlohmann::ordered_json o;
  o["width"] = s.width;
  o["height"] = s.height;
  o["x"] = s.x;
  o["y"] = s.y;
  o["prev_x"] = s.prev_x;
  o["prev_y"] = s.prev_y;
  o["maximized"] = s.maximized;
  o["visible"] = s.visible;
  o["decorated"] = s.decorated;
  o["fullscreen"] = s.fullscreen;
  return o;
}

const Monitor* monitor_at(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y) {
  auto found = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    const std::int64_t mx = m.position.x, my = m.position.y;
    return x >= mx && y >= my && x < mx + std::int64_t{m.size.width} && y < my + std::int64_t{m.size.height};
  });
  return found == monitors.end() ? nullptr : &*found;
}

// One side of the window inside the work area's [start, start + length): cut to its length,
// and moved in when it would pass its end.
void inside(std::int32_t start, std::uint32_t length, std::int32_t& at, std::uint32_t& size) {
  if (length == 0) return;
  size = std::min(size, length);
  const std::int64_t last = std::int64_t{start} + length - size;
  at = static_cast<std::int32_t>(std::clamp<std::int64_t>(at, start, last));
}

class WindowStateFacility final : public Facility {
 public:
  explicit WindowStateFacility(WindowStateOptions o) : Facility("window-state"), options_(std::move(o)) {}

  Result<void> init(App& app) override {
    path_ = app.paths().config_dir / options_.file_name;
    auto text = detail::read_file(path_);
    if (!text) return {};
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    // An unreadable file is treated as absent: the windows open as on a first start.
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
      if (auto s = parse_entry(it.value())) cache_[it.key()] = *s;
    return {};
  }

  void window_created(App& app, Window& w) override {
    if (skipped(w.label())) return;
    bool show = true;
    auto found = cache_.find(w.label());
    if (found != cache_.end() && !(found->second == SavedState{})) {
      const SavedState& s = found->second;
      if (has(kStateDecorations)) (void)w.set_decorations(s.decorated);
      // Saved on a larger screen, or partly off the monitor it starts on: kept inside that
      // monitor's work area (the one it opens on when its position lies on none), so that the
      // window's own bar and its buttons stay on screen.
      const auto monitors = app.monitors();
      const Monitor* on = has(kStatePosition) ? monitor_at(monitors, s.x, s.y) : nullptr;
      const std::optional<Monitor> opening = on ? std::nullopt : w.current_monitor();
      const Monitor* area = on ? on : opening ? &*opening : nullptr;
      std::int32_t x = s.x, y = s.y;
      std::uint32_t width = s.width, height = s.height;
      if (area) {
        inside(area->work_position.x, area->work_size.width, x, width);
        inside(area->work_position.y, area->work_size.height, y, height);
      }
      if (on) (void)w.set_outer_position({x, y});
      if (has(kStateSize) && width > 0 && height > 0) (void)w.set_inner_size({width, height});
      if (has(kStateMaximized) && s.maximized) (void)w.set_maximized(true);
      if (has(kStateFullscreen) && s.fullscreen) (void)w.set_fullscreen(true);
      show = s.visible;
    }
    if (has(kStateVisible) && show) {
      (void)w.show();
      (void)w.set_focus();
    }
  }

  void window_event(App&, Window& w, const WindowEvent& e) override {
    if (skipped(w.label())) return;
    switch (e.kind()) {
      case WindowEventKind::Moved: {
        const WindowState st = w.state();
        SavedState& s = cache_[w.label()];
        if (!st.maximized && !st.minimized) {
          // A maximise moves the window first: keep where it was, to restore it there.
          s.prev_x = s.x;
          s.prev_y = s.y;
          s.x = e.position.x;
          s.y = e.position.y;
        }
        break;
      }
      case WindowEventKind::CloseRequested:
      case WindowEventKind::Destroyed:
      case WindowEventKind::Resized: update(w); break;
      default: break;
    }
  }

  void exiting(App& app, int) override {
    for (Window* w : app.windows())
      if (!skipped(w->label())) update(*w);
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    for (const auto& [label, s] : cache_) all[label] = entry_json(s);
    (void)detail::write_file_atomically(path_, all.dump());
  }

 private:
  bool has(std::uint32_t flag) const { return (options_.flags & flag) != 0; }
  bool skipped(const std::string& label) const {
    return std::find(options_.denylist.begin(), options_.denylist.end(), label) != options_.denylist.end();
  }

  void update(Window& w) {
    const WindowState st = w.state();
    SavedState& s = cache_[w.label()];
    if (has(kStateMaximized)) s.maximized = st.maximized;
    if (has(kStateFullscreen)) s.fullscreen = st.fullscreen;
    if (has(kStateDecorations)) s.decorated = st.decorated;
    if (has(kStateVisible)) s.visible = st.visible;
    // Maximised, minimised or full screen: keep the geometry to come back to.
    if (!st.maximized && !st.minimized && !st.fullscreen) {
      if (has(kStateSize) && st.inner_size.width > 0 && st.inner_size.height > 0) {
        s.width = st.inner_size.width;
        s.height = st.inner_size.height;
      }
      if (has(kStatePosition)) {
        s.x = st.outer_position.x;
        s.y = st.outer_position.y;
      }
    }
  }

  WindowStateOptions options_;
  std::filesystem::path path_;
  std::map<std::string, SavedState> cache_;
};

}  // namespace

std::unique_ptr<Facility> window_state(WindowStateOptions options) {
  return std::make_unique<WindowStateFacility>(std::move(options));
}

}  // namespace shell::facility
