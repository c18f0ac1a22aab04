// How an action ended, which the command runner turns into the process's exit status. Actions
// print their own messages and return this; none of them ends the process itself.
#pragma once
#include <utility>
#include <variant>

#include "core/result.h"

namespace kest {

enum class Outcome {
  Ok = 0,           // did what was asked
  Failed = 1,       // a failure line was printed
  Declined = 2,     // the user said no at a prompt, or the answer it needed never came
  NotLoggedIn = 4,  // no token, or the service refused it (401)
};

inline int exitStatus(Outcome outcome) { return static_cast<int>(outcome); }

// The outcome of a failed call: a refused token is told apart from every other failure.
inline Outcome failureOf(const Error& error) {
  return error.kind == ErrorKind::Unauthorized ? Outcome::NotLoggedIn : Outcome::Failed;
}

// A value, or the outcome of a failure that has already been reported to the user.
template <class T>
class Reported {
 public:
  Reported(T value) : state_(std::move(value)) {}
  Reported(Outcome failure) : state_(failure) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  // Only when !ok().
  Outcome outcome() const { return std::get<1>(state_); }

 private:
  std::variant<T, Outcome> state_;
};

}  // namespace kest
