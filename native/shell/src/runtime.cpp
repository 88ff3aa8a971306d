#include "shell/runtime.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace shell {

struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_done;
  std::deque<std::function<void()>> queue;
  std::size_t min_threads = 0, max_threads = 1;
  std::chrono::milliseconds idle{0};
  std::size_t threads = 0, idle_threads = 0;
  bool stopping = false;
};

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds idle)
    : state_(std::make_shared<State>()) {
  state_->min_threads = min_threads;
  state_->max_threads = std::max<std::size_t>(1, std::max(min_threads, max_threads));
  state_->idle = idle;
  std::lock_guard lock(state_->mutex);
  for (std::size_t i = 0; i < min_threads; ++i) start_thread();
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work_ready.notify_all();
  state_->all_done.wait(lock, [&] { return state_->threads == 0; });
}

void ThreadPool::start_thread() {
  // Detached: each thread holds the state itself, and the destructor waits for the count.
  std::thread([state = state_] { work(state); }).detach();
  ++state_->threads;
}

void ThreadPool::post(std::function<void()> job) {
  std::function<void()> dropped;  // destroyed outside the lock
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  if (state_->idle_threads < state_->queue.size() && state_->threads < state_->max_threads) {
    try {
      start_thread();
    } catch (const std::system_error&) {
      // With no thread at all the job would wait for ever: it is dropped, and with it whatever
      // reply it owns, which then answers the shell's "no answer" text. Otherwise a running
      // thread takes it in turn.
      if (state_->threads == 0) {
        dropped = std::move(state_->queue.back());
        state_->queue.pop_back();
      }
    }
  }
  state_->work_ready.notify_one();
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

void ThreadPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->queue.empty()) {
      if (state->stopping) break;
      ++state->idle_threads;
      const bool may_retire = state->threads > state->min_threads;
      bool woke = true;
      if (may_retire) {
        woke = state->work_ready.wait_for(lock, state->idle,
                                          [&] { return !state->queue.empty() || state->stopping; });
      } else {
        state->work_ready.wait(lock, [&] { return !state->queue.empty() || state->stopping; });
      }
      --state->idle_threads;
      if (!woke && state->threads > state->min_threads) break;
      continue;
    }
    auto job = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the closure's captures die outside the lock
    lock.lock();
  }
  --state->threads;
  state->all_done.notify_all();
}

namespace runtime {
namespace {

std::size_t bounded_workers() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hw == 0 ? 2 : hw, 2, 8);
}

// NOTE: never destroyed: at exit a task may still wait for a dialog, and unanswered calls die
// with the process rather than hold it up.
ThreadPool& workers() {
  static ThreadPool* pool = new ThreadPool(0, bounded_workers(), std::chrono::seconds(30));
  return *pool;
}

constexpr std::size_t kBlockingLimit = 256;

ThreadPool& blocking() {
  static ThreadPool* pool = new ThreadPool(0, kBlockingLimit, std::chrono::seconds(10));
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { workers().post(std::move(task)); }
void spawn_waiting(std::function<void()> task) { blocking().post(std::move(task)); }
std::size_t worker_count() { return bounded_workers(); }
std::size_t blocking_limit() { return kBlockingLimit; }

}  // namespace runtime
}  // namespace shell
