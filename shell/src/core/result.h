#pragma once
// A value or the text of a failure: the one shape in which the core answers
// what it decoded, admitted or read. The failure's text is what the page or
// the log receives, so it is written for a reader.
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kova {

struct Failure {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  const Failure& failure() const { return std::get<1>(state_); }
  const std::string& error() const { return failure().text; }

 private:
  std::variant<T, Failure> state_;
};

// Done, or the failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }

  const Failure& failure() const { return *failure_; }
  const std::string& error() const { return failure().text; }

 private:
  std::optional<Failure> failure_;
};

// The one place an exception becomes a value: where C++ meets a GLib
// callback or a thread of its own, `work` runs here, and what it throws
// comes back as a Failure with the exception's text. What `work` answers is
// the value, a Result of its own included.
template <typename Work>
Result<std::invoke_result_t<Work&>> catching(Work&& work) {
  using Answer = std::invoke_result_t<Work&>;
  try {
    if constexpr (std::is_void_v<Answer>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (const std::exception& error) {
    return Failure{error.what()};
  } catch (...) {
    return Failure{"unknown failure"};
  }
}

}  // namespace kova
