/*
 * Checks the dialog that creates, edits, duplicates or displays a node model. A test builds a
 * small library, opens the dialog on it, works its widgets through a Form and compares the warning
 * text, the OK button and the model from nodeModel(). The name and port rules run on every edit,
 * so warning and button are read straight after a change, with no separate validation call. The
 * dialog also stores its window geometry in QSettings when destroyed, which is state the tests
 * share.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableWidget>

#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/NodeModel.h"
#include "model/xml_reader.h"
#include "model/xml_writer.h"
#include "panels/NodeModelEditorDialog.h"

using kestrix::NodeModel;
using kestrix::PortModel;

namespace {

using kxtest::makePort;

// The icon name is filled in so that a test can tell whether the dialog carries it over:
// duplicateOfBuiltInIsEditable() starts from icon.svg and expects an empty name back.
NodeModel::Ptr model(const std::string& id, BT::NodeType type, std::vector<PortModel> ports = {},
                     std::uint32_t flags = NodeModel::Editable) {
  auto m = std::make_shared<NodeModel>();
  m->registrationId = id;
  m->type = type;
  m->ports = std::move(ports);
  m->flags = flags;
  m->iconName = "icon.svg";
  return m;
}

NodeModelLibraryPtr library(std::initializer_list<NodeModel::Ptr> models) {
  auto lib = std::make_shared<NodeModelLibrary>();
  // The key is taken from the model itself, so the library key and registrationId cannot drift
  // apart in a test.
  for (const auto& m : models) lib->emplace(m->registrationId, m);
  return lib;
}

// A library with one model of each editable kind, with ports.
NodeModelLibraryPtr standardLibrary() {
  // Tests depend on these ids: Other is the stored name that clashes, Say has a port with every
  // field filled, and Sub holds an ordinary and a remapping port. Renaming or removing one breaks
  // tests far below.
  return library(
      {model("Say", BT::NodeType::Action, {makePort("text", PortDirection::Input, "std::string", "hi", "what")}),
       model("IsOk", BT::NodeType::Condition), model("Seq", BT::NodeType::Control),
       model("Retry", BT::NodeType::Decorator), model("Other", BT::NodeType::Action),
       model("Sub", BT::NodeType::SubTree,
             {makePort("a", PortDirection::Input), makePort("r", PortDirection::Remapping)})});
}

// Finds the dialog's widgets by object name once and keeps plain pointers to them. The dialog owns
// the widgets, so a Form must not be used after its dialog is gone. A renamed widget leaves a null
// pointer here. Cell combo boxes are looked up on each call instead, because moving rows or
// setReadOnly() can replace or remove them.
struct Form {
  explicit Form(NodeModelEditorDialog& d)
      : type(d.findChild<QComboBox*>("comboType")),
        name(d.findChild<QLineEdit*>("lineeditName")),
        table(d.findChild<QTableWidget*>("tablePorts")),
        warning(d.findChild<QLabel*>("labelWarning")),
        exclamation(d.findChild<QLabel*>("labelExclamation")),
        buttons(d.findChild<QWidget*>("buttonsWidget")),
        add(d.findChild<QPushButton*>("buttonAdd")),
        remove(d.findChild<QPushButton*>("buttonRemove")),
        up(d.findChild<QPushButton*>("buttonMoveUp")),
        down(d.findChild<QPushButton*>("buttonMoveDown")),
        box(d.findChild<QDialogButtonBox*>("buttonBox")) {}

  // What a user typing into the name field causes.
  void typeName(const QString& text) const {
    // QLineEdit::setText() emits textChanged but not textEdited, which is kept for input by the
    // user. The signal is therefore sent by hand, or code listening for real typing would not run.
    name->setText(text);
    emit name->textEdited(text);
  }

  QPushButton* ok() const { return box->button(QDialogButtonBox::Ok); }
  // Null when the cell has no widget or one of another kind. The read-only tests use this to prove
  // that the combo boxes are gone.
  QComboBox* combo(int row, int column) const { return qobject_cast<QComboBox*>(table->cellWidget(row, column)); }

  QStringList enabledTypes() const {
    QStringList names;
    // QComboBox uses a QStandardItemModel unless given another model, and the enabled state of a
    // single entry lives in its item there, not in the combo box.
    auto* entries = qobject_cast<QStandardItemModel*>(type->model());
    for (int i = 0; i < type->count(); ++i)
      if (entries->item(i)->isEnabled()) names << type->itemText(i);
    return names;
  }

  // The five cells of a row as text, combo boxes by their current text.
  QStringList rowTexts(int row) const {
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
      if (QComboBox* c = combo(row, column))
        texts << c->currentText();
      else
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString("<none>"));
    }
    return texts;
  }

  QComboBox* type;
  QLineEdit* name;
  QTableWidget* table;
  QLabel* warning;
  QLabel* exclamation;
  QWidget* buttons;
  QPushButton* add;
  QPushButton* remove;
  QPushButton* up;
  QPushButton* down;
  QDialogButtonBox* box;
};

// Has to equal the key under which the dialog saves its geometry, since
// geometryStoredOnDestruction() clears and looks for exactly this entry.
const char kGeometryKey[] = "NodeModelEditorDialog::geometry";

}  // namespace

class NodeModelEditorDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void newDialogReportsEmptyName() {
    // The two-argument constructor starts a new model, and its string is the type to preselect.
    // The three-argument one takes the id of a stored model and a flag that is true for a
    // duplicate and false for editing in place.
    NodeModelEditorDialog dialog(standardLibrary(), "Control");
    Form form(dialog);
    QCOMPARE(dialog.windowTitle(), QString("Node Model Editor"));
    QCOMPARE(form.type->currentText(), QString("Control"));
    QCOMPARE(form.name->text(), QString());
    QCOMPARE(form.warning->text(), QString("Model name can not be empty"));
    QVERIFY(!form.ok()->isEnabled());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // isVisibleTo() tells whether the label would appear if the dialog were shown. Plain
    // isVisible() would be false for any child here, as the dialog is never shown.
    QVERIFY(!form.exclamation->isVisibleTo(&dialog));
    QCOMPARE(form.enabledTypes(), (QStringList{"Action", "Condition", "Control", "Decorator"}));
    QVERIFY(!form.remove->isEnabled() && !form.up->isEnabled() && !form.down->isEnabled());
  }

  void nameRules_data() {
    QTest::addColumn<QString>("editing");  // model being edited; empty for a new model
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << ""
                           << "Model name can not be empty";
    QTest::newRow("Root") << ""
                          << "Root"
                          << "The name 'Root' is forbidden";
    // The ban on Root is case-sensitive, so the lower-case spelling passes with no message.
    QTest::newRow("root") << ""
                          << "root"
                          << "";
    QTest::newRow("hyphen") << ""
                            << "a-b"
                            << "Invalid model name: use only letters, digits and underscores.";
    QTest::newRow("space") << ""
                           << "a b"
                           << "Invalid model name: use only letters, digits and underscores.";
    QTest::newRow("non-ASCII") << "" << QString::fromUtf8("é")
                               << "Invalid model name: use only letters, digits and underscores.";
    QTest::newRow("stored, new model") << ""
                                       << "Other"
                                       << "The model name already exists.";
    QTest::newRow("stored, other model") << "Say"
                                         << "Other"
                                         << "The model name already exists.";
    // Editing Say and keeping its name is no clash, although Say is in the library. The row above
    // shows that another model's name still is.
    QTest::newRow("own name") << "Say"
                              << "Say"
                              << "";
    QTest::newRow("renamed") << "Say"
                             << "Speak"
                             << "";
    QTest::newRow("case differs") << "Say"
                                  << "other"
                                  << "";
  }
  void nameRules() {
    QFETCH(QString, editing);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // Held by pointer because the two cases need different constructors, while the checks below
    // are the same for both.
    std::unique_ptr<NodeModelEditorDialog> dialog =
        editing.isEmpty() ? std::make_unique<NodeModelEditorDialog>(standardLibrary(), "Action")
                          : std::make_unique<NodeModelEditorDialog>(standardLibrary(), editing, false);
    Form form(*dialog);
    form.typeName(name);
    QCOMPARE(form.warning->text(), message);
    QCOMPARE(form.ok()->isEnabled(), message.isEmpty());
  }

  void portRules_data() {
    // The text mentions only name and ID, but the same message is expected for _skipIf and
    // __shared_blackboard below. Other reserved names get a message that quotes the name.
    const QString reserved = "Invalid port name: Reserved value: the words \"name\" and \"ID\" should not be used.";
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("message");
    QTest::newRow("fine") << "Foo" << QStringList{"a", "b"} << "";
    QTest::newRow("ID") << "Foo" << QStringList{"ID"} << reserved;
    QTest::newRow("name") << "Foo" << QStringList{"ok", "name"} << reserved;
    QTest::newRow("_skipIf") << "Foo" << QStringList{"_skipIf"} << reserved;
    QTest::newRow("__shared_blackboard") << "Foo" << QStringList{"__shared_blackboard"} << reserved;
    // Names a node element reads as its uid, its path, a flag or a namespace declaration.
    for (const char* port : {"_uid", "_fullpath", "__autoremap", "xmlns"})
      QTest::newRow(port) << "Foo" << QStringList{"ok", port}
                          << QString("Invalid port name: The name '%1' is reserved: tree files give it a meaning of "
                                     "their own.")
                                 .arg(port);
    // Only the exact name xmlns is refused in the loop above; a name that just starts with xml
    // stays usable. The model wizard likewise keeps xmlfoo as a port and drops xmlns.
    QTest::newRow("begins with xml") << "Foo" << QStringList{"xmlfoo"} << "";
    QTest::newRow("duplicate") << "Foo" << QStringList{"key_name", "key_name"} << "Invalid port name: Duplicate";
    QTest::newRow("case differs") << "Foo" << QStringList{"Key", "key"} << "";
    QTest::newRow("leading digit") << "Foo" << QStringList{"9lives"}
                                   << "Invalid port name: Must not start with digits.";
    QTest::newRow("empty port") << "Foo" << QStringList{""} << "Invalid port name: Can not be empty.";
    QTest::newRow("symbol") << "Foo" << QStringList{"a.b"}
                            << "Invalid port name: Use only letters, digits and underscore.";
    // Rule order: the name first, then each port's own check, then duplicates.
    QTest::newRow("empty name beats duplicates") << "" << QStringList{"k", "k"} << "Model name can not be empty";
    QTest::newRow("stored name beats ports") << "Other" << QStringList{"ID"} << "The model name already exists.";
    // The second k is already a duplicate when the rows are read from the top, yet the message is
    // about ID in the third. So each port's own check has to cover all rows before duplicates are
    // looked for.
    QTest::newRow("bad port after duplicates") << "Foo" << QStringList{"k", "k", "ID"} << reserved;
  }
  void portRules() {
    QFETCH(QString, name);
    QFETCH(QStringList, ports);
    QFETCH(QString, message);
    NodeModelEditorDialog dialog(standardLibrary(), "Action");
    Form form(dialog);
    form.typeName(name);
    for (const QString& portName : ports) {
      form.add->click();
      // A new row starts out named key_name. It is renamed before the next one is added, so two
      // default names do not meet unless the test data asks for it. The last row is the one just
      // added.
      form.table->item(form.table->rowCount() - 1, 0)->setText(portName);
    }
    QCOMPARE(form.warning->text(), message);
    QCOMPARE(form.ok()->isEnabled(), message.isEmpty());
  }

  void addTwiceReportsDuplicate() {
    NodeModelEditorDialog dialog(standardLibrary(), "Action");
    Form form(dialog);
    form.typeName("Foo");
    form.add->click();
    // The default row passes validation by itself, which is why only the second click brings a
    // message: both rows are then called key_name.
    QCOMPARE(form.rowTexts(0), (QStringList{"key_name", "", "Input", "", ""}));
    QCOMPARE(form.warning->text(), QString());
    form.add->click();
    QCOMPARE(form.warning->text(), QString("Invalid port name: Duplicate"));
    QVERIFY(!form.ok()->isEnabled());
    // Remove acts on the selected row, so one has to be selected first. Taking away either of the
    // two equal names clears the warning and enables OK again, with no typing needed.
    form.table->selectRow(1);
    form.remove->click();
    QCOMPARE(form.table->rowCount(), 1);
    QCOMPARE(form.warning->text(), QString());
    QVERIFY(form.ok()->isEnabled());
  }

  void duplicateNames_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first copy") << QStringList{"Foo"} << "Foo_copy";
    QTest::newRow("second copy") << QStringList{"Foo", "Foo_copy"} << "Foo_copy_1";
    QTest::newRow("third copy") << QStringList{"Foo", "Foo_copy", "Foo_copy_1"} << "Foo_copy_2";
    QTest::newRow("up to _4 taken") << QStringList{"Foo",        "Foo_copy",   "Foo_copy_1",
                                                   "Foo_copy_2", "Foo_copy_3", "Foo_copy_4"}
                                    << "Foo_copy_5";
    // The suffix counts up from 1 and stops at the first free name. With Foo_copy and Foo_copy_2
    // stored, Foo_copy_1 is free and is chosen, not a number after the highest one.
    QTest::newRow("free gap is taken") << QStringList{"Foo", "Foo_copy", "Foo_copy_2"} << "Foo_copy_1";
  }
  void duplicateNames() {
    QFETCH(QStringList, stored);
    QFETCH(QString, expected);
    auto lib = std::make_shared<NodeModelLibrary>();
    for (const QString& id : stored) lib->emplace(id.toStdString(), model(id.toStdString(), BT::NodeType::Action));
    NodeModelEditorDialog dialog(lib, "Foo", true);
    Form form(dialog);
    QCOMPARE(form.name->text(), expected);
    QCOMPARE(form.warning->text(), QString());
    QVERIFY(form.ok()->isEnabled());
    // A duplicate may not go back to its source's name.
    form.typeName("Foo");
    // The source counts as another model when duplicating. In nameRules() the same name is
    // accepted, because there Say is edited in place.
    QCOMPARE(form.warning->text(), QString("The model name already exists."));
    // Any type may be chosen for a duplicate.
    QCOMPARE(form.enabledTypes(), (QStringList{"Action", "Condition", "Control", "Decorator"}));
  }

  void duplicateOfBuiltInIsEditable() {
    auto lib = library({model("AlwaysSuccess", BT::NodeType::Action, {makePort("p", PortDirection::Output, "int")},
                              NodeModel::BuiltIn)});
    // The source is marked BuiltIn and has an icon. The copy must take over type and ports but
    // start as Editable and without the icon, or it would pass for a built-in node.
    NodeModelEditorDialog dialog(lib, "AlwaysSuccess", true);
    const NodeModel result = dialog.nodeModel();
    QCOMPARE(result.registrationId, std::string("AlwaysSuccess_copy"));
    QCOMPARE(result.flags, std::uint32_t(NodeModel::Editable));
    QCOMPARE(result.iconName, std::string());
    QCOMPARE(result.type, BT::NodeType::Action);
    QCOMPARE(result.ports.size(), std::size_t(1));
    QCOMPARE(result.ports[0].direction, PortDirection::Output);
  }

  void typeRestriction_data() {
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("shown");
    // Action and Condition can be swapped while editing because both have no children. Control and
    // Decorator have child limits of their own, so a stored model of either kind is held to its
    // type.
    QTest::newRow("Action") << "Say" << QStringList{"Action", "Condition"} << "Action";
    QTest::newRow("Condition") << "IsOk" << QStringList{"Action", "Condition"} << "Condition";
    QTest::newRow("Control") << "Seq" << QStringList{"Control"} << "Control";
    QTest::newRow("Decorator") << "Retry" << QStringList{"Decorator"} << "Decorator";
  }
  void typeRestriction() {
    QFETCH(QString, edited);
    QFETCH(QStringList, enabled);
    QFETCH(QString, shown);
    NodeModelEditorDialog dialog(standardLibrary(), edited, false);
    Form form(dialog);
    QCOMPARE(form.enabledTypes(), enabled);
    QCOMPARE(form.type->currentText(), shown);
    QVERIFY(form.type->isEnabled());
    QVERIFY(!form.name->isReadOnly());
    QVERIFY(form.ok()->isEnabled());
  }

  void subTreeModelKeepsItsType() {
    NodeModelEditorDialog dialog(standardLibrary(), "Sub", false);
    Form form(dialog);
    // SubTree is not a selected entry but a placeholder on a list with index -1. nodeModel()
    // therefore cannot get the type from the current entry and must still report SubTree with no
    // children.
    QCOMPARE(form.type->currentIndex(), -1);
    QCOMPARE(form.type->placeholderText(), QString("SubTree"));
    QVERIFY(!form.type->isEnabled());
    QVERIFY(form.name->isReadOnly());
    const NodeModel result = dialog.nodeModel();
    QCOMPARE(result.type, BT::NodeType::SubTree);
    QCOMPARE(result.minChildren, 0);
    QCOMPARE(result.maxChildren, 0);
  }

  void unknownModelGivesEmptyForm() {
    // An id that is not in the library leads to the same form as a new Action and not to an error.
    // A null library is accepted too, even when a duplicate is asked for.
    NodeModelEditorDialog dialog(standardLibrary(), "Missing", false);
    Form form(dialog);
    QCOMPARE(form.name->text(), QString());
    QCOMPARE(form.type->currentText(), QString("Action"));
    QCOMPARE(form.table->rowCount(), 0);
    QCOMPARE(form.warning->text(), QString("Model name can not be empty"));
    NodeModelEditorDialog noLibrary(nullptr, "Missing", true);
    QCOMPARE(Form(noLibrary).name->text(), QString());
  }

  void nodeModelByType_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("minChildren");
    QTest::addColumn<int>("maxChildren");
    // The index is the position in the type list: 0 Action, 1 Condition, 2 Control, 3 Decorator.
    // The child limits follow from the type: 0 to 0 for leaves, exactly 1 for a decorator, and 1
    // up to the largest 32-bit int for a control.
    QTest::newRow("Action") << 0 << int(BT::NodeType::Action) << 0 << 0;
    QTest::newRow("Condition") << 1 << int(BT::NodeType::Condition) << 0 << 0;
    QTest::newRow("Control") << 2 << int(BT::NodeType::Control) << 1 << 2147483647;
    QTest::newRow("Decorator") << 3 << int(BT::NodeType::Decorator) << 1 << 1;
  }
  void nodeModelByType() {
    QFETCH(int, index);
    QFETCH(int, type);
    QFETCH(int, minChildren);
    QFETCH(int, maxChildren);
    NodeModelEditorDialog dialog(standardLibrary(), "Action");
    Form form(dialog);
    form.typeName("Foo");
    form.type->setCurrentIndex(index);
    const NodeModel result = dialog.nodeModel();
    QCOMPARE(result.registrationId, std::string("Foo"));
    QCOMPARE(int(result.type), type);
    QCOMPARE(result.minChildren, minChildren);
    QCOMPARE(result.maxChildren, maxChildren);
    QCOMPARE(result.flags, std::uint32_t(2));
    QCOMPARE(result.iconName, std::string());
  }

  void nodeModelKeepsPortFields() {
    NodeModelEditorDialog dialog(standardLibrary(), "Say", false);
    Form form(dialog);
    // Column order is name, type, direction, default value, description; the other tests index
    // cells by it.
    QCOMPARE(form.rowTexts(0), (QStringList{"text", "std::string", "Input", "hi", "what"}));
    form.combo(0, 2)->setCurrentIndex(2);
    // The blanks must survive, as they can be part of a default value. The type column behaves
    // differently: portTypes() expects blanks around a type to be removed.
    form.table->item(0, 3)->setText("  spaced  ");
    const NodeModel result = dialog.nodeModel();
    QCOMPARE(result.ports.size(), std::size_t(1));
    const PortModel& p = result.ports[0];
    QCOMPARE(p.name, std::string("text"));
    QCOMPARE(p.type, std::string("std::string"));
    QCOMPARE(p.direction, PortDirection::InOut);
    QCOMPARE(p.defaultValue, std::string("  spaced  "));
    QCOMPARE(p.description, std::string("what"));
    QCOMPARE(form.combo(0, 2)->count(), 3);
    QCOMPARE(form.combo(0, 2)->itemText(2), QString("In/Out"));
  }

  // Texts read from a file longer than a line field takes by default stay whole in the name field,
  // the type field and a cell's editor, and so in the model the dialog gives back.
  void longTextsKeptWhole() {
    // A QLineEdit takes 32767 characters unless told otherwise, so 40000 is enough to show any
    // field left at that limit. The id has 40001 with its leading M.
    const std::string id = "M" + std::string(40000, 'i');
    const std::string type(40000, 't'), value(40000, 'd');
    auto lib = library({model(id, BT::NodeType::Action, {makePort("p", PortDirection::Input, type, value, "what")})});
    NodeModelEditorDialog dialog(lib, QString::fromStdString(id), false);
    Form form(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(form.name->text().size(), qsizetype(id.size()));
    QCOMPARE(form.combo(0, 1)->currentText().size(), qsizetype(type.size()));
    QTableWidgetItem* item = form.table->item(0, 3);
    form.table->setCurrentItem(item);
    form.table->editItem(item);
    QLineEdit* editor = nullptr;  // the cell's own, beside the type cells' combo boxes
    // An editor opened by the view is a direct child of the viewport, while the line edit of an
    // editable combo box is a child of that combo box. findChildren() returns both, so the parent
    // tells them apart.
    for (QLineEdit* line : form.table->findChildren<QLineEdit*>())
      if (line->parentWidget() == form.table->viewport()) editor = line;
    QVERIFY(editor);
    QCOMPARE(editor->text().size(), qsizetype(value.size()));
    // Writes the editor's text back into the cell, as finishing the edit would. Without this the
    // model would be built from the untouched item, and a text cut short by the editor would go
    // unnoticed.
    emit form.table->itemDelegate()->commitData(editor);
    const NodeModel result = dialog.nodeModel();
    QCOMPARE(result.registrationId, id);
    QCOMPARE(result.ports.at(0).type, type);
    QCOMPARE(result.ports.at(0).defaultValue, value);
  }

  void portTypes_data() {
    QTest::addColumn<QString>("stored");  // type of the stored port
    QTest::addColumn<QString>("typed");   // typed text, or empty to keep what is shown
    QTest::addColumn<int>("chosen");      // entry chosen from the list, or -1
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("result");
    // What is shown and what is returned may differ: the field keeps the blanks around my_type,
    // and only the model gets the trimmed text.
    QTest::newRow("typed with spaces") << ""
                                       << "  my_type  " << -1 << "  my_type  "
                                       << "my_type";
    QTest::newRow("chosen int") << ""
                                << "" << 2 << "int"
                                << "int";
    QTest::newRow("stored unknown") << "Pose2D"
                                    << "" << -1 << "Pose2D"
                                    << "Pose2D";
    QTest::newRow("stored unknown, spaces") << " Pose2D\t"
                                            << "" << -1 << " Pose2D\t"
                                            << "Pose2D";
    QTest::newRow("stored known") << "double"
                                  << "" << -1 << "double"
                                  << "double";
    // Int must not be turned into the listed int: matching a stored type against the list by
    // ignoring case would change the user's model.
    QTest::newRow("stored, case differs") << "Int"
                                          << "" << -1 << "Int"
                                          << "Int";
    QTest::newRow("no type") << ""
                             << "" << -1 << ""
                             << "";
  }
  void portTypes() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(int, chosen);
    QFETCH(QString, shown);
    QFETCH(QString, result);
    auto lib = library({model("M", BT::NodeType::Action, {makePort("p", PortDirection::Input, stored.toStdString())})});
    NodeModelEditorDialog dialog(lib, "M", false);
    Form form(dialog);
    QComboBox* combo = form.combo(0, 1);
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->count(), 6);
    if (!typed.isEmpty()) {
      // Cleared first so that the keys do not add to a text already shown. Return matters because
      // an editable QComboBox by default inserts the typed text as a new entry at that point,
      // which the count further down rules out.
      combo->lineEdit()->clear();
      QTest::keyClicks(combo->lineEdit(), typed);
      QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }
    if (chosen >= 0) combo->setCurrentIndex(chosen);
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->count(), 6);  // typing never adds entries
    QCOMPARE(QString::fromStdString(dialog.nodeModel().ports[0].type), result);
  }

  void moveButtons() {
    auto lib = library({model("M", BT::NodeType::Action,
                              {makePort("a", PortDirection::Input, "int", "1", "first"),
                               makePort("b", PortDirection::Output, "Pose2D", "", "second"),
                               makePort("c", PortDirection::InOut, "", "3", "third")})});
    NodeModelEditorDialog dialog(lib, "M", false);
    Form form(dialog);
    // The order in the list is remove, up, down. It is a lambda so that each call reads the
    // buttons afresh after a selection or a move.
    auto states = [&] { return QList<bool>{form.remove->isEnabled(), form.up->isEnabled(), form.down->isEnabled()}; };
    form.table->selectRow(0);
    QCOMPARE(states(), (QList<bool>{true, false, true}));
    form.table->selectRow(1);
    QCOMPARE(states(), (QList<bool>{true, true, true}));
    form.table->selectRow(2);
    QCOMPARE(states(), (QList<bool>{true, true, false}));
    form.table->clearSelection();
    QCOMPARE(states(), (QList<bool>{false, false, false}));

    const QStringList a{"a", "int", "Input", "1", "first"};
    const QStringList b{"b", "Pose2D", "Output", "", "second"};
    const QStringList c{"c", "", "In/Out", "3", "third"};
    // Row a travels from 0 to 1 to 2 and back again by two moves up. The buttons are clicked
    // without selecting again, so each step works only if the selection went along with the row.
    form.table->selectRow(0);
    form.down->click();
    QCOMPARE(form.rowTexts(0), b);
    QCOMPARE(form.rowTexts(1), a);
    QCOMPARE(form.rowTexts(2), c);
    // The moved row stays selected, all five cells of it.
    const QModelIndexList selected = form.table->selectionModel()->selectedIndexes();
    // One row of five columns gives five selected indexes. A leftover selection on the old row
    // would raise the count or show up as row 0 in the loop.
    QCOMPARE(selected.size(), 5);
    for (const QModelIndex& index : selected) QCOMPARE(index.row(), 1);
    QCOMPARE(states(), (QList<bool>{true, true, true}));
    form.down->click();
    QCOMPARE(form.rowTexts(2), a);
    QCOMPARE(states(), (QList<bool>{true, true, false}));
    form.up->click();
    form.up->click();
    QCOMPARE(form.rowTexts(0), a);
    QCOMPARE(form.rowTexts(1), b);
    QCOMPARE(form.rowTexts(2), c);
    QCOMPARE(states(), (QList<bool>{true, false, true}));

    // The model is read after four moves to show that the type and direction, which live in cell
    // widgets, travelled with the names and stayed with their own port.
    const NodeModel result = dialog.nodeModel();
    QCOMPARE(result.ports[1].type, std::string("Pose2D"));
    QCOMPARE(result.ports[1].direction, PortDirection::Output);
    QCOMPARE(result.ports[0].type, std::string("int"));
    // Moving is not an edit: the name check still holds and nothing new is reported.
    QCOMPARE(form.warning->text(), QString());
  }

  void readOnly() {
    NodeModelEditorDialog dialog(standardLibrary(), "Say", false);
    // Applied before the Form is made, and it swaps the table's combo boxes for plain text. The
    // last check of this test makes sure that the text of all five cells is unchanged by the swap.
    dialog.setReadOnly();
    Form form(dialog);
    QCOMPARE(dialog.windowTitle(), QString("Node Model (not editable)"));
    QVERIFY(!form.type->isEnabled());
    QVERIFY(form.name->isReadOnly());
    QCOMPARE(form.name->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.table->focusPolicy(), Qt::NoFocus);
    QVERIFY(!form.buttons->isVisibleTo(&dialog));
    QCOMPARE(form.box->buttons().size(), 1);
    QCOMPARE(form.box->buttonRole(form.box->buttons().first()), QDialogButtonBox::RejectRole);
    QCOMPARE(form.box->buttons().first()->text(), QString("Close"));
    QVERIFY(!form.combo(0, 1) && !form.combo(0, 2));
    // Widgets released with deleteLater() go away only when their deferred delete event is
    // handled. No event loop runs between these lines, so the events are delivered by hand;
    // otherwise the count below could still include the old cell combo boxes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.findChildren<QComboBox*>().size() == 1);  // only the type list is left
    QCOMPARE(form.rowTexts(0), (QStringList{"text", "std::string", "Input", "hi", "what"}));
  }

  void setWarningTogglesSign() {
    NodeModelEditorDialog dialog(standardLibrary(), "Say", false);
    Form form(dialog);
    dialog.setWarning("Model being used in the following trees:\n\nfile.xml/Main");
    QVERIFY(form.exclamation->isVisibleTo(&dialog));
    QCOMPARE(form.exclamation->toolTip(), QString("Model being used in the following trees:\n\nfile.xml/Main"));
    // An empty text is the way to take the warning back: it hides the sign and clears the tooltip,
    // so no old list of trees stays behind.
    dialog.setWarning({});
    QVERIFY(!form.exclamation->isVisibleTo(&dialog));
    QCOMPARE(form.exclamation->toolTip(), QString());
  }

  void geometryStoredOnDestruction() {
    // Other tests here destroy dialogs as well, and that writes the key. It is removed first so
    // that the check inside the block does not find an entry from one of them.
    QSettings().remove(kGeometryKey);
    {
      // The inner block ends the dialog's life at a known point. The key must be absent after the
      // resize and present after the destructor, and the next dialog then opens at 701 by 333.
      NodeModelEditorDialog dialog(standardLibrary(), "Action");
      dialog.resize(701, 333);
      QVERIFY(!QSettings().contains(kGeometryKey));
    }
    QVERIFY(QSettings().contains(kGeometryKey));
    NodeModelEditorDialog next(standardLibrary(), "Action");
    QCOMPARE(next.size(), QSize(701, 333));
  }

  // Remapping ports keep their direction: shown as text, never changed, carried when moved.
  void remappingRows() {
    NodeModelEditorDialog dialog(standardLibrary(), "Sub", false);
    Form form(dialog);
    QCOMPARE(form.rowTexts(0).at(2), QString("Input"));
    QCOMPARE(form.rowTexts(1).at(2), QString("Remapping"));
    // A remapping row has a disabled combo box with a single entry, while an ordinary row has an
    // enabled one with three. The direction can thus be shown but not changed into something else.
    QVERIFY(!form.combo(1, 2)->isEnabled());
    QCOMPARE(form.combo(1, 2)->count(), 1);
    QCOMPARE(form.combo(0, 2)->count(), 3);
    NodeModel result = dialog.nodeModel();
    QCOMPARE(result.ports[0].direction, PortDirection::Input);
    QCOMPARE(result.ports[1].direction, PortDirection::Remapping);

    form.table->selectRow(1);
    // Set before the move so that a matching warning logged from here on fails the test, even if
    // the cells end up with the right text.
    QTest::failOnWarning(QRegularExpression("inconsistent"));
    form.up->click();
    QCOMPARE(form.rowTexts(0), (QStringList{"r", "", "Remapping", "", ""}));
    QCOMPARE(form.rowTexts(1), (QStringList{"a", "", "Input", "", ""}));
    // The restriction has to move with the port: after the swap row 0 is locked, and row 1 must
    // offer all three directions again instead of keeping the single entry it had.
    QVERIFY(!form.combo(0, 2)->isEnabled());
    QVERIFY(form.combo(1, 2)->isEnabled());
    QCOMPARE(form.combo(1, 2)->count(), 3);
    result = dialog.nodeModel();
    QCOMPARE(result.ports[0].name, std::string("r"));
    QCOMPARE(result.ports[0].direction, PortDirection::Remapping);
    QCOMPARE(result.ports[1].name, std::string("a"));
    QCOMPARE(result.ports[1].direction, PortDirection::Input);

    // The model XML leaves the remapping port out and keeps the rest.
    const std::string text = kestrix::SaveNodeModelToText(result, false);
    // Written out and parsed again, two ports become one: r is dropped, and a keeps its name and
    // direction. The text is passed to the check below so that a parse failure prints it.
    auto reread = kestrix::ParseNodeModelText(text);
    QVERIFY2(reread, text.c_str());
    QCOMPARE((*reread)->registrationId, std::string("Sub"));
    QCOMPARE((*reread)->type, BT::NodeType::SubTree);
    QCOMPARE((*reread)->ports.size(), std::size_t(1));
    QCOMPARE((*reread)->ports[0].name, std::string("a"));
    QCOMPARE((*reread)->ports[0].direction, PortDirection::Input);
  }

  void remappingReadOnly() {
    NodeModelEditorDialog dialog(standardLibrary(), "Sub", false);
    dialog.setReadOnly();
    Form form(dialog);
    QCOMPARE(form.rowTexts(1), (QStringList{"r", "", "Remapping", "", ""}));
    // The read-only view has to drop the locked combo box as well, and still show Remapping as
    // plain text.
    QVERIFY(!form.combo(1, 2));
  }

  void directionAlwaysInRange() {
    // The cast makes a direction that the list has no entry for. The dialog must fall back to
    // Input and not hand the odd value on to code that expects a named direction.
    auto lib = library({model("M", BT::NodeType::Action, {makePort("odd", static_cast<PortDirection>(7))})});
    NodeModelEditorDialog dialog(lib, "M", false);
    QCOMPARE(dialog.nodeModel().ports[0].direction, PortDirection::Input);
  }
};

KX_TEST(NodeModelEditorDialogTest)

#include "tst_node_model_editor.moc"
