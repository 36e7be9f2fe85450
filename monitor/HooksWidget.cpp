/*
 * Shows hooks as table rows and turns button presses into signals. A row changes when the owner
 * calls addHook, removeHook or removeHooks, not when a button is pressed. The model's own removal
 * signals keep itemsByUid in step with the rows, so code that removes rows need not update the map
 * itself. reachedUid names the breakpoint the release buttons act on: setBreakpointReached sets it
 * and clearBreakpoint empties it.
 */
#include "monitor/HooksWidget.h"

#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMetaType>
#include <QSet>

#include "app/file_dialogs.h"
#include "app/settings_table.h"
#include "monitor/HooksModel.h"
#include "ui_HooksWidget.h"

using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;
namespace settings = kestrix::settings;

namespace {

const QString kHooksFilter = QStringLiteral(".bthooks JSON file (*.bthooks)");

}  // namespace

HooksWidget::HooksWidget(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::HooksWidget>()), model(new HooksModel(this)) {
  // The release buttons' signal may reach the hook manager queued.
  qRegisterMetaType<BT::NodeStatus>("BT::NodeStatus");
  qRegisterMetaType<kestrix::UID>("kestrix::UID");

  ui->setupUi(this);
  ui->tableView->setModel(model);
  ui->tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

  // This must follow setModel, which gives the view a new selection model; a connection made
  // earlier would watch the old one.
  connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &HooksWidget::updateRemoveButtons);
  // The signal before the removal is used because forgetRows reads the uid from the items, which
  // the model deletes with their rows.
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid()) forgetRows(first, last);
          });
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { itemsByUid.clear(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, &HooksWidget::updateRemoveButtons);
  connect(model, &QAbstractItemModel::modelReset, this, &HooksWidget::updateRemoveButtons);
  ui->buttonRemoveAll->setEnabled(false);

  ui->buttonAutoZoom->setChecked(settings::value(settings::kHooksAutozoom).toBool());

  connect(ui->buttonContinue, &QPushButton::clicked, this, [this] { release(BT::NodeStatus::SKIPPED); });
  connect(ui->buttonSuccess, &QPushButton::clicked, this, [this] { release(BT::NodeStatus::SUCCESS); });
  connect(ui->buttonFailure, &QPushButton::clicked, this, [this] { release(BT::NodeStatus::FAILURE); });
  ui->breakpointButtonsFrame->setEnabled(false);
}

HooksWidget::~HooksWidget() {
  settings::setValue(settings::kHooksAutozoom, ui->buttonAutoZoom->isChecked());
}

QString HooksWidget::toolTip(const Hook& hook, const QString& label) {
  // Concatenated, never filled with arg(): tree and node names may hold "%1" and the like.
  const QString mode =
      hook.mode == HookMode::Replace
          ? QStringLiteral("Force ") +
                (hook.desiredStatus == BT::NodeStatus::SUCCESS ? QStringLiteral("Success") : QStringLiteral("Failure"))
          : QStringLiteral("Interactive");
  return label + QStringLiteral("\nuid: ") + QString::number(hook.uid) + QStringLiteral("\nMode:") + mode +
         QStringLiteral("\nRepeat:") + (hook.once ? QStringLiteral("Once") : QStringLiteral("Always"));
}

int HooksWidget::findRow(kestrix::UID uid) const {
  // value() returns null for an unknown uid without adding an entry, as operator[] would.
  const QStandardItem* item = itemsByUid.value(uid);
  return item ? item->row() : -1;
}

void HooksWidget::forgetRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const QStandardItem* item = model->item(row);
    if (!item) continue;
    const auto it = itemsByUid.constFind(kestrix::UID(item->data(Qt::UserRole).toUInt()));
    // The entry goes only if it points to this very item, so a uid already mapped to another row
    // keeps its mapping.
    if (it != itemsByUid.cend() && it.value() == item) itemsByUid.erase(it);
  }
}

void HooksWidget::addHook(Hook::Ptr hook, const QString& treeName, const QString& nodeName) {
  if (!hook) return;
  // The reference is the map's own slot, null for a new uid, so assigning the new item below also
  // registers it. Nothing may insert into the map while the reference is in use.
  QStandardItem*& item = itemsByUid[hook->uid];
  if (!item) {
    item = new QStandardItem;
    model->appendRow(item);
  }
  const QString label = treeName + QLatin1Char('/') + nodeName;
  item->setText(label);
  item->setData(uint(hook->uid), Qt::UserRole);
  item->setToolTip(toolTip(*hook, label));
  ui->buttonRemoveAll->setEnabled(true);
}

void HooksWidget::removeHook(kestrix::UID uid) {
  if (const int row = findRow(uid); row >= 0) model->removeRow(row);
}

void HooksWidget::removeHooks(const std::vector<kestrix::UID>& uids) {
  // Uids without a row are ignored and duplicates collapse: with a row for 5 but none for 9, the
  // list 5, 5, 9 leaves one uid and takes the single-row path.
  QSet<kestrix::UID> gone;
  for (const kestrix::UID uid : uids)
    if (itemsByUid.contains(uid)) gone.insert(uid);
  if (gone.size() <= 1) {
    for (const kestrix::UID uid : gone) removeHook(uid);
    return;
  }
  // The rows that stay are put back at once, in their order, with all they show.
  QList<QStandardItem*> kept;
  for (int row = 0; row < model->rowCount(); ++row) {
    // Clones are needed because removeRows deletes the original items.
    const QStandardItem* item = model->item(row);
    if (!gone.contains(kestrix::UID(item->data(Qt::UserRole).toUInt()))) kept << item->clone();
  }
  // Removing the rows also empties itemsByUid through forgetRows, so the clones must be registered
  // after this call.
  model->removeRows(0, model->rowCount());
  for (QStandardItem* item : kept) itemsByUid.insert(kestrix::UID(item->data(Qt::UserRole).toUInt()), item);
  model->invisibleRootItem()->appendRows(kept);
  // The removal above switched Remove All off while the table was empty, and no insertion signal
  // is connected to switch it on again.
  updateRemoveButtons();
}

void HooksWidget::setBreakpointReached(kestrix::UID uid) {
  if (QStandardItem* item = itemsByUid.value(uid)) item->setData(QColor(Qt::red), Qt::DecorationRole);
  ui->breakpointButtonsFrame->setEnabled(true);
  // One uid is remembered, so a later breakpoint takes over the release buttons from an earlier
  // one.
  reachedUid = uid;
  if (ui->buttonAutoZoom->isChecked()) emit focusOnNodeRequested(uid);
}

void HooksWidget::clearBreakpoint() {
  for (int row = 0; row < model->rowCount(); ++row) model->item(row)->setData(QVariant(), Qt::DecorationRole);
  ui->breakpointButtonsFrame->setEnabled(false);
  reachedUid.reset();
}

void HooksWidget::clear() {
  model->removeRows(0, model->rowCount());
}

void HooksWidget::release(BT::NodeStatus status) {
  // The mark and the buttons stay as they are until clearBreakpoint is called, so a release that
  // fails can be tried again.
  if (reachedUid) emit breakpointButtonPushed(*reachedUid, status);
}

void HooksWidget::updateRemoveButtons() {
  // Also after a removal: a removed row leaves no selection behind to act on.
  ui->buttonRemoveSelection->setEnabled(ui->tableView->selectionModel()->hasSelection());
  ui->buttonRemoveAll->setEnabled(model->rowCount() > 0);
}

void HooksWidget::on_tableView_doubleClicked(const QModelIndex& index) {
  if (index.isValid()) emit focusOnNodeRequested(index.data(Qt::UserRole).toUInt());
}

void HooksWidget::on_buttonRemoveSelection_clicked() {
  const QModelIndexList rows = ui->tableView->selectionModel()->selectedRows();
  // Just the first selected row is acted on, even if the view lets several be selected.
  if (!rows.isEmpty()) emit removeHookRequested(rows.first().data(Qt::UserRole).toUInt());
}

void HooksWidget::on_buttonRemoveAll_clicked() {
  emit removeAllHooksRequested();
}

void HooksWidget::on_buttonLoadHooks_clicked() {
  const QString path =
      AskOpenFile(this, QStringLiteral("Load Hooks"), kHooksFilter, QString::fromLatin1(settings::kHooksFolder));
  if (!path.isEmpty()) emit loadHooksRequest(path);
}

void HooksWidget::on_buttonSaveHooks_clicked() {
  const QString path = AskSaveFile(this, QStringLiteral("Save Hooks"), kHooksFilter,
                                   QString::fromLatin1(settings::kHooksFolder), QStringLiteral("bthooks"));
  if (!path.isEmpty()) emit saveHooksRequest(path);
}
