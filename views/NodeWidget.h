#pragma once
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "model/NodeInstance.h"
#include "model/canvas_types.h"

class PortEdit;
class QCheckBox;
class QCompleter;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSvgRenderer;
class QTextEdit;
class QVBoxLayout;

// The widget inside every canvas node: the pre-conditions, a header with the model's icon, ID,
// comment and decoration icons and the instance name, one editable row per port, the subtree row
// of SubTree nodes and the post-conditions. Edits go straight into the node instance it was given
// (the graph model's own copy) and leave as signals that the graph model turns into undo steps,
// write-back and resizing.
class NodeWidget : public QWidget {
  Q_OBJECT
 public:
  struct PortRow {
    QLabel* direction = nullptr;
    QLabel* name = nullptr;
    PortEdit* editor = nullptr;
    // The value is too long to show whole: the editor shows its front, read-only, and never
    // writes it back (the node dialog edits the whole value).
    bool cut = false;
  };

  // Port rows a widget makes at most. Each row is three widgets, which Qt paints by recursing once
  // per sibling: many thousands overflow the stack, and each row costs about 125 KB. Far more rows
  // than any readable node has; the ports beyond are listed and edited in the node dialog.
  static constexpr int kMaxPortRows = 100;
  struct ConditionRow {
    QLabel* label = nullptr;  // the attribute's name
    QLabel* field = nullptr;  // its value
    bool split = false;       // label above field instead of beside it
  };

  explicit NodeWidget(kestrix::NodeInstance::Ptr nodeInstance, QWidget* parent = nullptr);
  ~NodeWidget() override;

  const kestrix::NodeInstance::Ptr& nodeInstance() const { return instance; }

  // Shows the expand button as expanded ("-") or collapsed ("+"); emits nothing.
  void setExpanded(bool expanded);
  // Read-only editors, disabled autoremap box and comment button. A "Root" node stays locked.
  void setLocked(bool locked);
  // The icon painted beside the comment icon, in red. Returns whether the icon changed.
  bool setDecoration(const QString& iconPath, const QString& toolTip);
  // Marks the editors whose value is the blackboard reference text; returns how many are.
  int highlightPorts(const QString& text);
  // The blackboard type-mismatch message of one port; an empty message clears it.
  void setPortError(int index, const QString& message);

  // The node's editable content: "_name", one entry per reserved attribute, "_ports".
  QJsonObject toJson() const;
  // The same of an instance, with or without a widget.
  static QJsonObject instanceToJson(const kestrix::NodeInstance& node);
  // Replaces name, port values and reserved attributes by the object's and rebuilds.
  void fromJson(const QJsonObject& object);
  // The same for an instance that has no widget yet.
  static void instanceFromJson(kestrix::NodeInstance& node, const QJsonObject& object);

  // Nodes are as narrow as their content allows.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Rows as they are now, for the canvas and for tests.
  int portRowCount() const { return static_cast<int>(portRows.size()); }
  // Ports of the model that have no row (beyond kMaxPortRows).
  int hiddenPortCount() const;
  const PortRow& portRowAt(int index) const { return portRows.at(static_cast<std::size_t>(index)); }
  // PreConditions or PostConditions; any other area gives the post-conditions.
  const std::vector<ConditionRow>& conditionRowsOf(BtGraphics::ClickedArea section) const;

 signals:
  void changed();
  void sizeChanged();
  void undoableChange();
  void expandRequested(bool expand);
  void configRequested(BtGraphics::ClickedArea section, int index = -1);
  void openCorrespondingSubtree();
  void highlightPortsRequested(QString text);
  void selectNodeRequested(bool keepCurrentSelection);
  void showCompleter(QCompleter* completer, QRect rect);

 public slots:
  // A settings pass: preferences and theme as stored now.
  void onStyleUpdated();
  // The instance was changed from outside: show it again.
  void onInstanceUpdated();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const kestrix::NodeModel& model() const;
  bool isRoot() const;
  bool isSubTree() const;

  void buildHeader();
  void updateHeader();
  // Every part brought in line with the instance and the settings, then laid out.
  void showInstance();
  void rebuild();
  void applySettings(bool emission);
  void clearPortRows();

  void updatePorts();
  void updatePortRow(int index, const kestrix::PortModel& port, const std::string& value);
  void updateMorePorts();
  // checkPortEdit on the row's whole stored value, also when its editor shows it cut.
  void checkPortRow(int index);
  void placePortRow(int index);
  void fitEditorToText(const QString& text, QTextEdit* editor);
  void checkPortEdit(const QString& text, QTextEdit* editor);
  void onPortTextChanged(int index);
  void onPortEditingFinished(int index);
  void setPortValue(int index, const QString& value);
  void relayout();

  void updateConditionRows(std::vector<ConditionRow>& rows, const std::vector<SpecialAttribute>& attributes);
  ConditionRow makeConditionRow(const QString& name, const QString& value);
  void arrangeConditionRows();
  void fillConditionGrid(QWidget* section, QGridLayout* grid, const std::vector<ConditionRow>& rows);
  void updateSubtreeRow();
  int conditionIndexAt(QWidget* section, const std::vector<ConditionRow>& rows,
                       const std::vector<SpecialAttribute>& attributes, QPoint pos) const;

  QWidget* headerWidget = nullptr;
  QWidget* preConditionsWidget = nullptr;
  QWidget* portsWidget = nullptr;
  QWidget* subtreeRowWidget = nullptr;
  QWidget* postConditionsWidget = nullptr;
  QVBoxLayout* headerLayout = nullptr;
  QGridLayout* preConditionsGrid = nullptr;
  QGridLayout* portsGrid = nullptr;
  QHBoxLayout* subtreeRowLayout = nullptr;
  QGridLayout* postConditionsGrid = nullptr;
  QVBoxLayout* mainLayout = nullptr;

  kestrix::NodeInstance::Ptr instance;

  QLabel* typeLabel = nullptr;
  QLabel* nameLabel = nullptr;
  QPushButton* commentButton = nullptr;
  QWidget* commentBox = nullptr;
  QWidget* decorationBox = nullptr;
  QWidget* iconBox = nullptr;
  QString iconPath;
  QString decorationIcon;
  QString decorationToolTip;
  QCheckBox* autoremapCheckBox = nullptr;
  QPushButton* expandButton = nullptr;
  QPushButton* morePortsButton = nullptr;  // below the port rows while ports have no row
  QSvgRenderer* iconRenderer = nullptr;
  QSvgRenderer* commentRenderer = nullptr;
  QSvgRenderer* decorationRenderer = nullptr;

  bool showPorts = true;
  bool multiRow = false;
  bool adaptiveRows = false;
  bool showConditions = true;
  bool constructing = true;
  bool fillingEditor = false;  // an editor is being given the instance's value
  // Time of the last unpaired left press on the press clock; none while no press waits for its pair.
  std::optional<qint64> lastPressTime;

  std::vector<PortRow> portRows;
  std::vector<ConditionRow> preConditionRows;
  std::vector<ConditionRow> postConditionRows;
  QCompleter* completer = nullptr;
  QString theme;
};
