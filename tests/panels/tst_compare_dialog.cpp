/*
 * Tests the dialog that sets a current and a proposed node model side by side and asks which one
 * to keep. The cases build small models, hand them to the dialog in that order, and find its
 * widgets by object name. The outcome is read in two parts: result tells whether the dialog was
 * accepted, and keepCurrentModel which model the radio buttons stand for. The last cases cover the
 * coupled scroll bars and the window size kept in QSettings.
 */
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextBrowser>

#include "kx_test.h"
#include "model/xml_writer.h"
#include "panels/NodeModelCompareDialog.h"
#include "panels/XmlCodeView.h"

namespace {

// Every model gets the same ID, so a pair differs in ports, default or type alone. Only the first
// port takes the default: three ports with "5" give port_0 the 5 and leave port_1 and port_2
// empty.
kestrix::NodeModel makeModel(int ports, const std::string& defaultValue = "",
                             BT::NodeType type = BT::NodeType::Action) {
  kestrix::NodeModel model;
  model.registrationId = "MoveArm";
  model.type = type;
  for (int i = 0; i < ports; ++i)
    model.ports.push_back({"port_" + std::to_string(i), PortDirection::Input, i == 0 ? defaultValue : "", "int", ""});
  return model;
}

template <typename T>
T* child(QObject& dialog, const char* name) {
  // The search covers nested children and needs both the type and the name to match; as a miss
  // ends the run, callers use the pointer unchecked.
  T* found = dialog.findChild<T*>(name);
  if (!found) qFatal("no child %s", name);
  return found;
}

XmlCodeView* left(QObject& dialog) {
  return child<XmlCodeView>(dialog, "textExisting");
}
XmlCodeView* right(QObject& dialog) {
  return child<XmlCodeView>(dialog, "textOverwriting");
}

}  // namespace

class NodeModelCompareDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void showsBothModels() {
    const kestrix::NodeModel current = makeModel(1);
    kestrix::NodeModel proposed = makeModel(3, "5");
    proposed.type = BT::NodeType::Condition;
    NodeModelCompareDialog dialog(current, proposed);
    QCOMPARE(dialog.windowTitle(), QString("Overwriting Exisiting Model"));
    QCOMPARE(left(dialog)->toPlainText(), QString::fromStdString(kestrix::SaveNodeModelToText(current, true)));
    QCOMPARE(right(dialog)->toPlainText(), QString::fromStdString(kestrix::SaveNodeModelToText(proposed, true)));
    for (XmlCodeView* view : {left(dialog), right(dialog)}) {
      QVERIFY(view->isReadOnly());
      QVERIFY(!view->wordWrap());
    }
    // The dialog is not shown here, so isVisible would be false for every child; isHidden reports
    // the widget's own state, whatever its parents do.
    QVERIFY(child<QFrame>(dialog, "frameWarning")->isHidden());
    QVERIFY(child<QLabel>(dialog, "labelOK")->isHidden());
    QVERIFY(!child<QRadioButton>(dialog, "rbLoad")->isHidden());
  }

  // A model the writer refuses shows the writer's reason; the other side is still shown.
  void writerErrorShownInItsView() {
    const kestrix::NodeModel good = makeModel(1);
    const kestrix::NodeModel bad = makeModel(1, "", BT::NodeType::Undefined);
    NodeModelCompareDialog dialog(good, bad);
    QVERIFY(right(dialog)->toPlainText().startsWith("NodeType not recognized"));
    QCOMPARE(left(dialog)->toPlainText(), QString::fromStdString(kestrix::SaveNodeModelToText(good, true)));
    NodeModelCompareDialog swapped(bad, good);
    QVERIFY(left(swapped)->toPlainText().startsWith("NodeType not recognized"));
  }

  void warning_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no trees") << "" << false;
    QTest::newRow("two trees") << "a.xml/Main\nb.xml/Other" << true;
    QTest::newRow("markup-like names stay text") << "<b>x</b>.xml/Main" << true;
  }
  void warning() {
    QFETCH(QString, text);
    QFETCH(bool, shown);
    NodeModelCompareDialog dialog(makeModel(1), makeModel(2));
    // An earlier warning is set first, so the row without trees shows that a later empty text
    // hides the frame again.
    dialog.setWarning("earlier.xml/Tree");
    dialog.setWarning(text);
    QCOMPARE(!child<QFrame>(dialog, "frameWarning")->isHidden(), shown);
    QCOMPARE(child<QTextBrowser>(dialog, "textWarning")->toPlainText(), text);
  }

  void choice_data() {
    QTest::addColumn<bool>("pickNew");
    QTest::addColumn<bool>("hideChoice");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("keepCurrent");
    QTest::newRow("accepted untouched") << false << false << true << true;
    QTest::newRow("new model chosen") << true << false << true << false;
    // With the choice hidden, the answer is the new model although no button was picked.
    QTest::newRow("choice hidden") << false << true << true << false;
    // keepCurrentModel does not reflect cancelling: with the radio buttons untouched it still says
    // true, so result has to be looked at first.
    QTest::newRow("cancelled") << false << false << false << true;
  }
  void choice() {
    QFETCH(bool, pickNew);
    QFETCH(bool, hideChoice);
    QFETCH(bool, accept);
    QFETCH(bool, keepCurrent);
    NodeModelCompareDialog dialog(makeModel(1), makeModel(2));
    // isVisible is true only for children of a shown window, so the dialog is shown first.
    dialog.show();
    if (pickNew) QTest::mouseClick(child<QRadioButton>(dialog, "rbLoad"), Qt::LeftButton);
    if (hideChoice) dialog.setChoiceVisible(false);
    for (const char* name : {"rbCurrent", "rbLoad", "labelRadio"})
      QCOMPARE(child<QWidget>(dialog, name)->isVisible(), !hideChoice);
    QCOMPARE(child<QLabel>(dialog, "labelOK")->isVisible(), hideChoice);
    auto* buttons = child<QDialogButtonBox>(dialog, "buttonBox");
    buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(accept ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(dialog.keepCurrentModel(), keepCurrent);
  }

  void choiceShownAgain() {
    NodeModelCompareDialog dialog(makeModel(1), makeModel(2));
    dialog.show();
    dialog.setChoiceVisible(false);
    dialog.setChoiceVisible(true);
    QVERIFY(child<QRadioButton>(dialog, "rbCurrent")->isVisible());
    QVERIFY(!child<QLabel>(dialog, "labelOK")->isVisible());
    // Showing the choice again does not bring back the first default: the new model stays chosen
    // until the user picks the other button.
    QVERIFY(!dialog.keepCurrentModel());
    QTest::mouseClick(child<QRadioButton>(dialog, "rbCurrent"), Qt::LeftButton);
    QVERIFY(dialog.keepCurrentModel());
  }

  // The user's bar keeps its value, the other follows as far as its range allows, in either
  // direction and for both orientations.
  void scrollingTogether_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("longOnRight");
    QTest::newRow("vertical, longer right") << true << true;
    QTest::newRow("vertical, longer left") << true << false;
    QTest::newRow("horizontal, longer right") << false << true;
    QTest::newRow("horizontal, longer left") << false << false;
  }
  void scrollingTogether() {
    QFETCH(bool, vertical);
    QFETCH(bool, longOnRight);
    const kestrix::NodeModel shortModel = makeModel(2);
    const kestrix::NodeModel longModel = makeModel(200, std::string(300, 'x'));
    NodeModelCompareDialog dialog(longOnRight ? shortModel : longModel, longOnRight ? longModel : shortModel);
    // A large font, so that even the two-port text scrolls a little in both directions.
    for (XmlCodeView* view : {left(dialog), right(dialog)}) {
      QFont font = view->font();
      font.setPointSize(28);
      view->setFont(font);
    }
    dialog.resize(700, 260);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto bar = [&](XmlCodeView* view) { return vertical ? view->verticalScrollBar() : view->horizontalScrollBar(); };
    QScrollBar* longBar = bar(longOnRight ? right(dialog) : left(dialog));
    QScrollBar* shortBar = bar(longOnRight ? left(dialog) : right(dialog));
    // These two checks make sure there is something to test: the long bar can go past the short
    // one's end, and the short one can reach 3.
    QVERIFY(longBar->maximum() > shortBar->maximum() + 10);
    QVERIFY(shortBar->maximum() > 3);

    // With maxima of 40 and 5, for example, the long bar goes to 40 and the other stops at 5. The
    // long bar must then still be at 40, which fails if the clamped 5 is sent back to it. Moving
    // the short bar to 3 takes both to 3.
    longBar->setValue(longBar->maximum());
    QCOMPARE(longBar->value(), longBar->maximum());
    QCOMPARE(shortBar->value(), shortBar->maximum());

    shortBar->setValue(3);
    QCOMPARE(shortBar->value(), 3);
    QCOMPARE(longBar->value(), 3);
  }

  void geometryRemembered() {
    // A size stored by an earlier run would let the case pass without anything being saved now.
    QSettings().remove("NodeModelCompareDialog::geometry");
    {
      // The block ends the first dialog's life before the settings are read, so saving may happen
      // as late as its destruction.
      NodeModelCompareDialog dialog(makeModel(1), makeModel(2));
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      dialog.resize(800, 600);
      QCoreApplication::processEvents();
    }
    QVERIFY(QSettings().contains("NodeModelCompareDialog::geometry"));
    NodeModelCompareDialog next(makeModel(1), makeModel(2));
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.size(), QSize(800, 600));
  }
};

KX_TEST(NodeModelCompareDialogTest)

#include "tst_compare_dialog.moc"
