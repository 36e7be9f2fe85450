#pragma once
#include <QWidget>
#include <memory>

namespace Ui {
class GraphicsHookPrompt;
}
class QBoxLayout;

// The small button box shown beside a node whose breakpoint was reached: "Continue", "FAILURE",
// "SUCCESS", in this order as a column or as a row. It only reports the button pressed; its user
// keeps the node's uid in the dynamic property "uid", places it in the tree's scene and answers.
class GraphicsHookPrompt : public QWidget {
  Q_OBJECT
 public:
  // A new prompt shows its buttons in a column.
  explicit GraphicsHookPrompt(QWidget* parent = nullptr);
  ~GraphicsHookPrompt() override;

  // A row (Horizontal) or a column (Vertical) of the same buttons in the same order.
  void setOrientation(Qt::Orientation orientation);
  Qt::Orientation orientation() const { return currentOrientation; }

 signals:
  void successSelected();
  void failureSelected();
  void continueSelected();

 private:
  std::unique_ptr<Ui::GraphicsHookPrompt> ui;
  Qt::Orientation currentOrientation = Qt::Horizontal;  // as the form lays the buttons out
  QBoxLayout* buttonLayout = nullptr;
};
