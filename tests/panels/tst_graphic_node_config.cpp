/*
 * Opens the node editing dialog on nodes built in memory, drives its widgets directly and then
 * reads the node back. A test makes a node, constructs GraphicNodeConfig on it, wraps the dialog
 * in Form to reach its child widgets, edits them and calls done() itself, so no modal loop runs.
 * Accepting writes the edits to the node; rejecting must leave it as it was. Slots ending in _data
 * supply the rows for the slot of the same name. The stored window geometry in QSettings is state
 * that outlives a single dialog, so tests that depend on it remove the key first.
 */
#include <tinyxml2.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>

#include "kx_growth.h"
#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/NodeInstance.h"
#include "model/TreeInstance.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "panels/GraphicNodeConfig.h"
#include "views/NodeWidget.h"

using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::PortModel;
using Attributes = std::map<SpecialAttribute, std::string>;

// Lets the map be used as a test data column and fetched again in acceptWritesEditors. The macro
// has to stand at global scope, and it needs the alias because the comma inside the map type would
// split its argument in two.
Q_DECLARE_METATYPE(Attributes)

namespace {

// Ports with a type and a description, so that write-back can be seen to keep them.
PortModel port(const std::string& name, PortDirection direction, const std::string& defaultValue = {}) {
  // The description is derived from the name, so port("in", ...) carries "in port";
  // acceptRebuildsSubTreePorts compares against exactly that text and against the type "int".
  return kxtest::makePort(name, direction, "int", defaultValue, name + " port");
}

// Each call creates its own model without ports, so a test can alter one node's model without
// touching another's. The default ID "Model" is also what instanceName expects when the name field
// is left empty.
NodeInstance::Ptr makeNode(BT::NodeType type, const std::string& id = "Model") {
  auto model = std::make_shared<NodeModel>();
  model->registrationId = id;
  model->type = type;
  return std::make_shared<NodeInstance>(model);
}

// A SubTree node with a port of each direction; the Input port has a default.
NodeInstance::Ptr makeSubTreeNode() {
  auto base = std::make_shared<NodeModel>();
  base->registrationId = "Sub";
  base->type = BT::NodeType::SubTree;
  // The order matters to the tests: "extra", the only Remapping port, is last and so lands in
  // table row 3, the one row whose name can be edited and which can be removed.
  base->ports = {port("in", PortDirection::Input, "5"), port("out", PortDirection::Output),
                 port("both", PortDirection::InOut), port("extra", PortDirection::Remapping)};
  auto node = std::make_shared<NodeInstance>(kestrix::makeSubTreeModel("Sub", base));
  // Values belong to ports by position, so this list must follow the port order above: "{a}" goes
  // with "in" and "{d}" with "extra".
  node->portValues = {"{a}", "{b}", "{c}", "{d}"};
  return node;
}

// Finds the dialog's child widgets once, by object name, and keeps plain pointers to them. The
// dialog owns the widgets, so a Form must not be used after its dialog is gone. A renamed widget
// gives a null pointer here, except for the button box, which is dereferenced during construction.
struct Form {
  explicit Form(GraphicNodeConfig& d)
      : tabs(d.findChild<QTabWidget*>("tabWidget")),
        table(d.findChild<QTableWidget*>("tablePorts")),
        warning(d.findChild<QLabel*>("labelWarning")),
        remove(d.findChild<QPushButton*>("buttonRemove")),
        add(d.findChild<QPushButton*>("buttonAdd")),
        ok(d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)),
        name(d.findChild<QLineEdit*>("lineEditInstanceName")),
        description(d.findChild<QPlainTextEdit*>("textDescription")),
        pre(d.findChild<QGridLayout*>("gridLayoutPre")),
        post(d.findChild<QGridLayout*>("gridLayoutPost")) {}

  // Hidden tabs stay in the tab widget and keep their index, so count() alone says nothing about
  // what the user sees. The texts come back in tab order, which the tests compare as well.
  QStringList visibleTabs() const {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->isTabVisible(i)) texts << tabs->tabText(i);
    return texts;
  }

  // The condition editor whose label reads the attribute name.
  QPlainTextEdit* editor(const QString& attribute) const {
    for (QGridLayout* grid : {pre, post}) {
      // A grid's rowCount() includes rows that hold no item, so the label lookup checks for a
      // missing item before it asks for the widget.
      for (int row = 0; row < grid->rowCount(); ++row) {
        auto* label =
            grid->itemAtPosition(row, 0) ? qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget()) : nullptr;
        if (label && label->text() == attribute)
          return qobject_cast<QPlainTextEdit*>(grid->itemAtPosition(row, 1)->widget());
      }
    }
    // An unknown attribute name ends here. Callers that use the result without a check rely on the
    // name being spelled as in the label.
    return nullptr;
  }

  QTabWidget* tabs;
  QTableWidget* table;
  QLabel* warning;
  QPushButton* remove;
  QPushButton* add;
  QPushButton* ok;
  QLineEdit* name;
  QPlainTextEdit* description;
  QGridLayout* pre;
  QGridLayout* post;
};

// The settings key the dialog keeps its geometry under. It must match the dialog's own key, or the
// tests would clear and read an entry that nothing writes.
const char kGeometryKey[] = "GraphicNodeConfig::geometry";

// An Action of `count` input ports with a value each; `longAt` (when in range) holds a value too
// long for a node to show.
NodeInstance::Ptr makeActionOfPorts(int count, int longAt = -1) {
  auto node = makeNode(BT::NodeType::Action, "Big");
  for (int i = 0; i < count; ++i) {
    node->model->ports.push_back(port("p" + std::to_string(i), PortDirection::Input));
    // 40,000 characters is more than the 32,767 a line edit accepts by default, which
    // longValueEditedWhole depends on. With the default longAt of -1 no index matches, and each
    // port gets a short value such as "{v0}".
    node->portValues.push_back(i == longAt ? std::string(40000, 'v') : "{v" + std::to_string(i) + "}");
  }
  return node;
}

// A SubTree node of `count` remappings.
NodeInstance::Ptr makeSubTreeOfPorts(int count) {
  auto base = std::make_shared<NodeModel>();
  base->registrationId = "Sub";
  base->type = BT::NodeType::SubTree;
  auto node = std::make_shared<NodeInstance>(kestrix::makeSubTreeModel("Sub", base));
  for (int i = 0; i < count; ++i) {
    // Ports and values are pushed in step so that both lists stay the same length and match by
    // index. They go into the node's own model after it was made from a base without ports.
    node->model->ports.push_back(port("p" + std::to_string(i), PortDirection::Remapping));
    node->portValues.push_back("{v" + std::to_string(i) + "}");
  }
  return node;
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists. The
// tests build their own nodes and dialogs, so they do not depend on the order they run in.
class GraphicNodeConfigTest : public QObject {
  Q_OBJECT
 private slots:
  void tabsByTypeAndFormat_data() {
    // The node type travels as an int and is cast back in the test, so this column needs no
    // meta-type for the enum.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("formatIs3");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("current");
    const QStringList all{"Pre Conditions", "Post Conditions", "Description"};
    QTest::newRow("Action, format 4") << int(BT::NodeType::Action) << false << all << "Pre Conditions";
    // Format 3 hides both condition tabs. An Action then has only Description left, which must
    // also become the current tab, since the usual first choice is no longer visible.
    QTest::newRow("Action, format 3") << int(BT::NodeType::Action) << true << QStringList{"Description"}
                                      << "Description";
    QTest::newRow("Control, format 4") << int(BT::NodeType::Control) << false << all << "Pre Conditions";
    QTest::newRow("SubTree, format 4") << int(BT::NodeType::SubTree) << false << (QStringList{"Port Remapping"} + all)
                                       << "Port Remapping";
    QTest::newRow("SubTree, format 3") << int(BT::NodeType::SubTree) << true
                                       << QStringList{"Port Remapping", "Description"} << "Port Remapping";
  }
  void tabsByTypeAndFormat() {
    QFETCH(int, type);
    QFETCH(bool, formatIs3);
    QFETCH(QStringList, tabs);
    QFETCH(QString, current);
    GraphicNodeConfig dialog(makeNode(static_cast<BT::NodeType>(type)), formatIs3);
    Form form(dialog);
    QCOMPARE(dialog.objectName(), QString("graphic_node_config"));
    QCOMPARE(dialog.windowTitle(), QString("Node Editor"));
    QCOMPARE(form.visibleTabs(), tabs);
    QCOMPARE(form.tabs->tabText(form.tabs->currentIndex()), current);
    // Visibility and enabled state have to agree for every tab: a tab that is hidden but still
    // enabled, or shown but disabled, fails here.
    for (int i = 0; i < form.tabs->count(); ++i) QCOMPARE(form.tabs->isTabEnabled(i), form.tabs->isTabVisible(i));
    // The condition editors exist in both formats.
    QVERIFY(form.editor("_skipIf"));
    QVERIFY(form.editor("_post"));
  }

  void headerAndEditorsShowTheNode() {
    auto node = makeNode(BT::NodeType::Action, "Say");
    node->name = "hello";
    node->specialAttributes = {{SpecialAttribute::Description, "says hi"},
                               {SpecialAttribute::While, "x > 1"},
                               {SpecialAttribute::OnHalted, "y = 0"}};
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    QCOMPARE(dialog.findChild<QLabel*>("labelNodeType")->text(), QString("Action"));
    QCOMPARE(dialog.findChild<QLabel*>("labelModelName")->text(), QString("Say"));
    QCOMPARE(form.name->text(), QString("hello"));
    // The placeholder shows the model ID, which is the name the node gets if the field is left
    // empty on accept.
    QCOMPARE(form.name->placeholderText(), QString("Say"));
    QCOMPARE(form.description->toPlainText(), QString("says hi"));
    QCOMPARE(form.editor("_while")->toPlainText(), QString("x > 1"));
    QCOMPARE(form.editor("_onHalted")->toPlainText(), QString("y = 0"));
    // _skipIf is not among the attributes set above, so its editor must exist and be empty.
    QCOMPARE(form.editor("_skipIf")->toPlainText(), QString());
    // Four rows per tab, grid rows 1 to 4, in attribute order.
    const QStringList preNames{"_skipIf", "_successIf", "_failureIf", "_while"};
    const QStringList postNames{"_onSuccess", "_onFailure", "_onHalted", "_post"};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(qobject_cast<QLabel*>(form.pre->itemAtPosition(i + 1, 0)->widget())->text(), preNames[i]);
      QCOMPARE(qobject_cast<QLabel*>(form.post->itemAtPosition(i + 1, 0)->widget())->text(), postNames[i]);
    }
  }

  void subTreeRowsShowPorts() {
    GraphicNodeConfig dialog(makeSubTreeNode(), false);
    Form form(dialog);
    QCOMPARE(form.table->rowCount(), 4);
    const QStringList names{"in", "out", "both", "extra"};
    const QStringList directions{"Input", "Output", "InOut", "Remapping"};
    const QStringList values{"{a}", "{b}", "{c}", "{d}"};
    for (int row = 0; row < 4; ++row) {
      const QTableWidgetItem* name = form.table->item(row, 0);
      const QTableWidgetItem* value = form.table->item(row, 1);
      QCOMPARE(name->text(), names[row]);
      QCOMPARE(name->toolTip(), "Direction: " + directions[row]);
      QCOMPARE(value->text(), values[row]);
      QVERIFY(value->flags() & Qt::ItemIsEditable);
      // Row 3 is the Remapping port. Its name may be edited, while the names of the Input, Output
      // and InOut rows are locked and drawn in grey; the values are editable in all four rows.
      const bool remapping = row == 3;
      QCOMPARE(bool(name->flags() & Qt::ItemIsEditable), remapping);
      if (!remapping) QCOMPARE(name->foreground().color(), QColor(Qt::gray));
      // The value cell, not the name cell, carries the whole PortModel. That is how type,
      // description and default value stay with a row although the table shows no column for them.
      QCOMPARE(value->data(GraphicNodeConfig::PortRole).value<PortModel>().name, names[row].toStdString());
    }
    // Only "in" was built with a default, so its value cell names it, and a port without one gets
    // no tooltip instead of an empty "Default: " text.
    QCOMPARE(form.table->item(0, 1)->toolTip(), QString("Default: 5"));
    QCOMPARE(form.table->item(1, 1)->toolTip(), QString());
    QCOMPARE(form.warning->text(), QString());
    QVERIFY(form.ok->isEnabled());
  }

  // A node that lacks values for some ports shows them empty and writes back a full list.
  void missingValuesShowEmpty() {
    auto node = makeSubTreeNode();
    // Four ports but a single value. The dialog must not index past the end of the shorter list,
    // and on accept it fills the gap: one value in, four values out, the last three empty.
    node->portValues = {"{a}"};
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    QCOMPARE(form.table->rowCount(), 4);
    QCOMPARE(form.table->item(0, 1)->text(), QString("{a}"));
    QCOMPARE(form.table->item(3, 1)->text(), QString());
    dialog.done(QDialog::Accepted);
    QCOMPARE(node->model->ports.size(), std::size_t(4));
    QCOMPARE(node->portValues, (std::vector<std::string>{"{a}", "", "", ""}));
  }

  // A node whose widget shows only some of its ports (too many, or a value too long to show) lists
  // them all here, whatever its type: values are given, the ports stay the model's.
  void portsBeyondTheWidget_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("longAt");
    QTest::addColumn<bool>("listed");
    // The rows test both sides of the limit: exactly kMaxPortRows ports still fit on the node and
    // are not listed, while one more brings up the tab. The third row has only 3 ports and is
    // listed for the 40,000 characters at index 1.
    const int rows = NodeWidget::kMaxPortRows;
    QTest::newRow("more ports than a node has rows") << rows + 1 << -1 << true;
    QTest::newRow("as many ports as rows") << rows << -1 << false;
    QTest::newRow("a value too long to show") << 3 << 1 << true;
  }
  void portsBeyondTheWidget() {
    QFETCH(int, count);
    QFETCH(int, longAt);
    QFETCH(bool, listed);
    auto node = makeActionOfPorts(count, longAt);
    // Keeps the pointer itself, so that the check after accepting can tell whether the node still
    // uses the same model object and not merely an equal one.
    const auto model = node->model;
    const std::vector<std::string> before = node->portValues;
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    QCOMPARE(form.visibleTabs().contains("Ports"), listed);
    if (!listed) return;
    QCOMPARE(form.tabs->tabText(form.tabs->currentIndex()), QString("Ports"));
    QCOMPARE(form.table->rowCount(), count);
    // isHidden() is used because the dialog is never shown in this test: isVisible() would be
    // false for both buttons whatever the dialog had done with them.
    QVERIFY(form.add->isHidden() && form.remove->isHidden());
    QVERIFY(!(form.table->item(0, 0)->flags() & Qt::ItemIsEditable));
    // Edits the last port on purpose. In the first data row its index equals kMaxPortRows, so it
    // lies just past what the node itself can show.
    const int last = count - 1;
    form.table->item(last, 1)->setText("{edited}");
    dialog.done(QDialog::Accepted);
    // The values are written, the model is left alone.
    QCOMPARE(node->model, model);
    QCOMPARE(node->model->ports.size(), std::size_t(count));
    std::vector<std::string> expected = before;
    expected[std::size_t(last)] = "{edited}";
    QCOMPARE(node->portValues, expected);
  }

  // A value edited in the table keeps every character: a line edit stops at 32,767. What is
  // pasted into it stops when as much again has gone in.
  void longValueEditedWhole() {
    auto node = makeActionOfPorts(3, 1);
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidgetItem* item = form.table->item(1, 1);
    form.table->setCurrentItem(item);
    form.table->editItem(item);
    // The view creates the cell editor as a child when editing starts, so this search only
    // succeeds after editItem().
    auto* editor = form.table->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text().size(), qsizetype(40000));
    // Moves the cursor to the end and drops any selection. insert() replaces selected text, so a
    // selected value would be lost and only the plus sign would remain.
    editor->end(false);
    editor->insert("+");
    // What the delegate does on Return.
    emit form.table->itemDelegate()->commitData(editor);
    QCOMPARE(item->text().size(), qsizetype(40001));
    // Of the 1,048,576 characters offered only 32,767 go in: the field holds 40,001 at this point
    // and stops at 72,768.
    editor->insert(QString(1024 * 1024, u'w'));
    QCOMPARE(editor->text().size(), qsizetype(40001 + 32767));
    // Takes the paste back, so the accepted value must be the 40,000 characters and the plus sign
    // with nothing of the paste left in it.
    editor->undo();
    dialog.done(QDialog::Accepted);
    QCOMPARE(node->portValues[1], std::string(40000, 'v') + "+");
  }

  // The name field holds a name read from a file whole, with room beyond it, as the port cells do;
  // a paste that meets the end of the room never leaves half of a character behind, in either.
  void lineFieldsKeepTextWhole_data() {
    QTest::addColumn<bool>("nameField");
    QTest::addColumn<int>("length");  // of the text read from the file
    // Both fields run with a text below and a text above 32,767 characters, because the room is
    // worked out differently on either side of that length.
    for (const bool nameField : {true, false}) {
      const QString field = nameField ? "name: " : "port cell: ";
      QTest::newRow(qPrintable(field + "short text")) << nameField << 3;
      QTest::newRow(qPrintable(field + "40,000 characters")) << nameField << 40000;
    }
  }
  void lineFieldsKeepTextWhole() {
    QFETCH(bool, nameField);
    QFETCH(int, length);
    const std::string read(std::size_t(length), 'r');
    auto node = makeActionOfPorts(2, -1);
    node->name = read;
    node->portValues[1] = read;
    node->portValues[0] = std::string(600, 'v');  // longer than a node shows: the dialog lists the ports
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* field = form.name;
    QTableWidgetItem* item = form.table->item(1, 1);
    // The name field exists from the start, but a port cell only gets a line edit while it is
    // being edited, so that one has to be opened first.
    if (!nameField) {
      form.table->setCurrentItem(item);
      form.table->editItem(item);
      field = form.table->findChild<QLineEdit*>();
      QVERIFY(field);
    }
    QCOMPARE(field->text(), QString::fromStdString(read));
    // A paste whose emoji would straddle the end of the room.
    const qsizetype room = length <= 32767 ? 32767 : length + 32767;
    field->end(false);
    // The filler leaves exactly one free place. For length 3 it is 32,763 characters, making
    // 32,766 of 32,767. The emoji takes two UTF-16 units, so cutting at the limit would keep only
    // its first half; it must be dropped whole, and the "zz" behind it must not slip into the free
    // place.
    field->insert(QString(room - length - 1, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "zz");
    const QString expected = QString::fromStdString(read) + QString(room - length - 1, u'a');
    QCOMPARE(field->text().size(), expected.size());
    QCOMPARE(field->text(), expected);
    // Sends the cell editor's text to its table item, as Return would. The name field is a line
    // edit of the dialog itself and has no such step.
    if (!nameField) emit form.table->itemDelegate()->commitData(field);
    dialog.done(QDialog::Accepted);
    QCOMPARE(QString::fromStdString(nameField ? node->name : node->portValues[1]), expected);
  }

  // Opening a node of many ports costs in proportion to its ports: the table was checked again
  // at every cell set while it filled. Up to as many ports as a file may hold.
  void manyPortsOpenInProportion() {
    const int most = int(kestrix::kMaxModelPorts);
    {
      auto warm = makeSubTreeOfPorts(100);  // the form's one-time costs
      GraphicNodeConfig dialog(warm, false);
    }
    // The result is collected in a flag and checked outside, because a failing QVERIFY inside the
    // lambda would only return from the lambda and the measurement would carry on.
    bool filled = true;
    // Compares a quarter of the largest count with the whole of it. Four times the ports should
    // cost about four times as much; rechecking all rows for each cell set would make it about
    // sixteen times.
    const kxtest::Growth growth = kxtest::measureGrowth(most / 4, most, [&](int count) {
      auto node = makeSubTreeOfPorts(count);
      GraphicNodeConfig dialog(node, false);
      filled = filled && Form(dialog).table->rowCount() == count;
    });
    QVERIFY(filled);
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }

  void portNameValidation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("valid") << "key"
                           << "";
    // Row 0 of the node is already called "in", so renaming row 3 to it makes two ports of one
    // name.
    QTest::newRow("duplicate") << "in"
                               << "Invalid port name: Duplicate";
    QTest::newRow("leading digits") << "1abc"
                                    << "Invalid port name: Must not start with digits.";
    QTest::newRow("empty") << ""
                           << "Invalid port name: Can not be empty.";
    QTest::newRow("reserved") << "ID"
                              << "Invalid port name: Reserved value: the words \"name\" and \"ID\" should not be used.";
    QTest::newRow("space") << "a b"
                           << "Invalid port name: Use only letters, digits and underscore.";
    // A remapping of such a name would come back as the node's uid, path or namespace declaration.
    for (const char* name : {"_uid", "_fullpath", "xmlns"})
      QTest::newRow(name) << name
                          << QString("Invalid port name: The name '%1' is reserved: tree files give it a meaning of "
                                     "their own.")
                                 .arg(name);
    // Only the exact name xmlns is refused above; starting with the same three letters is no
    // reason to reject a name.
    QTest::newRow("begins with xml") << "xmlfoo"
                                     << "";
    // The duplicate check compares case, so "In" may stand next to "in".
    QTest::newRow("case differs") << "In"
                                  << "";
  }
  void portNameValidation() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    GraphicNodeConfig dialog(makeSubTreeNode(), false);
    Form form(dialog);
    // Setting the text on the item is enough to trigger the dialog's check; no cell editor has to
    // be opened. An empty expected message means the name is valid, and only then may OK be
    // enabled.
    form.table->item(3, 0)->setText(name);
    QCOMPARE(form.warning->text(), message);
    QCOMPARE(form.ok->isEnabled(), message.isEmpty());
  }

  void addedDuplicateClearsOnRename() {
    GraphicNodeConfig dialog(makeSubTreeNode(), false);
    Form form(dialog);
    form.add->click();
    QCOMPARE(form.table->rowCount(), 5);
    QCOMPARE(form.table->item(4, 0)->text(), QString("port_name"));
    QCOMPARE(form.table->item(4, 1)->text(), QString("{tree_port_name}"));
    QCOMPARE(form.warning->text(), QString());
    // The second new row gets the same default name as the first. The dialog does not make it
    // unique but reports the duplicate and blocks OK until one of them is renamed.
    form.add->click();
    QCOMPARE(form.warning->text(), QString("Invalid port name: Duplicate"));
    QVERIFY(!form.ok->isEnabled());
    // Renames the earlier of the two equal rows. The warning must go although the row added last
    // was not touched, so the check has to take in the whole table.
    form.table->item(4, 0)->setText("first");
    QCOMPARE(form.warning->text(), QString());
    QVERIFY(form.ok->isEnabled());
  }

  void removeOnlyRemappingRows() {
    GraphicNodeConfig dialog(makeSubTreeNode(), false);
    Form form(dialog);
    // Nothing is selected when the dialog opens, so there is nothing to remove.
    QVERIFY(!form.remove->isEnabled());
    // These are the Input, Output and InOut ports, which belong to the subtree's model and cannot
    // be removed from a single node.
    for (int row : {0, 1, 2}) {
      form.table->selectRow(row);
      QVERIFY2(!form.remove->isEnabled(), qPrintable(QString::number(row)));
    }
    form.table->selectRow(3);
    QVERIFY(form.remove->isEnabled());
    form.remove->click();
    QCOMPARE(form.table->rowCount(), 3);
    // With "extra" gone the table ends at "both", which shows that the selected row was removed
    // and the others kept their order.
    QCOMPARE(form.table->item(2, 0)->text(), QString("both"));
    form.table->clearSelection();
    QVERIFY(!form.remove->isEnabled());
  }

  void acceptRebuildsSubTreePorts() {
    auto node = makeSubTreeNode();
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    // The new row has to be added first: it becomes row 4, which the next line renames.
    form.add->click();
    form.table->item(4, 0)->setText("added");
    form.table->item(3, 0)->setText("renamed");
    form.table->item(0, 1)->setText("7");
    dialog.done(QDialog::Accepted);
    // The reference is taken after done(), because accepting rebuilds the port list and an earlier
    // reference might point to the old one.
    const std::vector<PortModel>& ports = node->model->ports;
    QCOMPARE(ports.size(), std::size_t(5));
    const std::vector<std::string> names{"in", "out", "both", "renamed", "added"};
    for (std::size_t i = 0; i < names.size(); ++i) QCOMPARE(ports[i].name, names[i]);
    // The rest of each port travels unchanged through the table.
    QCOMPARE(ports[0].direction, PortDirection::Input);
    QCOMPARE(ports[0].defaultValue, std::string("5"));
    QCOMPARE(ports[0].type, std::string("int"));
    QCOMPARE(ports[0].description, std::string("in port"));
    QCOMPARE(ports[3].direction, PortDirection::Remapping);
    QCOMPARE(ports[4].direction, PortDirection::Remapping);
    // Renaming changes the key only, so "{d}" stays with the port now called "renamed". The value
    // of the added row keeps its default text even though its name was changed.
    QCOMPARE(node->portValues, (std::vector<std::string>{"7", "{b}", "{c}", "{d}", "{tree_port_name}"}));
  }

  void acceptWritesEditors_data() {
    QTest::addColumn<Attributes>("before");
    QTest::addColumn<QString>("whileText");
    QTest::addColumn<QString>("descriptionText");
    QTest::addColumn<Attributes>("after");
    const Attributes some{{SpecialAttribute::While, "busy"}, {SpecialAttribute::Description, "doc"}};
    QTest::newRow("unchanged") << some << "busy"
                               << "doc" << some;
    // Clearing an editor removes the attribute from the map altogether; an entry with an empty
    // string would not compare equal to the empty map.
    QTest::newRow("cleared") << some << ""
                             << "" << Attributes{};
    QTest::newRow("changed") << some << "idle"
                             << "more"
                             << Attributes{{SpecialAttribute::While, "idle"}, {SpecialAttribute::Description, "more"}};
    QTest::newRow("empty stays absent") << Attributes{} << ""
                                        << "" << Attributes{};
    QTest::newRow("created") << Attributes{} << "go"
                             << "new"
                             << Attributes{{SpecialAttribute::While, "go"}, {SpecialAttribute::Description, "new"}};
  }
  void acceptWritesEditors() {
    QFETCH(Attributes, before);
    QFETCH(QString, whileText);
    QFETCH(QString, descriptionText);
    QFETCH(Attributes, after);
    auto node = makeNode(BT::NodeType::Action);
    node->specialAttributes = before;
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    // Only two of the editors are changed. The others stay empty, and comparing the whole map
    // shows that they add no entries on accept.
    form.editor("_while")->setPlainText(whileText);
    form.description->setPlainText(descriptionText);
    dialog.done(QDialog::Accepted);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(node->specialAttributes, after);
  }

  void instanceName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typed") << "my_node"
                           << "my_node";
    // The node is called "before" when the dialog opens. Emptying the field neither keeps that
    // name nor stores an empty one, but falls back to the registration ID.
    QTest::newRow("empty means model ID") << ""
                                          << "Model";
    // Checks that a non-ASCII name survives the way from QString to the node's UTF-8 std::string
    // and back.
    QTest::newRow("unicode") << QString::fromUtf8("näme") << QString::fromUtf8("näme");
  }
  void instanceName() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    auto node = makeNode(BT::NodeType::Action);
    node->name = "before";
    GraphicNodeConfig dialog(node, false);
    Form(dialog).name->setText(typed);
    dialog.done(QDialog::Accepted);
    QCOMPARE(QString::fromStdString(node->name), expected);
  }

  // Format 3 hides the condition tabs; their values still survive an accept.
  void format3KeepsConditions() {
    auto node = makeNode(BT::NodeType::Action);
    node->specialAttributes = {{SpecialAttribute::While, "busy"}, {SpecialAttribute::SkipIf, "skip"}};
    GraphicNodeConfig dialog(node, true);
    // Accepts without any edit. The condition editors exist in this format too, just on hidden
    // tabs, so writing them back must reproduce what was loaded.
    dialog.done(QDialog::Accepted);
    QCOMPARE(node->specialAttributes,
             (Attributes{{SpecialAttribute::While, "busy"}, {SpecialAttribute::SkipIf, "skip"}}));
  }

  void cancelKeepsNodeAndStoresGeometry() {
    // Without this an entry left by an earlier dialog would satisfy the last check even if
    // rejecting stored nothing.
    QSettings().remove(kGeometryKey);
    auto node = makeSubTreeNode();
    node->name = "keep";
    node->specialAttributes = {{SpecialAttribute::While, "busy"}};
    // A copy, not a reference, so that it still holds the old ports if the dialog were to change
    // the model's list.
    const auto portsBefore = node->model->ports;
    GraphicNodeConfig dialog(node, false);
    Form form(dialog);
    // Touches each kind of edit once: the name, a condition, an added row and a port value. None
    // of them may reach the node before the dialog is accepted.
    form.name->setText("changed");
    form.editor("_while")->setPlainText("");
    form.add->click();
    form.table->item(0, 1)->setText("changed");
    dialog.done(QDialog::Rejected);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(node->name, std::string("keep"));
    QCOMPARE(node->specialAttributes, (Attributes{{SpecialAttribute::While, "busy"}}));
    QVERIFY(node->model->ports == portsBefore);
    QCOMPARE(node->portValues, (std::vector<std::string>{"{a}", "{b}", "{c}", "{d}"}));
    QVERIFY(!QSettings().value(kGeometryKey).toByteArray().isEmpty());
  }

  void geometryIsRestored() {
    QSettings().remove(kGeometryKey);
    {
      GraphicNodeConfig first(makeNode(BT::NodeType::Action), false);
      // Width and height differ, so a mix-up of the two would show in the comparison.
      first.resize(801, 503);
      first.done(QDialog::Accepted);
    }
    // The size is compared without showing the dialog, so the geometry has to be restored during
    // construction. The first dialog has been closed and destroyed by then.
    GraphicNodeConfig second(makeNode(BT::NodeType::Action), false);
    QCOMPARE(second.size(), QSize(801, 503));
  }

  // Index -1 stands for the first row of a section, and 0 to 3 count its editors from the top, so
  // 3 under Pre Conditions is _while.
  void focusSection_data() {
    QTest::addColumn<bool>("formatIs3");
    QTest::addColumn<BtGraphics::ClickedArea>("section");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("tab");      // empty: the tab that was current at opening
    QTest::addColumn<QString>("focused");  // attribute name, "description", or empty for none
    using A = BtGraphics::ClickedArea;
    QTest::newRow("pre, first row") << false << A::PreConditions << -1 << "Pre Conditions"
                                    << "_skipIf";
    QTest::newRow("pre, row 3") << false << A::PreConditions << 3 << "Pre Conditions"
                                << "_while";
    QTest::newRow("post, row 2") << false << A::PostConditions << 2 << "Post Conditions"
                                 << "_onHalted";
    QTest::newRow("post, first row") << false << A::PostConditions << -1 << "Post Conditions"
                                     << "_onSuccess";
    QTest::newRow("description") << false << A::Description << -1 << "Description"
                                 << "description";
    QTest::newRow("other area") << false << A::Other << -1 << ""
                                << "";
    // An index outside the four rows still switches to the section's tab but must not focus an
    // editor; -2 below is treated the same way and not like -1.
    QTest::newRow("pre, index too large") << false << A::PreConditions << 7 << "Pre Conditions"
                                          << "";
    QTest::newRow("post, index too small") << false << A::PostConditions << -2 << "Post Conditions"
                                           << "";
    // Format 3 has no visible condition tabs, so a request for one must leave the current tab and
    // the focus alone.
    QTest::newRow("format 3, pre") << true << A::PreConditions << -1 << ""
                                   << "";
    QTest::newRow("format 3, post") << true << A::PostConditions << 1 << ""
                                    << "";
    QTest::newRow("format 3, description") << true << A::Description << -1 << "Description"
                                           << "description";
    QTest::newRow("unknown value") << false << static_cast<A>(9) << 0 << ""
                                   << "";
  }
  void focusSection() {
    QFETCH(bool, formatIs3);
    QFETCH(BtGraphics::ClickedArea, section);
    QFETCH(int, index);
    QFETCH(QString, tab);
    QFETCH(QString, focused);
    auto node = makeNode(BT::NodeType::Action);
    // The two-line text makes the cursor check stricter: the cursor has to be at the end of the
    // second line, not just at the end of the first.
    node->specialAttributes = {{SpecialAttribute::SkipIf, "first line\nsecond"},
                               {SpecialAttribute::OnHalted, "halted"},
                               {SpecialAttribute::Description, "about"}};
    GraphicNodeConfig dialog(node, formatIs3);
    Form form(dialog);
    const int openedOn = form.tabs->currentIndex();
    // Called before the dialog is shown, so the requested focus has to last until the window
    // becomes active.
    dialog.focusSection(section, index);
    dialog.show();
    // QApplication::focusWidget() only reports a widget of the active window, so waiting for
    // exposure alone would not be enough here.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCoreApplication::processEvents();

    QCOMPARE(form.tabs->tabText(form.tabs->currentIndex()), tab.isEmpty() ? form.tabs->tabText(openedOn) : tab);
    auto* expected = focused.isEmpty() ? nullptr : focused == "description" ? form.description : form.editor(focused);
    // Guards the test data: a misspelled attribute name would make editor() return null, and the
    // test would then wrongly take the branch that expects no focus.
    QVERIFY(focused.isEmpty() || expected);
    // The cast yields null when some other kind of widget has the focus. The branch for no
    // expected editor therefore allows focus on, say, a button, but not on a text editor.
    auto* focus = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
    if (expected) {
      QCOMPARE(focus, expected);
      QVERIFY(expected->textCursor().atEnd());
      QVERIFY(!expected->textCursor().hasSelection());
    } else {
      QVERIFY2(!focus, "no editor should get the focus");
    }
  }

  // Accepting rewrites the port list of the node's model: that must never reach another node
  // of the same subtree or the library's model of that ID.
  void subTreeNodesDoNotShareModels() {
    const char* xml = R"(<root BTCPP_format="4" main_tree_to_execute="Main">
  <BehaviorTree ID="Main">
    <Sequence>
      <SubTree ID="Grasp" name="first" object="cup" extra="{e}"/>
      <SubTree ID="Grasp" name="second" object="plate" extra="{f}"/>
    </Sequence>
  </BehaviorTree>
  <TreeNodesModel>
    <SubTree ID="Grasp">
      <input_port name="object" type="std::string"/>
      <output_port name="result"/>
    </SubTree>
  </TreeNodesModel>
</root>)";
    tinyxml2::XMLDocument doc;
    QCOMPARE(doc.Parse(xml), tinyxml2::XML_SUCCESS);
    auto models = std::make_shared<NodeModelLibrary>();
    for (auto* element = doc.RootElement()->FirstChildElement("TreeNodesModel")->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
      auto model = kestrix::ParseNodeModel(element);
      QVERIFY2(model, model ? "" : model.error().c_str());
      models->emplace((*model)->registrationId, *model);
    }
    // The tree uses Sequence, but the XML above declares only Grasp, so its model is put into the
    // library by hand before the tree is parsed.
    auto sequence = std::make_shared<NodeModel>();
    sequence->registrationId = "Sequence";
    sequence->type = BT::NodeType::Control;
    sequence->maxChildren = 1000;
    sequence->flags = NodeModel::BuiltIn;
    models->emplace("Sequence", sequence);
    auto tree = kestrix::ParseBehaviorTree(models, doc.RootElement()->FirstChildElement("BehaviorTree"));
    QVERIFY2(tree, tree ? "" : tree.error().c_str());
    QCOMPARE(tree->nodes.size(), std::size_t(3));
    const NodeInstance::Ptr first = tree->nodes[1];
    const NodeInstance::Ptr second = tree->nodes[2];
    QCOMPARE(first->name, std::string("first"));
    // Copies of the ports and values, taken before the dialog opens, to compare with afterwards.
    const auto secondPorts = second->model->ports;
    const auto secondValues = second->portValues;
    const auto libraryPorts = models->at("Grasp")->ports;
    // "object" and "result" come from the library model; the attribute "extra" is not declared
    // there and becomes a third port of the node itself.
    QCOMPARE(secondPorts.size(), std::size_t(3));

    GraphicNodeConfig dialog(first, false);
    Form form(dialog);
    QCOMPARE(form.table->rowCount(), 3);
    // Row 2 is "extra", the remapping. Together with the added row this changes the number and the
    // names of the ports, not just their values, so a shared model could not go unnoticed.
    form.table->item(2, 0)->setText("renamed");
    form.table->item(2, 1)->setText("{g}");
    form.table->item(0, 1)->setText("bowl");
    form.add->click();
    dialog.done(QDialog::Accepted);

    QCOMPARE(first->model->ports.size(), std::size_t(4));
    QCOMPARE(first->model->ports[2].name, std::string("renamed"));
    // "result" was given no value in the XML and is written back as an empty string, which keeps
    // the later values aligned with their ports.
    QCOMPARE(first->portValues, (std::vector<std::string>{"bowl", "", "{g}", "{tree_port_name}"}));
    QVERIFY(second->model != first->model);
    QVERIFY(second->model->ports == secondPorts);
    QCOMPARE(second->portValues, secondValues);
    QVERIFY(models->at("Grasp") != first->model);
    QVERIFY(models->at("Grasp")->ports == libraryPorts);
    // The library still has its two declared ports: neither the "extra" of the parsed nodes nor
    // the row added in the dialog has reached it.
    QCOMPARE(models->at("Grasp")->ports.size(), std::size_t(2));
  }

  void subtreeSectionShowsRemapping() {
    GraphicNodeConfig dialog(makeSubTreeNode(), false);
    Form form(dialog);
    // Leaves the remapping tab, on which a SubTree node opens, so that focusSection() really has
    // to switch back to it.
    form.tabs->setCurrentIndex(3);
    dialog.focusSection(BtGraphics::ClickedArea::SubtreeRemapping, -1);
    QCOMPARE(form.tabs->currentWidget()->objectName(), QString("tabRemap"));
  }
};

KX_TEST(GraphicNodeConfigTest)

#include "tst_graphic_node_config.moc"
