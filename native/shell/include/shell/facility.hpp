// A facility: a named part of the shell that the page reaches as "plugin:<name>|<command>" and
// that may take part in the application's life (start-up, window creation, window events,
// exit). A facility is generic: it must not know mail, clouds or the program's credential
// layout; what the program wants of it comes in as settings when it is registered.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "shell/command.hpp"
#include "shell/event.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Window;

// A call that passed the capability check. `name` is the whole "plugin:http|fetch", so the
// argument readers' texts name the command as the page wrote it.
struct FacilityCall : CommandCall {
  std::string facility;             // "http"
  std::string command;              // "fetch"
  const UrlScope* scope = nullptr;  // the grant's scope, when it carries one (http, opener)
};

class Facility {
 public:
  explicit Facility(std::string name) : name_(std::move(name)) {}
  virtual ~Facility() = default;
  Facility(const Facility&) = delete;
  Facility& operator=(const Facility&) = delete;

  // "single-instance", "opener", "notification", "os", "store", "dialog", "http", "process",
  // "updater", "window-state", "global-shortcut", "autostart", and the core groups "app",
  // "window"... The capability set names commands by this.
  const std::string& name() const { return name_; }

  // Main thread, in registration order, while the application is built and before any window
  // exists. An error stops the start-up. `App::exit` here ends the start-up with that code
  // before any later facility initialises (the single-instance hand-over).
  virtual Result<void> init(App& app);

  // UI thread, right after the shell created a window (hidden) and before its page loads.
  virtual void window_created(App& app, Window& window);

  // UI thread. Answer `call.reply` exactly once, now or later from any thread; answer false
  // (without touching the reply) for a command the facility does not have: the shell then
  // answers its not-found text.
  virtual bool handle(FacilityCall& call, App& app);

  // UI thread, every window event, after the program's own handler.
  virtual void window_event(App& app, Window& window, const WindowEvent& event);

  // Script run at document start in the top frame of every page, before the page's own.
  virtual std::string page_script() const;

  // The web view never leaves the app's origin; an address it was asked to go to is offered to
  // the facilities in registration order. True: taken (the opener hands it to the system).
  virtual bool open_external(App& app, std::string_view url);

  // Once per process, on normal exit or before the process replaces itself (restart, update),
  // in registration order, on the UI thread: write files, release locks.
  virtual void exiting(App& app, int code);

 private:
  std::string name_;
};

// "La fonction « plugin:x|y » n’est pas disponible sur ce système." for commands granted for
// other systems only.
std::string not_supported_text(std::string_view command);

}  // namespace shell
