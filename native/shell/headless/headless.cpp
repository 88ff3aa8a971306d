// The in-process backend: records what a real backend would do, runs the UI thread's queue when
// the test pumps it, and answers dialogs from a script.
#include "shell/headless.hpp"

#include <algorithm>
#include <chrono>

#include "shell/schemes.hpp"

namespace shell::headless {

namespace {

// Bytes in a-z, A-Z, 0-9 and "-_.~" pass through unchanged, and every other byte becomes "%" plus
// two uppercase hex digits. For example, "a b/c" becomes "a%20b%2Fc". page_call uses this to put a
// command name into the channel URI.
std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // c is an unsigned char, so both c >> 4 and c & 15 lie in 0..15 and index the 16 digits. For
      // 0xC3, c >> 4 is 12, giving 'C', and c & 15 is 3, giving '3'.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Writes a reply into a shared Captured under the app's queue mutex, which it holds by reference,
// so the sink must not outlive its HeadlessApp. JSON and bytes replies get status 200, and errors
// get 400.
class CaptureSink final : public ReplySink {
 public:
  CaptureSink(std::shared_ptr<Captured> c, std::mutex& m) : c_(std::move(c)), m_(m) {}
  void json(std::string compact_json) override { set(Captured::Kind::Json, 200, std::move(compact_json)); }
  // Does not go through set() because it fills the bytes field and leaves text as it was.
  void bytes(ByteBuffer data) override {
    std::lock_guard lock(m_);
    c_->bytes = data.to_vector();
    c_->status = 200;
    c_->kind = Captured::Kind::Bytes;
  }
  void error(std::string text) override { set(Captured::Kind::Error, 400, std::move(text)); }

 private:
  void set(Captured::Kind k, int status, std::string text) {
    std::lock_guard lock(m_);
    c_->text = std::move(text);
    c_->status = status;
    c_->kind = k;
  }
  std::shared_ptr<Captured> c_;
  std::mutex& m_;
};

}  // namespace

// Matches whole lines exactly; a substring of a line does not count.
bool Journal::contains(std::string_view line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --- window ---

HeadlessWindow::HeadlessWindow(HeadlessApp& app, const WindowConfig& config) : Window(app, config.label), happ_(app) {
  // Windows always start hidden, whatever the config says; only a Show action makes them visible.
  state_.visible = false;
  state_.decorated = config.decorations;
  state_.resizable = config.resizable;
  state_.title = config.title;
  state_.inner_size = {static_cast<std::uint32_t>(config.width), static_cast<std::uint32_t>(config.height)};
  // There is no frame here, so the outer size always equals the inner size.
  state_.outer_size = state_.inner_size;
  // Centering uses only the first monitor; with no monitors the position keeps its default. A
  // 1920x1080 monitor at (0,0) and an 800x600 window give (560,240). The signed casts make a
  // window larger than the monitor get a negative offset instead of wrapping.
  if (config.center && !happ_.options_.monitors.empty()) {
    const Monitor& m = happ_.options_.monitors.front();
    state_.outer_position = {m.position.x + (static_cast<std::int32_t>(m.size.width) - static_cast<std::int32_t>(config.width)) / 2,
                             m.position.y + (static_cast<std::int32_t>(m.size.height) - static_cast<std::int32_t>(config.height)) / 2};
    state_.inner_position = state_.outer_position;
  }
}

// Each action is journaled before its effect. Hide and Minimize also clear focus, and Focus takes
// effect only on a visible window. Close does not destroy anything; it sends CloseRequested
// through handle_window_event. After Destroy this object has been freed, so nothing after the
// switch may touch its members.
Result<void> HeadlessWindow::act_impl(WindowAction a) {
  happ_.journal_.lines.push_back("window " + label() + ": " + std::string(window_action_name(a)));
  switch (a) {
    case WindowAction::Show: state_.visible = true; break;
    case WindowAction::Hide: state_.visible = false; state_.focused = false; break;
    case WindowAction::Minimize: state_.minimized = true; state_.focused = false; break;
    case WindowAction::Unminimize: state_.minimized = false; break;
    case WindowAction::Maximize: state_.maximized = true; break;
    case WindowAction::Unmaximize: state_.maximized = false; break;
    case WindowAction::ToggleMaximize: state_.maximized = !state_.maximized; break;
    case WindowAction::Focus:
      if (state_.visible) state_.focused = true;
      break;
    case WindowAction::Center:
    // These two actions are only journaled and change no state.
    case WindowAction::StartDragging: break;
    case WindowAction::Close: {
      WindowEvent e(WindowEventKind::CloseRequested);
      happ_.handle_window_event(*this, e);
      break;
    }
    case WindowAction::Destroy: happ_.destroy_window_impl(*this); break;
  }
  return {};
}

Result<void> HeadlessWindow::set_title_impl(std::string_view title) {
  // The title is stored first so the journal line shows the stored copy.
  state_.title = title;
  happ_.journal_.lines.push_back("window " + label() + ": title " + state_.title);
  return {};
}
Result<void> HeadlessWindow::set_fullscreen_impl(bool on) {
  state_.fullscreen = on;
  happ_.journal_.lines.push_back("window " + label() + ": fullscreen " + (on ? "on" : "off"));
  return {};
}
Result<void> HeadlessWindow::set_decorations_impl(bool on) {
  state_.decorated = on;
  happ_.journal_.lines.push_back("window " + label() + ": decorations " + (on ? "on" : "off"));
  return {};
}
Result<void> HeadlessWindow::set_inner_size_impl(PhysicalSize s) {
  state_.inner_size = s;
  // Inner and outer sizes are kept equal, just as in the constructor.
  state_.outer_size = s;
  happ_.journal_.lines.push_back("window " + label() + ": size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  return {};
}
Result<void> HeadlessWindow::set_outer_position_impl(PhysicalPosition p) {
  state_.outer_position = p;
  // Inner and outer positions are kept equal as well.
  state_.inner_position = p;
  happ_.journal_.lines.push_back("window " + label() + ": position " + std::to_string(p.x) + "," + std::to_string(p.y));
  return {};
}
std::optional<Monitor> HeadlessWindow::current_monitor_impl() const {
  // Every window reports the first configured monitor, or none if the list is empty.
  if (happ_.options_.monitors.empty()) return std::nullopt;
  return happ_.options_.monitors.front();
}
Result<void> HeadlessWindow::eval_impl(std::string_view script) {
  // The script is not run; it is only recorded, and page_events later reads page events back from
  // these strings.
  scripts_.emplace_back(script);
  return {};
}

// --- tray ---

HeadlessTray::HeadlessTray(HeadlessApp& app, TrayConfig config) : Tray(config.id), happ_(app), config_(std::move(config)) {}

// Only the tooltip change is journaled; the other setters update the config or the flag silently.
Result<void> HeadlessTray::set_tooltip(std::string text) {
  happ_.journal_.lines.push_back("tray " + id() + ": tooltip " + text);
  config_.tooltip = std::move(text);
  return {};
}
Result<void> HeadlessTray::set_title(std::string text) {
  config_.title = std::move(text);
  return {};
}
Result<void> HeadlessTray::set_icon(Image icon) {
  config_.icon = std::move(icon);
  return {};
}
Result<void> HeadlessTray::set_menu(std::vector<MenuEntry> menu) {
  config_.menu = std::move(menu);
  return {};
}
Result<void> HeadlessTray::set_visible(bool visible) {
  visible_ = visible;
  return {};
}

// --- dialogs ---

class HeadlessDialogs final : public Dialogs {
 public:
  explicit HeadlessDialogs(HeadlessApp& app) : app_(app) {}
  // Each dialog journals its request, then takes the next scripted answer from its own queue. If
  // that queue is empty it uses a default-constructed answer. The callback is dispatched instead
  // of called, so it runs on the next pump and never inside open() itself.
  void open(FileDialogOptions o, std::function<void(Result<PickedPaths>)> done) override {
    app_.journal_.lines.push_back(std::string("dialog open") + (o.directory ? " folder" : "") +
                                  (o.multiple ? " multiple" : "") + ": " + o.title);
    PickedPaths answer;
    if (!app_.open_answers_.empty()) {
      answer = std::move(app_.open_answers_.front());
      app_.open_answers_.pop_front();
    }
    app_.dispatch([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
  }
  void save(FileDialogOptions o, std::function<void(Result<PickedPath>)> done) override {
    app_.journal_.lines.push_back("dialog save: " + o.title);
    PickedPath answer;
    if (!app_.save_answers_.empty()) {
      answer = std::move(app_.save_answers_.front());
      app_.save_answers_.pop_front();
    }
    app_.dispatch([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
  }
  void message(MessageDialogOptions o, std::function<void(MessageAnswer)> done) override {
    app_.journal_.lines.push_back("dialog message: " + o.message);
    // With no scripted answer, a message dialog reports Cancel.
    MessageAnswer answer = MessageAnswer::Cancel;
    if (!app_.message_answers_.empty()) {
      answer = app_.message_answers_.front();
      app_.message_answers_.pop_front();
    }
    app_.dispatch([done = std::move(done), answer] { done(answer); });
  }

 private:
  HeadlessApp& app_;
};

// --- app ---

HeadlessApp::HeadlessApp(AppContext context, Options options, Builder builder)
    : App(std::move(context), options.paths, std::move(builder)), options_(std::move(options)) {
  // The dialogs object keeps a reference to this app, so it is created in the constructor and
  // owned for the app's whole life.
  dialogs_ = std::make_unique<HeadlessDialogs>(*this);
}

HeadlessApp::~HeadlessApp() = default;

Result<std::unique_ptr<HeadlessApp>> HeadlessApp::build(Builder builder, AppContext context, Options options) {
  std::unique_ptr<HeadlessApp> app(new HeadlessApp(std::move(context), std::move(options), std::move(builder)));
  // The channel token is set before the facilities are initialized, and any failure returns before
  // the app is handed out.
  SHELL_TRY(app->token_, make_channel_token());
  SHELL_TRY_VOID(app->init_facilities());
  return app;
}

// This does not block. If exit was already requested, no windows are opened, and otherwise the
// test drives work with pump().
Result<void> HeadlessApp::start() {
  // The loop is the test's pumping.
  if (exit_requested()) return {};
  SHELL_TRY_VOID(open_windows());
  begin_loop();
  return {};
}

// First, under the lock, due timers (deadline <= now) are moved onto the queue. Then queued
// functions run one at a time with the lock released, so they may dispatch more work, which runs
// in this same call. If two are queued and the first dispatches one more, this returns 3. Timers
// added during the run wait for the next pump.
std::size_t HeadlessApp::pump() {
  std::size_t ran = 0;
  {
    std::lock_guard lock(queue_mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(timers_, [&](auto& timer) {
      if (timer.first > now) return false;
      queue_.push_back(std::move(timer.second));
      return true;
    });
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++ran;
  }
}

// Every timer is released, whether due or not, in insertion order. The return value is the number
// of timers released, not the number of functions run.
std::size_t HeadlessApp::fire_timers() {
  std::size_t waiting = 0;
  {
    std::lock_guard lock(queue_mutex_);
    waiting = timers_.size();
    for (auto& timer : timers_) queue_.push_back(std::move(timer.second));
    timers_.clear();
  }
  pump();
  return waiting;
}

// done() is checked after each pump, so it can succeed even with a zero timeout. Between rounds it
// waits up to 10 ms for dispatched work. Timers never make the queue non-empty, so a due timer is
// picked up by the pump after the wait ends.
bool HeadlessApp::pump_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pump();
    if (done()) return true;
    std::unique_lock lock(queue_mutex_);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    queue_cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue_.empty(); });
  }
}

std::shared_ptr<Captured> HeadlessApp::page_request(const ChannelRequest& request) {
  auto captured = std::make_shared<Captured>();
  auto call = read_channel_request(request, token_, "main");
  // A request that fails validation gets status 403 with the error text, and no command runs.
  if (!call) {
    captured->kind = Captured::Kind::Error;
    captured->status = 403;
    captured->text = call.error();
    return captured;
  }
  // The sink locks queue_mutex_. If the handler replies later, captured fills in only once that
  // work is pumped.
  call->reply = Reply(std::make_shared<CaptureSink>(captured, queue_mutex_));
  handle_call(std::move(*call), true);
  return captured;
}

// This builds the POST a page would send. An empty origin means kPageOrigin, a missing token means
// the app's own token, and the body is the compact JSON of args.
std::shared_ptr<Captured> HeadlessApp::page_call(std::string_view command, const nlohmann::json& args,
                                                 std::string_view window, std::string origin,
                                                 std::optional<std::string> token) {
  ChannelRequest r;
  r.method = "POST";
  r.uri = std::string(kChannelOrigin) + "/" + percent_encode(command);
  r.origin = origin.empty() ? std::string(kPageOrigin) : std::move(origin);
  r.token = token ? *token : token_;
  r.window = window;
  r.body = ByteBuffer(args.dump());
  return page_request(r);
}

std::vector<std::pair<std::string, nlohmann::json>> HeadlessApp::page_events(std::string_view window) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  HeadlessWindow* w = headless_window(window);
  if (!w) return out;
  // The prefix is taken from a sample event script, up to and including "{detail:" (8 characters),
  // so it follows the real script's format.
  const std::string prefix = page_event_script("x", nullptr).substr(0, page_event_script("x", nullptr).find("{detail:") + 8);
  for (const auto& s : w->scripts()) {
    if (!s.starts_with(prefix) || !s.ends_with("}));")) continue;
    // The middle, minus the 4-character "}));" tail, is parsed without exceptions. A parse failure
    // yields a non-object, so the script is skipped.
    auto detail = nlohmann::json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 4), nullptr, false);
    if (detail.is_object()) out.emplace_back(detail["event"].get<std::string>(), detail["payload"]);
  }
  return out;
}

// Each queue is consumed front first by HeadlessDialogs, one answer per dialog.
void HeadlessApp::queue_open_answer(PickedPaths answer) { open_answers_.push_back(std::move(answer)); }
void HeadlessApp::queue_save_answer(PickedPath answer) { save_answers_.push_back(std::move(answer)); }
void HeadlessApp::queue_message_answer(MessageAnswer answer) { message_answers_.push_back(answer); }

// This is a linear search by label, returning nullptr if no window has that label.
HeadlessWindow* HeadlessApp::headless_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

// The cast relies on every tray coming from create_tray_impl, which only makes HeadlessTray
// objects.
HeadlessTray* HeadlessApp::headless_tray(std::string_view id) { return static_cast<HeadlessTray*>(tray(id)); }

// These simulate system input. An unknown label or tray id is ignored, and tray callbacks run
// synchronously when they are set.
void HeadlessApp::system_window_event(std::string_view label, WindowEvent event) {
  if (HeadlessWindow* w = headless_window(label)) handle_window_event(*w, event);
}

void HeadlessApp::system_tray_menu(std::string_view tray_id, std::string_view item_id) {
  HeadlessTray* t = headless_tray(tray_id);
  if (t && t->config_.on_menu_event) t->config_.on_menu_event(*this, item_id);
}

void HeadlessApp::system_tray_icon(std::string_view tray_id, TrayIconEvent event) {
  HeadlessTray* t = headless_tray(tray_id);
  if (t && t->config_.on_icon_event) t->config_.on_icon_event(*this, event);
}

Result<Window*> HeadlessApp::create_window_impl(const WindowConfig& config) {
  // With fail_window_creation set, every creation fails before anything is stored or journaled.
  if (options_.fail_window_creation) return Err{"le système a refusé la fenêtre"};
  windows_.push_back(std::make_unique<HeadlessWindow>(*this, config));
  journal_.lines.push_back("window " + config.label + ": created");
  return static_cast<Window*>(windows_.back().get());
}

void HeadlessApp::load_page_impl(Window& window, const WindowConfig& config) {
  journal_.lines.push_back("window " + window.label() + ": load " + config.url);
  // No page content is loaded; the window is only journaled and marked as loaded.
  static_cast<HeadlessWindow&>(window).mark_page_loaded();
}

Result<std::unique_ptr<Tray>> HeadlessApp::create_tray_impl(TrayConfig config) {
  journal_.lines.push_back("tray " + config.id + ": created, tooltip " + config.tooltip);
  return std::unique_ptr<Tray>(std::make_unique<HeadlessTray>(*this, std::move(config)));
}

Dialogs& HeadlessApp::dialogs_impl() { return *dialogs_; }

// This may be called from any thread. It notifies after unlocking so that waits in pump_until and
// run_loop_impl wake early.
void HeadlessApp::dispatch_impl(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
  }
  queue_cv_.notify_all();
}

void HeadlessApp::dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    // The deadline is absolute. The function runs only when pump() finds it due, or when
    // fire_timers() releases it.
    timers_.emplace_back(std::chrono::steady_clock::now() + delay, std::move(fn));
  }
  queue_cv_.notify_all();
}

void HeadlessApp::run_loop_impl() {
  // The loop runs until quit_loop_impl sets the flag. When idle it waits up to 10 ms at a time, so
  // a quit is noticed within about one wait.
  while (!loop_quit_) {
    if (pump() == 0) {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue_.empty(); });
    }
  }
}

void HeadlessApp::quit_loop_impl() {
  // Setting the flag lets the current pump finish; the loop stops on its next check.
  loop_quit_ = true;
  journal_.lines.push_back("loop: quit");
}

std::vector<Window*> HeadlessApp::windows_impl() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

void HeadlessApp::destroy_window_impl(Window& window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
  // A window that is not in windows_ is ignored, so a second Destroy has no effect.
  if (it == windows_.end()) return;
  journal_.lines.push_back("window " + window.label() + ": destroyed");
  // Ownership moves to gone, so the window stays alive while facilities get Destroyed. By then it
  // is already out of windows_, and it is freed when this function returns.
  std::unique_ptr<HeadlessWindow> gone = std::move(*it);
  windows_.erase(it);
  WindowEvent e(WindowEventKind::Destroyed);
  for (Facility* f : facilities_in_order()) f->window_event(*this, *gone, e);
}

}  // namespace shell::headless
