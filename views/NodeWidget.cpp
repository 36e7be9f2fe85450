/*
 * Builds and refreshes the widget shown for one node instance, turns presses on it into requests,
 * and converts an instance to and from JSON. The constructor makes five empty sections, and
 * showInstance fills them from the instance and the stored settings. Later changes take the same
 * path: fromJson and onInstanceUpdated go through rebuild, which runs showInstance again and then
 * emits the signals, while onStyleUpdated runs applySettings alone. Icons are not labels but SVG
 * renderers, made in updateHeader and applySettings and painted from eventFilter. The static JSON
 * functions need only an instance, so they also serve nodes without a widget.
 */
#include "views/NodeWidget.h"

#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleHints>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings_table.h"
#include "model/exact_text.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/display_text.h"
#include "views/editor_style.h"
#include "views/embedded_style_sheets.h"
#include "views/node_widget_rules.h"
#include "views/node_widget_support.h"
#include "views/port_type_checks.h"
#include "views/press_clock.h"

namespace {

namespace settings = kestrix::settings;
using BtGraphics::ClickedArea;
using node_widget_detail::attributeName;

// The order matters: conditionIndexAt returns a position in this list, and configRequested carries
// it. A press on the While row gives 3, wherever that row stands in the section.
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

// Colours from a style sheet reach the palette only when the label is polished, so polishing is
// forced before the palette is read. Otherwise a label not yet shown could give the colour from
// before the theme.
QColor textColorOf(QLabel* label) {
  label->ensurePolished();
  return label->palette().color(QPalette::Text);
}

// The pointer is null at once, so eventFilter paints nothing with the old renderer, while the
// object itself lives until control is back in the event loop.
void releaseRenderer(QSvgRenderer*& renderer) {
  if (renderer) renderer->deleteLater();
  renderer = nullptr;
}

}  // namespace

NodeWidget::NodeWidget(kestrix::NodeInstance::Ptr nodeInstance, QWidget* parent)
    : QWidget(parent), instance(std::move(nodeInstance)) {
  // A widget must have something to show; an absent instance gets an empty one of its own.
  if (!instance) instance = std::make_shared<kestrix::NodeInstance>(nullptr);

  // These are read before showInstance, so that applySettings, which runs inside it, compares
  // against the current values and does not take every setting for changed.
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

  // The labels and boxes must exist before showInstance, because updateHeader writes into them
  // without testing for null.
  buildHeader();
  showInstance();

  // Until here applySettings leaves out its check of the port rows.
  constructing = false;
  setLocked(false);  // "Root" stays locked

  // Fonts and style sheets are final only once the widget is complete.
  QTimer::singleShot(0, this, [this] {
    // The timer is bound to this widget, so it does not fire once the widget is gone. The rows are
    // read when it fires, not when it is set, and whoever connects to sizeChanged right after
    // construction still gets this signal.
    for (const PortRow& row : portRows) fitEditorToText(row.editor->toPlainText(), row.editor);
    emit sizeChanged();
  });
}

NodeWidget::~NodeWidget() {
  // Editors may still report a focus loss while the children go; nothing of this widget is left then.
  for (const PortRow& row : portRows) disconnect(row.editor, nullptr, this, nullptr);
}

// An instance without a model reads as one shared empty model, so callers need no null test. The
// reference is valid only as long as the instance keeps its model.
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
  // IDs and names are user text; as plain text, one such as "<b>x</b>" appears as typed and is not
  // taken for markup.
  typeLabel->setTextFormat(Qt::PlainText);
  QFont font = typeLabel->font();
  font.setWeight(QFont::Bold);
  // A font sized in pixels reports a point size of -1, so the two units are enlarged separately:
  // 10 pt becomes 12 pt, and 13 px becomes 15 px.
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
  // The box has no paint code of its own; eventFilter draws the icon into it.
  iconBox->installEventFilter(this);

  commentButton = new QPushButton(this);
  commentButton->setObjectName("embeddedCommentButton");
  commentButton->setFlat(true);
  commentButton->setFixedSize(22, 22);
  commentButton->setFocusPolicy(Qt::NoFocus);
  connect(commentButton, &QPushButton::clicked, this, [this] { emit configRequested(ClickedArea::Description, -1); });

  commentBox = new QWidget(this);
  commentBox->setFixedSize(16, 16);
  // The icon is painted on this box, and the flat button lying over it takes the click.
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
  // Names are shown cut; the tooltip says so and the node dialog holds the whole.
  typeLabel->setText(displayText(m.registrationId));
  typeLabel->setToolTip(isCutForDisplay(m.registrationId)
                            ? cutTextToolTip(characterCount(m.registrationId), tr("the node dialog"))
                            : QString());
  nameLabel->setText(displayText(instance->name));
  nameLabel->setToolTip(isCutForDisplay(instance->name)
                            ? cutTextToolTip(characterCount(instance->name), tr("the node dialog"))
                            : QString());
  // A name equal to the ID would only repeat the line above it.
  nameLabel->setHidden(instance->name == m.registrationId);

  iconPath.clear();
  QStringList candidates;
  // A name longer than a file name can be is not looked for.
  if (!m.iconName.empty() && m.iconName.size() <= kMaxIconNameLength)
    candidates << kModelIconFolder + kestrix::fromUtf8Exactly(m.iconName);
  // Candidates go from the most specific to the most general: the model's own icon name, which
  // must bring its suffix, then the ID, then the node type. The first that exists wins; if none
  // does, iconPath stays empty and the icon box is hidden.
  if (m.registrationId.size() <= kMaxIconNameLength)
    candidates << kModelIconFolder + kestrix::fromUtf8Exactly(m.registrationId) + ".svg";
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
  // Presence counts, not content: a description that is there but empty still shows the comment
  // box.
  const bool hasComment = description != instance->specialAttributes.end();
  commentBox->setVisible(hasComment);
  commentBox->setToolTip(hasComment ? displayText(description->second) : QString());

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
  // The order counts. The header sets iconPath, which applySettings uses again to colour the icon,
  // and applySettings may rebuild rows if a setting changed since they were made. It is told not
  // to emit, so arranging and resizing are done here, once, after the last change to the rows.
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

// Compares the stored settings with those the widget was built by and rebuilds only the parts
// affected. With emission false the caller must arrange the rows, resize and emit by itself.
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
    // Setting a style sheet restyles the widget and its children, so an identical one is not set
    // again.
    if (sheet != styleSheet()) setStyleSheet(sheet);
  }

  const bool rowModeChanged = multi != multiRow || adaptive != adaptiveRows;
  multiRow = multi;
  adaptiveRows = adaptive;

  bool rebuilt = false;
  // A new row mode matters only for rows that are shown. If ports stay hidden, the mode is just
  // remembered above, and the rows are made by it when ports are shown again.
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

  // Read after the style sheet was set, so the icon follows the new theme's text colour.
  const QColor iconColor = textColorOf(typeLabel);
  releaseRenderer(iconRenderer);
  if (!iconPath.isEmpty()) iconRenderer = recolorSvg(iconPath, iconColor, this);
  releaseRenderer(commentRenderer);
  commentRenderer = recolorSvg(kCommentIcon, colorFromName(behaviorTreeNodeStyle().value("CommentColor")), this);
  iconBox->update();
  commentBox->update();

  // A change of "validate ports" reaches existing nodes here.
  if (!constructing) {
    for (std::size_t i = 0; i < portRows.size(); ++i) checkPortRow(static_cast<int>(i));
  }

  if (emission && rebuilt) {
    arrangeConditionRows();
    adjustSize();
    emit sizeChanged();
    emit changed();
  }
}

void NodeWidget::clearPortRows() {
  // Without rows or a grid there is nothing to take down, and a grid without rows is left in
  // place.
  if (portRows.empty() || !portsGrid) return;
  for (const PortRow& row : portRows) {
    // The editor may be the sender of the signal being handled: delete it later.
    disconnect(row.editor, nullptr, this, nullptr);
    // Deletion waits for the event loop, so the editor is hidden now to keep it from showing among
    // the new rows.
    row.editor->hide();
    row.editor->deleteLater();
    delete row.direction;
    delete row.name;
  }
  while (QLayoutItem* item = portsGrid->takeAt(0)) delete item;
  portRows.clear();
  // The layout items deleted above do not own their widgets. The grid itself goes too, because a
  // widget accepts no second layout while it still has one.
  delete portsGrid;
  portsGrid = nullptr;
}

// ---- lock, decoration, presses, painting ----

void NodeWidget::setExpanded(bool expanded) {
  if (expandButton) expandButton->setChecked(expanded);
}

void NodeWidget::setLocked(bool locked) {
  // The root node ignores a request to unlock, so callers need not treat it apart.
  const bool effective = isRoot() || locked;
  setProperty("locked", effective);
  // A value shown cut stays read-only whatever the lock.
  for (const PortRow& row : portRows) row.editor->setReadOnly(effective || row.cut);
  if (autoremapCheckBox) autoremapCheckBox->setEnabled(!effective);
  commentButton->setDisabled(effective);
  if (morePortsButton) morePortsButton->setDisabled(effective);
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

// A double press is recognised here by pairing left presses on the press clock. With Control held
// on a subtree node that has its autoremap box, a single press opens the subtree and leaves the
// pairing untouched.
void NodeWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (isSubTree() && autoremapCheckBox && event->modifiers().testFlag(Qt::ControlModifier)) {
      emit openCorrespondingSubtree();
    } else {
      const qint64 now = pressClockMs();
      const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
      // A press that finds no partner within the interval waits for the next one. With an interval
      // of 400 ms, presses at 0, 300 and 500 ms make one pair from the first two, and the third
      // starts anew.
      if (!lastPressTime || now - *lastPressTime > interval) {
        lastPressTime = now;
      } else {
        // Clearing the time keeps a third quick press from forming a second pair with this one.
        lastPressTime.reset();
        if (!isRoot()) {
          const QPoint p = event->position().toPoint();
          // A hidden section keeps its last geometry, so visibility is tested as well; otherwise a
          // press could hit a section that is not on screen.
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
  // The default handler leaves the press unaccepted, so it also travels on to the parent.
  QWidget::mousePressEvent(event);
}

// Returns the position in attributes, not in rows, of the condition at a point given in this
// widget's coordinates; -1 if there are no rows or the row's attribute is not in the list.
int NodeWidget::conditionIndexAt(QWidget* section, const std::vector<ConditionRow>& rows,
                                 const std::vector<SpecialAttribute>& attributes, QPoint pos) const {
  if (rows.empty()) return -1;
  const int y = section->mapFrom(this, pos).y();
  // The rows are searched from the bottom for the first label that starts above the press. With
  // label tops at 4, 28 and 52, a press at 30 finds the second row; one at 2 is above them all and
  // falls to the first.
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

// Qt allows painting on a widget only during its paint event, so the icons are drawn when that
// event passes through here. Returning false lets the box handle each event as usual.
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
  // Only the width is dropped: a layout hint of 180 by 60 becomes 0 by 60, so the hint never holds
  // a node wide.
  size.setWidth(0);
  return size;
}

QSize NodeWidget::minimumSizeHint() const {
  QSize size = QWidget::minimumSizeHint();
  size.setWidth(0);
  return size;
}

// ---- JSON form ----

QJsonObject NodeWidget::toJson() const {
  return instanceToJson(*instance);
}

// Writes one entry for each port of the model, so without a model "_ports" is an empty object.
QJsonObject NodeWidget::instanceToJson(const kestrix::NodeInstance& node) {
  static const kestrix::NodeModel none;
  const kestrix::NodeModel& model = node.model ? *node.model : none;
  QJsonObject object;
  object.insert("_name", kestrix::fromUtf8Exactly(node.name));
  for (const auto& [attribute, value] : node.specialAttributes) {
    const QString name = attributeName(attribute);
    // Attributes that have no name of their own are left out.
    if (!name.isEmpty()) object.insert(name, kestrix::fromUtf8Exactly(value));
  }
  QJsonObject ports;
  const auto& modelPorts = model.ports;
  for (std::size_t i = 0; i < modelPorts.size(); ++i) {
    // The instance may hold fewer values than the model has ports. With three ports and one value,
    // the other two are written as empty strings.
    const std::string value = i < node.portValues.size() ? node.portValues[i] : std::string();
    ports.insert(kestrix::fromUtf8Exactly(modelPorts[i].name), kestrix::fromUtf8Exactly(value));
  }
  object.insert("_ports", ports);
  return object;
}

void NodeWidget::fromJson(const QJsonObject& object) {
  instanceFromJson(*instance, object);
  rebuild();
}

void NodeWidget::instanceFromJson(kestrix::NodeInstance& node, const QJsonObject& object) {
  // A missing key, or one that is not a string, reads as an empty string, so an object without
  // "_name" clears the name.
  node.name = object.value("_name").toString().toStdString();

  const QJsonObject ports = object.value("_ports").toObject();
  static const std::vector<kestrix::PortModel> none;
  const auto& modelPorts = node.model ? node.model->ports : none;
  // Sized by the model, not by the object: earlier values are dropped, ports missing from the
  // object become empty, and entries the model does not know are ignored.
  node.portValues.assign(modelPorts.size(), std::string());
  for (std::size_t i = 0; i < modelPorts.size(); ++i)
    node.portValues[i] = ports.value(kestrix::fromUtf8Exactly(modelPorts[i].name)).toString().toStdString();

  node.specialAttributes.clear();
  for (const SpecialAttribute attribute : kestrix::AllSpecialAttributes()) {
    const QString name = attributeName(attribute);
    // Tested by key, so an attribute stored with an empty value comes back as present and empty,
    // while one without a key stays removed.
    if (object.contains(name)) node.specialAttributes[attribute] = object.value(name).toString().toStdString();
  }
}
