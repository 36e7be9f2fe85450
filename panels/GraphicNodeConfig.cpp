/*
 * Runs a modal editor over one shared node instance. The constructor copies the node's name,
 * condition scripts, description and, for some nodes, its port values into form widgets, and the
 * node stays untouched while the user edits. Changes to the port table lead to validatePorts,
 * which alone decides whether OK is enabled. Closing goes through done, which hands over to
 * writeBack only on acceptance. Each port row carries its own copy of the port's model in the
 * value cell, and that copy is what lets a SubTree's port list be rebuilt from the table.
 */
#include "panels/GraphicNodeConfig.h"

#include <QBrush>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <algorithm>
#include <set>

#include "app/settings_table.h"
#include "model/exact_text.h"
#include "model/validators.h"
#include "ui_GraphicNodeConfig.h"
#include "views/GuardedTextEditor.h"
#include "views/NodeWidget.h"
#include "views/WholeTextDelegate.h"
#include "views/display_text.h"
#include "views/line_fields.h"

namespace {

// Run-time texts share the form's translation context.
QString trConfig(const char* text) {
  return QCoreApplication::translate("graphic_node_config", text);
}

// toStr may return null, which gives an empty string here instead of reaching fromUtf8.
QString nameOf(PortDirection direction) {
  const char* name = toStr(direction);
  return name ? QString::fromUtf8(name) : QString();
}

// The node widget shows at most NodeWidget::kMaxPortRows ports and no value beyond a readable
// length; a node with more is given all its values here, whatever its type.
bool hasPortsBeyondWidget(const kestrix::NodeInstance& node) {
  // A node without a model has no port list to show, so the caller can rely on a model being
  // present whenever this returns true.
  if (!node.model) return false;
  if (node.model->ports.size() > std::size_t(NodeWidget::kMaxPortRows)) return true;
  return std::ranges::any_of(node.portValues, [](const std::string& value) { return isCutForDisplay(value); });
}

// Cells show their text cut to a readable length (a cell lays out its text whole at every paint),
// and their editor takes a value of any length, with room beyond it: a line edit would cut it at
// 32,767 characters.
class PortValueDelegate : public WholeTextDelegate {
 public:
  using WholeTextDelegate::WholeTextDelegate;

 protected:
  // Only the text used for painting is shortened; the item keeps the full value, which writeBack
  // reads. The base call comes first because it fills option->text. The leading :: is needed
  // because the delegate's inherited displayText member would otherwise hide the free function.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    WholeTextDelegate::initStyleOption(option, index);
    option->text = ::displayText(option->text);
  }
};

// The constructor walks these bounds as one run of integers, so the enum must keep the
// pre-conditions from SkipIf to While together, followed directly by the post-conditions up to
// Post.
constexpr int kFirstPre = static_cast<int>(SpecialAttribute::SkipIf);
constexpr int kLastPre = static_cast<int>(SpecialAttribute::While);
constexpr int kLastPost = static_cast<int>(SpecialAttribute::Post);

}  // namespace

// The order matters: setupUi creates the widgets and connects the on_... slots by name, so from
// then on a change to the port table calls back into this class. A null node is accepted and
// leaves the fields blank.
GraphicNodeConfig::GraphicNodeConfig(kestrix::NodeInstance::Ptr nodeInstance, bool format3, QWidget* parent)
    : QDialog(parent), ui(new Ui::graphic_node_config), node(std::move(nodeInstance)), formatIs3(format3) {
  ui->setupUi(this);

  restoreGeometry(kestrix::settings::value(kestrix::settings::kGraphicNodeConfigGeometry).toByteArray());

  const int preIndex = ui->tabWidget->indexOf(ui->tabPre);
  const int postIndex = ui->tabWidget->indexOf(ui->tabPost);
  const int remapIndex = ui->tabWidget->indexOf(ui->tabRemap);
  // The tabs are only hidden. Their editors are still created and filled below, so writeBack finds
  // the attributes a format 3 node already has and does not erase them.
  if (formatIs3) {
    for (int index : {preIndex, postIndex}) {
      ui->tabWidget->setTabVisible(index, false);
      ui->tabWidget->setTabEnabled(index, false);
    }
  }
  ui->tabWidget->setTabVisible(remapIndex, false);
  ui->tabWidget->setTabEnabled(remapIndex, false);

  const kestrix::NodeModel* model = node ? node->model.get() : nullptr;
  if (model) {
    const char* typeName = toStr(model->type);
    ui->labelNodeType->setText(typeName ? QString::fromUtf8(typeName) : QString());
    ui->labelModelName->setText(kestrix::fromUtf8Exactly(model->registrationId));
    ui->lineEditInstanceName->setPlaceholderText(kestrix::fromUtf8Exactly(model->registrationId));
  }
  // Whole, however long the name read from the file: OK writes back what the field holds.
  if (node) line_fields::setWholeText(ui->lineEditInstanceName, kestrix::fromUtf8Exactly(node->name));

  for (int attribute = kFirstPre; attribute <= kLastPost; ++attribute) {
    const auto key = static_cast<SpecialAttribute>(attribute);
    QString value;
    if (node) {
      if (auto it = node->specialAttributes.find(key); it != node->specialAttributes.end())
        value = kestrix::fromUtf8Exactly(it->second);
    }
    QGridLayout* grid = attribute <= kLastPre ? ui->gridLayoutPre : ui->gridLayoutPost;
    conditionEditors[attribute] = addConditionRow(grid, QString::fromUtf8(toStr(key)), value);
  }

  // True only when both node and model exist, which is why the block below uses them without
  // further checks. writeBack reads the flag again to decide whether the table holds values to
  // store.
  listsPorts = isSubTree() || (node && hasPortsBeyondWidget(*node));
  if (listsPorts) {
    ui->tabWidget->setTabVisible(remapIndex, true);
    ui->tabWidget->setTabEnabled(remapIndex, true);
    ui->tabWidget->setCurrentIndex(remapIndex);
    ui->tablePorts->setItemDelegate(new PortValueDelegate(ui->tablePorts));
    if (!isSubTree()) {
      // The model's own ports: values can be given, ports neither added nor removed.
      ui->tabWidget->setTabText(remapIndex, trConfig("Ports"));
      ui->buttonAdd->hide();
      ui->buttonRemove->hide();
    }
    validatePorts();
    {
      // One row per model port; a value the node lacks shows as an empty cell. The table is
      // checked once it is full: checking it at every cell set costs the square of its rows.
      const QSignalBlocker quiet(ui->tablePorts);
      ui->tablePorts->setRowCount(int(model->ports.size()));
      for (std::size_t i = 0; i < model->ports.size(); ++i)
        setPortRow(int(i), model->ports[i], i < node->portValues.size() ? node->portValues[i] : std::string());
    }
    validatePorts();
  }

  if (node) {
    if (auto it = node->specialAttributes.find(SpecialAttribute::Description); it != node->specialAttributes.end())
      ui->textDescription->setPlainText(kestrix::fromUtf8Exactly(it->second));
  }

  // Queued, so that a request made before exec() lands once the dialog is shown.
  connect(this, &GraphicNodeConfig::textWidgetFocusRequested, this, &GraphicNodeConfig::focusEditor,
          Qt::QueuedConnection);
}

// The form object holds just pointers; the widgets themselves are children of the dialog and go
// with it.
GraphicNodeConfig::~GraphicNodeConfig() {
  delete ui;
}

bool GraphicNodeConfig::isSubTree() const {
  return node && node->model && node->model->type == BT::NodeType::SubTree;
}

// The row must exist before setPortRow runs, since setItem needs a valid row index.
void GraphicNodeConfig::addPortRow(const kestrix::PortModel& port, const std::string& value) {
  QTableWidget* table = ui->tablePorts;
  const int row = table->rowCount();
  table->setRowCount(row + 1);
  setPortRow(row, port, value);
}

// Fills both cells of an existing row, and the table takes ownership of the items. Each item is
// finished before setItem, so the table reports one change per cell. The port copy sits in column
// 1, where the selection handler and writeBack look for it.
void GraphicNodeConfig::setPortRow(int row, const kestrix::PortModel& port, const std::string& value) {
  QTableWidget* table = ui->tablePorts;
  auto* nameItem = new QTableWidgetItem(kestrix::fromUtf8Exactly(port.name));
  if (port.direction != PortDirection::Remapping) {
    // Ports of the subtree's own model can take values but keep their names.
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    nameItem->setForeground(QBrush(Qt::gray));
  }
  nameItem->setToolTip(trConfig("Direction: %0").arg(nameOf(port.direction)));
  table->setItem(row, 0, nameItem);

  auto* valueItem = new QTableWidgetItem(kestrix::fromUtf8Exactly(value));
  // The default is shown as a hint only. An empty cell stays empty and is written back as such.
  if (!port.defaultValue.empty()) valueItem->setToolTip(trConfig("Default: %0").arg(displayText(port.defaultValue)));
  valueItem->setData(PortRole, QVariant::fromValue(port));
  table->setItem(row, 1, valueItem);
}

std::pair<QLabel*, QPlainTextEdit*> GraphicNodeConfig::addConditionRow(QGridLayout* grid, const QString& attributeName,
                                                                       const QString& value) {
  auto* label = new QLabel(attributeName, this);
  auto* editor = new GuardedPlainTextEdit(this);
  editor->setMinimumHeight(50);
  editor->setStyleSheet("QPlainTextEdit{ border: 1px solid black; }");
  editor->setPlainText(value);

  // An empty QGridLayout already reports one row, so its first editor lands in row 1. focusSection
  // adds one to its index to match.
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0, Qt::AlignTop);
  grid->addWidget(editor, row, 1, Qt::AlignTop);
  grid->setColumnStretch(0, 0);
  grid->setColumnStretch(1, 1);
  return {label, editor};
}

// Stops at the first name that is refused, so the duplicate test runs only when every name passed.
// It compares distinct names with rows: "a", "b", "a" gives 2 names for 3 rows and is reported. An
// empty table compares 0 with 0 and leaves OK enabled. A missing name item counts as an empty
// name.
void GraphicNodeConfig::validatePorts() {
  QString message;
  std::set<std::string> names;
  const QTableWidget* table = ui->tablePorts;
  for (int row = 0; row < table->rowCount(); ++row) {
    const QTableWidgetItem* item = table->item(row, 0);
    const std::string name = item ? item->text().toStdString() : std::string();
    if (auto check = kestrix::ValidatePortName(name); !check) {
      message = QString::fromStdString(check.error());
      break;
    }
    names.insert(name);
  }
  if (message.isEmpty() && names.size() < static_cast<std::size_t>(table->rowCount())) message = "Duplicate";
  if (!message.isEmpty()) message.prepend(trConfig("Invalid port name: "));

  ui->labelWarning->setText(message);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(message.isEmpty());
}

// The new row has the Remapping direction, which makes its name editable and the row removable.
// Pressing Add twice without renaming leaves two rows called port_name, so OK is disabled until
// one changes.
void GraphicNodeConfig::on_buttonAdd_clicked() {
  kestrix::PortModel port;
  port.name = "port_name";
  port.direction = PortDirection::Remapping;
  addPortRow(port, "{tree_port_name}");
  validatePorts();
}

// Removes one row, that of the first selected item, even if the selection spans several. Removing
// a row does not emit cellChanged, so the check is called directly; it can enable OK again once a
// duplicate is gone.
void GraphicNodeConfig::on_buttonRemove_clicked() {
  const QList<QTableWidgetItem*> selected = ui->tablePorts->selectedItems();
  if (!selected.isEmpty()) ui->tablePorts->removeRow(selected.first()->row());
  validatePorts();
}

void GraphicNodeConfig::on_tablePorts_cellChanged(int, int) {
  validatePorts();
}

// The selected cell may be in either column, so the port is looked up in column 1 of its row. With
// no selection, no value item or no stored port, the button is disabled.
void GraphicNodeConfig::on_tablePorts_itemSelectionChanged() {
  bool removable = false;
  const QList<QTableWidgetItem*> selected = ui->tablePorts->selectedItems();
  if (!selected.isEmpty()) {
    if (const QTableWidgetItem* portItem = ui->tablePorts->item(selected.first()->row(), 1)) {
      const QVariant port = portItem->data(PortRole);
      removable = port.canConvert<kestrix::PortModel>() &&
                  port.value<kestrix::PortModel>().direction == PortDirection::Remapping;
    }
  }
  ui->buttonRemove->setEnabled(removable);
}

// Selects the tab at once but requests focus through a queued signal, so a call made before exec()
// still takes effect.
void GraphicNodeConfig::focusSection(BtGraphics::ClickedArea section, int index) {
  using BtGraphics::ClickedArea;
  switch (section) {
    case ClickedArea::PreConditions:
    case ClickedArea::PostConditions: {
      if (formatIs3) return;
      const bool pre = section == ClickedArea::PreConditions;
      ui->tabWidget->setCurrentWidget(pre ? ui->tabPre : ui->tabPost);
      // Callers pass -1 (the first row) or a row 0 to 3; any other index focuses nothing.
      QPlainTextEdit* editor = nullptr;
      if (index >= -1 && index <= 3) {
        // Index -1 and index 0 both give grid row 1, and index 3 gives row 4. A position without
        // an item yields null, which focusEditor ignores.
        const QLayoutItem* cell =
            (pre ? ui->gridLayoutPre : ui->gridLayoutPost)->itemAtPosition(index < 0 ? 1 : index + 1, 1);
        if (cell) editor = qobject_cast<QPlainTextEdit*>(cell->widget());
      }
      emit textWidgetFocusRequested(editor);
      return;
    }
    case ClickedArea::SubtreeRemapping:
      ui->tabWidget->setCurrentWidget(ui->tabRemap);
      return;
    case ClickedArea::Description:
      ui->tabWidget->setCurrentWidget(ui->tabDescription);
      emit textWidgetFocusRequested(ui->textDescription);
      return;
    default:
      return;
  }
}

// The cursor goes to the end so that typing continues the existing text.
void GraphicNodeConfig::focusEditor(QPlainTextEdit* editor) {
  if (!editor) return;
  editor->setFocus(Qt::OtherFocusReason);
  editor->moveCursor(QTextCursor::End, QTextCursor::MoveAnchor);
  editor->ensureCursorVisible();
}

// Both steps precede QDialog::done, which hides the dialog and emits its result signals. Whoever
// reacts to those signals therefore sees the node already updated.
void GraphicNodeConfig::done(int result) {
  kestrix::settings::setValue(kestrix::settings::kGraphicNodeConfigGeometry, saveGeometry());
  if (result == QDialog::Accepted) writeBack();
  QDialog::done(result);
}

// Copies the form into the node, replacing its previous values. A cleared name field falls back to
// the model's registration id, the same text the field shows as its placeholder.
void GraphicNodeConfig::writeBack() {
  if (!node) return;
  const QString instanceName = ui->lineEditInstanceName->text();
  if (!instanceName.isEmpty())
    node->name = instanceName.toStdString();
  else if (node->model)
    node->name = node->model->registrationId;
  else
    node->name.clear();

  // An empty editor means "no such attribute", never an empty one.
  auto store = [this](SpecialAttribute key, const QString& text) {
    if (text.isEmpty())
      node->specialAttributes.erase(key);
    else
      node->specialAttributes[key] = text.toStdString();
  };
  for (const auto& [attribute, row] : conditionEditors)
    store(static_cast<SpecialAttribute>(attribute), row.second->toPlainText());

  if (isSubTree()) {
    // Every SubTree node holds a model of its own, so its port list may be rewritten here.
    std::vector<kestrix::PortModel>& ports = node->model->ports;
    // Both lists can be cleared before the table is read because every value cell holds its own
    // copy of the port.
    ports.clear();
    node->portValues.clear();
    const QTableWidget* table = ui->tablePorts;
    for (int row = 0; row < table->rowCount(); ++row) {
      const QTableWidgetItem* nameItem = table->item(row, 0);
      const QTableWidgetItem* valueItem = table->item(row, 1);
      kestrix::PortModel port;
      if (valueItem) port = valueItem->data(PortRole).value<kestrix::PortModel>();
      // The stored copy supplies the direction and default but still has the name from when the
      // row was made, so the cell's current text replaces it.
      port.name = nameItem ? nameItem->text().toStdString() : std::string();
      ports.push_back(std::move(port));
      // One entry goes into each list per row, which keeps portValues[i] belonging to ports[i].
      node->portValues.push_back(valueItem ? valueItem->text().toStdString() : std::string());
    }
  } else if (listsPorts) {
    // Values only: the ports are the model's, shared by every node of it.
    const QTableWidget* table = ui->tablePorts;
    for (int row = 0; row < table->rowCount(); ++row) {
      const QTableWidgetItem* valueItem = table->item(row, 1);
      std::string value = valueItem ? valueItem->text().toStdString() : std::string();
      const auto at = static_cast<std::size_t>(row);
      // Trailing ports without a value do not lengthen the list. With two stored values, empty
      // rows 2 and 3 are skipped; text in row 4 then grows the list to five, leaving entries 2 and
      // 3 empty. A cell emptied within the stored range becomes an empty string, so later values
      // keep their positions.
      if (at >= node->portValues.size()) {
        if (value.empty()) continue;
        node->portValues.resize(at + 1);
      }
      node->portValues[at] = std::move(value);
    }
  }

  // The description has its own tab rather than a condition row, so it is stored separately under
  // the same rule: empty text removes the attribute.
  store(SpecialAttribute::Description, ui->textDescription->toPlainText());
}
