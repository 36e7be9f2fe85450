// The questions seam's real defaults: the comparison dialog and the model wizard, run modally
// when someone can answer them, and fixed answers when no one can.
#include <tinyxml2.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTimer>
#include <functional>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "editor/DataController.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "panels/ModelWizard.h"
#include "panels/NodeModelCompareDialog.h"

using kestrix::NodeModel;

namespace {

NodeModel model(int ports) {
  NodeModel m;
  m.registrationId = "MoveArm";
  m.type = BT::NodeType::Action;
  for (int i = 0; i < ports; ++i) m.ports.push_back({"p" + std::to_string(i), PortDirection::Input, "", "", ""});
  return m;
}

// Answers the next modal dialog once it is open: act receives it, then the dialog is closed by
// the named standard button.
void answerNextDialog(std::function<void(QDialog&)> act, QDialogButtonBox::StandardButton button) {
  // This is called before the dialog opens, because the modal call that follows blocks its caller;
  // the timer then fires in the dialog's own event loop. The polling function is on the heap as it
  // runs after this call has returned.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      QTimer::singleShot(20, *poll);
      return;
    }
    act(*dialog);
    dialog->findChild<QDialogButtonBox*>("buttonBox")->button(button)->click();
  };
  QTimer::singleShot(0, *poll);
}

}  // namespace

class HeadlessSeamTest : public QObject {
  Q_OBJECT
 private slots:
  void fixedAnswers() {
    // With a display the same call would open a modal dialog and wait for an answer that nobody
    // gives.
    if (!IsHeadless()) QSKIP("only headless");
    kxtest::LogCapture log;
    Questions questions;
    QCOMPARE(questions.compareModels(nullptr, model(1), model(2), "a.xml/Main"), Questions::ModelChoice::KeepCurrent);
    QVERIFY(!questions.modelWizard(nullptr, "<Foo/>"));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QVERIFY(log.texts().isEmpty());
  }
};

// Runs with a display (see tests/panels/CMakeLists.txt).
class DialogSeamTest : public QObject {
  Q_OBJECT
 private slots:
  // In Qt Test a skip here passes over every case of the class, so none of them waits for a dialog
  // without a display.
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display; run as panels.DialogSeamTest.xvfb");
  }

  void comparison_data() {
    QTest::addColumn<bool>("pickNew");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("answer");
    QTest::newRow("untouched") << false << int(QDialogButtonBox::Ok) << int(Questions::ModelChoice::KeepCurrent);
    QTest::newRow("new model") << true << int(QDialogButtonBox::Ok) << int(Questions::ModelChoice::TakeNew);
    // The new model is picked before cancelling, so this row shows that cancel outweighs the radio
    // button.
    QTest::newRow("cancel") << true << int(QDialogButtonBox::Cancel) << int(Questions::ModelChoice::Rejected);
  }
  void comparison() {
    QFETCH(bool, pickNew);
    QFETCH(int, button);
    QFETCH(int, answer);
    QPointer<QDialog> seen;
    QString warning;
    answerNextDialog(
        [&](QDialog& dialog) {
          seen = &dialog;
          warning = dialog.findChild<QTextBrowser*>("textWarning")->toPlainText();
          if (pickNew) dialog.findChild<QRadioButton*>("rbLoad")->click();
        },
        QDialogButtonBox::StandardButton(button));
    Questions questions;
    QCOMPARE(int(questions.compareModels(nullptr, model(1), model(2), "a.xml/Main\nb.xml/Other")), answer);
    // The dialog must still exist here, so its deletion is put off rather than done before
    // compareModels returns. The QPointer turns null once it happens.
    QVERIFY(qobject_cast<NodeModelCompareDialog*>(seen.data()));
    QCOMPARE(warning, QString("a.xml/Main\nb.xml/Other"));
    // Deferred deletes are normally carried out by an event loop that the case has not returned
    // to, so they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!seen);  // deleted once the answer was taken
  }

  void wizardThroughDataController() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    QString shownId;
    answerNextDialog(
        [&](QDialog& dialog) {
          // A failed QVERIFY leaves just this lambda; the button is clicked all the same, and
          // shownId then stays empty and fails the comparison below.
          QVERIFY(qobject_cast<ModelWizard*>(&dialog));
          shownId = dialog.findChild<QLabel*>("labelNodeType")->text();
        },
        QDialogButtonBox::Ok);
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // The document uses SaySomething without describing it, which is what makes parseTrees bring
    // up the wizard.
    const QByteArray xml = R"(<root TRLIC_format="4"><BehaviorTree ID="T">)"
                           R"(<Action ID="SaySomething" message="hi"/></BehaviorTree></root>)";
    const tinyxml2::XMLElement* root = dc.parseDocument(xml, doc);
    QVERIFY(root);
    DataController::TreeSet out;
    QVERIFY(dc.parseTrees(root, out));
    QCOMPARE(shownId, QString("SaySomething"));
    QVERIFY(out.contains("T"));
    QVERIFY(dc.getModel("SaySomething"));
  }

  void wizardRejected() {
    answerNextDialog([](QDialog&) {}, QDialogButtonBox::Cancel);  // the invalid element's only way out
    Questions questions;
    // A plain word is no XML element, and cancelling must give a result that tests false.
    QVERIFY(!questions.modelWizard(nullptr, "hello"));
  }
};

// Which class does real work depends on the display: without one the second is skipped as a whole,
// with one the first skips its single case.
KX_TEST(HeadlessSeamTest)
KX_TEST(DialogSeamTest)

#include "tst_dialog_seams.moc"
