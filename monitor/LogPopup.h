#pragma once
#include <QDialog>
#include <QString>
#include <cstdint>

#include "monitor/MonitorMode.h"

class DataController;
class TransitionsModel;
class TransitionsWidget;

// The "Monitor Log" window: the transitions of a monitored run listed live in the transitions
// panel of Log replay, at the recording's start time plus each transition's time. It stays on
// top, has no parent and is deleted when closed; its geometry is remembered.
class MonitorMode::LogPopup : public QDialog {
 public:
  LogPopup(DataController* data, const QString& startTime);
  // Stores the geometry.
  ~LogPopup() override;

  // The recording's start text as a time: an unsigned decimal number within the signed 64-bit
  // range; anything else is 0.
  static std::uint64_t readStartTime(const QString& text);
  // The time a transition is listed at: the start plus its time, wrapping in 64 bits.
  Microseconds rowTime(Microseconds transitionTime) const {
    return static_cast<Microseconds>(startTime + static_cast<std::uint64_t>(transitionTime));
  }

  // The rows; the panel owns it (it became the model's parent when it was handed over).
  TransitionsModel* model = nullptr;
  TransitionsWidget* transitionsWidget = nullptr;  // a child of the window
  std::uint64_t startTime = 0;
  bool scrollPending = false;  // a scroll to the newest row is on its way
};
