/*
 * Keeps the rows inside a node widget in step with its instance and model: port editors, condition
 * labels, and the subtree's check box and expand button. The update methods reuse rows made
 * earlier and create or drop just the difference. Typing flows back through onPortTextChanged,
 * which stores the text, and onPortEditingFinished, which trims, checks and reports it. The flag
 * constructing holds back layout passes and text handling, and fillingEditor keeps a value being
 * shown from being taken for typing. Condition rows take two steps: updateConditionRows makes the
 * labels, then arrangeConditionRows puts them into the grids.
 */
#include <QCheckBox>
#include <QCompleter>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "app/settings_table.h"
#include "editor/blackboard_keys.h"
#include "model/exact_text.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/display_text.h"
#include "views/node_widget_rules.h"
#include "views/node_widget_support.h"

namespace {

namespace settings = kestrix::settings;

// In pixels: the fixed height of a port's direction and name labels, and the floor of the height
// limit that fitEditorToText gives an editor.
constexpr int kPortLineHeight = 26;

QString conditionLabelText(const QString& name) {
  return NodeWidget::tr("<b>") + name + NodeWidget::tr(": </b>");
}

// Qt evaluates a style sheet's property selectors when a widget is polished, so a changed property
// shows only after this unpolish and polish.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// Sets a property the style sheet selects on; says whether the value is new.
bool setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  // A property that was never set reads as an invalid QVariant and counts as new, so even a first
  // "false" returns true and gets the widget styled.
  const QVariant previous = widget->property(name);
  if (previous.isValid() && previous == value) return false;
  widget->setProperty(name, value);
  return true;
}

}  // namespace

using node_widget_detail::attributeName;

// ---- port rows ----

void NodeWidget::updatePorts() {
  if (!portsGrid) {
    portsGrid = new QGridLayout(portsWidget);
    portsGrid->setContentsMargins(0, 0, 0, 0);
    portsGrid->setHorizontalSpacing(0);
    portsGrid->setVerticalSpacing(4);
  }
  const auto& ports = model().ports;
  // One row per port that has a value; an instance out of step with its model shows the common
  // part, and no node more than kMaxPortRows.
  const int n = static_cast<int>(std::min({instance->portValues.size(), ports.size(), std::size_t(kMaxPortRows)}));

  // Each port row holds three grid items, so with n = 2 everything past the sixth goes. Rows are
  // added in index order, which makes the tail of the grid the last ports.
  while (portsGrid->count() > 3 * n) {
    QLayoutItem* item = portsGrid->takeAt(portsGrid->count() - 1);
    if (QWidget* widget = item->widget()) {
      // Disconnected before hide(): hiding can take the focus from an editor, and a signal sent
      // then would reach handlers with the index of a row being dropped. deleteLater keeps the
      // widget alive until control is back in the event loop, in case its own signal led here.
      disconnect(widget, nullptr, this, nullptr);
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // Has to follow the grid: the entries dropped here still point to widgets that are now due for
  // deletion.
  if (portRows.size() > static_cast<std::size_t>(n)) portRows.resize(static_cast<std::size_t>(n));

  for (int i = 0; i < n; ++i)
    updatePortRow(i, ports[static_cast<std::size_t>(i)], instance->portValues[std::size_t(i)]);
  portsWidget->setVisible(showPorts && !ports.empty());
  // Comes last because hiddenPortCount takes the size of portRows as the number of ports shown.
  updateMorePorts();
}

// Counts the ports that have a value but no row: with 12 values, 15 model ports and 10 rows, n is
// 12 and the result 2. The inner min keeps the unsigned subtraction from wrapping if there are
// ever more rows than ports.
int NodeWidget::hiddenPortCount() const {
  const std::size_t n = std::min(instance->portValues.size(), model().ports.size());
  return static_cast<int>(n - std::min(n, portRows.size()));
}

void NodeWidget::updateMorePorts() {
  const int hidden = hiddenPortCount();
  // With nothing hidden, a button made earlier still runs on to the end, where it is made
  // invisible; a node that never had one gets none.
  if (hidden == 0 && !morePortsButton) return;
  if (!morePortsButton) {
    morePortsButton = new QPushButton(this);
    morePortsButton->setObjectName("embeddedMorePortsButton");
    morePortsButton->setFlat(true);
    morePortsButton->setFocusPolicy(Qt::NoFocus);
    morePortsButton->setEnabled(!property("locked").toBool());
    // The node dialog lists every port with its value.
    connect(morePortsButton, &QPushButton::clicked, this,
            [this] { emit configRequested(BtGraphics::ClickedArea::SubtreeRemapping, -1); });
    mainLayout->insertWidget(mainLayout->indexOf(portsWidget) + 1, morePortsButton);
  }
  morePortsButton->setText(tr("%L1 more ports...").arg(hidden));
  morePortsButton->setToolTip(tr("A node shows at most %L1 ports; the node dialog lists them all.").arg(kMaxPortRows));
  morePortsButton->setVisible(showPorts && hidden > 0);
}

// The index must name an existing row. A value shown whole is checked as the editor holds it; for
// a cut one the stored text is converted and checked instead.
void NodeWidget::checkPortRow(int index) {
  const PortRow& row = portRows[static_cast<std::size_t>(index)];
  if (!row.cut || static_cast<std::size_t>(index) >= instance->portValues.size()) {
    checkPortEdit(row.editor->wholeText(), row.editor);
    return;
  }
  // The check judges the value stored, not the front shown.
  const std::string& stored = instance->portValues[static_cast<std::size_t>(index)];
  checkPortEdit(kestrix::fromUtf8Exactly(stored), row.editor);
  // Set after the check, because checkPortEdit resets the tool tip to the editor's "help"
  // property.
  row.editor->setToolTip(cutTextToolTip(characterCount(stored), tr("the node dialog")));
}

void NodeWidget::updatePortRow(int index, const kestrix::PortModel& port, const std::string& stored) {
  // One completer serves all rows of the node; the showCompleter signal passes it on with the
  // rectangle to open it at.
  if (!completer) {
    completer = new QCompleter(blackboardKeysModel(), this);
    completer->setWrapAround(true);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
  }

  if (static_cast<std::size_t>(index) >= portRows.size()) {
    // updatePorts counts up from 0, so this adds one entry and back() is the row for the index. A
    // skipped index would leave entries without widgets.
    portRows.resize(static_cast<std::size_t>(index) + 1);
    PortRow& row = portRows.back();
    row.editor = new PortEdit;
    row.editor->setCompleter(completer);
    row.editor->setReadOnly(property("locked").toBool());
    connect(row.editor, &PortEdit::highlightPortsRequested, this, &NodeWidget::highlightPortsRequested);
    connect(row.editor, &PortEdit::selectNodeRequested, this, &NodeWidget::selectNodeRequested);
    // The lambda below captures this pointer and not the row: a reference into portRows dangles
    // once the vector grows.
    PortEdit* editor = row.editor;
    connect(editor, &PortEdit::showCompleter, this, [this, editor](QRect rect) {
      rect.moveTopLeft(editor->mapTo(this, rect.topLeft()));
      emit showCompleter(completer, rect);
    });
    // The captured index stays right as long as the row lives, because rows are added and dropped
    // at the end of portRows. Inserting or reordering rows would send edits to the wrong port.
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
  // checkPortEdit reads "portDirection" and "portType" back from the editor, so both must be set
  // before the checkPortRow call at the end.
  row.editor->setProperty("portDirection", direction);

  const QString name = kestrix::fromUtf8Exactly(port.name);
  if (const QString shownName = displayText(name); row.name->text() != shownName) {
    row.name->setText(shownName);
    labelsChanged = true;
  }
  if (labelsChanged && !constructing) relayout();

  row.name->setToolTip(displayText(port.description));
  const QString defaultValue = displayText(port.defaultValue);
  // Set before the fitting below, since fitEditorToText measures an empty editor by its
  // placeholder.
  row.editor->setPlaceholderText(defaultValue);
  row.editor->setProperty("portName", name);
  row.editor->setProperty("portType", kestrix::fromUtf8Exactly(port.type));

  // A value too long to show is shown cut and left alone: typing into the front of it would write
  // the front back in place of the whole.
  portRows[static_cast<std::size_t>(index)].cut = isCutForDisplay(stored);
  row.editor->setReadOnly(row.cut || property("locked").toBool());
  const QString value = row.cut ? displayText(stored) : kestrix::fromUtf8Exactly(stored);
  if (row.editor->trimmedText() != value) {
    // Showing the instance's value is no edit: nothing to write back, and the pass that shows it
    // reports the new size once at its end.
    fillingEditor = true;
    row.editor->setWholeText(value);
    fillingEditor = false;
    if (!constructing) repolish(row.editor);
    fitEditorToText(value, row.editor);
  } else if (value.isEmpty()) {
    // The empty text is unchanged, but the default value shown in its place may be a new one of
    // another width.
    fitEditorToText(defaultValue, row.editor);
  }
  checkPortRow(index);
}

void NodeWidget::placePortRow(int index) {
  const PortRow& row = portRows[static_cast<std::size_t>(index)];
  if (multiRow) {
    portsGrid->addWidget(row.direction, 2 * index, 0);
    portsGrid->addWidget(row.name, 2 * index, 1);
    portsGrid->addWidget(row.editor, 2 * index + 1, 0, 1, 2);
  } else {
    // Maximum stops the name at its size hint, so spare width on the line goes to the editor.
    row.name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    portsGrid->addWidget(row.direction, index, 0);
    portsGrid->addWidget(row.name, index, 1);
    portsGrid->addWidget(row.editor, index, 2);
  }
}

void NodeWidget::relayout() {
  // The constructor lays the widget out once at its end.
  if (constructing) return;
  // The ports are sized first because arrangeConditionRows measures the node with them in place;
  // the last adjustSize then takes in the condition rows.
  portsWidget->adjustSize();
  arrangeConditionRows();
  adjustSize();
}

void NodeWidget::fitEditorToText(const QString& text, QTextEdit* editor) {
  const QString shown = text.isEmpty() ? editor->placeholderText() : text;
  // A font from the style sheet reaches the widget when it is polished; metrics taken before that
  // could belong to another font.
  editor->ensurePolished();
  const QFontMetrics metrics(editor->font());
  const int margin = static_cast<int>(editor->document()->documentMargin());
  // The widest line decides, with 60 as the floor: a line of 100 pixels and a document margin of 4
  // give 100 + 8 + 16 = 124.
  int width = 60;
  for (const QString& line : shown.split(u'\n'))
    width = std::max(width, metrics.horizontalAdvance(line) + 2 * margin + 16);

  bool limitsChanged = false;
  if (width != editor->minimumWidth()) {
    editor->setMinimumWidth(width);
    limitsChanged = true;
  }
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(width, editor->width()), 0), Qt::TextWordWrap, shown);
  // Wrapped text 15 pixels high gives 8 + 15 = 23 and is raised to 26; at 30 pixels the limit
  // becomes 38.
  const int height = std::max(kPortLineHeight, 8 + wrapped.height());
  if (height != editor->maximumHeight()) {
    editor->setMaximumHeight(height);
    limitsChanged = true;
  }
  // Typing that leaves both limits as they were costs no layout pass.
  if (limitsChanged) relayout();
}

void NodeWidget::checkPortEdit(const QString& text, QTextEdit* editor) {
  const auto direction = static_cast<PortDirection>(editor->property("portDirection").toInt());
  // True for "{target}" and "{}", false for "{a} b". It feeds the "isBlackboard" look;
  // portValueError gets the text itself and judges it separately.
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
  // Both properties are set before this test on purpose: with the two calls inside the condition,
  // a change of the first would skip setting the second.
  if (invalidChanged || blackboardChanged) repolish(editor);
}

// Writes UTF-8 into the instance and emits nothing; the callers decide which signals follow. An
// index past the instance's values is ignored.
void NodeWidget::setPortValue(int index, const QString& value) {
  if (static_cast<std::size_t>(index) < instance->portValues.size())
    instance->portValues[static_cast<std::size_t>(index)] = value.toStdString();
}

void NodeWidget::onPortTextChanged(int index) {
  // Leaves early while the program itself fills the editor, and for a row that has already been
  // dropped.
  if (constructing || fillingEditor || static_cast<std::size_t>(index) >= portRows.size()) return;
  if (portRows[static_cast<std::size_t>(index)].cut) return;
  PortEdit* editor = portRows[static_cast<std::size_t>(index)].editor;
  // Fitted to the lines shown (a U+2028 breaks one too); the value keeps every character.
  fitEditorToText(editor->toPlainText(), editor);
  // Stored at each change as typed, outer blanks included. Trimming, the value check and the
  // changed and undoableChange signals wait for onPortEditingFinished.
  setPortValue(index, editor->wholeText());
  emit sizeChanged();
}

void NodeWidget::onPortEditingFinished(int index) {
  if (static_cast<std::size_t>(index) >= portRows.size()) return;
  // Focus leaving a value shown cut ends no edit: the stored whole stays. Nor does leaving a
  // locked node's field: what it shows, blanks included, is left as it is.
  if (portRows[static_cast<std::size_t>(index)].cut || property("locked").toBool()) return;
  PortEdit* editor = portRows[static_cast<std::size_t>(index)].editor;
  const QString trimmed = editor->trimmedText();
  // The trimmed text goes back into the field before it is checked and stored, so that editor,
  // check and instance agree on one value.
  editor->setWholeText(trimmed);
  checkPortEdit(trimmed, editor);
  setPortValue(index, trimmed);
  emit changed();
  emit undoableChange();
}

// Passes the text to each shown row and returns how many editors answered true; ports beyond the
// row limit have no editor and are not counted.
int NodeWidget::highlightPorts(const QString& text) {
  int count = 0;
  for (const PortRow& row : portRows) {
    if (row.editor->updateHighlight(text)) ++count;
  }
  return count;
}

// Uses error slot 1, while checkPortEdit sets and clears slot 0, so a passing value check does not
// wipe out a message set here. An index without a row, such as a port beyond the row limit, is
// ignored.
void NodeWidget::setPortError(int index, const QString& message) {
  if (index < 0 || static_cast<std::size_t>(index) >= portRows.size()) return;
  portRows[static_cast<std::size_t>(index)].editor->setError(1, message);
}

// ---- condition rows ----

void NodeWidget::updateConditionRows(std::vector<ConditionRow>& rows, const std::vector<SpecialAttribute>& attributes) {
  // Collects what is to be shown, in the order of the attributes given: of three attributes whose
  // second is missing or empty, two rows remain. New rows are not in a grid yet, so
  // arrangeConditionRows has to run afterwards.
  std::vector<std::pair<QString, QString>> kept;
  for (const SpecialAttribute attribute : attributes) {
    const auto it = instance->specialAttributes.find(attribute);
    if (it == instance->specialAttributes.end() || it->second.empty()) continue;
    kept.emplace_back(attributeName(attribute), displayText(it->second));
  }
  while (rows.size() > kept.size()) {
    // Deleting a widget also takes it out of its layout, so the grid keeps no item for it.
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

// The labels start as children of the node and pass to the section's widget when fillConditionGrid
// adds them to its grid. The name is rich text because conditionLabelText wraps it in bold tags.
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

// Decides for each condition row whether its field stands beside the label or below it, then
// refills both grids. With adaptive rows the choice depends on the width the node has without
// them; otherwise multiRow settles it for all rows alike.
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
      // Each section aligns its fields on its own widest label: labels of 40 and 70 pixels both
      // become 70.
      const int labelWidth = widestLabel(*rows);
      for (ConditionRow& row : *rows) {
        row.split = false;
        row.label->setFixedWidth(labelWidth);
        // The pointers stay valid because neither row vector changes size in this method. all and
        // widths are filled in step, so index i means the same row in both and in the split
        // result.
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
    // Width left for a row inside both margins: a node 300 wide with outer margins of 10 and inner
    // ones of 5 on each side leaves 270. The pre-condition grid's margins stand for both sections.
    const int available = width() - outer.left() - outer.right() - inner.left() - inner.right();
    const std::vector<bool> split = adaptiveConditionSplits(widths, available);
    for (std::size_t i = 0; i < all.size(); ++i) all[i]->split = split[i];
  } else {
    for (auto* rows : {&preConditionRows, &postConditionRows}) {
      for (ConditionRow& row : *rows) {
        row.split = multiRow;
        // Lifts the fixed width an earlier adaptive pass may have set; without this the labels
        // would keep it after the layout setting changes.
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
  // Nodes that are no subtree return before the check box and button are made, so both pointers
  // stay null for them.
  subtreeRowWidget->setVisible(isSubTree());
  if (!isSubTree()) return;

  if (!autoremapCheckBox) {
    // The format is read when the box is created; later calls leave its text alone and refresh
    // just the check mark.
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
      // Qt flips a checkable button before it emits clicked. Setting it back keeps the "+" until
      // setExpanded reports that the subtree opened, while checked still carries the state the
      // user asked for.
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

  // A missing attribute shows as unchecked and is not added to the instance: find is used because
  // operator[] would insert an empty entry.
  const auto it = instance->specialAttributes.find(SpecialAttribute::Autoremap);
  autoremapCheckBox->setChecked(it != instance->specialAttributes.end() &&
                                parseBoolText(kestrix::fromUtf8Exactly(it->second)));
}
