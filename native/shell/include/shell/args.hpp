// A command's argument record read in one declared order with the shell's readers, so every
// body refuses a wrong argument with the same texts and names the first wrong key only.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/command.hpp"

namespace shell {

// Absent or null leaves the member as the record's default (an empty list, say).
struct AbsentIsDefault {};
inline constexpr AbsentIsDefault absent_is_default{};

template <class Record, class T>
struct ArgField {
  std::string_view key;
  T Record::*member;
};

template <class Record, class T>
struct OptionalArgField {
  std::string_view key;
  T Record::*member;
};

// A record argument (an account, a list of addresses...): present and not null, then handed to
// `convert`, whose reason is worded as the shell's refusal of that key.
template <class Record, class T, class Convert>
struct ConvertedArgField {
  std::string_view key;
  T Record::*member;
  Convert convert;
};

template <class Record, class T>
constexpr ArgField<Record, T> field(std::string_view key, T Record::*member) {
  return {key, member};
}

template <class Record, class T>
constexpr OptionalArgField<Record, T> field(std::string_view key, T Record::*member, AbsentIsDefault) {
  return {key, member};
}

template <class Record, class T, class Convert>
  requires std::is_invocable_v<const Convert&, const nlohmann::json&>
constexpr ConvertedArgField<Record, T, Convert> field(std::string_view key, T Record::*member, Convert convert) {
  return {key, member, std::move(convert)};
}

namespace detail {

template <class Record, class T>
bool read_field(const CommandCall& call, Record& record, const ArgField<Record, T>& f, Result<void>& status) {
  auto value = arg<T>(call, f.key);
  if (!value) {
    status = std::move(value).take_error();
    return false;
  }
  record.*f.member = std::move(value).value();
  return true;
}

template <class Record, class T>
bool read_field(const CommandCall& call, Record& record, const OptionalArgField<Record, T>& f, Result<void>& status) {
  if (call.args.is_object()) {
    const auto found = call.args.find(f.key);
    if (found == call.args.end() || found->is_null()) return true;
  }
  return read_field(call, record, ArgField<Record, T>{f.key, f.member}, status);
}

template <class Record, class T, class Convert>
bool read_field(const CommandCall& call, Record& record, const ConvertedArgField<Record, T, Convert>& f,
                Result<void>& status) {
  auto raw = arg_value(call, f.key);
  if (!raw) {
    status = std::move(raw).take_error();
    return false;
  }
  auto converted = f.convert(**raw);
  if (!converted) {
    status = Err{invalid_argument_text(call.name, f.key, converted.error())};
    return false;
  }
  record.*f.member = std::move(converted).value();
  return true;
}

}  // namespace detail

// The record with each field read in the order given, or the first refusal.
template <class Record, class... Fields>
Result<Record> read_args(const CommandCall& call, const Fields&... fields) {
  Record record{};
  Result<void> status;
  (detail::read_field(call, record, fields, status) && ...);
  if (!status) return std::move(status).take_error();
  return record;
}

}  // namespace shell
