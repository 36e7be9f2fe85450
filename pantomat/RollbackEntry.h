#pragma once
#include <QString>
#include <functional>

namespace pantomat {

// One undoable action of a transaction step.
struct RollbackEntry {
  std::function<void()> undo;  // puts things back; does nothing when its object is gone
  QString description;         // for people, e.g. "Restore enabled"
};

}  // namespace pantomat
