#pragma once
#include <QStandardItemModel>

// Rows of the hooks panel, one per hook: the label "tree/node" as text, the hook's uid under the
// user role, a tool tip describing the hook, and a red decoration while its breakpoint is reached.
class HooksModel : public QStandardItemModel {
 public:
  explicit HooksModel(QObject* parent = nullptr);
};
