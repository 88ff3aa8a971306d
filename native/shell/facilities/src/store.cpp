/*
 * Keeps JSON key-value stores in files and writes them durably: the content goes to a temporary
 * file beside the target, which is synced, renamed over the target, and then its folder is synced.
 * Each Store holds its data, the defaults it falls back to, and two counters: version_, raised by
 * every change, and saved_version_, recording what reached the disk. dirty() and flush() write
 * only when the two differ. Store::open builds each store: it sets the weak self-reference,
 * removes temporaries left by an earlier crash, loads the file and enrols the store with the
 * shared Saver. The Saver runs one detached thread for delayed automatic saves and lets flush_all
 * write every live store at exit.
 */
#include "shell/facilities/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "shell/fd.hpp"
#include "shell/system_error.hpp"

namespace shell::store {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string sys_error() { return system_error_text(errno); }

// Syncing the folder makes the rename itself durable, not only the file's contents.
Result<void> fsync_folder(const fs::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0)
    return Err{"Le dossier " + folder.string() + " n’a pas pu être écrit sur le disque : " + sys_error() + "."};
  return {};
}

// For example, "settings.json" gives ".settings.json.tmp-". The leading dot hides the temporaries,
// and the shared prefix lets remove_stale_temps find them.
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

// Temporary files left by a process that died between the two steps.
void remove_stale_temps(const fs::path& target) {
  // Errors are ignored here: a folder that cannot be listed or a file that cannot be removed only
  // leaves clutter behind.
  std::error_code ec;
  const std::string prefix = temp_prefix(target);
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec))
    if (entry.path().filename().string().starts_with(prefix)) fs::remove(entry.path(), ec);
}

// Saves scheduled by the stores' automatic saving, on one thread for the whole process.
class Saver {
 public:
  static Saver& instance() {
    static Saver* saver = new Saver();  // never destroyed: its thread may outlive static destruction
    return *saver;
  }

  // Expired stores are pruned on each enrolment, so the list does not keep growing with stores
  // that were dropped.
  void enrol(const std::shared_ptr<Store>& s) {
    std::lock_guard lock(m_);
    std::erase_if(stores_, [](const std::weak_ptr<Store>& w) { return w.expired(); });
    stores_.push_back(s);
  }

  // The thread starts with the first scheduled save. A store has at most one pending entry, keyed
  // by its address, so each further change pushes its save later. With a 100 ms delay, changes at
  // 0, 50 and 90 ms give a single save near 190 ms.
  void schedule(std::weak_ptr<Store> s, std::chrono::steady_clock::time_point when) {
    std::lock_guard lock(m_);
    if (!started_) {
      started_ = true;
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error&) {
        // If the thread cannot be created, started_ is reset so the next schedule tries again.
        started_ = false;
      }
    }
    pending_[s.lock().get()] = {std::move(s), when};
    cv_.notify_all();
  }

  // Pending saves are dropped, and every enrolled store still alive is flushed instead. This
  // happens outside the lock so saving does not block schedule, and flush writes only dirty
  // stores.
  void flush_all() {
    std::vector<std::shared_ptr<Store>> all;
    {
      std::lock_guard lock(m_);
      for (auto& w : stores_)
        if (auto s = w.lock()) all.push_back(std::move(s));
      pending_.clear();
    }
    for (auto& s : all) (void)s->flush();
  }

 private:
  struct Pending {
    std::weak_ptr<Store> store;
    std::chrono::steady_clock::time_point when;
  };

  // Waits until the earliest due time. A notify from schedule wakes it so a newer, earlier entry
  // is seen. The lock is released while the file is written, so stores can keep changing
  // meanwhile.
  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      if (pending_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto next = std::min_element(pending_.begin(), pending_.end(),
                                   [](const auto& a, const auto& b) { return a.second.when < b.second.when; });
      if (std::chrono::steady_clock::now() < next->second.when) {
        cv_.wait_until(lock, next->second.when);
        continue;
      }
      auto store = next->second.store.lock();
      pending_.erase(next);
      lock.unlock();
      if (store) (void)store->flush();  // a failed automatic save is retried by the next change
      // The strong reference is dropped before relocking. If it was the last one, the Store
      // destructor's flush then runs without the Saver mutex held.
      store.reset();
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool started_ = false;
  // Keyed by address so that repeated schedules for one store replace its entry instead of adding
  // another.
  std::map<const Store*, Pending> pending_;
  std::vector<std::weak_ptr<Store>> stores_;
};

}  // namespace

// Writes bytes into a new temporary file that mkostemp creates in the target's folder, so the
// later rename stays on the same file system. It sets the file's mode, resumes after interrupted
// or partial writes, and syncs before closing. Any failure removes the temporary and names the
// step that failed.
Result<fs::path> write_temp(const fs::path& target, std::string_view bytes, unsigned mode) {
  const fs::path folder = target.parent_path();
  std::string tmpl = (folder / (temp_prefix(target) + "XXXXXX")).string();
  Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.get() < 0) return Err{"Le fichier " + target.string() + " n’a pas pu être écrit : " + sys_error() + "."};
  auto fail = [&](const std::string& what) -> Result<fs::path> {
    // The message is built before unlink so that errno still describes the failed step.
    std::string text = "Le fichier " + target.string() + " n’a pas pu être écrit (" + what + ") : " + sys_error() + ".";
    ::unlink(tmpl.c_str());
    return Err{std::move(text)};
  };
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail("droits");
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return fail("écriture");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("synchronisation");
  // release() hands the descriptor over so Fd does not close it a second time; close is checked
  // because it can report a late write error.
  if (::close(fd.release()) != 0) return fail("fermeture");
  return fs::path(tmpl);
}

Result<void> commit_temp(const fs::path& temp, const fs::path& target) {
  // rename replaces the target in one step, so readers see either the old file or the new one.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string text = "Le fichier " + target.string() + " n’a pas pu être remplacé : " + sys_error() + ".";
    ::unlink(temp.c_str());
    return Err{std::move(text)};
  }
  // From here every reader sees the new file: a folder that cannot be synced only makes the
  // rename less durable across a power cut, which is no reason to report the write as failed.
  if (auto synced = fsync_folder(target.parent_path()); !synced)
    std::fprintf(stderr, "norvelsuite: %s\n", synced.error().c_str());
  return {};
}

Result<void> write_file_atomically(const fs::path& target, std::string_view bytes) {
  SHELL_TRY(fs::path temp, write_temp(target, bytes));
  return commit_temp(temp, target);
}

// Accepts only relative names made of ordinary parts: "a/b.json" gives root/a/b.json with its
// folders created. "", "/x", "a/../b", "./a" and "a/" are refused. Afterwards root is restricted
// to its owner, and the result of that is not checked.
Result<fs::path> store_path(const fs::path& root, std::string_view relative) {
  const std::string text(relative);
  auto refused = [&] { return Err{"Nom de fichier refusé pour le magasin : « " + text + " »."}; };
  if (text.empty() || text.find('\0') != std::string::npos || text.front() == '/') return refused();
  fs::path rel(text);
  for (const auto& part : rel)
    if (part == "." || part == ".." || part.empty()) return refused();
  if (!rel.has_filename()) return refused();
  fs::path full = root / rel;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  if (ec) return Err{"Le dossier " + full.parent_path().string() + " n’a pas pu être créé : " + system_error_text(ec) + "."};
  ::chmod(root.c_str(), 0700);
  return full;
}

Result<fs::path> page_store_path(const fs::path& data_dir, std::string_view relative,
                                 const std::vector<std::string>& kept) {
  // Names listed in kept go straight into the data folder; every other name goes under
  // kStoreFolder inside it.
  const bool in_data_dir = std::find(kept.begin(), kept.end(), relative) != kept.end();
  SHELL_TRY(fs::path full, store_path(in_data_dir ? data_dir : data_dir / kStoreFolder, relative));
  ::chmod(data_dir.c_str(), 0700);
  return full;
}

// ---------------------------------------------------------------------------------------------

Store::Store(fs::path file, Json defaults) : file_(std::move(file)), defaults_(std::move(defaults)) {
  // Defaults that are not an object become an empty object, so data_ starts as an object.
  if (!defaults_.is_object()) defaults_ = Json::object();
  data_ = defaults_;
}

// Unsaved changes are written, and any error is discarded because a destructor cannot report it.
Store::~Store() { (void)flush(); }

Result<std::shared_ptr<Store>> Store::open(fs::path file, Json defaults) {
  std::shared_ptr<Store> s(new Store(std::move(file), std::move(defaults)));
  // self_ is weak, so changed() can hand the Saver a reference without keeping the store alive.
  s->self_ = s;
  remove_stale_temps(s->file_);
  SHELL_TRY_VOID(s->reload());
  Saver::instance().enrol(s);
  return s;
}

// A missing file means the defaults. A file that cannot be parsed, or whose top level is not an
// object, is renamed aside with a timestamp suffix and the defaults are used instead. In every
// case saved_version_ is set to version_, so what was loaded counts as saved and is not written
// back until something changes.
Result<void> Store::reload() {
  std::error_code ec;
  if (!fs::exists(file_, ec)) {
    std::lock_guard lock(m_);
    data_ = defaults_;
    saved_version_ = version_;
    return {};
  }
  std::ifstream in(file_, std::ios::binary);
  if (!in) return Err{"Le fichier " + file_.string() + " n’a pas pu être lu."};
  std::ostringstream text;
  text << in.rdbuf();
  // Passing false makes parse return a discarded value instead of throwing.
  Json parsed = Json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    // Kept for whoever wants to look at it; the page goes on with a fresh store.
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    fs::path aside = file_;
    aside += std::string(".illisible-") + stamp;
    fs::rename(file_, aside, ec);
    if (ec) return Err{"Le fichier " + file_.string() + " est illisible et n’a pas pu être mis de côté."};
    parsed = defaults_;
  }
  std::lock_guard lock(m_);
  data_ = std::move(parsed);
  saved_version_ = version_;
  return {};
}

// The JSON is dumped and its version noted under the lock, then written without it so changes can
// continue. A change made during the write raises version_ past the noted one, so the store stays
// dirty. std::max keeps saved_version_ from moving back when two saves finish out of order.
Result<void> Store::save() {
  std::string text;
  std::uint64_t version;
  {
    std::lock_guard lock(m_);
    // error_handler_t::replace makes strings with invalid UTF-8 dump with replacement characters
    // instead of throwing.
    text = data_.dump(2, ' ', false, Json::error_handler_t::replace);
    version = version_;
  }
  text += '\n';
  SHELL_TRY_VOID(write_file_atomically(file_, text));
  std::lock_guard lock(m_);
  saved_version_ = std::max(saved_version_, version);
  return {};
}

Result<void> Store::flush() { return dirty() ? save() : Result<void>{}; }

bool Store::dirty() const {
  std::lock_guard lock(m_);
  return version_ != saved_version_;
}

// Each mutating method calls this with m_ already held, so auto_save_ is read here without locking
// again.
void Store::changed() {
  ++version_;
  if (auto_save_) Saver::instance().schedule(self_, std::chrono::steady_clock::now() + *auto_save_);
}

std::optional<Json> Store::get(std::string_view key) const {
  std::lock_guard lock(m_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void Store::set(std::string key, Json value) {
  std::lock_guard lock(m_);
  data_[std::move(key)] = std::move(value);
  changed();
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(m_);
  return data_.contains(key);
}

bool Store::erase(std::string_view key) {
  std::lock_guard lock(m_);
  auto it = data_.find(key);
  if (it == data_.end()) return false;
  data_.erase(it);
  changed();
  return true;
}

void Store::clear() {
  std::lock_guard lock(m_);
  data_ = Json::object();
  changed();
}

void Store::reset() {
  std::lock_guard lock(m_);
  data_ = defaults_;
  changed();
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& [k, v] : data_.items()) out.push_back(k);
  return out;
}

std::vector<Json> Store::values() const {
  std::lock_guard lock(m_);
  std::vector<Json> out;
  for (const auto& [k, v] : data_.items()) out.push_back(v);
  return out;
}

Json Store::entries() const {
  std::lock_guard lock(m_);
  Json out = Json::array();
  // Each entry becomes a two-element array of key and value.
  for (const auto& [k, v] : data_.items()) out.push_back({k, v});
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(m_);
  return data_.size();
}

void Store::set_auto_save(std::optional<std::chrono::milliseconds> delay) {
  std::lock_guard lock(m_);
  auto_save_ = delay;
}

std::optional<std::chrono::milliseconds> Store::auto_save() const {
  std::lock_guard lock(m_);
  return auto_save_;
}

// Writes every live store that has unsaved changes, in place of any automatic saves still waiting.
void flush_all() { Saver::instance().flush_all(); }

}  // namespace shell::store
