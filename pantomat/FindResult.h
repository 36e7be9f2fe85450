#pragma once
#include <QString>

class QWidget;

namespace pantomat {

// One lookup: a widget with its path, or a failure with its text.
struct FindResult {
  QWidget* widget = nullptr;
  QString path;   // the widget's path; on a cache hit the selector text itself
  QString error;  // empty on success
};

}  // namespace pantomat
