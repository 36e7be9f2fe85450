#pragma once
#include <QString>
#include <expected>
#include <stdexcept>
#include <utility>

#include "pantomat/ErrorInfo.h"

namespace pantomat {

// Thrown by ClientResult when asked for the side it does not hold.
class BadResultAccess : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
[[noreturn]] inline void throwHeldError(const ErrorInfo& error) {
  throw BadResultAccess(QStringLiteral("the command failed: %1: %2").arg(error.code, error.message).toStdString());
}
[[noreturn]] inline void throwNoError() {
  throw BadResultAccess("the command succeeded: there is no error");
}
}  // namespace detail

// The outcome of one in-process command: its value, or the error of the executor's response.
// Both accessors are checked: value() of a failure and error() of a success throw BadResultAccess.
template <typename T = void>
class ClientResult {
 public:
  ClientResult(T value) : m_outcome(std::move(value)) {}
  static ClientResult failure(ErrorInfo error) { return ClientResult(std::unexpected(std::move(error))); }

  bool success() const { return m_outcome.has_value(); }
  explicit operator bool() const { return success(); }

  const T& value() const& {
    if (!success()) detail::throwHeldError(m_outcome.error());
    return *m_outcome;
  }
  T&& value() && {
    if (!success()) detail::throwHeldError(m_outcome.error());
    return std::move(*m_outcome);
  }
  T valueOr(T fallback) const { return success() ? *m_outcome : std::move(fallback); }

  const ErrorInfo& error() const {
    if (success()) detail::throwNoError();
    return m_outcome.error();
  }

 private:
  explicit ClientResult(std::unexpected<ErrorInfo> error) : m_outcome(std::move(error)) {}
  std::expected<T, ErrorInfo> m_outcome;
};

// The outcome of a command that only acts: success, or its error.
template <>
class ClientResult<void> {
 public:
  ClientResult() = default;
  static ClientResult failure(ErrorInfo error) { return ClientResult(std::unexpected(std::move(error))); }

  bool success() const { return m_outcome.has_value(); }
  explicit operator bool() const { return success(); }

  // Throws the held error; nothing on success.
  void value() const {
    if (!success()) detail::throwHeldError(m_outcome.error());
  }

  const ErrorInfo& error() const {
    if (success()) detail::throwNoError();
    return m_outcome.error();
  }

 private:
  explicit ClientResult(std::unexpected<ErrorInfo> error) : m_outcome(std::move(error)) {}
  std::expected<void, ErrorInfo> m_outcome;
};

}  // namespace pantomat
