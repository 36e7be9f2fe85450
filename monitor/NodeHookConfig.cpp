/*
 * Copies a hook's settings into the form when the dialog opens and back into that same shared hook
 * when it is accepted; a null hook leaves the form at its defaults and nothing is written.
 */
#include "monitor/NodeHookConfig.h"

#include "ui_NodeHookConfig.h"

using kestrix::Monitor::HookMode;

NodeHookConfig::NodeHookConfig(kestrix::Monitor::Hook::Ptr editedHook, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::NodeHookConfig>()), hook(std::move(editedHook)) {
  ui->setupUi(this);
  if (!hook) return;
  // A mode outside the three (a hook file may hold one) opens as "None".
  if (hook->mode == HookMode::Breakpoint) {
    ui->rbBreakpoint->setChecked(true);
  } else if (hook->mode == HookMode::Replace) {
    ui->rbReplaceNode->setChecked(true);
    if (hook->desiredStatus == BT::NodeStatus::FAILURE) ui->rbReplaceFailure->setChecked(true);
  }
  ui->checkBoxOnce->setChecked(hook->once);
}

NodeHookConfig::~NodeHookConfig() = default;

// Writes the hook before the base call, so it is already up to date when accepted() is emitted or
// exec() returns.
void NodeHookConfig::done(int result) {
  if (result == QDialog::Accepted && hook) {
    if (ui->rbNone->isChecked()) {
      hook->mode = HookMode::None;
    } else if (ui->rbBreakpoint->isChecked()) {
      hook->mode = HookMode::Breakpoint;
    } else {
      hook->mode = HookMode::Replace;
      // Written for Replace only; the other two modes keep the previous desiredStatus.
      hook->desiredStatus = ui->rbReplaceSuccess->isChecked() ? BT::NodeStatus::SUCCESS : BT::NodeStatus::FAILURE;
    }
    hook->once = ui->checkBoxOnce->isChecked();
  }
  QDialog::done(result);
}

// Connected by name in setupUi, so the constructor's setChecked also enables the group.
void NodeHookConfig::on_rbReplaceNode_toggled(bool checked) {
  ui->groupBoxReplace->setEnabled(checked);
}
