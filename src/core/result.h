// Errors as values: an operation returns a value or a short English error message. The types
// are [[nodiscard]]: a failure dropped on the floor is one nobody is told about.
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace kest {

// What kind of failure an error is, where a caller acts on it (the exit status of a refused
// token differs from every other failure's; an app that is gone ends `logs -f`; an exchange the
// user stopped with Ctrl-C is no failure to report).
enum class ErrorKind { Other, Unauthorized, NotFound, Interrupted };

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

// Wraps an error behind a prefix, as "request failed: " + cause; the kind is kept.
inline Error wrapError(const std::string& prefix, const Error& cause) {
  return Error{prefix + cause.message, cause.kind};
}

// A value or the failure that took its place: what Result and Reported (core/outcome.h) share.
template <class T, class Failure>
class [[nodiscard]] ValueOr {
 public:
  ValueOr(T value) : state_(std::move(value)) {}
  ValueOr(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

 protected:
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <class T>
class [[nodiscard]] Result : public ValueOr<T, Error> {
 public:
  using ValueOr<T, Error>::ValueOr;
  const Error& error() const { return this->failure(); }
};

// The result of an operation that yields nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : failed_(true), error_(std::move(error)) {}
  static Status success() { return {}; }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  bool failed_ = false;
  Error error_;
};

}  // namespace kest
