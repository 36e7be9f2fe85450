#include "views/NodeWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QStyleHints>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings_table.h"
#include "editor/blackboard_keys.h"
#include "model/validators.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/editor_style.h"
#include "views/embedded_style_sheets.h"
#include "views/node_widget_rules.h"
#include "views/port_type_checks.h"
#include "views/press_clock.h"

namespace {

namespace settings = kestrix::settings;
using BtGraphics::ClickedArea;

const std::vector<SpecialAttribute>& preConditionAttributes() {
  static const std::vector<SpecialAttribute> list{SpecialAttribute::SkipIf, SpecialAttribute::SuccessIf,
                                                  SpecialAttribute::FailureIf, SpecialAttribute::While};
  return list;
}

const std::vector<SpecialAttribute>& postConditionAttributes() {
  static const std::vector<SpecialAttribute> list{SpecialAttribute::OnSuccess, SpecialAttribute::OnFailure,
                                                  SpecialAttribute::OnHalted, SpecialAttribute::Post};
  return list;
}

const QString kModelIconFolder = QStringLiteral(":/resources/model_icons/");
const QString kCommentIcon = QStringLiteral(":/resources/icons_svg/comment.svg");
constexpr int kPortLineHeight = 26;

QString attributeName(SpecialAttribute attribute) {
  const char* name = toStr(attribute);
  return name ? QString::fromLatin1(name) : QString();
}

QString conditionLabelText(const QString& name) {
  return NodeWidget::tr("<b>") + name + NodeWidget::tr(": </b>");
}

void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// Sets a property the style sheet selects on; says whether the value is new.
bool setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  const QVariant previous = widget->property(name);
  if (previous.isValid() && previous == value) return false;
  widget->setProperty(name, value);
  return true;
}

QColor textColorOf(QLabel* label) {
  label->ensurePolished();
  return label->palette().color(QPalette::Text);
}

void releaseRenderer(QSvgRenderer*& renderer) {
  if (renderer) renderer->deleteLater();
  renderer = nullptr;
}

}  // namespace

NodeWidget::NodeWidget(kestrix::NodeInstance::Ptr nodeInstance, QWidget* parent)
    : QWidget(parent), instance(std::move(nodeInstance)) {
  // A widget must have something to show; an absent instance gets an empty one of its own.
  if (!instance) instance = std::make_shared<kestrix::NodeInstance>(nullptr);

  showPorts = settings::value(settings::kPortsShow).toBool();
  multiRow = settings::value(settings::kMultirowPorts).toBool();
  showConditions = settings::value(settings::kPrepostShow).toBool();
  theme = settings::value(settings::kNodeEditorTheme).toString();

  if (const QString sheet = embeddedStyleSheet(theme); !sheet.isEmpty()) setStyleSheet(sheet);

  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  setMouseTracking(true);

  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(6, 6, 6, 6);

  preConditionsWidget = new QWidget(this);
  preConditionsWidget->setObjectName("embeddedConditionsPre");
  preConditionsGrid = new QGridLayout(preConditionsWidget);

  headerWidget = new QWidget(this);
  headerLayout = new QVBoxLayout(headerWidget);
  headerLayout->setContentsMargins(0, 0, 0, 0);

  portsWidget = new QWidget(this);

  subtreeRowWidget = new QWidget(this);
  subtreeRowLayout = new QHBoxLayout(subtreeRowWidget);
  subtreeRowLayout->setContentsMargins(0, 0, 0, 0);

  postConditionsWidget = new QWidget(this);
  postConditionsWidget->setObjectName("embeddedConditionsPost");
  postConditionsGrid = new QGridLayout(postConditionsWidget);

  for (QWidget* part : {preConditionsWidget, headerWidget, portsWidget, subtreeRowWidget, postConditionsWidget})
    mainLayout->addWidget(part);

  buildHeader();
  showInstance();

  constructing = false;
  setLocked(false);  // "Root" stays locked

  // Fonts and style sheets are final only once the widget is complete.
  QTimer::singleShot(0, this, [this] {
    for (const PortRow& row : portRows) fitEditorToText(row.editor->toPlainText(), row.editor);
    emit sizeChanged();
  });
}

NodeWidget::~NodeWidget() {
  // Editors may still report a focus loss while the children go; nothing of this widget is left then.
  for (const PortRow& row : portRows) disconnect(row.editor, nullptr, this, nullptr);
}

const kestrix::NodeModel& NodeWidget::model() const {
  static const kestrix::NodeModel none;
  return instance->model ? *instance->model : none;
}

bool NodeWidget::isRoot() const {
  return model().registrationId == "Root";
}

bool NodeWidget::isSubTree() const {
  return model().type == BT::NodeType::SubTree;
}

const std::vector<NodeWidget::ConditionRow>& NodeWidget::conditionRowsOf(ClickedArea section) const {
  return section == ClickedArea::PreConditions ? preConditionRows : postConditionRows;
}

// ---- header ----

void NodeWidget::buildHeader() {
  typeLabel = new QLabel(this);
  switch (model().type) {
    case BT::NodeType::Control:
      typeLabel->setObjectName("embeddedTypeControl");
      break;
    case BT::NodeType::Decorator:
      typeLabel->setObjectName("embeddedTypeDecorator");
      break;
    default:
      typeLabel->setObjectName("embeddedType");
      break;
  }
  typeLabel->setTextFormat(Qt::PlainText);
  QFont font = typeLabel->font();
  font.setWeight(QFont::Bold);
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() + 2);
  else
    font.setPixelSize(font.pixelSize() + 2);
  typeLabel->setFont(font);

  nameLabel = new QLabel(this);
  nameLabel->setObjectName("embeddedNameLabel");
  nameLabel->setTextFormat(Qt::PlainText);

  iconBox = new QWidget(this);
  iconBox->setFixedSize(26, 26);
  iconBox->setFocusPolicy(Qt::NoFocus);
  iconBox->installEventFilter(this);

  commentButton = new QPushButton(this);
  commentButton->setObjectName("embeddedCommentButton");
  commentButton->setFlat(true);
  commentButton->setFixedSize(22, 22);
  commentButton->setFocusPolicy(Qt::NoFocus);
  connect(commentButton, &QPushButton::clicked, this, [this] { emit configRequested(ClickedArea::Description, -1); });

  commentBox = new QWidget(this);
  commentBox->setFixedSize(16, 16);
  commentBox->installEventFilter(this);
  auto* commentLayout = new QHBoxLayout(commentBox);
  commentLayout->setContentsMargins(0, 0, 0, 0);
  commentLayout->addWidget(commentButton);

  decorationBox = new QWidget(this);
  decorationBox->setFixedSize(16, 16);
  decorationBox->installEventFilter(this);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  row->addWidget(iconBox);
  row->addWidget(typeLabel, 0, Qt::AlignCenter);
  row->addWidget(commentBox);
  row->addWidget(decorationBox);
  headerLayout->setSpacing(2);
  headerLayout->addLayout(row);
  headerLayout->addWidget(nameLabel, 0, Qt::AlignCenter);
}

void NodeWidget::updateHeader() {
  const kestrix::NodeModel& m = model();
  const QString modelId = QString::fromStdString(m.registrationId);
  const QString name = QString::fromStdString(instance->name);
  typeLabel->setText(modelId);
  nameLabel->setText(name);
  nameLabel->setHidden(name == modelId);

  iconPath.clear();
  QStringList candidates;
  if (!m.iconName.empty()) candidates << kModelIconFolder + QString::fromStdString(m.iconName);
  candidates << kModelIconFolder + modelId + ".svg";
  if (const char* typeName = toStr(m.type)) candidates << kModelIconFolder + typeName + ".svg";
  for (const QString& candidate : candidates) {
    if (QFile::exists(candidate)) {
      iconPath = candidate;
      break;
    }
  }
  releaseRenderer(iconRenderer);
  iconBox->setVisible(!iconPath.isEmpty());
  if (!iconPath.isEmpty()) iconRenderer = recolorSvg(iconPath, textColorOf(typeLabel), this);

  const auto description = instance->specialAttributes.find(SpecialAttribute::Description);
  const bool hasComment = description != instance->specialAttributes.end();
  commentBox->setVisible(hasComment);
  commentBox->setToolTip(hasComment ? QString::fromStdString(description->second) : QString());

  releaseRenderer(decorationRenderer);
  decorationBox->setVisible(!decorationIcon.isEmpty());
  if (!decorationIcon.isEmpty()) {
    decorationBox->setToolTip(decorationToolTip);
    decorationRenderer = recolorSvg(decorationIcon, Qt::red, this);
  }

  headerLayout->update();
  headerWidget->adjustSize();
}

// ---- whole-widget passes ----

void NodeWidget::showInstance() {
  updateHeader();
  updateConditionRows(preConditionRows, preConditionAttributes());
  updateConditionRows(postConditionRows, postConditionAttributes());
  updatePorts();
  updateSubtreeRow();
  applySettings(false);
  arrangeConditionRows();
  adjustSize();
}

void NodeWidget::rebuild() {
  showInstance();
  emit sizeChanged();
  emit changed();
}

void NodeWidget::onInstanceUpdated() {
  rebuild();
}

void NodeWidget::onStyleUpdated() {
  applySettings(true);
}

void NodeWidget::applySettings(bool emission) {
  const bool ports = settings::value(settings::kPortsShow).toBool();
  const bool multi = settings::value(settings::kMultirowPorts).toBool();
  const bool adaptive = settings::value(settings::kMultirowAdaptive).toBool();
  const bool conditions = settings::value(settings::kPrepostShow).toBool();
  const QString themeRead = settings::value(settings::kNodeEditorTheme).toString();

  // The custom theme may have been edited under the same name, so it is taken again every time.
  if (themeRead != theme || themeRead == u"custom") {
    theme = themeRead;
    const QString sheet = embeddedStyleSheet(theme);
    if (sheet != styleSheet()) setStyleSheet(sheet);
  }

  const bool rowModeChanged = multi != multiRow || adaptive != adaptiveRows;
  multiRow = multi;
  adaptiveRows = adaptive;

  bool rebuilt = false;
  if (ports != showPorts || (ports && rowModeChanged)) {
    showPorts = ports;
    clearPortRows();
    updatePorts();
    rebuilt = true;
  }
  if (conditions != showConditions || (conditions && rowModeChanged)) {
    showConditions = conditions;
    updateConditionRows(preConditionRows, preConditionAttributes());
    updateConditionRows(postConditionRows, postConditionAttributes());
    rebuilt = true;
  }

  const QColor iconColor = textColorOf(typeLabel);
  releaseRenderer(iconRenderer);
  if (!iconPath.isEmpty()) iconRenderer = recolorSvg(iconPath, iconColor, this);
  releaseRenderer(commentRenderer);
  commentRenderer = recolorSvg(kCommentIcon, colorFromName(behaviorTreeNodeStyle().value("CommentColor")), this);
  iconBox->update();
  commentBox->update();

  // A change of "validate ports" reaches existing nodes here.
  if (!constructing) {
    for (const PortRow& row : portRows) checkPortEdit(row.editor->toPlainText(), row.editor);
  }

  if (emission && rebuilt) {
    arrangeConditionRows();
    adjustSize();
    emit sizeChanged();
    emit changed();
  }
}

void NodeWidget::clearPortRows() {
  if (portRows.empty() || !portsGrid) return;
  for (const PortRow& row : portRows) {
    // The editor may be the sender of the signal being handled: delete it later.
    disconnect(row.editor, nullptr, this, nullptr);
    row.editor->hide();
    row.editor->deleteLater();
    delete row.direction;
    delete row.name;
  }
  while (QLayoutItem* item = portsGrid->takeAt(0)) delete item;
  portRows.clear();
  delete portsGrid;
  portsGrid = nullptr;
}

// ---- lock, decoration, presses, painting ----

void NodeWidget::setExpanded(bool expanded) {
  if (expandButton) expandButton->setChecked(expanded);
}

void NodeWidget::setLocked(bool locked) {
  const bool effective = isRoot() || locked;
  setProperty("locked", effective);
  for (QTextEdit* editor : portsWidget->findChildren<QTextEdit*>()) editor->setReadOnly(effective);
  if (autoremapCheckBox) autoremapCheckBox->setEnabled(!effective);
  commentButton->setDisabled(effective);
}

bool NodeWidget::setDecoration(const QString& icon, const QString& toolTip) {
  decorationToolTip = toolTip;
  if (icon == decorationIcon) return false;
  decorationIcon = icon;
  updateHeader();
  arrangeConditionRows();
  adjustSize();
  emit sizeChanged();
  emit changed();
  return true;
}

void NodeWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (isSubTree() && autoremapCheckBox && event->modifiers().testFlag(Qt::ControlModifier)) {
      emit openCorrespondingSubtree();
    } else {
      const qint64 now = pressClockMs();
      const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
      if (!lastPressTime || now - *lastPressTime > interval) {
        lastPressTime = now;
      } else {
        lastPressTime.reset();
        if (!isRoot()) {
          const QPoint p = event->position().toPoint();
          if (preConditionsWidget->isVisible() && preConditionsWidget->geometry().contains(p)) {
            emit configRequested(ClickedArea::PreConditions,
                                 conditionIndexAt(preConditionsWidget, preConditionRows, preConditionAttributes(), p));
          } else if (postConditionsWidget->isVisible() && postConditionsWidget->geometry().contains(p)) {
            emit configRequested(ClickedArea::PostConditions, conditionIndexAt(postConditionsWidget, postConditionRows,
                                                                               postConditionAttributes(), p));
          } else if (isSubTree() && portsWidget->isVisible() && portsWidget->geometry().contains(p)) {
            emit configRequested(ClickedArea::SubtreeRemapping, -1);
          } else {
            emit configRequested(ClickedArea::Other, -1);
          }
        }
      }
    }
  }
  QWidget::mousePressEvent(event);
}

int NodeWidget::conditionIndexAt(QWidget* section, const std::vector<ConditionRow>& rows,
                                 const std::vector<SpecialAttribute>& attributes, QPoint pos) const {
  if (rows.empty()) return -1;
  const int y = section->mapFrom(this, pos).y();
  const ConditionRow* pressed = &rows.front();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->label->geometry().top() < y) {
      pressed = &*it;
      break;
    }
  }
  const QString attribute = pressed->label->property("attribute").toString();
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (attribute == attributeName(attributes[i])) return static_cast<int>(i);
  }
  return -1;
}

bool NodeWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    QSvgRenderer* renderer = nullptr;
    if (watched == iconBox) renderer = iconRenderer;
    if (watched == commentBox) renderer = commentRenderer;
    if (watched == decorationBox) renderer = decorationRenderer;
    if (renderer) {
      auto* box = static_cast<QWidget*>(watched);
      QPainter painter(box);
      renderer->render(&painter, QRectF(box->rect()));
    }
  }
  return false;
}

QSize NodeWidget::sizeHint() const {
  QSize size = QWidget::sizeHint();
  size.setWidth(0);
  return size;
}

QSize NodeWidget::minimumSizeHint() const {
  QSize size = QWidget::minimumSizeHint();
  size.setWidth(0);
  return size;
}

// ---- port rows ----

void NodeWidget::updatePorts() {
  if (!portsGrid) {
    portsGrid = new QGridLayout(portsWidget);
    portsGrid->setContentsMargins(0, 0, 0, 0);
    portsGrid->setHorizontalSpacing(0);
    portsGrid->setVerticalSpacing(4);
  }
  const auto& ports = model().ports;
  // One row per port that has a value; an instance out of step with its model shows the common part.
  const int n = static_cast<int>(std::min(instance->portValues.size(), ports.size()));

  while (portsGrid->count() > 3 * n) {
    QLayoutItem* item = portsGrid->takeAt(portsGrid->count() - 1);
    if (QWidget* widget = item->widget()) {
      disconnect(widget, nullptr, this, nullptr);
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  if (portRows.size() > static_cast<std::size_t>(n)) portRows.resize(static_cast<std::size_t>(n));

  for (int i = 0; i < n; ++i)
    updatePortRow(i, ports[static_cast<std::size_t>(i)], QString::fromStdString(instance->portValues[std::size_t(i)]));
  portsWidget->setVisible(showPorts && !ports.empty());
}

void NodeWidget::updatePortRow(int index, const kestrix::PortModel& port, const QString& value) {
  if (!completer) {
    completer = new QCompleter(blackboardKeysModel(), this);
    completer->setWrapAround(true);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
  }

  if (static_cast<std::size_t>(index) >= portRows.size()) {
    portRows.resize(static_cast<std::size_t>(index) + 1);
    PortRow& row = portRows.back();
    row.editor = new PortEdit;
    row.editor->setCompleter(completer);
    row.editor->setReadOnly(property("locked").toBool());
    connect(row.editor, &PortEdit::highlightPortsRequested, this, &NodeWidget::highlightPortsRequested);
    connect(row.editor, &PortEdit::selectNodeRequested, this, &NodeWidget::selectNodeRequested);
    PortEdit* editor = row.editor;
    connect(editor, &PortEdit::showCompleter, this, [this, editor](QRect rect) {
      rect.moveTopLeft(editor->mapTo(this, rect.topLeft()));
      emit showCompleter(completer, rect);
    });
    connect(editor, &QTextEdit::textChanged, this, [this, index] { onPortTextChanged(index); });
    connect(editor, &PortEdit::editingFinished, this, [this, index] { onPortEditingFinished(index); });

    row.direction = new QLabel(this);
    row.direction->setObjectName("embeddedPortDirection");
    row.direction->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    row.direction->setFixedHeight(kPortLineHeight);
    row.direction->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    row.name = new QLabel(this);
    row.name->setObjectName("embeddedPortName");
    row.name->setTextFormat(Qt::PlainText);
    row.name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row.name->setFixedHeight(kPortLineHeight);
    row.name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row.name->setContentsMargins(0, 0, 6, 0);

    row.editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    placePortRow(index);
  }
  const PortRow& row = portRows[static_cast<std::size_t>(index)];

  bool labelsChanged = false;
  const QString directionText = portDirectionText(port.direction);
  if (directionText.isEmpty()) {
    if (!row.direction->text().isEmpty()) {
      row.direction->clear();
      labelsChanged = true;
    }
  } else if (const QString text = tr("<b>%1: </b>").arg(directionText); text != row.direction->text()) {
    row.direction->setText(text);
    labelsChanged = true;
  }
  const int direction = static_cast<int>(port.direction);
  row.direction->setProperty("Enum", direction);
  row.editor->setProperty("portDirection", direction);

  const QString name = QString::fromStdString(port.name);
  if (row.name->text() != name) {
    row.name->setText(name);
    labelsChanged = true;
  }
  if (labelsChanged && !constructing) relayout();

  row.name->setToolTip(QString::fromStdString(port.description));
  const QString defaultValue = QString::fromStdString(port.defaultValue);
  row.editor->setPlaceholderText(defaultValue);
  row.editor->setProperty("portName", name);
  row.editor->setProperty("portType", QString::fromStdString(port.type));

  if (row.editor->trimmedText() != value) {
    // Showing the instance's value is no edit: nothing to write back, and the pass that shows it
    // reports the new size once at its end.
    fillingEditor = true;
    row.editor->setPlainText(value);
    fillingEditor = false;
    if (!constructing) repolish(row.editor);
    fitEditorToText(value, row.editor);
  } else if (value.isEmpty()) {
    fitEditorToText(defaultValue, row.editor);
  }
  checkPortEdit(row.editor->toPlainText(), row.editor);
}

void NodeWidget::placePortRow(int index) {
  const PortRow& row = portRows[static_cast<std::size_t>(index)];
  if (multiRow) {
    portsGrid->addWidget(row.direction, 2 * index, 0);
    portsGrid->addWidget(row.name, 2 * index, 1);
    portsGrid->addWidget(row.editor, 2 * index + 1, 0, 1, 2);
  } else {
    row.name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    portsGrid->addWidget(row.direction, index, 0);
    portsGrid->addWidget(row.name, index, 1);
    portsGrid->addWidget(row.editor, index, 2);
  }
}

void NodeWidget::relayout() {
  // The constructor lays the widget out once at its end.
  if (constructing) return;
  portsWidget->adjustSize();
  arrangeConditionRows();
  adjustSize();
}

void NodeWidget::fitEditorToText(const QString& text, QTextEdit* editor) {
  const QString shown = text.isEmpty() ? editor->placeholderText() : text;
  editor->ensurePolished();
  const QFontMetrics metrics(editor->font());
  const int margin = static_cast<int>(editor->document()->documentMargin());
  int width = 60;
  for (const QString& line : shown.split(u'\n'))
    width = std::max(width, metrics.horizontalAdvance(line) + 2 * margin + 16);

  bool limitsChanged = false;
  if (width != editor->minimumWidth()) {
    editor->setMinimumWidth(width);
    limitsChanged = true;
  }
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(width, editor->width()), 0), Qt::TextWordWrap, shown);
  const int height = std::max(kPortLineHeight, 8 + wrapped.height());
  if (height != editor->maximumHeight()) {
    editor->setMaximumHeight(height);
    limitsChanged = true;
  }
  if (limitsChanged) relayout();
}

void NodeWidget::checkPortEdit(const QString& text, QTextEdit* editor) {
  const auto direction = static_cast<PortDirection>(editor->property("portDirection").toInt());
  const bool blackboard = text.startsWith(u'{') && text.endsWith(u'}');

  const QString error = property("locked").toBool()
                            ? QString()
                            : portValueError(text, direction, editor->property("portType").toString());

  editor->setToolTip(editor->property("help").toString());
  bool invalid = !error.isEmpty();
  if (auto* portEdit = qobject_cast<PortEdit*>(editor)) {
    if (error.isEmpty())
      portEdit->clearError(0);
    else
      portEdit->setError(0, error);
    // A type mismatch the graph reported stays visible until the graph clears it.
    invalid = !portEdit->errorText().isEmpty();
  }
  // Restyling is what costs; the look depends only on these properties.
  const bool invalidChanged = setStyleProperty(editor, "hasInvalidValue", invalid);
  const bool blackboardChanged = setStyleProperty(editor, "isBlackboard", blackboard);
  if (invalidChanged || blackboardChanged) repolish(editor);
}

void NodeWidget::setPortValue(int index, const QString& value) {
  if (static_cast<std::size_t>(index) < instance->portValues.size())
    instance->portValues[static_cast<std::size_t>(index)] = value.toStdString();
}

void NodeWidget::onPortTextChanged(int index) {
  if (constructing || fillingEditor || static_cast<std::size_t>(index) >= portRows.size()) return;
  PortEdit* editor = portRows[static_cast<std::size_t>(index)].editor;
  const QString text = editor->toPlainText();
  fitEditorToText(text, editor);
  setPortValue(index, text);
  emit sizeChanged();
}

void NodeWidget::onPortEditingFinished(int index) {
  if (static_cast<std::size_t>(index) >= portRows.size()) return;
  PortEdit* editor = portRows[static_cast<std::size_t>(index)].editor;
  const QString trimmed = editor->trimmedText();
  editor->setPlainText(trimmed);
  checkPortEdit(trimmed, editor);
  setPortValue(index, trimmed);
  emit changed();
  emit undoableChange();
}

int NodeWidget::highlightPorts(const QString& text) {
  int count = 0;
  for (const PortRow& row : portRows) {
    if (row.editor->updateHighlight(text)) ++count;
  }
  return count;
}

void NodeWidget::setPortError(int index, const QString& message) {
  if (index < 0 || static_cast<std::size_t>(index) >= portRows.size()) return;
  portRows[static_cast<std::size_t>(index)].editor->setError(1, message);
}

// ---- condition rows ----

void NodeWidget::updateConditionRows(std::vector<ConditionRow>& rows, const std::vector<SpecialAttribute>& attributes) {
  std::vector<std::pair<QString, QString>> kept;
  for (const SpecialAttribute attribute : attributes) {
    const auto it = instance->specialAttributes.find(attribute);
    if (it == instance->specialAttributes.end() || it->second.empty()) continue;
    kept.emplace_back(attributeName(attribute), QString::fromStdString(it->second));
  }
  while (rows.size() > kept.size()) {
    delete rows.back().label;
    delete rows.back().field;
    rows.pop_back();
  }
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const auto& [name, value] = kept[k];
    if (k < rows.size()) {
      rows[k].label->setText(conditionLabelText(name));
      rows[k].label->setProperty("attribute", name);
      rows[k].field->setText(value);
    } else {
      rows.push_back(makeConditionRow(name, value));
    }
  }
}

NodeWidget::ConditionRow NodeWidget::makeConditionRow(const QString& name, const QString& value) {
  ConditionRow row;
  row.label = new QLabel(conditionLabelText(name), this);
  row.label->setTextFormat(Qt::RichText);
  row.label->setObjectName("embeddedConditionsLabel");
  row.label->setProperty("attribute", name);
  row.label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  // Scripts hold "<" and ">": show them as written.
  row.field = new QLabel(this);
  row.field->setTextFormat(Qt::PlainText);
  row.field->setText(value);
  row.field->setObjectName("embeddedConditionsField");
  row.field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row.split = false;
  return row;
}

void NodeWidget::arrangeConditionRows() {
  if (multiRow && adaptiveRows) {
    const auto widestLabel = [](const std::vector<ConditionRow>& rows) {
      int width = 0;
      for (const ConditionRow& row : rows) width = std::max(width, row.label->sizeHint().width());
      return width;
    };
    std::vector<ConditionRow*> all;
    std::vector<ConditionRowWidths> widths;
    for (auto* rows : {&preConditionRows, &postConditionRows}) {
      const int labelWidth = widestLabel(*rows);
      for (ConditionRow& row : *rows) {
        row.split = false;
        row.label->setFixedWidth(labelWidth);
        all.push_back(&row);
        widths.push_back({row.field->sizeHint().width(), labelWidth});
      }
    }
    // The width the rest of the node takes, without any condition row.
    preConditionsWidget->hide();
    postConditionsWidget->hide();
    adjustSize();
    const QMargins outer = mainLayout->contentsMargins();
    const QMargins inner = preConditionsGrid->contentsMargins();
    const int available = width() - outer.left() - outer.right() - inner.left() - inner.right();
    const std::vector<bool> split = adaptiveConditionSplits(widths, available);
    for (std::size_t i = 0; i < all.size(); ++i) all[i]->split = split[i];
  } else {
    for (auto* rows : {&preConditionRows, &postConditionRows}) {
      for (ConditionRow& row : *rows) {
        row.split = multiRow;
        row.label->setMinimumWidth(0);
        row.label->setMaximumWidth(QWIDGETSIZE_MAX);
      }
    }
  }
  fillConditionGrid(preConditionsWidget, preConditionsGrid, preConditionRows);
  fillConditionGrid(postConditionsWidget, postConditionsGrid, postConditionRows);
}

void NodeWidget::fillConditionGrid(QWidget* section, QGridLayout* grid, const std::vector<ConditionRow>& rows) {
  while (QLayoutItem* item = grid->takeAt(0)) delete item;
  int line = 0;
  for (const ConditionRow& row : rows) {
    if (row.split) {
      grid->addWidget(row.label, line, 0, 1, 2);
      grid->addWidget(row.field, line + 1, 0, 1, 2);
      line += 2;
    } else {
      grid->addWidget(row.label, line, 0);
      grid->addWidget(row.field, line, 1);
      line += 1;
    }
  }
  const bool visible = showConditions && !rows.empty();
  section->setVisible(visible);
  if (visible) {
    grid->update();
    section->adjustSize();
  }
}

// ---- subtree row ----

void NodeWidget::updateSubtreeRow() {
  subtreeRowWidget->setVisible(isSubTree());
  if (!isSubTree()) return;

  if (!autoremapCheckBox) {
    const int format = settings::value(settings::kFormat).toInt();
    QString text = QStringLiteral("_autoremap");
    if (format == 3)
      text = model().hasFlag(kestrix::NodeModel::AutoRemap) ? QStringLiteral("__autoremap")
                                                            : QStringLiteral("__shared_blackboard");
    autoremapCheckBox = new QCheckBox(text, this);
    autoremapCheckBox->setObjectName("embeddedAutoremapCheckbox");
    autoremapCheckBox->setEnabled(!property("locked").toBool());
    // Only the user's click writes the attribute: showing the instance's value never changes it.
    connect(autoremapCheckBox, &QCheckBox::clicked, this, [this](bool on) {
      instance->specialAttributes[SpecialAttribute::Autoremap] = on ? "true" : "false";
      emit changed();
      emit undoableChange();
    });

    expandButton = new QPushButton(QStringLiteral("+"), this);
    expandButton->setObjectName("embeddedExpandButton");
    expandButton->setMaximumSize(25, 25);
    expandButton->setCheckable(true);
    // The graph model decides whether the subtree opens and says so with setExpanded.
    connect(expandButton, &QPushButton::clicked, this, [this](bool checked) {
      expandButton->setChecked(false);
      emit expandRequested(checked);
    });
    connect(expandButton, &QPushButton::toggled, this, [this](bool on) {
      expandButton->setText(on ? QStringLiteral("-") : QStringLiteral("+"));
      subtreeRowWidget->adjustSize();
    });

    subtreeRowLayout->addWidget(autoremapCheckBox);
    subtreeRowLayout->addWidget(expandButton);
  }

  const auto it = instance->specialAttributes.find(SpecialAttribute::Autoremap);
  autoremapCheckBox->setChecked(it != instance->specialAttributes.end() &&
                                parseBoolText(QString::fromStdString(it->second)));
}

// ---- JSON form ----

QJsonObject NodeWidget::toJson() const {
  return instanceToJson(*instance);
}

QJsonObject NodeWidget::instanceToJson(const kestrix::NodeInstance& node) {
  static const kestrix::NodeModel none;
  const kestrix::NodeModel& model = node.model ? *node.model : none;
  QJsonObject object;
  object.insert("_name", QString::fromStdString(node.name));
  for (const auto& [attribute, value] : node.specialAttributes) {
    const QString name = attributeName(attribute);
    if (!name.isEmpty()) object.insert(name, QString::fromStdString(value));
  }
  QJsonObject ports;
  const auto& modelPorts = model.ports;
  for (std::size_t i = 0; i < modelPorts.size(); ++i) {
    const std::string value = i < node.portValues.size() ? node.portValues[i] : std::string();
    ports.insert(QString::fromStdString(modelPorts[i].name), QString::fromStdString(value));
  }
  object.insert("_ports", ports);
  return object;
}

void NodeWidget::fromJson(const QJsonObject& object) {
  instanceFromJson(*instance, object);
  rebuild();
}

void NodeWidget::instanceFromJson(kestrix::NodeInstance& node, const QJsonObject& object) {
  node.name = object.value("_name").toString().toStdString();

  const QJsonObject ports = object.value("_ports").toObject();
  static const std::vector<kestrix::PortModel> none;
  const auto& modelPorts = node.model ? node.model->ports : none;
  node.portValues.assign(modelPorts.size(), std::string());
  for (std::size_t i = 0; i < modelPorts.size(); ++i)
    node.portValues[i] = ports.value(QString::fromStdString(modelPorts[i].name)).toString().toStdString();

  node.specialAttributes.clear();
  for (const SpecialAttribute attribute : kestrix::AllSpecialAttributes()) {
    const QString name = attributeName(attribute);
    if (object.contains(name)) node.specialAttributes[attribute] = object.value(name).toString().toStdString();
  }
}
