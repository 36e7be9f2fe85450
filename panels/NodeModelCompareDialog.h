#pragma once
#include <QDialog>
#include <memory>

#include "model/NodeModel.h"

class QScrollBar;

namespace Ui {
class NodeModelCompareDialog;
}

// Shows a stored node model and a new definition of the same ID side by side as XML before
// the stored one is overwritten, warns which trees use it and, where the caller allows it,
// lets the user choose which of the two stays.
class NodeModelCompareDialog : public QDialog {
  Q_OBJECT
 public:
  NodeModelCompareDialog(const kestrix::NodeModel& current, const kestrix::NodeModel& proposed,
                         QWidget* parent = nullptr);
  ~NodeModelCompareDialog() override;  // stores the window geometry for the next dialog

  // The trees that use the model, one per line; an empty text hides the warning.
  void setWarning(const QString& text);
  // False turns the dialog into a plain confirmation of the new model.
  void setChoiceVisible(bool visible);
  // True when the user keeps the stored model (the initial choice).
  bool keepCurrentModel() const { return keepCurrent; }

 private slots:
  void on_rbCurrent_toggled(bool checked);

 private:
  void follow(QScrollBar* leader, QScrollBar* follower);

  std::unique_ptr<Ui::NodeModelCompareDialog> ui;
  bool keepCurrent = true;
  bool scrolling_ = false;
};
