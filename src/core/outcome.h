// How an action ended, which the command runner turns into the process's exit status. Actions
// print their own messages and return this; none of them ends the process itself.
#pragma once
#include "core/result.h"

namespace kest {

// Laid out by hand: clang-format 14 cannot lay out an attribute of an enum.
// clang-format off
enum class [[nodiscard]] Outcome {
  Ok = 0,           // did what was asked
  Failed = 1,       // a failure line was printed
  Declined = 2,     // the user said no at a prompt, or the answer it needed never came
  NotLoggedIn = 4,  // no token, or the service refused it (401)
  // Any other value in 0..255 is a status passed through as it is: the exit status of a
  // command run in an app, 128 + a signal's number.
};
// clang-format on

// The outcome that ends the process with `status` (taken into 0..255; outside it: Failed).
inline Outcome statusOutcome(int status) {
  return status >= 0 && status <= 255 ? static_cast<Outcome>(status) : Outcome::Failed;
}

inline int exitStatus(Outcome outcome) { return static_cast<int>(outcome); }

// The outcome of a failed call: a refused token is told apart from every other failure.
inline Outcome failureOf(const Error& error) {
  return error.kind == ErrorKind::Unauthorized ? Outcome::NotLoggedIn : Outcome::Failed;
}

// A value, or the outcome of a failure that has already been reported to the user.
template <class T>
class [[nodiscard]] Reported : public ValueOr<T, Outcome> {
 public:
  using ValueOr<T, Outcome>::ValueOr;
  // Only when !ok().
  Outcome outcome() const { return this->failure(); }
};

}  // namespace kest
