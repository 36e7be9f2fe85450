#pragma once
#include <QDialog>
#include <QString>

#include "model/NodeModel.h"

namespace Ui {
class NodeModelEditorDialog;
}

// The modal "Node Model Editor": creates, duplicates, edits or shows one node model. It only
// reads the library (for lookups and name clashes) and hands the result back through nodeModel.
class NodeModelEditorDialog : public QDialog {
  Q_OBJECT

 public:
  // A new model; type is a node-type name ("Action" … "Decorator", "SubTree") or empty.
  NodeModelEditorDialog(NodeModelLibraryPtr models, const QString& type, QWidget* parent = nullptr);
  // The model stored under modelName; with clone set, a duplicate under a free name.
  NodeModelEditorDialog(NodeModelLibraryPtr models, const QString& modelName, bool clone, QWidget* parent = nullptr);
  ~NodeModelEditorDialog() override;

  // The model the form describes; editable flag only, no icon.
  kestrix::NodeModel nodeModel() const;

  // View-only: the dialog can only be closed.
  void setReadOnly();

  // Shows the warning sign with the text as its tool tip; an empty text hides it.
  void setWarning(const QString& text);

 private slots:
  void on_buttonAdd_clicked();
  void on_buttonRemove_clicked();
  void on_lineeditName_textEdited(const QString& text);
  void on_tablePorts_cellChanged(int row, int column);
  void on_tablePorts_itemSelectionChanged();

 private:
  void initialize(const QString& type);
  void addPortRow(const kestrix::PortModel& port);
  void validateInput();
  void swapRows(int a, int b);
  void moveSelectedRow(int offset);
  int selectedRow() const;

  Ui::NodeModelEditorDialog* ui;
  NodeModelLibraryPtr models;
  QString initialName;
};
