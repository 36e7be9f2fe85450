/*
 * Drives a DataController through parsing XML documents, loading node models, parsing trees and
 * changing the project, and checks return values, emitted signals, log lines and the stored
 * objects together. Most tests set a format, prepare the store, and only then attach a SignalLog
 * and a LogCapture, so that signals and lines of the preparation are not counted. Without a
 * display, message boxes show up as "[headless]" log lines that are compared word for word;
 * InteractiveTest instead answers the boxes through scripted callbacks. The format is read through
 * a static function and is therefore shared by all controllers, which is why tests set the format
 * they need rather than rely on the one left behind.
 */
#include <tinyxml2.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "app/message_boxes.h"
#include "builtin_models_table.h"
#include "editor/DataController.h"
#include "editor_fixtures.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "model/validators.h"

using kestrix::NodeModel;
using Choice = Questions::ModelChoice;

namespace {

// The line breaks are written as a backslash and an n because the expected log lines show the
// message quoted and escaped. The texts that InteractiveTest reads from the box itself hold real
// line breaks.
const QString kSupportText =
    "Kestrix supports Trellic V4 and V3\\nThe currently selected mode is V%1.\\n\\nThe format version %2 of this file "
    "is not supported.";

// QString::arg fills the lowest-numbered marker left, so the order of the two calls matters:
// wrongFormatLine(4, 7) gives "mode is V4" and "format version 7". Swapping them would swap the
// numbers.
QString wrongFormatLine(int current, int value) {
  return QString("[headless] \"Wrong format in <root>\" : \"") + kSupportText.arg(current).arg(value) + "\"";
}

// Model IDs and their model objects, to see that nothing was replaced.
std::map<std::string, NodeModel::Ptr> snapshot(const DataController& dc) {
  // The copy holds the model pointers, not copies of the models, so comparing two snapshots tells
  // whether the same objects are still stored. A model replaced by a new object of equal content
  // counts as a difference.
  return {dc.modelLibrary()->begin(), dc.modelLibrary()->end()};
}

// The returned element belongs to doc: it is valid only while doc lives and is not parsed again.
// The result is null when the top element is not TreeNodesModel.
tinyxml2::XMLElement* modelList(tinyxml2::XMLDocument& doc, const char* xml) {
  doc.Parse(xml);
  return doc.FirstChildElement("TreeNodesModel");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class FormatTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row exists twice, once starting in V4 and once in V3, with other as the opposite version.
  // The prefix keeps row names apart, such as "V4: own version" and "V3: own version".
  void table_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("receiverSwitches");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<int>("formatAfter");
    for (int start : {4, 3}) {
      const int other = start == 4 ? 3 : 4;
      const QByteArray own = QByteArray::number(start);
      const QByteArray v = "V" + own + ": ";
      QTest::newRow(v + "own version") << start << "<root TRLIC_format=\"" + own + "\"/>" << true << true
                                       << QStringList() << QStringList() << start;
      // A missing attribute is accepted when the current format is V3 and refused when it is V4.
      // Neither case asks for a switch or writes a log line here.
      QTest::newRow(v + "no attribute") << start << QByteArray("<root/>") << true << (start == 3) << QStringList()
                                        << QStringList() << start;
      // Starting in V4, the document says 3, the signal asks for 3 and the receiver sets it. The
      // document is then accepted and the format stays at 3 afterwards.
      QTest::newRow(v + "other version, switched")
          << start << "<root TRLIC_format=\"" + QByteArray::number(other) + "\"/>" << true << true
          << QStringList{QString("formatChangeRequested %1").arg(other)} << QStringList() << other;
      // The same request goes out, but the format is still the old one when the signal returns, so
      // the document is refused. The format is kept and nothing is logged.
      QTest::newRow(v + "other version, not switched")
          << start << "<root TRLIC_format=\"" + QByteArray::number(other) + "\"/>" << false << false
          << QStringList{QString("formatChangeRequested %1").arg(other)} << QStringList() << start;
      // A version that is neither 3 nor 4 is no reason to ask for a switch: the receiver would be
      // willing here, yet no request is expected, only the message with the number.
      QTest::newRow(v + "version 7") << start << QByteArray("<root TRLIC_format=\"7\"/>") << true << false
                                     << QStringList() << QStringList{wrongFormatLine(start, 7)} << start;
      // An attribute that is not a number is reported as version 0 and otherwise treated like an
      // unsupported version.
      QTest::newRow(v + "a word") << start << QByteArray("<root TRLIC_format=\"abc\"/>") << true << false
                                  << QStringList() << QStringList{wrongFormatLine(start, 0)} << start;
      // The length 7 is given because the junk starts with a NUL: built from a plain C string, the
      // array would be empty and the row would test nothing. The document must be read only up to
      // that NUL.
      QTest::newRow(v + "NUL before junk")
          << start << "<root TRLIC_format=\"" + own + "\"/>" + QByteArray("\0<<junk", 7) << true << true
          << QStringList() << QStringList() << start;
      // The top element's name decides before the version does: the attribute matches the current
      // format, yet the document is refused with the message about the missing header.
      QTest::newRow(v + "other top element")
          << start << "<tree TRLIC_format=\"" + own + "\"/>" << true << false << QStringList()
          << QStringList{
                 "[headless] \"Missing tag <root>\" : \"The file does not contain the header <root>.\\nIs this a Behavior Tree file?\""}
          << start;
    }
  }
  // Runs one row: the format is set, a receiver that may or may not switch is connected, and
  // parseDocument is judged by its result, its log lines, its requests and the format left behind.
  void table() {
    QFETCH(int, start);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, receiverSwitches);
    QFETCH(bool, accepted);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, logLines);
    QFETCH(int, formatAfter);

    DataController dc;
    dc.setFormat(BT::BTFormat(start));
    QObject receiver;
    // The connection is direct, as both objects live in the same thread, so the switch has
    // happened by the time the emitting code goes on. parseDocument can thus see the new format
    // within the same call.
    connect(&dc, &DataController::formatChangeRequested, &receiver, [&](BT::BTFormat f) {
      if (receiverSwitches) dc.setFormat(f);
    });
    // Taken after setFormat, which loads the built-in models, so that any later difference comes
    // from parseDocument.
    const auto before = snapshot(dc);
    kxtest::SignalLog signalLog(dc);
    kxtest::LogCapture log;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    QCOMPARE(dc.parseDocument(bytes, doc) != nullptr, accepted);
    QCOMPARE(log.texts(), logLines);
    QCOMPARE(signalLog.starting("formatChangeRequested"), requests);
    QCOMPARE(int(DataController::format()), formatAfter);
    // A switch replaces the library and announces it with many signals, so these checks apply only
    // to rows that end in the starting format. There the models must be the same objects and the
    // requests the only signals.
    if (formatAfter == start) {
      QVERIFY(snapshot(dc) == before);  // library untouched
      QVERIFY(signalLog.events.isEmpty() || signalLog.events == requests);
    }
  }

  // Covers a root element that is never closed and an empty document. Only the start of the
  // message is compared, since the rest is the XML parser's own wording.
  void brokenXml() {
    DataController dc;
    kxtest::LogCapture log;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    QVERIFY(!dc.parseDocument("<root TRLIC_format=\"4\">", doc));
    QCOMPARE(log.texts().size(), 1);
    const QString expected = "[headless] \"Error parsing file\" : \"Not a valid XML file:\\n";
    QVERIFY2(log.texts()[0].startsWith(expected), qPrintable(log.texts()[0]));
    QVERIFY(!dc.parseDocument("", doc));
  }

  // Reads one file that exists and one that does not. The first result is an element inside doc,
  // so it is examined before doc is used for the second call.
  void readFile() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    const QString path = kxtest::tempDir() + "/tree.xml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<root TRLIC_format=\"4\"><BehaviorTree ID=\"T\"><AlwaysSuccess/></BehaviorTree></root>");
    // Closing flushes the buffered bytes; without it readFile could find an empty or incomplete
    // file.
    file.close();
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* root = dc.readFile(path, doc);
    QVERIFY(root);
    QCOMPARE(QByteArray(root->FirstChildElement("BehaviorTree")->Attribute("ID")), QByteArray("T"));

    // Capturing starts here so that the count of one line belongs to the missing file alone. The
    // text after the prefix is left open, as it is not the same for every path.
    kxtest::LogCapture log;
    QVERIFY(!dc.readFile(kxtest::tempDir() + "/missing.xml", doc));
    QCOMPARE(log.texts().size(), 1);
    const QString expected = "[headless] \"Error opening the file\" : ";
    QVERIFY(log.texts()[0].startsWith(expected));
  }
};

// ---------------------------------------------------------------------------------------------

// Runs with a display (see tests/editor/CMakeLists.txt): the format box and the model wizard.
class InteractiveTest : public QObject {
  Q_OBJECT
 private:
  // Finds a button by its exact text, because a button such as "Switch to V3" is told apart by its
  // label. Null means that no button carries the text.
  static QAbstractButton* buttonWithText(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons())
      if (button->text() == text) return button;
    return nullptr;
  }

 private slots:
  // Skipping in initTestCase makes Qt Test skip every test function of the class, so the functions
  // below can count on real message boxes.
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display; run as editor.InteractiveTest.xvfb");
  }

  // Follows the box for a missing attribute to its switch button. The callback notes what the box
  // shows and picks the button, the receiver sets V3, and the document is then accepted because V3
  // does not insist on the attribute.
  void missingFormatSwitch() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    QObject receiver;
    connect(&dc, &DataController::formatChangeRequested, &receiver, [&](BT::BTFormat f) { dc.setFormat(f); });
    kxtest::SignalLog signalLog(dc);
    kxtest::ScriptedQuestionsScope questions;
    QString title, text;
    QList<int> buttons;
    // The box is only valid during the callback, so title, text and buttons are copied out and
    // compared after parseDocument has returned.
    questions->onBox = [&](QMessageBox& box) {
      title = box.windowTitle();
      text = box.text();
      for (QAbstractButton* b : box.buttons()) buttons << int(box.standardButton(b));
      return buttonWithText(box, "Switch to V3");
    };
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    QVERIFY(dc.parseDocument("<root/>", doc));
    QCOMPARE(questions->boxCount, 1);  // accepted after the switch, without a second box
    QCOMPARE(int(DataController::format()), 3);
    QCOMPARE(signalLog.starting("formatChangeRequested"), QStringList{"formatChangeRequested 3"});
    QCOMPARE(title, QString("Missing format in tag <root>"));
    QCOMPARE(text, QString("Kestrix supports Trellic V4 and V3\nThe currently selected mode is V4.\n\nYou should add "
                           "the attribute [TRLIC_format=\"{version}\"] to the tag <root>.\n\nContinue?\n\nWarning: The "
                           "project should be closed before switching the format."));
    std::sort(buttons.begin(), buttons.end());  // the platform decides the visible order
    // The values are listed in ascending order to match the sorted list: Ok is 0x400, Yes is
    // 0x4000 and Cancel is 0x400000.
    QCOMPARE(buttons, (QList<int>{QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Cancel}));
  }

  // No receiver is connected in this test, so a request for a switch is always left unanswered and
  // the format must still be V4 at the end of each row.
  void answers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("answers");  // button text per box; empty: closed
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("requests");
    // Continuing accepts the document under the current format without asking for a switch; the
    // next two rows show that Cancel and closing the box both refuse it.
    QTest::newRow("continue") << QByteArray("<root/>") << QStringList{"Continue"} << true << 0;
    QTest::newRow("cancel") << QByteArray("<root/>") << QStringList{"Cancel"} << false << 0;
    QTest::newRow("closed") << QByteArray("<root/>") << QStringList{""} << false << 0;
    // The receiver refuses the switch: the box comes again.
    QTest::newRow("switch refused, then cancel")
        << QByteArray("<root TRLIC_format=\"3\"/>") << QStringList{"Switch to V3", "Cancel"} << false << 1;
  }
  // Answers the boxes one after another from the row's list and checks that exactly as many boxes
  // came up as there are answers.
  void answers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, answers);
    QFETCH(bool, accepted);
    QFETCH(int, requests);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::SignalLog signalLog(dc);
    kxtest::ScriptedQuestionsScope questions;
    QStringList titles;
    questions->onBox = [&](QMessageBox& box) -> QAbstractButton* {
      titles << box.windowTitle();
      // The count already includes the box being shown, so the first box takes answer 0. In the
      // refused switch, box 1 gets "Switch to V3" and box 2 gets "Cancel". Past the end of the
      // list, value() gives an empty string, which closes an unexpected box instead of failing
      // inside the callback.
      const QString answer = answers.value(questions->boxCount - 1);
      return answer.isEmpty() ? nullptr : buttonWithText(box, answer);
    };
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    QCOMPARE(dc.parseDocument(bytes, doc) != nullptr, accepted);
    QCOMPARE(questions->boxCount, answers.size());
    QCOMPARE(signalLog.starting("formatChangeRequested").size(), requests);
    QCOMPARE(int(DataController::format()), 4);
    // Only the row whose document names a version gets the title for a wrong format; the others
    // show the box for a missing one.
    if (bytes.contains("TRLIC")) QCOMPARE(titles.first(), QString("Wrong format in <root>"));
  }

  // A tree that uses an unknown model brings up the wizard, and the model it returns is stored and
  // announced before the tree counts as added. The second half repeats this without a wizard
  // answer, and then the file must end up with no trees at all.
  void modelWizard() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::SignalLog signalLog(dc);
    kxtest::ScriptedQuestionsScope questions;
    // The port "what" has to be part of the returned model: a tree attribute that matches no port
    // of its model is a parsing error, and the tree would not be stored.
    questions->onWizard = [](const QString&) {
      auto model = std::make_shared<NodeModel>();
      model->registrationId = "Grab";
      model->type = BT::NodeType::Action;
      model->ports.push_back({"what", PortDirection::Input, "", "", ""});
      return model;
    };
    const QByteArray doc = kxtest::document("<BehaviorTree ID=\"T\"><Grab what=\"cup\"/></BehaviorTree>");
    QVERIFY(kxtest::addTrees(dc, "/p/t.xml", doc));
    QCOMPARE(questions->wizardTexts.size(), 1);
    // The wizard is shown the XML of the element that lacks a model, and the text begins with a
    // space. Only the start is compared, so what follows the first attribute is left open.
    QVERIFY2(questions->wizardTexts[0].startsWith(" <Grab what=\"cup\""), qPrintable(questions->wizardTexts[0]));
    QCOMPARE(signalLog.starting("modelAdded"), QStringList{"modelAdded Grab"});
    const auto tree = dc.getTree(TreeID("/p/t.xml", "T"), true);
    QVERIFY(tree);
    // The value comes from the tree's XML, which shows that the element was read with the model
    // just made.
    QCOMPARE(*tree->nodes[0]->portValue("what"), std::string("cup"));

    // Rejected: nothing stored.
    questions->onWizard = nullptr;
    QVERIFY(!kxtest::addTrees(dc, "/p/u.xml", kxtest::document("<BehaviorTree ID=\"U\"><Drop/></BehaviorTree>")));
    QVERIFY(dc.treeNames("/p/u.xml").isEmpty());
  }
};

// ---------------------------------------------------------------------------------------------

class BuiltinModelsTest : public QObject {
  Q_OBJECT
 private slots:
  void lists_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("V3") << 3;
    QTest::newRow("V4") << 4;
  }
  // Compares the whole library with the expected table of the format, model by model and port by
  // port, including the order of the ports.
  void lists() {
    QFETCH(int, format);
    DataController dc;
    // Setting the other format first makes the following call a real switch, so the list checked
    // is one that was loaded in place of another.
    dc.setFormat(BT::BTFormat(format == 3 ? 4 : 3));  // come from the other list
    dc.setFormat(BT::BTFormat(format));
    const auto& expected = format == 3 ? builtinModelsV3() : builtinModelsV4();
    // Checks the table itself, so that a shortened table cannot let the comparison below pass with
    // fewer models.
    QCOMPARE(expected.size(), size_t(format == 3 ? 29 : 42));
    // The table gives SubTree one port and the library gives it none. This pins down the one
    // difference that the filter further down has to allow for.
    if (format == 4) {
      const auto subTree = std::ranges::find(expected, std::string("SubTree"), &ExpectedModel::id);
      QCOMPARE(subTree->ports.size(), size_t(1));
      QVERIFY((*dc.getModel("SubTree"))->ports.empty());
    }
    const NodeModelLibrary& library = *dc.modelLibrary();
    // With equal sizes, finding every expected ID also proves that the library holds no additional
    // model.
    QCOMPARE(library.size(), expected.size());
    for (const ExpectedModel& want : expected) {
      const auto it = library.find(want.id);
      QVERIFY2(it != library.end(), want.id.c_str());
      const NodeModel& got = *it->second;
      QVERIFY2(got.type == want.type, want.id.c_str());
      // The flags are compared as a whole, so a model that carries another flag besides BuiltIn
      // fails too.
      QVERIFY2(got.flags == NodeModel::BuiltIn, want.id.c_str());
      // The model reader skips ports with reserved names: the "_autoremap" port that the V4 list
      // gives the SubTree model is the node's reserved attribute, not a port of the library model.
      std::vector<ExpectedPort> ports;
      std::ranges::copy_if(want.ports, std::back_inserter(ports),
                           [](const ExpectedPort& p) { return bool(kestrix::ValidatePortName(p.name)); });
      // Comparing the sizes first also keeps the index loop inside both lists.
      QCOMPARE(got.ports.size(), ports.size());
      for (size_t i = 0; i < ports.size(); ++i) {
        const auto& p = got.ports[i];
        const auto& w = ports[i];
        QVERIFY2(p.direction == w.direction, (want.id + "." + w.name).c_str());
        QCOMPARE(p.name, w.name);
        QCOMPARE(p.type, w.type);
        QCOMPARE(p.defaultValue, w.defaultValue);
        QCOMPARE(p.description, w.description);
      }
    }
  }

  // A switch drops custom models along with the built-in ones. The custom model is added after the
  // first setFormat, since a switch at that point would have removed it.
  void switchReplacesEveryModel() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    NodeModel custom;
    custom.registrationId = "MyAction";
    custom.type = BT::NodeType::Action;
    dc.onNodeModelNeeded(custom);
    kxtest::SignalLog signalLog(dc);
    dc.setFormat(BT::BTFormat::V3);
    const QStringList removed = signalLog.starting("modelRemoved");
    const QStringList added = signalLog.starting("modelAdded");
    // The 42 built-in models of V4 plus MyAction make 43; the 29 added afterwards are the built-in
    // models of V3.
    QCOMPARE(removed.size(), 43);
    QVERIFY(removed.contains("modelRemoved MyAction Action"));
    QVERIFY(removed.contains("modelRemoved Sequence Control"));
    QCOMPARE(added.size(), 29);
    QCOMPARE(signalLog.events, removed + added);  // every removal before the first addition
    QVERIFY(!dc.getModel("MyAction"));
  }

  // The cast makes a format value that is neither V3 nor V4. The call must leave format, model
  // objects and listeners alone, and write one log line, which is not a message box and so lacks
  // the "[headless]" prefix.
  void unsupportedFormatChangesNothing() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    const auto before = snapshot(dc);
    kxtest::SignalLog signalLog(dc);
    kxtest::LogCapture log;
    dc.setFormat(static_cast<BT::BTFormat>(7));
    QCOMPARE(log.texts(), QStringList{"Unsupported format version: 7"});
    QVERIFY(signalLog.events.isEmpty());
    QCOMPARE(int(DataController::format()), 4);
    QVERIFY(snapshot(dc) == before);
  }
};

// ---------------------------------------------------------------------------------------------

class ModelClashTest : public QObject {
  Q_OBJECT
 private:
  // Built-in models of V4, a custom model "Custom" and a tree that uses it and Sequence.
  static void prepare(DataController& dc) {
    // The order counts: a format switch would remove "Custom", and a tree can only be read without
    // a display when its models are already in the library.
    dc.setFormat(BT::BTFormat::V4);
    tinyxml2::XMLDocument doc;
    const char* models = "<TreeNodesModel><Action ID=\"Custom\"><input_port name=\"a\"/></Action></TreeNodesModel>";
    QVERIFY(dc.loadModels(modelList(doc, models), false, false));
    const QByteArray tree = kxtest::document(
        "<BehaviorTree ID=\"Main\"><Sequence><Custom a=\"1\"/><Custom a=\"2\"/></Sequence></BehaviorTree>");
    QVERIFY(kxtest::addTrees(dc, "/p/main.xml", tree));
  }

 private slots:
  // Each row loads a list with a new model, Fresh, and a changed definition of an existing one.
  // The columns say what becomes of the clash and whether Fresh is stored with it.
  void clashes_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<bool>("newModelStored");
    QTest::addColumn<int>("dialogs");
    const QStringList none;
    const QString builtinLine =
        "[headless] \"Error loading  model\" : \"The model 'Sequence' is builtin model and can not be overridden.\"";
    // The loop runs these rows with each possible answer and expects no dialog, which shows that
    // the answer has no influence on them.
    for (int answer : {int(Choice::Rejected), int(Choice::KeepCurrent), int(Choice::TakeNew)}) {
      const QByteArray a = QByteArray::number(answer);
      // A clash with a built-in model is logged and that definition skipped, but the load as a
      // whole succeeds and Fresh is added.
      QTest::newRow("built-in, no replace, answer " + a)
          << "Sequence" << false << answer << true << QStringList{"modelAdded Fresh"} << QStringList{builtinLine}
          << false << 0;
      // The update is announced before the addition, although Fresh stands first in the XML;
      // listeners cannot rely on document order.
      QTest::newRow("built-in, replace, answer " + a)
          << "Sequence" << true << answer << true << QStringList{"modelUpdated Sequence Control", "modelAdded Fresh"}
          << none << true << 0;
      QTest::newRow("custom, replace, answer " + a)
          << "Custom" << true << answer << true << QStringList{"modelUpdated Custom Action", "modelAdded Fresh"} << none
          << true << 0;
    }
    // Rejecting the comparison gives up the whole list: Fresh is not stored either, though it
    // stands before the clash. Keeping the current model, in the next row, gives up only that one
    // definition.
    QTest::newRow("custom, compare rejected")
        << "Custom" << false << int(Choice::Rejected) << false << none << none << false << 1;
    QTest::newRow("custom, compare keeps current") << "Custom" << false << int(Choice::KeepCurrent) << true
                                                   << QStringList{"modelAdded Fresh"} << none << false << 1;
    QTest::newRow("custom, compare takes new")
        << "Custom" << false << int(Choice::TakeNew) << true
        << QStringList{"modelUpdated Custom Action", "modelAdded Fresh"} << none << true << 1;
  }
  // Loads the row's list into a prepared store, then checks the signals, the dialog, the stored
  // objects and the tree that uses the model.
  void clashes() {
    QFETCH(QString, existing);
    QFETCH(bool, replace);
    QFETCH(int, answer);
    QFETCH(bool, result);
    QFETCH(QStringList, events);
    QFETCH(QStringList, logLines);
    QFETCH(bool, newModelStored);
    QFETCH(int, dialogs);

    DataController dc;
    prepare(dc);
    // Holding the old model keeps it alive after a replacement, so that its flag can still be read
    // and its address cannot be reused by the new object.
    const NodeModel::Ptr old = *dc.getModel(existing);
    const bool wasBuiltin = old->hasFlag(NodeModel::BuiltIn);
    kxtest::ScriptedQuestionsScope questions;
    questions->compareAnswer = Choice(answer);
    kxtest::SignalLog signalLog(dc);
    kxtest::LogCapture log;

    // A new model first, then a changed definition of the existing one (one more port).
    const QByteArray type = existing == "Sequence" ? "Control" : "Action";
    // The element keeps the existing model's type, so the ports make the clash. For "Custom" the
    // new definition has the known port "a" and an added port "extra" with the default "x".
    const QByteArray xml = "<TreeNodesModel><Action ID=\"Fresh\"/><" + type + " ID=\"" + existing.toUtf8() +
                           "\"><input_port name=\"a\"/><input_port name=\"extra\" default=\"x\"/></" + type +
                           "></TreeNodesModel>";
    tinyxml2::XMLDocument doc;
    QCOMPARE(dc.loadModels(modelList(doc, xml.constData()), false, replace), result);
    QCOMPARE(signalLog.events, events);
    QCOMPARE(log.texts(), logLines);
    QCOMPARE(questions->compareCount, dialogs);
    // The dialog is told who uses the model, as file name and tree. Two nodes of Main use
    // "Custom", but the tree is named once.
    if (dialogs) QCOMPARE(questions->compareUsers, QString("main.xml/Main"));
    // Fresh is present exactly when the load succeeded, so a refused load leaves nothing behind.
    QCOMPARE(dc.getModel("Fresh").has_value(), result);

    const NodeModel::Ptr now = *dc.getModel(existing);
    QCOMPARE(now != old, newModelStored);
    QCOMPARE(now->hasFlag(NodeModel::BuiltIn), wasBuiltin);  // a replacement takes the built-in flag
    // The flag moves instead of being copied: once Sequence is replaced, the new object has it and
    // the old one does not. Without a replacement the old object is still the stored one and keeps
    // it.
    QCOMPARE(old->hasFlag(NodeModel::BuiltIn), wasBuiltin && !newModelStored);
    // The tree's nodes follow the stored model, their values carried over.
    const auto tree = dc.getTree(TreeID("/p/main.xml", "Main"), true);
    // Nodes must share the stored model object, not hold an equal copy. For "Custom" two of the
    // three nodes are checked; after a replacement each of them also has the added port, filled
    // with its default "x".
    for (const auto& node : tree->nodes) {
      if (node->model->registrationId != existing.toStdString()) continue;
      QCOMPARE(node->model, now);
      if (newModelStored) QCOMPARE(*node->portValue("extra"), std::string("x"));
    }
  }

  // Within one list a repeated ID is no clash to ask about: the first definition is stored, the
  // second is dropped, and a single signal is sent.
  void firstDefinitionWins() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::SignalLog signalLog(dc);
    tinyxml2::XMLDocument doc;
    const char* models =
        "<TreeNodesModel><Action ID=\"Twice\"><input_port name=\"first\"/></Action>\n"
        "        <Action ID=\"Twice\"><input_port name=\"second\"/></Action></TreeNodesModel>";
    QVERIFY(dc.loadModels(modelList(doc, models), false, false));
    QCOMPARE(signalLog.events, QStringList{"modelAdded Twice"});
    QCOMPARE((*dc.getModel("Twice"))->ports.at(0).name, std::string("first"));
  }

  // Icon and port description differ from the stored "Custom" but do not count as a change. The
  // stored object stays, so neither the new icon nor the new words are taken over, and no question
  // is asked.
  void equalModelChangesNothing() {
    DataController dc;
    prepare(dc);
    const NodeModel::Ptr old = *dc.getModel("Custom");
    kxtest::ScriptedQuestionsScope questions;
    kxtest::SignalLog signalLog(dc);
    tinyxml2::XMLDocument doc;
    const char* models =
        "<TreeNodesModel><Action ID=\"Custom\" icon_name=\"x.svg\"><input_port name=\"a\">Other words</input_port>\n"
        "              </Action><Control ID=\"Sequence\"/></TreeNodesModel>";
    QVERIFY(dc.loadModels(modelList(doc, models), false, false));
    QVERIFY(signalLog.events.isEmpty());
    QCOMPARE(questions->compareCount, 0);
    QCOMPARE(*dc.getModel("Custom"), old);
  }

  // An element whose tag is not a node type is reported and left out, while the load goes on with
  // the next element and still returns true.
  void badModelElementIsSkipped() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::LogCapture log;
    tinyxml2::XMLDocument doc;
    QVERIFY(dc.loadModels(modelList(doc, "<TreeNodesModel><Gadget ID=\"G\"/><Action ID=\"Fine\"/></TreeNodesModel>"),
                          false, false));
    const QString expected = "[headless] \"Error parsing file\" : \"NodeType not recognized: Gadget\"";
    QCOMPARE(log.texts(), QStringList{expected});
    QVERIFY(dc.getModel("Fine"));
  }

  // Uses one file twice: first with a tree but no model list, which is refused with a message,
  // then rewritten with a list.
  void modelFile() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    const QString path = kxtest::tempDir() + "/models.xml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<root TRLIC_format=\"4\"><BehaviorTree ID=\"T\"><AlwaysSuccess/></BehaviorTree></root>");
    file.close();
    kxtest::LogCapture log;
    QVERIFY(!dc.loadModelsFile(path, false));
    const QString expected =
        "[headless] \"Missing TreeNodesModel\" : \"The given XML doesn't contain a <TreeNodesModel>\"";
    QCOMPARE(log.texts(), QStringList{expected});
    // Opening with WriteOnly truncates the file, so nothing of the first document remains.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<root TRLIC_format=\"4\"><TreeNodesModel><Condition ID=\"IsOpen\"/></TreeNodesModel></root>");
    file.close();
    // With true as the second argument the loaded model ends up marked as built-in.
    QVERIFY(dc.loadModelsFile(path, true));
    QVERIFY((*dc.getModel("IsOpen"))->hasFlag(NodeModel::BuiltIn));
  }

  // Asks for a model under a name that is already taken and then under a free one. The stored
  // model wins over the needed one, even when the types differ.
  void neededModelKeepsOlder() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::SignalLog signalLog(dc);
    NodeModel needed;
    needed.registrationId = "Sequence";
    needed.type = BT::NodeType::Action;
    needed.iconName = "icon.svg";
    dc.onNodeModelNeeded(needed);
    QCOMPARE(signalLog.events, QStringList{"modelAdded Sequence"});  // sent although nothing was added
    // The needed model was an Action; the type is still Control, so the built-in definition has
    // not been touched.
    QCOMPARE((*dc.getModel("Sequence"))->type, BT::NodeType::Control);
    needed.registrationId = "Brand";
    dc.onNodeModelNeeded(needed);
    QCOMPARE((*dc.getModel("Brand"))->type, BT::NodeType::Action);
    // The type is taken over but the icon name given above is not.
    QVERIFY((*dc.getModel("Brand"))->iconName.empty());  // the definition only
  }
};

// ---------------------------------------------------------------------------------------------

class ParseTreesTest : public QObject {
  Q_OBJECT
 private slots:
  // Shows which key each tree gets. A tree without _fullpath is stored under its ID, one with a
  // path under that path. A path that occurs twice gets a suffix, here the _uid of the tree's
  // node: "Main/sub" becomes "Main/sub::2" and "Main/sub::3". "Main/n::12" already ends in a
  // number and stays as it is.
  void keys() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* root = dc.parseDocument(
        kxtest::document(
            "\n"
            "        <BehaviorTree ID=\"Plain\"><AlwaysSuccess _uid=\"1\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Sub\" _fullpath=\"Main/sub\"><AlwaysSuccess _uid=\"2\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Sub\" _fullpath=\"Main/sub\"><AlwaysFailure _uid=\"3\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Numbered\" _fullpath=\"Main/n::12\"><AlwaysSuccess "
            "_uid=\"4\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Numbered\" _fullpath=\"Main/n::12\"><AlwaysSuccess "
            "_uid=\"5\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Only\" _fullpath=\"Main/only\"><AlwaysSuccess _uid=\"6\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Twin\"><AlwaysSuccess _uid=\"7\"/></BehaviorTree>\n"
            "        <BehaviorTree ID=\"Twin\"><AlwaysFailure _uid=\"8\"/></BehaviorTree>"),
        doc);
    QVERIFY(root);
    DataController::TreeSet out;
    // An entry from before the call shows that parseTrees adds to the set and does not clear it.
    out.insert("Earlier", nullptr);
    QVERIFY(dc.parseTrees(root, out));
    // Eight trees give six keys, because the second "Main/n::12" and the second "Twin" each
    // replace the first; "Earlier" makes seven.
    QCOMPARE(out.keys(),
             QStringList({"Earlier", "Main/n::12", "Main/only", "Main/sub::2", "Main/sub::3", "Plain", "Twin"}));
    QCOMPARE(out["Main/n::12"]->nodes[0]->uid, 5u);  // the later tree under an unchanged key
    QCOMPARE(out["Twin"]->nodes[0]->uid, 8u);
    QCOMPARE(out["Main/sub::3"]->treeId, std::string("Sub"));  // only the keys are told apart
    QCOMPARE(out["Main/sub::3"]->fullPath, std::string("Main/sub"));
  }

  // "Good" is read without trouble before "Bad" fails, yet it must not appear in the output.
  // Callers may therefore pass a set that is in use and keep it as it was on failure.
  void failureLeavesOutputUntouched() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* root =
        dc.parseDocument(kxtest::document("\n"
                                          "        <BehaviorTree ID=\"Good\"><AlwaysSuccess/></BehaviorTree>\n"
                                          "        <BehaviorTree ID=\"Bad\"><NoSuchModel/></BehaviorTree>"),
                         doc);
    DataController::TreeSet out;
    out.insert("Keep", nullptr);
    kxtest::SignalLog signalLog(dc);
    kxtest::LogCapture log;
    QVERIFY(!dc.parseTrees(root, out));  // headless: a missing model fails without a message
    QCOMPARE(out.keys(), QStringList{"Keep"});
    QVERIFY(log.texts().isEmpty());
    QVERIFY(signalLog.events.isEmpty());
  }

  // One row breaks a rule about the tree's structure, the other names a port that the model does
  // not have. Both put their reason into the same message box.
  void errorsAreShown_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    QTest::newRow("structure") << QByteArray("<BehaviorTree ID=\"T\"><Sequence/></BehaviorTree>")
                               << "[headless] \"Error parsing <BehaviorTree>\" : \"Error at line 1:\\nA Control node "
                                  "must have at least 1 child\"";
    QTest::newRow("unknown port")
        << QByteArray("<BehaviorTree ID=\"T\"><AlwaysSuccess wrong=\"1\"/></BehaviorTree>")
        << "[headless] \"Error parsing <BehaviorTree>\" : \"Node 'AlwaysSuccess' contains port 'wrong' in the XML that "
           "doesn't match a any of the ports in the model\"";
  }
  // The document itself is well formed, so parseDocument succeeds and the error comes from
  // parseTrees alone.
  void errorsAreShown() {
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* root = dc.parseDocument(kxtest::document(body), doc);
    DataController::TreeSet out;
    kxtest::LogCapture log;
    QVERIFY(!dc.parseTrees(root, out));
    QCOMPARE(log.texts(), QStringList{line});
    QVERIFY(out.isEmpty());
  }

  // A name is refused when the same file has a tree of that name or when a model that is not a
  // SubTree has it. Each refusal shows its own message.
  void treeNameAvailability() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    QVERIFY(kxtest::addTrees(dc, "/p/a.xml",
                             kxtest::document("<BehaviorTree ID=\"Main\"><SubTree ID=\"Grasp\"/></BehaviorTree>")));
    NodeModel grasp;
    grasp.registrationId = "Grasp";
    grasp.type = BT::NodeType::SubTree;
    // Makes sure that a SubTree model "Grasp" exists; otherwise the check further down could pass
    // merely because no such model is there.
    dc.onNodeModelNeeded(grasp);
    kxtest::LogCapture log;
    QVERIFY(!dc.isTreeNameAvailable(TreeID("/p/a.xml", "Main")));
    QVERIFY(!dc.isTreeNameAvailable(TreeID("/p/b.xml", "Sequence")));
    const QStringList expected{
        "[headless] \"Duplicated Behavior Tree\" : \"The same file can not contain multiple trees with the same name\"",
        "[headless] \"A model with the same name exists.\" : \"A SubTree can not have the same name of an existing "
        "model.\""};
    QCOMPARE(log.texts(), expected);
    // Cleared so that the final check covers only the available names, which must not produce a
    // message.
    log.clear();
    QVERIFY(dc.isTreeNameAvailable(TreeID("/p/b.xml", "Main")));   // another file
    QVERIFY(dc.isTreeNameAvailable(TreeID("/p/a.xml", "Grasp")));  // only a SubTree model carries it
    QVERIFY(dc.isTreeNameAvailable(TreeID("/p/a.xml", "main")));   // names are case-sensitive
    QVERIFY(log.texts().isEmpty());
  }

  // A tree takes no name that a file it includes holds, at any depth (the file's own tree would
  // hide that one), nor "Root"; trees of the files that include it, or of unrelated files, do not
  // count. Includes may form a cycle.
  void treeNameAndIncludes_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");  // empty: available
    // The path in the message is relative to the file that asks, not the text of the include
    // entry: /p/sub/b.xml lists "./c.xml", but seen from /p/a.xml the same file is "sub/c.xml".
    const auto included = [](const char* path) {
      return QString(
                 "[headless] \"Duplicated Behavior Tree\" : \"The included file \\\"%1\\\" already contains a "
                 "tree with the same name\"")
          .arg(path);
    };
    QTest::newRow("included") << "/p/a.xml"
                              << "B" << included("sub/b.xml");
    QTest::newRow("two includes down") << "/p/a.xml"
                                       << "C" << included("sub/c.xml");
    // From b.xml the search goes through c.xml to a.xml, which holds "Main" and is shown as
    // "../a.xml".
    QTest::newRow("around the cycle") << "/p/sub/b.xml"
                                      << "Main" << included("../a.xml");
    // d.xml includes a.xml and holds "D". Includes are followed in one direction only, so this
    // does not block the name for a.xml.
    QTest::newRow("held by an includer") << "/p/a.xml"
                                         << "D" << QString();
    QTest::newRow("held by an unrelated file") << "/p/a.xml"
                                               << "E" << QString();
    // Nothing ends the search early here: from c.xml it passes a.xml and b.xml and comes back to
    // c.xml, so it finishes only if files already visited are not entered again.
    QTest::newRow("held nowhere") << "/p/sub/c.xml"
                                  << "Z" << QString();
    QTest::newRow("Root") << "/p/e.xml"
                          << "Root"
                          << "[headless] \"Invalid tree name\" : \"The name 'Root' is forbidden\"";
    // Only the exact spelling "Root" is forbidden.
    QTest::newRow("root") << "/p/e.xml"
                          << "root" << QString();
  }
  // Builds five files with their includes and asks for one name. An empty warning stands both for
  // the expected answer true and for an empty log.
  void treeNameAndIncludes() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, warning);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    // The includes are set on the project data directly, separately from adding the trees.
    const auto add = [&](const QString& path, const QByteArray& tree, const QStringList& includes) {
      QVERIFY(kxtest::addTrees(dc, path,
                               kxtest::document("<BehaviorTree ID=\"" + tree + "\"><AlwaysSuccess/></BehaviorTree>")));
      dc.projectData().setIncludes(path, includes);
    };
    // Includes are relative to the folder of the file that lists them. They form the cycle a.xml,
    // sub/b.xml, sub/c.xml and back to a.xml; d.xml leads into it from outside, and e.xml is
    // connected to nothing.
    add("/p/a.xml", "Main", {"sub/b.xml"});
    add("/p/sub/b.xml", "B", {"./c.xml"});
    add("/p/sub/c.xml", "C", {"../a.xml"});
    add("/p/d.xml", "D", {"a.xml"});
    add("/p/e.xml", "E", {});
    kxtest::LogCapture log;
    QCOMPARE(dc.isTreeNameAvailable(TreeID(file, name)), warning.isEmpty());
    QCOMPARE(log.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
  }
};

// ---------------------------------------------------------------------------------------------

class TreeOpsTest : public QObject {
  Q_OBJECT
 private slots:
  // Takes two trees of one file through adding, renaming and removal, clearing the signal log
  // between steps so that each comparison covers one step.
  void addMoveRemove() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::SignalLog signalLog(dc);
    const QByteArray trees = kxtest::document(
        "<BehaviorTree ID=\"A\"><AlwaysSuccess/></BehaviorTree>\n"
        "                                                 <BehaviorTree ID=\"B\"><AlwaysSuccess/></BehaviorTree>");
    QVERIFY(kxtest::addTrees(dc, "/p/a.xml", trees));
    QCOMPARE(signalLog.events, QStringList({"treeInserted /p/a.xml A", "treeInserted /p/a.xml B"}));
    signalLog.events.clear();

    // A move within a file is a rename: the returned tree already carries its new ID, and
    // listeners get one treeMoved in place of a removal and an insertion.
    const auto tree = dc.moveTree(TreeID("/p/a.xml", "A"), TreeID("/p/a.xml", "C"));
    QCOMPARE(tree->treeId, std::string("C"));
    // "A" is gone after the move above, so there is nothing to move; in the next line "B" is
    // taken. Both calls throw, and the comparison after them shows that they send no signal and
    // overwrite nothing.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, dc.moveTree(TreeID("/p/a.xml", "A"), TreeID("/p/a.xml", "D")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, dc.moveTree(TreeID("/p/a.xml", "C"), TreeID("/p/a.xml", "B")));
    QCOMPARE(signalLog.events, QStringList{"treeMoved /p/a.xml A /p/a.xml C"});
    QCOMPARE(dc.treeNames("/p/a.xml"), QStringList({"B", "C"}));
    signalLog.events.clear();

    // Listeners of treeRemoved find the store already without every tree of the file.
    QStringList seen;
    QObject listener;
    // The listener counts the trees left at each signal. Removing and announcing them one by one
    // would give "1" and then "0"; the expected result is "0" both times.
    connect(&dc, &DataController::treeRemoved, &listener,
            [&](TreeID) { seen << QString::number(dc.treeNames("/p/a.xml").size()); });
    dc.removeFileTrees("/p/a.xml");
    QCOMPARE(signalLog.events, QStringList({"treeRemoved /p/a.xml B", "treeRemoved /p/a.xml C"}));
    QCOMPARE(seen, QStringList({"0", "0"}));
    signalLog.events.clear();
    // The signal is sent even for a tree that was never there, so a listener must not assume that
    // it knows the tree.
    dc.removeTree(TreeID("/p/x.xml", "Absent"));
    QCOMPARE(signalLog.events, QStringList{"treeRemoved /p/x.xml Absent"});
  }

  // The message has separate wordings for one model and for several, "Model" with "it" and
  // "Models" with "them".
  void customModelQuestion_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("line");
    QTest::newRow("one") << 1
                         << "[headless] \"Remove Custom Node Models?\" : \"You still have 1 custom Node Model in your "
                            "editor. Do you want to remove it?\"";
    QTest::newRow("three") << 3
                           << "[headless] \"Remove Custom Node Models?\" : \"You still have 3 custom Node Models in "
                              "your editor. Do you want to remove them?\"";
  }
  // Adds the row's number of custom models, named Custom0, Custom1 and so on, and removes them
  // through the question.
  void customModelQuestion() {
    QFETCH(int, count);
    QFETCH(QString, line);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    for (int i = 0; i < count; ++i) {
      NodeModel model;
      model.registrationId = "Custom" + std::to_string(i);
      model.type = BT::NodeType::Condition;
      dc.onNodeModelNeeded(model);
    }
    kxtest::SignalLog signalLog(dc);
    kxtest::LogCapture log;
    dc.removeCustomModels(true);  // headless: the default answer, Yes
    QCOMPARE(log.texts(), QStringList{line});
    // One signal per custom model and no more, so the built-in models are left alone.
    QCOMPARE(signalLog.events.size(), count);
    QVERIFY(signalLog.events.first().endsWith(" Condition"));
    QVERIFY(dc.customModelNames().isEmpty());
    log.clear();
    dc.removeCustomModels(true);  // nothing left: no question
    QVERIFY(log.texts().isEmpty());
  }

  // Clears a project that has a tree, an include, a custom model and a node known by its uid, and
  // checks that nothing of them is left.
  void clearProject() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    NodeModel custom;
    custom.registrationId = "Mine";
    custom.type = BT::NodeType::Action;
    dc.onNodeModelNeeded(custom);
    QVERIFY(
        kxtest::addTrees(dc, "/p/a.xml", kxtest::document("<BehaviorTree ID=\"A\"><Mine _uid=\"7\"/></BehaviorTree>")));
    dc.projectData().setIncludes("/p/a.xml", {"b.xml"});
    // Shows that uid 7 can be looked up before the clearing, so that the "-" afterwards means the
    // entry was dropped.
    QCOMPARE(dc.nodeName(7), QString("Mine"));

    kxtest::SignalLog signalLog(dc);
    dc.clearProject(false);
    QVERIFY(dc.trees().empty());
    QVERIFY(dc.projectData().includePaths("/p/a.xml").isEmpty());
    QCOMPARE(dc.nodeName(7), QString("-"));
    // The custom model goes, then every built-in model is announced as removed and added again.
    QCOMPARE(signalLog.events.first(), QString("modelRemoved Mine Action"));
    // The 43 removals are "Mine" and the 42 built-in models of V4; the same 42 are then added
    // again.
    QCOMPARE(signalLog.starting("modelRemoved").size(), 43);
    QCOMPARE(signalLog.starting("modelAdded").size(), 42);
    QCOMPARE(signalLog.events.last(), QString("projectCleared"));
    // The trees disappear without a treeRemoved each. Listeners that track trees have to react to
    // projectCleared, which comes last, when the store is already in its final state.
    QVERIFY(signalLog.starting("treeRemoved").isEmpty());
  }

  void clearProjectKeepingCustomModels() {
    // A scripted "No" needs a non-headless box; the store behaviour is the same as answering No.
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    QVERIFY(
        kxtest::addTrees(dc, "/p/a.xml", kxtest::document("<BehaviorTree ID=\"A\"><AlwaysSuccess/></BehaviorTree>")));
    kxtest::SignalLog signalLog(dc);
    // In contrast to the test above, no model signal may appear here: the built-in models stay in
    // place and projectCleared is the only announcement.
    dc.clearProject(true);  // no custom models: nothing to ask, built-in models not reloaded
    QVERIFY(dc.trees().empty());
    QCOMPARE(signalLog.events, QStringList{"projectCleared"});
  }
};

// The test classes are declared in a .cpp file with Q_OBJECT, so the generated moc file is
// included at the very end, after the classes it needs to see.
KX_TEST(FormatTest)
KX_TEST(InteractiveTest)
KX_TEST(BuiltinModelsTest)
KX_TEST(ModelClashTest)
KX_TEST(ParseTreesTest)
KX_TEST(TreeOpsTest)
#include "tst_data_controller.moc"
