#pragma once
#include <QWidget>

class QCheckBox;

// A check box centred in a table cell.
class CenterCheckStateWidget : public QWidget {
  Q_OBJECT
 public:
  // Ticked and enabled when state is true; the tool tip says why a box cannot be ticked.
  explicit CenterCheckStateWidget(bool state);

  QCheckBox* checkBox() const { return box; }

 private:
  QCheckBox* box;
};
