#pragma once
#include <QStyledItemDelegate>

// The delegate of cells and items whose text may come from a file: the line field that edits one
// holds its text whole, with room beyond it (line_fields::makeRoom), instead of cutting it at a line
// field's length as Qt's own editor does.
class WholeTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};
