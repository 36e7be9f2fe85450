/*
 * Builds a node model from one XML element. The constructor parses the text, takes the ID from the
 * root element, guesses the type from the number of child elements and lists the remaining
 * attributes as port rows. The widgets then hold all of the state: nodeModel() reads the ID label,
 * the radio buttons and the table back into a new model on each call. The flag valid_, set once in
 * the constructor, decides whether there is anything to read.
 */
#include "panels/ModelWizard.h"

#include <tinyxml2.h>

#include <QComboBox>
#include <QPushButton>
#include <limits>

#include "model/exact_text.h"
#include "model/validators.h"
#include "panels/missing_model.h"
#include "ui_ModelWizard.h"

ModelWizard::ModelWizard(const QString& elementText, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ModelWizard>()) {
  ui->setupUi(this);

  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const QByteArray utf8 = elementText.toUtf8();
  // Points into doc, which owns the element, so it is usable only inside this constructor. It
  // stays null when parsing fails, which leads to an empty ID and the invalid form.
  const tinyxml2::XMLElement* element = nullptr;
  if (doc.Parse(utf8.constData(), static_cast<size_t>(utf8.size())) == tinyxml2::XML_SUCCESS)
    element = doc.FirstChildElement();
  const QString id = element ? missingModelId(*element) : QString();
  valid_ = !id.isEmpty();

  if (!valid_) {
    // Nothing to propose: an empty ID would be written back as an element without a name.
    ui->labelNodeType->setText(tr("Invalid node element"));
    ui->widget->setEnabled(false);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    ui->buttonBox->addButton(QDialogButtonBox::Cancel);
    return;
  }
  ui->labelNodeType->setText(id);

  // The child count limits the types on offer. With none, Action is preselected and Condition is
  // offered; with one, Decorator is preselected and Control is offered; with three, only Control
  // is left.
  int children = 0;
  for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) ++children;
  ui->radioControl->setVisible(children >= 1);
  ui->radioDecorator->setVisible(children == 1);
  ui->radioAction->setVisible(children == 0);
  ui->radioCondition->setVisible(children == 0);
  QRadioButton* selected = children == 0 ? ui->radioAction : children == 1 ? ui->radioDecorator : ui->radioControl;
  selected->setChecked(true);

  for (auto* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
    // The element's own attributes (a name, a uid, a namespace declaration) are no ports.
    if (attribute->Name()[0] == '_' || kestrix::IsReservedAttributeName(attribute->Name())) continue;
    const QString name = kestrix::fromUtf8Exactly(attribute->Name());
    const int row = ui->tablePorts->rowCount();
    ui->tablePorts->insertRow(row);
    auto* direction = new QComboBox(ui->tablePorts);
    direction->addItems({tr("Input"), tr("Output"), tr("In/Out")});  // index = PortDirection
    // nodeModel() relies on this layout: the direction combo box in column 0, the name item in
    // column 1.
    ui->tablePorts->setCellWidget(row, 0, direction);
    auto* item = new QTableWidgetItem(name);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    ui->tablePorts->setItem(row, 1, item);
  }
}

ModelWizard::~ModelWizard() = default;

kestrix::NodeModel::Ptr ModelWizard::nodeModel() const {
  if (!valid_) return nullptr;
  auto model = std::make_shared<kestrix::NodeModel>();
  model->registrationId = ui->labelNodeType->text().toStdString();

  struct Choice {
    QRadioButton* radio;
    BT::NodeType type;
    int minChildren;
    int maxChildren;
  };
  // The child limits go with the type, not with the element: an element with three children still
  // gives a Control that takes 1 up to the largest 32-bit value.
  const Choice choices[] = {
      {ui->radioAction, BT::NodeType::Action, 0, 0},
      {ui->radioCondition, BT::NodeType::Condition, 0, 0},
      {ui->radioControl, BT::NodeType::Control, 1, std::numeric_limits<std::int32_t>::max()},
      {ui->radioDecorator, BT::NodeType::Decorator, 1, 1},
  };
  for (const Choice& choice : choices) {
    if (!choice.radio->isChecked()) continue;
    model->type = choice.type;
    model->minChildren = choice.minChildren;
    model->maxChildren = choice.maxChildren;
    break;
  }

  for (int row = 0; row < ui->tablePorts->rowCount(); ++row) {
    kestrix::PortModel port;
    port.name = ui->tablePorts->item(row, 1)->text().toStdString();
    const auto* direction = qobject_cast<QComboBox*>(ui->tablePorts->cellWidget(row, 0));
    // A combo box without a selection reports index -1; it is raised to 0, the entry for Input.
    port.direction = static_cast<PortDirection>(direction ? std::max(direction->currentIndex(), 0) : 0);
    model->ports.push_back(std::move(port));
  }
  model->flags = kestrix::NodeModel::Editable;
  return model;
}
