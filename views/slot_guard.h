#pragma once
#include <QtGlobal>
#include <exception>

// Runs the work of a slot or signal handler so that no exception leaves it through the event
// loop: a failure is logged with what was being done and the handler simply ends.
template <typename Work>
void runGuarded(const char* what, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    qWarning("%s failed: %s", what, error.what());
  } catch (...) {
    qWarning("%s failed", what);
  }
}
