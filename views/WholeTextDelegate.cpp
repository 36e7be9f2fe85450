/*
 * Makes room in a line editor for the cell's whole text before the base class fills it in.
 */
#include "views/WholeTextDelegate.h"

#include <QLineEdit>

#include "views/line_fields.h"

void WholeTextDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* line = qobject_cast<QLineEdit*>(editor))
    line_fields::makeRoom(line, index.data(Qt::EditRole).toString().size());
  QStyledItemDelegate::setEditorData(editor, index);
}
