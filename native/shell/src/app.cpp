// The backend-independent half of the application: command routing through the capability
// check, the facilities' life cycle, events to the page and the exit sequence.
#include "shell/app.hpp"

#include <algorithm>

namespace shell {

namespace {

// Refusal text for a call that the capability check turned down. It quotes the full command name
// as received, prefix included.
std::string not_allowed_text(std::string_view name) {
  return "La commande « " + std::string(name) + " » n’est pas autorisée pour cette fenêtre.";
}

// Gives a position as an {"x","y"} object. The drag events and the moved event use it as their
// position payload.
nlohmann::json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

// The page event that mirrors a window event, if any.
std::optional<std::pair<std::string_view, nlohmann::json>> page_event_for(const WindowEvent& e) {
  // Drag enter and drop send the paths and the position, drag over sends only the position, and
  // resized sends the width and height. Moved sends the bare position, while drag leave, focus and
  // blur send a null payload. Any other kind, a close request included, gives nullopt, so the page
  // hears nothing for it.
  switch (e.kind()) {
    case WindowEventKind::DragEnter: return {{kEventDragEnter, {{"paths", e.paths}, {"position", position_json(e.position)}}}};
    case WindowEventKind::DragOver: return {{kEventDragOver, {{"position", position_json(e.position)}}}};
    case WindowEventKind::DragDrop: return {{kEventDragDrop, {{"paths", e.paths}, {"position", position_json(e.position)}}}};
    case WindowEventKind::DragLeave: return {{kEventDragLeave, nullptr}};
    case WindowEventKind::Resized: return {{kEventResized, {{"width", e.size.width}, {"height", e.size.height}}}};
    case WindowEventKind::Moved: return {{kEventMoved, position_json(e.position)}};
    case WindowEventKind::Focused: return {{kEventFocus, nullptr}};
    case WindowEventKind::Blurred: return {{kEventBlur, nullptr}};
    default: return std::nullopt;
  }
}

}  // namespace

// Each action maps to its snake_case text, but Focus maps to "set_focus" rather than "focus". A
// value outside the enumerators matches no case and falls through to "?".
std::string_view window_action_name(WindowAction a) {
  switch (a) {
    case WindowAction::Show: return "show";
    case WindowAction::Hide: return "hide";
    case WindowAction::Minimize: return "minimize";
    case WindowAction::Unminimize: return "unminimize";
    case WindowAction::Maximize: return "maximize";
    case WindowAction::Unmaximize: return "unmaximize";
    case WindowAction::ToggleMaximize: return "toggle_maximize";
    case WindowAction::Focus: return "set_focus";
    case WindowAction::Center: return "center";
    case WindowAction::Close: return "close";
    case WindowAction::Destroy: return "destroy";
    case WindowAction::StartDragging: return "start_dragging";
  }
  return "?";
}

// The facility list is taken from the builder once, here, and every later loop walks that same
// list in the same order. ui_thread_ records the thread that constructs the App.
App::App(AppContext context, AppPaths paths, Builder builder)
    : context_(std::move(context)),
      paths_(std::move(paths)),
      builder_(std::move(builder)),
      arguments_(process_arguments()),
      facilities_(builder_.all_facilities()),
      ui_thread_(std::this_thread::get_id()) {}

App::~App() = default;

// Facilities start in list order, and the first failure stops the walk, so initialised_ counts
// exactly the facilities whose init succeeded. For example, with three facilities where the second
// fails, initialised_ ends at 1 and only the first is later told about exit. A facility that calls
// exit() during its init keeps the remaining ones from starting, and the result is still success.
Result<void> App::init_facilities() {
  for (Facility* f : facilities_) {
    auto r = f->init(*this);
    if (!r) return Err{"le module « " + f->name() + " » n’a pas pu démarrer : " + r.error()};
    ++initialised_;
    if (exit_requested()) break;
  }
  return {};
}

// Linear search by label that returns the first match, or nullptr when no window has that label.
Window* App::window(std::string_view label) {
  for (Window* w : windows_impl())
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<Window*> App::windows() { return windows_impl(); }

Tray* App::tray(std::string_view id) {
  for (auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

// A duplicate id is refused before the backend is asked to create anything. trays_ keeps
// ownership, and the caller gets the pointer from the stored owner's get().
Result<Tray*> App::create_tray(TrayConfig config) {
  if (tray(config.id)) return Err{"une icône de la zone de notification « " + config.id + " » existe déjà"};
  SHELL_TRY(auto t, create_tray_impl(std::move(config)));
  trays_.push_back(std::move(t));
  return trays_.back().get();
}

// The first monitor in the backend's list is taken as the primary one. An empty list gives
// nullopt.
std::optional<Monitor> App::primary_monitor() {
  auto all = monitors_impl();
  if (all.empty()) return std::nullopt;
  return all.front();
}

Facility* App::facility(std::string_view name) {
  for (Facility* f : facilities_)
    if (f->name() == name) return f;
  return nullptr;
}

// The event name is checked and the script is built once, then evaluated in every window; eval
// results are ignored. Off the UI thread the delivery is dispatched, so the windows are listed at
// delivery time, not at emission. Success is returned before a dispatched delivery has run.
Result<void> App::emit(std::string_view event, const nlohmann::json& payload) {
  if (!valid_event_name(event)) return Err{"nom d’évènement invalide : « " + std::string(event) + " »"};
  auto script = page_event_script(event, payload);
  auto deliver = [this, script = std::move(script)] {
    for (Window* w : windows_impl()) (void)w->eval(script);
  };
  if (on_ui_thread()) deliver(); else dispatch(std::move(deliver));
  return {};
}

// The label is copied into an owned string because a dispatched lambda may outlive the caller's
// view. The target window is looked up only at delivery, and if no window has that label the event
// is dropped without error.
Result<void> App::emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) {
  if (!valid_event_name(event)) return Err{"nom d’évènement invalide : « " + std::string(event) + " »"};
  auto script = page_event_script(event, payload);
  auto deliver = [this, label = std::string(window_label), script = std::move(script)] {
    if (Window* w = window(label)) (void)w->eval(script);
  };
  if (on_ui_thread()) deliver(); else dispatch(std::move(deliver));
  return {};
}

// The exchange makes only the first call count, so the code of any later call is ignored. Before
// the loop runs, the code is only recorded, and run() or begin_loop() acts on it. Once the loop
// runs, the facility notice and the quit are dispatched onto the loop.
void App::exit(int code) {
  if (exit_requested_.exchange(true)) return;
  exit_code_ = code;
  if (!loop_running_) return;
  dispatch([this, code] {
    prepare_exit(code);
    quit_loop_impl();
  });
}

// The flag keeps facilities from being told twice when both exit() and begin_loop() dispatch a
// quit. Only the first initialised_ facilities are told, which are the ones whose init succeeded.
void App::prepare_exit(int code) {
  if (exit_prepared_) return;
  exit_prepared_ = true;
  for (std::size_t i = 0; i < initialised_ && i < facilities_.size(); ++i) facilities_[i]->exiting(*this, code);
}

// The order is: create each window marked for creation, show it to every facility, run the
// builder's setup hook, then load the pages. Pages therefore load only after the facilities and
// the setup have seen every window. A window failure or a setup failure returns before any page is
// loaded.
Result<void> App::open_windows() {
  std::vector<std::pair<Window*, const WindowConfig*>> created;
  for (const WindowConfig& cfg : context_.windows) {
    if (!cfg.create) continue;
    auto w = create_window_impl(cfg);
    if (!w) return Err{"échec de la mise en place de l’application : la fenêtre « " + cfg.label +
                       " » n’a pas pu être créée (" + w.error() + ")"};
    for (Facility* f : facilities_) f->window_created(*this, **w);
    created.emplace_back(*w, &cfg);
  }
  if (builder_.setup()) {
    auto r = builder_.setup()(*this);
    if (!r) return Err{"échec de la mise en place de l’application : " + r.error()};
  }
  for (auto& [w, cfg] : created) load_page_impl(*w, *cfg);
  return {};
}

// loop_running_ is set first, so any exit() from here on dispatches its own quit instead of only
// recording the code.
void App::begin_loop() {
  loop_running_ = true;
  // An exit asked during the start is honoured as soon as the loop turns.
  if (exit_requested()) {
    dispatch([this] {
      prepare_exit(exit_code());
      quit_loop_impl();
    });
  }
}

// An exit asked before run() returns its code with no window opened. A failure while opening
// returns that error before the loop starts. run_loop_impl blocks until quit_loop_impl ends the
// loop, and the code recorded by exit() is then returned.
Result<int> App::run() {
  if (exit_requested()) return exit_code();
  SHELL_TRY_VOID(open_windows());
  begin_loop();
  run_loop_impl();
  loop_running_ = false;
  return exit_code();
}

// Names without "plugin:" go to the builder's invoke handler, which returns whether it took the
// call; otherwise the reply is "not found". "plugin:dialog|open" splits into the facility "dialog"
// and the command "open". A missing bar, an empty facility or an empty command gives "not found".
// The capability check comes before the event group and before the facility lookup, so an
// ungranted call is refused even when no such facility exists.
void App::handle_call(CommandCall call, bool from_local_page) {
  constexpr std::string_view kPlugin = "plugin:";
  if (!call.name.starts_with(kPlugin)) {
    const auto& handler = builder_.invoke_handler();
    if (handler && handler(call, *this)) return;
    call.reply.error(command_not_found_text(call.name));
    return;
  }
  const std::string_view rest = std::string_view(call.name).substr(kPlugin.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    call.reply.error(command_not_found_text(call.name));
    return;
  }
  const std::string facility_name(rest.substr(0, bar));
  const std::string command(rest.substr(bar + 1));
  const Grant* grant = find_grant(context_.capability, facility_name, command, call.window, from_local_page);
  if (!grant) {
    call.reply.error(not_allowed_text(call.name));
    return;
  }
  if (facility_name == "event") {
    handle_event_group(call, command);
    return;
  }
  Facility* f = facility(facility_name);
  if (!f) {
    call.reply.error(command_not_found_text(call.name));
    return;
  }
  FacilityCall fc;
  // Assigning the CommandCall base moves the reply into fc, and from here only fc.reply can
  // answer.
  static_cast<CommandCall&>(fc) = std::move(call);
  fc.facility = facility_name;
  fc.command = command;
  // A scope is attached only when the grant names an index inside the capability's scopes. An
  // index out of range leaves fc.scope as it was.
  if (grant->scope && *grant->scope < context_.capability.scopes.size())
    fc.scope = &context_.capability.scopes[*grant->scope];
  // handle returns false for a command the facility does not know, and that becomes a "not found"
  // reply.
  if (!f->handle(fc, *this)) fc.reply.error(command_not_found_text(fc.name));
}

// "listen" echoes the page's handler id, or 0 when it is absent, and "unlisten" answers null.
// "emit" and "emit_to" need a valid "event" text, and the payload is null when the key is absent.
// Their own results are ignored, since the name was already checked here.
void App::handle_event_group(CommandCall& call, std::string_view command) {
  if (command == "listen") {
    // Listeners live in the page; the native side only acknowledges, with the page's own id.
    auto id = arg<nlohmann::json>(call, "handler");
    call.reply.value(id ? *id : nlohmann::json(0));
    return;
  }
  if (command == "unlisten") {
    call.reply.null();
    return;
  }
  auto event = arg<std::string>(call, "event");
  if (!event) {
    call.reply.error(event.error());
    return;
  }
  if (!valid_event_name(*event)) {
    call.reply.error(invalid_argument_text(call.name, "event", "nom d’évènement invalide"));
    return;
  }
  nlohmann::json payload = nullptr;
  if (auto it = call.args.find("payload"); it != call.args.end()) payload = *it;
  if (command == "emit") {
    (void)emit(*event, payload);
    call.reply.null();
    return;
  }
  if (command == "emit_to") {
    auto target = arg<std::string>(call, "target");
    if (!target) {
      call.reply.error(target.error());
      return;
    }
    (void)emit_to(*target, *event, payload);
    call.reply.null();
    return;
  }
  call.reply.error(command_not_found_text(call.name));
}

// The order is the builder's hook, then each facility, then the page event, then the close
// handling. Any of the first two may prevent the close. Destroying the last remaining window calls
// exit(0).
void App::handle_window_event(Window& window, WindowEvent& event) {
  if (const auto& h = builder_.on_window_event()) h(window, event);
  for (Facility* f : facilities_) f->window_event(*this, window, event);
  // After the handler, so what it registered (dropped paths) is in place before the page hears.
  if (auto pe = page_event_for(event)) (void)emit_to(window.label(), pe->first, pe->second);
  if (event.kind() == WindowEventKind::CloseRequested && !event.close_prevented()) {
    destroy_window_impl(window);
    if (windows_impl().empty()) exit(0);
  }
}

// The first facility whose open_external returns true takes the URL. When none does, the
// navigation is dropped.
void App::handle_external_navigation(std::string_view url) {
  for (Facility* f : facilities_)
    if (f->open_external(*this, url)) return;
}

// Non-empty facility scripts are joined in facility order, each followed by a newline. With no
// scripts the result is empty.
std::string App::facility_page_scripts() const {
  std::string all;
  for (const Facility* f : facilities_) {
    auto s = f->page_script();
    if (s.empty()) continue;
    all += s;
    all += '\n';
  }
  return all;
}

}  // namespace shell
