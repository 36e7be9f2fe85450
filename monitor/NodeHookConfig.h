#pragma once
#include <QDialog>
#include <memory>

#include "monitor/Hook.h"

namespace Ui {
class NodeHookConfig;
}

// The "Hook Config" dialog: no hook, an interactive breakpoint, or a forced Success or Failure,
// optionally only once. Accepting writes the mode, the desired status and "once" into the hook
// the caller passed (the same object); every other field stays, and a cancel changes nothing.
class NodeHookConfig : public QDialog {
  Q_OBJECT
 public:
  explicit NodeHookConfig(kestrix::Monitor::Hook::Ptr hook, QWidget* parent = nullptr);
  ~NodeHookConfig() override;

  void done(int result) override;

 public slots:
  void on_rbReplaceNode_toggled(bool checked);

 private:
  std::unique_ptr<Ui::NodeHookConfig> ui;
  kestrix::Monitor::Hook::Ptr hook;
};
