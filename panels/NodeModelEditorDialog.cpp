/*
 * Fills a form from a node model, checks it while the user edits and turns it back into a model.
 * Both constructors end in initialize(), which sets up the widgets and runs the first check. The
 * name field, the type box and the port table are the only store of the edited values, and
 * nodeModel() reads them afresh on each call. Edits to the name or to table items lead to
 * validateInput(), which sets the message and enables OK only when there is none. The library is
 * searched but not changed here.
 */
#include "panels/NodeModelEditorDialog.h"

#include <QComboBox>
#include <QDebug>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <array>
#include <set>
#include <utility>

#include "app/settings_table.h"
#include "app/text_checks.h"
#include "model/exact_text.h"
#include "model/validators.h"
#include "ui_NodeModelEditorDialog.h"
#include "views/WholeTextDelegate.h"
#include "views/line_fields.h"

namespace {

// These numbers are the column positions in the form's table. addPortRow() writes by them and
// nodeModel() reads by them, so a change of order must be made in the form as well.
enum Column { NameColumn = 0, TypeColumn = 1, DirectionColumn = 2, DefaultColumn = 3, DescriptionColumn = 4 };

constexpr char kSubTree[] = "SubTree";

// Texts of the direction cells, indexed by PortDirection. Only SubTree models have Remapping
// ports; their cell shows the direction but does not offer a change.
const std::array<const char*, 4> kDirectionTexts = {
    QT_TRANSLATE_NOOP("NodeModelEditorDialog", "Input"), QT_TRANSLATE_NOOP("NodeModelEditorDialog", "Output"),
    QT_TRANSLATE_NOOP("NodeModelEditorDialog", "In/Out"), QT_TRANSLATE_NOOP("NodeModelEditorDialog", "Remapping")};

// The argument indexes the array without a check, so it must lie in 0 to 3.
QString directionText(int direction) {
  return QCoreApplication::translate("NodeModelEditorDialog", kDirectionTexts[direction]);
}

// Everything a combo box cell shows, so that two cells can trade places without rebuilding rows.
struct ComboState {
  QList<std::pair<QString, QVariant>> entries;
  // Index and text are kept apart because an editable box can show typed text while its index
  // still names another entry.
  int index = -1;
  QString text;
  bool enabled = true;
};

ComboState stateOf(const QComboBox* combo) {
  ComboState state;
  for (int i = 0; i < combo->count(); ++i) state.entries.append({combo->itemText(i), combo->itemData(i)});
  state.index = combo->currentIndex();
  state.text = combo->currentText();
  state.enabled = combo->isEnabled();
  return state;
}

// The order matters: setCurrentIndex() overwrites the edit field with the entry's text, so typed
// text is put back after it. Signals are held back because the box passes through half-built
// states.
void applyState(QComboBox* combo, const ComboState& state) {
  const QSignalBlocker blocker(combo);
  combo->clear();
  for (const auto& [text, data] : state.entries) combo->addItem(text, data);
  combo->setCurrentIndex(state.index);
  if (combo->isEditable()) combo->setEditText(state.text);
  combo->setEnabled(state.enabled);
}

}  // namespace

NodeModelEditorDialog::NodeModelEditorDialog(NodeModelLibraryPtr library, const QString& type, QWidget* parent)
    : QDialog(parent), ui(new Ui::NodeModelEditorDialog), models(std::move(library)) {
  ui->setupUi(this);
  initialize(type);
}

NodeModelEditorDialog::NodeModelEditorDialog(NodeModelLibraryPtr library, const QString& modelName, bool clone,
                                             QWidget* parent)
    : QDialog(parent), ui(new Ui::NodeModelEditorDialog), models(std::move(library)) {
  ui->setupUi(this);

  // Stays null both without a library and for an unknown name. Past the check below, models is
  // therefore known to be set, and the clone loop can use it unasked.
  kestrix::NodeModel::Ptr model;
  if (models) {
    if (auto it = models->find(modelName.toStdString()); it != models->end()) model = it->second;
  }
  if (!model) {
    // An unknown name gives an empty form, which the name rule then reports.
    initialize({});
    return;
  }

  // The name keeps whatever length it was read with from a file.
  line_fields::setWholeText(ui->lineeditName, modelName);
  const char* typeText = toStr(model->type);
  const QString typeName = typeText ? QString::fromUtf8(typeText) : QString();
  for (const kestrix::PortModel& port : model->ports) addPortRow(port);

  if (clone) {
    // If "Foo" and "Foo_copy" are taken, the candidates run "Foo", "Foo_copy", "Foo_copy_1", and
    // the last one is kept. The suffix goes on the base name each time, so suffixes do not pile
    // up.
    const QString base = kestrix::fromUtf8Exactly(model->registrationId);
    QString candidate = modelName;
    // Every candidate after the first is new, so this ends within the library's size.
    for (int n = 0; models->contains(candidate.toStdString()); ++n)
      candidate = n == 0 ? base + "_copy" : base + "_copy_" + QString::number(n);
    line_fields::setWholeText(ui->lineeditName, candidate);
  } else {
    // Must be set before initialize() runs its check, or the model's own name would be reported as
    // already existing. A clone leaves it empty, so for a clone each name in the library counts as
    // taken.
    initialName = modelName;
    // Only Action and Condition may turn into each other; every other type stays as it is.
    QStringList allowed{typeName};
    if (model->type == BT::NodeType::Action) allowed << "Condition";
    if (model->type == BT::NodeType::Condition) allowed << "Action";
    if (auto* entries = qobject_cast<QStandardItemModel*>(ui->comboType->model())) {
      for (int i = 0; i < ui->comboType->count(); ++i)
        entries->item(i)->setEnabled(allowed.contains(ui->comboType->itemText(i)));
    }
  }
  initialize(typeName);
}

NodeModelEditorDialog::~NodeModelEditorDialog() {
  kestrix::settings::setValue(kestrix::settings::kNodeModelEditorDialogGeometry, saveGeometry());
  delete ui;
}

// Shared last step of both constructors. It expects setupUi() to have run and, for a stored model,
// the name, the port rows and initialName to be in place, because it ends with a check of the
// whole form.
void NodeModelEditorDialog::initialize(const QString& type) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Cells keep whatever length the model's texts were read with from a file.
  ui->tablePorts->setItemDelegate(new WholeTextDelegate(ui->tablePorts));
  connect(ui->buttonMoveDown, &QPushButton::clicked, this, [this] { moveSelectedRow(+1); });
  connect(ui->buttonMoveUp, &QPushButton::clicked, this, [this] { moveSelectedRow(-1); });

  setWarning({});

  // The type box has no selection for a subtree; the placeholder shows the type instead.
  // nodeModel() recognises a subtree by this very placeholder, so the two places must use the same
  // text.
  if (type == kSubTree) {
    ui->comboType->setCurrentIndex(-1);
    ui->comboType->setPlaceholderText(kSubTree);
    ui->comboType->setEnabled(false);
    ui->lineeditName->setReadOnly(true);
  } else if (!type.isEmpty()) {
    const int index = ui->comboType->findText(type);
    if (index >= 0) ui->comboType->setCurrentIndex(index);
    ui->lineeditName->setFocus();
  }

  // Rows added by the constructor may already have triggered checks while initialName was still
  // empty. This run, with everything filled in, settles the message and the OK button.
  validateInput();

  restoreGeometry(kestrix::settings::value(kestrix::settings::kNodeModelEditorDialogGeometry).toByteArray());
}

// Appends one row: items for name, default and description, combo boxes for type and direction.
// The callers run validateInput() themselves once their rows are in.
void NodeModelEditorDialog::addPortRow(const kestrix::PortModel& port) {
  QTableWidget* table = ui->tablePorts;
  const int row = table->rowCount();
  table->insertRow(row);
  table->setItem(row, NameColumn, new QTableWidgetItem(kestrix::fromUtf8Exactly(port.name)));

  auto* typeCombo = new QComboBox;
  typeCombo->setEditable(true);
  // Enter must not add the typed text as an entry: such an entry would carry no type as its data.
  typeCombo->setInsertPolicy(QComboBox::NoInsert);
  for (const QString& known : KnownPortTypes()) typeCombo->addItem(known, known);
  const QString type = kestrix::fromUtf8Exactly(port.type);
  // The comparison respects case, so a type that differs from a known one only in case is kept as
  // typed text and not replaced by the known spelling.
  if (const int index = typeCombo->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive); index >= 0)
    typeCombo->setCurrentIndex(index);
  else if (!type.isEmpty()) {
    // Room is made first, since a line edit cuts text that exceeds its maximum length at the
    // moment it is set.
    line_fields::makeRoom(typeCombo->lineEdit(), type.size());
    typeCombo->setEditText(type);
  }
  table->setCellWidget(row, TypeColumn, typeCombo);

  auto* directionCombo = new QComboBox;
  if (port.direction == PortDirection::Remapping) {
    directionCombo->addItem(directionText(3), 3);
    directionCombo->setEnabled(false);
  } else {
    for (int direction = 0; direction < 3; ++direction) directionCombo->addItem(directionText(direction), direction);
    directionCombo->setCurrentIndex(static_cast<int>(port.direction));
  }
  table->setCellWidget(row, DirectionColumn, directionCombo);

  table->setItem(row, DefaultColumn, new QTableWidgetItem(kestrix::fromUtf8Exactly(port.defaultValue)));
  table->setItem(row, DescriptionColumn, new QTableWidgetItem(kestrix::fromUtf8Exactly(port.description)));
}

// Reports the first problem found, in the order model name, name clash, port names, duplicates. An
// empty message means that the form is valid, and only then is OK enabled.
void NodeModelEditorDialog::validateInput() {
  QString message;
  const QString name = ui->lineeditName->text();
  if (auto check = kestrix::ValidateModelName(name.toStdString()); !check) {
    message = QString::fromStdString(check.error());
  } else if (name != initialName && models && models->contains(name.toStdString())) {
    message = tr("The model name already exists.");
  } else {
    const QTableWidget* table = ui->tablePorts;
    std::set<std::string> names;
    for (int row = 0; row < table->rowCount() && message.isEmpty(); ++row) {
      const QTableWidgetItem* item = table->item(row, NameColumn);
      const std::string portName = item ? item->text().toStdString() : std::string();
      if (auto portCheck = kestrix::ValidatePortName(portName); !portCheck)
        message = tr("Invalid port name: ") + QString::fromStdString(portCheck.error());
      names.insert(portName);
    }
    // The set drops repeated names, so the ports "a", "b", "a" give 2 names for 3 rows. The
    // comparison holds only if the loop visited each row, hence the test for an empty message
    // first.
    if (message.isEmpty() && names.size() < static_cast<std::size_t>(table->rowCount()))
      message = tr("Invalid port name: ") + "Duplicate";
  }

  ui->labelWarning->setText(message);
  // The button can be absent: setReadOnly() reduces the box to a single Cancel button.
  if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok)) ok->setEnabled(message.isEmpty());
}

kestrix::NodeModel NodeModelEditorDialog::nodeModel() const {
  kestrix::NodeModel model;
  model.registrationId = ui->lineeditName->text().toStdString();
  // The cases follow the order of the entries in the form's type box. Reordering them there would
  // silently change the type that is returned.
  switch (ui->comboType->currentIndex()) {
    case 0:
      model.type = BT::NodeType::Action;
      break;
    case 1:
      model.type = BT::NodeType::Condition;
      break;
    case 2:
      model.type = BT::NodeType::Control;
      model.minChildren = 1;
      model.maxChildren = 2147483647;
      break;
    case 3:
      model.type = BT::NodeType::Decorator;
      model.minChildren = 1;
      model.maxChildren = 1;
      break;
    default:
      if (ui->comboType->placeholderText() == kSubTree) model.type = BT::NodeType::SubTree;
      break;
  }

  const QTableWidget* table = ui->tablePorts;
  for (int row = 0; row < table->rowCount(); ++row) {
    kestrix::PortModel port;
    auto text = [&](int column) {
      const QTableWidgetItem* item = table->item(row, column);
      return item ? item->text() : QString();
    };
    port.name = text(NameColumn).toStdString();

    if (const auto* combo = qobject_cast<const QComboBox*>(table->cellWidget(row, TypeColumn))) {
      const int index = combo->currentIndex();
      // Typing can leave the index on the entry chosen before, so the entry's data counts only
      // while its text is still the one shown. Otherwise the typed text is taken, without blanks
      // at its ends.
      if (index >= 0 && combo->currentText() == combo->itemText(index))
        port.type = combo->itemData(index).toString().toStdString();
      else
        port.type = combo->currentText().trimmed().toStdString();
    } else {
      port.type = text(TypeColumn).trimmed().toStdString();
    }

    // Every entry carries its PortDirection, so the result always lies in 0 to 3.
    int direction = 0;
    if (const auto* combo = qobject_cast<const QComboBox*>(table->cellWidget(row, DirectionColumn))) {
      if (combo->currentIndex() >= 0) direction = combo->currentData().toInt();
    } else {
      // After setReadOnly() the cell holds plain text, which is mapped back by comparing it with
      // the same translated texts that filled the box. Text that matches none leaves 0, Input.
      for (int d = 0; d < static_cast<int>(kDirectionTexts.size()); ++d)
        if (text(DirectionColumn) == directionText(d)) direction = d;
    }
    port.direction = static_cast<PortDirection>(direction);

    port.defaultValue = text(DefaultColumn).toStdString();
    port.description = text(DescriptionColumn).toStdString();
    model.ports.push_back(std::move(port));
  }

  model.flags = kestrix::NodeModel::Editable;
  return model;
}

// Call it after construction, when the rows exist: it converts the combo boxes present at that
// moment, and addPortRow() would bring new editable ones.
void NodeModelEditorDialog::setReadOnly() {
  setWindowTitle(tr("Node Model (not editable)"));
  ui->comboType->setEnabled(false);
  ui->lineeditName->setReadOnly(true);
  ui->lineeditName->setFocusPolicy(Qt::NoFocus);
  ui->lineeditName->clearFocus();
  ui->tablePorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui->tablePorts->setFocusPolicy(Qt::NoFocus);
  ui->tablePorts->clearFocus();
  ui->buttonsWidget->hide();
  ui->buttonBox->setStandardButtons(QDialogButtonBox::Cancel);
  ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Close"));

  QTableWidget* table = ui->tablePorts;
  // Each setItem() below would otherwise emit cellChanged and run validateInput() once per
  // replaced cell.
  const QSignalBlocker blocker(table);
  for (int row = 0; row < table->rowCount(); ++row) {
    for (int column : {TypeColumn, DirectionColumn}) {
      auto* combo = qobject_cast<QComboBox*>(table->cellWidget(row, column));
      if (!combo) continue;
      // The text is copied before the box is removed, because removal destroys the box.
      // nodeModel() falls back on these items, so it still works in the read-only form.
      table->setItem(row, column, new QTableWidgetItem(combo->currentText()));
      table->removeCellWidget(row, column);
    }
  }
}

void NodeModelEditorDialog::setWarning(const QString& text) {
  ui->labelExclamation->setVisible(!text.isEmpty());
  ui->labelExclamation->setToolTip(text);
}

// Row of the first selected cell, or -1 without a selection.
int NodeModelEditorDialog::selectedRow() const {
  const QModelIndexList selected = ui->tablePorts->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// The new row has a fixed name, so adding two without renaming the first gives a duplicate, and OK
// stays disabled until one of them is changed.
void NodeModelEditorDialog::on_buttonAdd_clicked() {
  kestrix::PortModel port;
  port.name = "key_name";
  port.direction = PortDirection::Input;
  addPortRow(port);
  validateInput();
}

void NodeModelEditorDialog::on_buttonRemove_clicked() {
  if (const int row = selectedRow(); row >= 0) ui->tablePorts->removeRow(row);
  validateInput();
  // Removing a neighbour can make the selected row the first or the last one, so the buttons are
  // updated here without waiting for a selection signal.
  on_tablePorts_itemSelectionChanged();
}

// textEdited comes only from typing, not from text set by code; the constructors depend on the
// check in initialize() instead.
void NodeModelEditorDialog::on_lineeditName_textEdited(const QString&) {
  validateInput();
}

// Emitted for table items, not for changes inside the combo boxes. That suffices, as
// validateInput() looks at no column but the name.
void NodeModelEditorDialog::on_tablePorts_cellChanged(int, int) {
  validateInput();
}

// With three rows, row 0 can only move down, row 2 only up and row 1 both ways; without a
// selection all three buttons are off.
void NodeModelEditorDialog::on_tablePorts_itemSelectionChanged() {
  const int row = selectedRow();
  const bool selected = row >= 0;
  ui->buttonRemove->setEnabled(selected);
  ui->buttonMoveUp->setEnabled(selected && row != 0);
  ui->buttonMoveDown->setEnabled(selected && row != ui->tablePorts->rowCount() - 1);
}

// Exchanges the contents of two existing rows. The set of names stays the same, so the signals are
// blocked and no new check is needed.
void NodeModelEditorDialog::swapRows(int a, int b) {
  QTableWidget* table = ui->tablePorts;
  const QSignalBlocker blocker(table);
  for (int column = 0; column < table->columnCount(); ++column) {
    auto* comboA = qobject_cast<QComboBox*>(table->cellWidget(a, column));
    auto* comboB = qobject_cast<QComboBox*>(table->cellWidget(b, column));
    if (comboA && comboB) {
      // Combo boxes stay in their cells and trade contents, because the table owns cell widgets
      // and destroys one that is replaced. The state of the first must be saved before it is
      // overwritten.
      const ComboState stateA = stateOf(comboA);
      applyState(comboA, stateOf(comboB));
      applyState(comboB, stateA);
    } else if (!comboA && !comboB && table->item(a, column) && table->item(b, column)) {
      // Both items are taken out before either is put back: takeItem() releases ownership without
      // deleting, while setItem() deletes an item still in the cell and refuses one the table
      // already holds.
      QTableWidgetItem* itemA = table->takeItem(a, column);
      QTableWidgetItem* itemB = table->takeItem(b, column);
      table->setItem(a, column, itemB);
      table->setItem(b, column, itemA);
    } else {
      qWarning() << "col" << column << "has inconsistent values";
    }
  }
}

// Acts only on exactly one fully selected row. Moving row 0 by -1 gives target -1 and does
// nothing.
void NodeModelEditorDialog::moveSelectedRow(int offset) {
  const QModelIndexList rows = ui->tablePorts->selectionModel()->selectedRows();
  if (rows.size() != 1) return;
  const int row = rows.first().row();
  const int target = row + offset;
  if (target < 0 || target >= ui->tablePorts->rowCount()) return;
  swapRows(row, target);
  // The selection follows the moved row, so repeated clicks carry the same port further, and the
  // move buttons adapt to its new place.
  ui->tablePorts->selectRow(target);
}
