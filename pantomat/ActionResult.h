#pragma once
#include <QString>

namespace pantomat {

// The outcome of one simulated-input operation.
struct ActionResult {
  bool success = false;
  QString error;  // empty on success

  static ActionResult ok() { return {true, {}}; }
  static ActionResult failure(const QString& error) { return {false, error}; }
};

}  // namespace pantomat
