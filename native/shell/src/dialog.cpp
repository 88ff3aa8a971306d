// Dialogs from worker threads: shown on the UI thread, answered over a one-shot channel.
#include "shell/dialog.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "shell/app.hpp"

namespace shell {

namespace {

// Returned when the channel closes without a value, that is when every copy of the Sender died
// before sending.
constexpr std::string_view kDialogGone = "la fenêtre de dialogue s’est fermée sans réponse";

// The sending half marks the channel closed when it dies unsent, so the waiter never hangs on a
// dialog whose callback was dropped (the program ending, the UI thread refusing the request).
template <class T>
struct OneShot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<T> value;
  bool closed = false;
};

// Move-only writer end: send stores at most one value and then drops its state, so the destructor
// closes the channel only when nothing was sent.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<OneShot<T>> s) : s_(std::move(s)) {}
  Sender(Sender&&) noexcept = default;
  Sender(const Sender&) = delete;
  ~Sender() {
    if (s_) close();
  }
  void send(T v) {
    if (!s_) return;
    {
      std::lock_guard lock(s_->m);
      if (!s_->value) s_->value.emplace(std::move(v));
      s_->closed = true;
    }
    s_->cv.notify_all();
    s_.reset();
  }

 private:
  void close() {
    {
      std::lock_guard lock(s_->m);
      s_->closed = true;
    }
    s_->cv.notify_all();
  }
  std::shared_ptr<OneShot<T>> s_;
};

template <class T>
std::optional<T> wait(OneShot<T>& s) {
  std::unique_lock lock(s.m);
  // Wakes on close, which send also sets; an empty optional here means the sender died unsent.
  s.cv.wait(lock, [&] { return s.closed; });
  return std::move(s.value);
}

template <class T, class Show>
Result<T> blocking(App& app, Show show) {
  // Showing the dialog needs the UI thread, so waiting on that thread would block the very
  // dispatch that answers it.
  if (app.on_ui_thread()) return Err{"une fenêtre de dialogue ne peut pas attendre sur le fil de l’interface"};
  auto state = std::make_shared<OneShot<Result<T>>>();
  // Held through a shared_ptr so the dispatched closure and the done callback can both copy it,
  // since Sender itself cannot be copied.
  auto sender = std::make_shared<Sender<Result<T>>>(state);
  app.dispatch([&app, show = std::move(show), sender]() mutable {
    show(app, [sender](Result<T> r) { sender->send(std::move(r)); });
  });
  // The local share must go before waiting; otherwise a dropped callback would leave one Sender
  // alive and the wait would never end.
  sender.reset();
  auto got = wait(*state);
  if (!got) return Err{std::string(kDialogGone)};
  return std::move(*got);
}

}  // namespace

Result<PickedPaths> open_dialog_blocking(App& app, FileDialogOptions options) {
  return blocking<PickedPaths>(app, [options = std::move(options)](App& a, auto done) mutable {
    a.dialogs().open(std::move(options), std::move(done));
  });
}

Result<PickedPath> save_dialog_blocking(App& app, FileDialogOptions options) {
  return blocking<PickedPath>(app, [options = std::move(options)](App& a, auto done) mutable {
    a.dialogs().save(std::move(options), std::move(done));
  });
}

Result<MessageAnswer> message_dialog_blocking(App& app, MessageDialogOptions options) {
  return blocking<MessageAnswer>(app, [options = std::move(options)](App& a, auto done) mutable {
    // Wrapped so the plain answer is passed to done, converting into the Result that done expects.
    a.dialogs().message(std::move(options), [done = std::move(done)](MessageAnswer answer) { done(answer); });
  });
}

}  // namespace shell
