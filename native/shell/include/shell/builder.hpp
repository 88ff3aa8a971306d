// The application builder: the facilities in registration order and the program's three hooks.
// A backend (shell/gtk.hpp, shell/headless.hpp) turns it and the AppContext into an App.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.hpp"
#include "shell/event.hpp"
#include "shell/facility.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Window;

// Runs once on the UI thread right after the windows were created; an error ends the start-up.
using SetupStep = std::function<Result<void>(App&)>;
// Every event of every window, on the UI thread.
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
// An answer of the page protocol from memory rather than from the asset table.
struct PageAnswer {
  std::string content_type;
  ByteBuffer body;
};
// Asked first for every page-protocol path (test builds only: a benchmark's in-memory answers);
// nothing: the asset table answers.
using PageAnswerHook = std::function<std::optional<PageAnswer>(std::string_view path)>;

class Builder {
 public:
  Builder() = default;
  Builder(Builder&&) noexcept = default;
  Builder& operator=(Builder&&) noexcept = default;

  // Initialised in this order when the application is built.
  Builder& facility(std::unique_ptr<Facility> f) {
    facilities_.push_back(std::move(f));
    return *this;
  }
  Builder& invoke_handler(CommandHandler h) {
    invoke_handler_ = std::move(h);
    return *this;
  }
  Builder& setup(SetupStep s) {
    setup_ = std::move(s);
    return *this;
  }
  Builder& on_window_event(WindowEventHandler h) {
    on_window_event_ = std::move(h);
    return *this;
  }
  // The shell's own command groups ("window", "app"...): initialised after the registered
  // facilities, so the program's first facility acts first.
  Builder& core(std::unique_ptr<Facility> f) {
    core_.push_back(std::move(f));
    return *this;
  }
  Builder& page_answers(PageAnswerHook h) {
    page_answers_ = std::move(h);
    return *this;
  }
  // Accept WebKitWebDriver sessions (end-to-end tests only).
  Builder& automation(bool on) {
    automation_ = on;
    return *this;
  }

  const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }
  const std::vector<std::unique_ptr<Facility>>& core() const { return core_; }
  // Registered facilities then core groups: the order of init, events and exit.
  std::vector<Facility*> all_facilities() const {
    std::vector<Facility*> all;
    for (const auto& f : facilities_) all.push_back(f.get());
    for (const auto& f : core_) all.push_back(f.get());
    return all;
  }
  const CommandHandler& invoke_handler() const { return invoke_handler_; }
  const SetupStep& setup() const { return setup_; }
  const WindowEventHandler& on_window_event() const { return on_window_event_; }
  bool automation() const { return automation_; }
  const PageAnswerHook& page_answers() const { return page_answers_; }

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::vector<std::unique_ptr<Facility>> core_;
  CommandHandler invoke_handler_;
  SetupStep setup_;
  WindowEventHandler on_window_event_;
  PageAnswerHook page_answers_;
  bool automation_ = false;
};

}  // namespace shell
