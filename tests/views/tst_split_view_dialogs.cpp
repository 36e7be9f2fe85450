// Paths that only a person answering a real dialog takes: run under a virtual display, where the
// message boxes and the comparison dialog are shown and the test answers them.
#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "app/message_boxes.h"
#include "kx_test.h"
#include "split_view_fixture.h"

using namespace viewstest;

namespace {

// Answers the next modal dialog once it is up.
void answerNextDialog(std::function<void(QWidget*)> answer) {
  // A modal dialog blocks the calling test in its own event loop, so the answer has to come from a
  // timer that runs inside that loop. It polls every 20 ms until a modal widget exists.
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before answering, so that events handled during the answer cannot trigger it
      // twice. The timer is inside its own signal here, hence deleteLater.
      timer->stop();
      timer->deleteLater();
      answer(modal);
    }
  });
  timer->start();
}

}  // namespace

// Each test sets up its answer first and then makes the blocking call; the other way round the
// call would not return.
class SplitViewDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // A skip in initTestCase skips the whole class.
    if (IsHeadless()) QSKIP("needs a display: runs as the .xvfb entry");
  }

  void closeInvalidTree_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
  }
  void closeInvalidTree() {
    QFETCH(int, button);
    QFETCH(bool, closes);
    Views v;
    QVERIFY(v.showWith({kMainA, kBadA, kOtherA}));
    SplitTabWidget* pane = v.pane(0);
    QSignalSpy closed(v.vc, &ViewController::treeClosed);
    QString asked;
    int currentWhileAsked = -1;
    answerNextDialog([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      asked = box->windowTitle() + "|" + box->text();
      currentWhileAsked = pane->currentIndex();
      box->button(QMessageBox::StandardButton(button))->click();
    });
    v.split()->closeTab(pane, 1, false);
    QCOMPARE(asked, QString("Closing invalid tree?|The tree is in an invalid state.\nIf you close the tab, all the "
                            "changes will be lost. Continue?"));
    QCOMPARE(currentWhileAsked, 1);  // the tab asked about is shown
    QCOMPARE(closed.count(), closes ? 1 : 0);
    QCOMPARE(v.texts(0), closes ? QStringList({"Main", "Other"}) : QStringList({"Main", "Bad", "Other"}));
    // Whatever the answer, Other is selected again. Its index is 1 after a close and 2 otherwise,
    // so the text is compared.
    QCOMPARE(v.texts(0).at(pane->currentIndex()), QString("Other"));
  }

  void confirmModelUpdate_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("rejected") << false;
  }
  void confirmModelUpdate() {
    QFETCH(bool, accept);
    Views v;
    // A copy, so clearing its ports makes it differ from the registered model without changing
    // that one.
    kestrix::NodeModel proposed = **v.dc.getModel("Say");
    proposed.ports.clear();
    bool sawDialog = false;
    answerNextDialog([&](QWidget* modal) {
      auto* dialog = qobject_cast<QDialog*>(modal);
      QVERIFY(dialog);
      // Checked by class name, which needs no header of the dialog.
      sawDialog = dialog->inherits("NodeModelCompareDialog");
      accept ? dialog->accept() : dialog->reject();
    });
    const auto result = v.vc->confirmModelUpdate("Say", proposed, "a.xml/Main");
    QVERIFY(sawDialog);
    QCOMPARE(bool(result), accept);
    // The error exists only in a rejected result, so it is read in that case alone.
    if (!accept) QCOMPARE(result.error(), std::string("Rejected by the user."));
  }
};

KX_TEST(SplitViewDialogTest)
#include "tst_split_view_dialogs.moc"
