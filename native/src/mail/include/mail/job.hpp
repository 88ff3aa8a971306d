// The frame of every mail command's work: one job, run on the thread of the command's own task
// (already one of the run-time's blocking pool), within an overall deadline. A job that throws
// gives the `interne` text instead of ending the process.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "mail/error.hpp"
#include "mail/send.hpp"
#include "mail/transport.hpp"
#include "shell/guard.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

inline MailError job_interrupted(std::string_view why) {
  return mail_err(Code::interne, "La tâche de messagerie s’est interrompue : " + std::string(why));
}

// What a job moves decides how long it may take (MailSettings::job_limit, message_job_limit).
enum class JobSize { small, whole_message };

std::chrono::milliseconds job_limit(JobSize size);

// `job` answers a MailResult<T>; so does this. The job runs here rather than on a second
// thread of the pool waited for: a waiting command would hold a thread that its job, queued
// behind the pool's cap, might never get.
template <class Job>
auto run_mail_job(JobSize size, Job job) -> std::invoke_result_t<Job&> {
  using Answer = std::invoke_result_t<Job&>;
  return shell::guarded(
      "mail job",
      [&]() -> Answer {
        const JobDeadline deadline(job_limit(size));
        return job();
      },
      [](std::string_view cause) -> Answer { return job_interrupted(cause); });
}

}  // namespace norvel::mail
