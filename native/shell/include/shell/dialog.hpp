// Native file and message dialogs. The UI-thread calls answer through a callback; the blocking
// helpers are for worker threads (a command task waiting for its picker).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace shell {

class App;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched without regard to case
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;     // pick folders instead of files
  std::string default_path;   // folder to start in, or a file to preselect (save)
  std::string default_name;   // save: the proposed file name
  std::string parent = "main";  // label of the window the dialog belongs to
};

// None: the user cancelled.
using PickedPaths = std::optional<std::vector<std::string>>;
using PickedPath = std::optional<std::string>;

enum class MessageLevel { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageLevel level = MessageLevel::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::string ok_label, cancel_label, yes_label, no_label;  // empty: the system's words
  std::string parent = "main";
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // UI thread only. `done` runs once, on the UI thread, unless the program ends first.
  virtual void open(FileDialogOptions options, std::function<void(Result<PickedPaths>)> done) = 0;
  virtual void save(FileDialogOptions options, std::function<void(Result<PickedPath>)> done) = 0;
  virtual void message(MessageDialogOptions options, std::function<void(MessageAnswer)> done) = 0;
};

// From a worker thread: the dialog is shown on the UI thread and the caller waits for its answer.
// An error when called on the UI thread (it would wait for itself) or when the dialog could not
// be shown; the caller words its own text for the user.
Result<PickedPaths> open_dialog_blocking(App& app, FileDialogOptions options);
Result<PickedPath> save_dialog_blocking(App& app, FileDialogOptions options);
Result<MessageAnswer> message_dialog_blocking(App& app, MessageDialogOptions options);

}  // namespace shell
