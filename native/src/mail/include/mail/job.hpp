// The frame of every mail command's work: one job on the run-time's blocking pool, waited for.
// A job that throws or never runs gives the `interne` text instead of ending the process.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "mail/error.hpp"
#include "runtime.hpp"
#include "shell/result.hpp"

namespace norvel::mail {

inline shell::Err job_interrupted(std::string_view why) {
  return mail_err(Code::interne, "La tâche de messagerie s’est interrompue : " + std::string(why));
}

// `job` answers a shell::Result<T>; so does this, once the job is done.
template <class Job>
auto run_mail_job(Job job) -> std::invoke_result_t<Job&> {
  using R = std::invoke_result_t<Job&>;
  struct Interrupted {
    std::string why;
  };
  auto answer = runtime::spawn_blocking([job = std::move(job)]() mutable -> std::variant<R, Interrupted> {
    try {
      return job();
    } catch (const std::exception& e) {
      return Interrupted{e.what()};
    } catch (...) {
      return Interrupted{"erreur inconnue"};
    }
  });
  try {
    auto outcome = answer.get();
    if (auto* r = std::get_if<0>(&outcome)) return std::move(*r);
    return job_interrupted(std::get<1>(outcome).why);
  } catch (const std::exception& e) {  // the job was dropped unrun (a broken promise)
    return job_interrupted(e.what());
  }
}

}  // namespace norvel::mail
