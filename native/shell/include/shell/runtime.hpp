// The process's one executor: bounded workers for tasks that compute, a pool for work that
// waits (network, dialogs, blocking jobs). Knows nothing of commands: it runs closures on
// threads and answers futures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace shell {

// A pool of threads between `min_threads` and `max_threads`; threads above the minimum are
// started when work waits and no thread is idle, and end after `idle` without work.
// Destruction runs what is queued, then joins every thread.
class ThreadPool {
 public:
  ThreadPool(std::size_t min_threads, std::size_t max_threads, std::chrono::milliseconds idle);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);
  std::size_t thread_count() const;

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  void start_thread();  // with the state's mutex held
  std::shared_ptr<State> state_;
};

namespace runtime {

// Tasks that do their work directly (file access): a bounded set of workers, so a burst of
// chunk reads queues instead of holding a 64 MiB buffer per call at once.
void spawn(std::function<void()> task);

// Tasks that spend their time waiting (a picker, a blocking job): on the blocking pool, so a
// wait never holds a worker that other commands need.
void spawn_waiting(std::function<void()> task);

// Runs `job` on the blocking pool; the caller waits on the future when it needs the answer.
template <class F>
auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto done = std::make_shared<std::promise<R>>();
  auto answer = done->get_future();
  spawn_waiting([job = std::move(job), done]() mutable {
    if constexpr (std::is_void_v<R>) {
      job();
      done->set_value();
    } else {
      done->set_value(job());
    }
  });
  return answer;
}

// Worker threads of the bounded pool (for tests and the benchmark).
std::size_t worker_count();
// The blocking pool's cap on threads (for tests).
std::size_t blocking_limit();

}  // namespace runtime
}  // namespace shell
