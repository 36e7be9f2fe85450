#pragma once
#include <QDialog>
#include <map>
#include <string>
#include <utility>

#include "model/NodeInstance.h"
#include "model/PortModel.h"
#include "model/canvas_types.h"

class QGridLayout;
class QLabel;
class QPlainTextEdit;

namespace Ui {
class graphic_node_config;
}

// The modal "Node Editor": instance name, condition scripts, description and, for a SubTree
// node, the ports passed to the subtree. A node of another type whose widget cannot show all its
// ports (too many, or a value too long) gets its port values listed too. Accepting writes
// everything back into the node.
class GraphicNodeConfig : public QDialog {
  Q_OBJECT

 public:
  // Item role of a port cell (column 1) that holds a copy of the row's kestrix::PortModel.
  static constexpr int PortRole = Qt::UserRole + 3;

  GraphicNodeConfig(kestrix::NodeInstance::Ptr node, bool formatIs3, QWidget* parent = nullptr);
  ~GraphicNodeConfig() override;

  // Shows the tab of the clicked part of the node and, once the dialog runs, focuses the
  // editor of the clicked row (index -1: the tab's first editor).
  void focusSection(BtGraphics::ClickedArea section, int index);

  // Stores the geometry for every result; on Accepted writes the dialog into the node.
  void done(int result) override;

 signals:
  void textWidgetFocusRequested(QPlainTextEdit* textEdit);

 private slots:
  void on_buttonAdd_clicked();
  void on_buttonRemove_clicked();
  void on_tablePorts_cellChanged(int row, int column);
  void on_tablePorts_itemSelectionChanged();

 private:
  void addPortRow(const kestrix::PortModel& port, const std::string& value);
  void setPortRow(int row, const kestrix::PortModel& port, const std::string& value);
  std::pair<QLabel*, QPlainTextEdit*> addConditionRow(QGridLayout* grid, const QString& attributeName,
                                                      const QString& value);
  void validatePorts();
  void focusEditor(QPlainTextEdit* editor);
  void writeBack();
  bool isSubTree() const;

  Ui::graphic_node_config* ui;
  kestrix::NodeInstance::Ptr node;
  // Attribute value (1 to 8) to its row's label and editor; the widgets belong to the form.
  std::map<int, std::pair<QLabel*, QPlainTextEdit*>> conditionEditors;
  bool formatIs3;
  bool listsPorts = false;  // the ports tab is shown
};
