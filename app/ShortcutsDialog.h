#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class ShortcutsDialog;
}

// A read-only table of the keyboard shortcuts, one bold title row per group. Its size is fixed
// to its contents.
class ShortcutsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ShortcutsDialog(QWidget* parent = nullptr);
  ~ShortcutsDialog() override;

 private:
  std::unique_ptr<Ui::ShortcutsDialog> ui;
};
