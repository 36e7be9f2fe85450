/*
 * Checks the dialog that turns one XML node element into a proposed node model. Each test builds a
 * ModelWizard from element text, reads or changes its widgets by object name, and most then
 * compare what nodeModel() gives back. The helpers read the type radios, the port table and the OK
 * button, so the checks see what a user would see. The same texts also go to missingModelId(),
 * which has to agree with the wizard on the id and on which texts are invalid.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "kx_test.h"
#include "panels/ModelWizard.h"
#include "panels/missing_model.h"

namespace {

// Asks isHidden() and not isVisible(), because the wizard is read here before it is shown, and an
// unshown window makes isVisible() false for its children too. The result follows the order of the
// name list, so expected lists must use control, decorator, action, condition.
QStringList shownRadios(ModelWizard& wizard) {
  QStringList shown;
  for (const char* name : {"radioControl", "radioDecorator", "radioAction", "radioCondition"})
    if (!wizard.findChild<QRadioButton*>(name)->isHidden()) shown << name;
  return shown;
}

QString selectedRadio(ModelWizard& wizard) {
  for (auto* radio : wizard.findChildren<QRadioButton*>())
    if (radio->isChecked()) return radio->objectName();
  return {};
}

QStringList rowNames(ModelWizard& wizard) {
  auto* table = wizard.findChild<QTableWidget*>("tablePorts");
  QStringList names;
  for (int row = 0; row < table->rowCount(); ++row) names << table->item(row, 1)->text();
  return names;
}

QStringList portNames(const kestrix::NodeModel& model) {
  QStringList names;
  for (const auto& port : model.ports) names << QString::fromStdString(port.name);
  return names;
}

QPushButton* okButton(ModelWizard& wizard) {
  return wizard.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name without the suffix then runs once per row.
class ModelWizardTest : public QObject {
  Q_OBJECT
 private slots:
  // Each element text is also run with the leading blank the data controller passes.
  void proposal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("radios");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("minChildren");
    QTest::addColumn<int>("maxChildren");
    const int action = int(BT::NodeType::Action);
    const QStringList leaf{"radioAction", "radioCondition"};
    // Paired with expects by index, so a new row needs its counterpart at the same position below.
    // In the first row ID gives the label Bar, while name and _uid are kept out of the ports,
    // leaving a and b.
    const QStringList rows[] = {
        {"older style with ID", R"(<Foo name="x" ID="Bar" _uid="3" a="1" b="2"/>)"},
        {"compact, case-sensitive skips", R"(<SaySomething Name="n" id="i"/>)"},
        {"one child", "<Retry><Foo/></Retry>"},
        {"three children", "<Seq><A/><B/><C/></Seq>"},
        {"no attributes", "<Foo/>"},
        {"typed element", R"(<Action ID="SaySomething" message="hi"/>)"},
        {"text and comment children", "<Dec>text<!-- c --><Foo/></Dec>"},
        {"namespace declaration", R"(<Foo xmlns="urn:x" xmlfoo="1"/>)"},
    };
    struct Expect {
      QString label;
      QStringList radios;
      QString selected;
      QStringList ports;
      int type, min, max;
    };
    // The number of child elements steers the proposal: none gives the two leaf types, one allows
    // control or decorator with decorator preselected, and three leave only control. Text and
    // comments do not count, so Dec with text, a comment and Foo is a one-child case.
    const Expect expects[] = {
        {"Bar", leaf, "radioAction", {"a", "b"}, action, 0, 0},
        {"SaySomething", leaf, "radioAction", {"Name", "id"}, action, 0, 0},
        {"Retry", {"radioControl", "radioDecorator"}, "radioDecorator", {}, int(BT::NodeType::Decorator), 1, 1},
        {"Seq", {"radioControl"}, "radioControl", {}, int(BT::NodeType::Control), 1, 2147483647},
        {"Foo", leaf, "radioAction", {}, action, 0, 0},
        {"SaySomething", leaf, "radioAction", {"message"}, action, 0, 0},
        {"Dec", {"radioControl", "radioDecorator"}, "radioDecorator", {}, int(BT::NodeType::Decorator), 1, 1},
        {"Foo", leaf, "radioAction", {"xmlfoo"}, action, 0, 0},
    };
    for (size_t i = 0; i < std::size(expects); ++i) {
      const Expect& e = expects[i];
      for (const QString& prefix : {QString(), QString(" ")}) {
        const QByteArray tag = (rows[i][0] + (prefix.isEmpty() ? "" : ", leading blank")).toUtf8();
        QTest::newRow(tag.constData()) << prefix + rows[i][1] << e.label << e.radios << e.selected << e.ports << e.type
                                       << e.min << e.max;
      }
    }
  }
  void proposal() {
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QStringList, radios);
    QFETCH(QString, selected);
    QFETCH(QStringList, ports);
    QFETCH(int, type);
    QFETCH(int, minChildren);
    QFETCH(int, maxChildren);

    ModelWizard wizard(text);
    QCOMPARE(wizard.windowTitle(), QString("Model Importer"));
    QCOMPARE(wizard.findChild<QLabel*>("labelNodeType")->text(), label);
    QCOMPARE(shownRadios(wizard), radios);
    QCOMPARE(selectedRadio(wizard), selected);
    QCOMPARE(rowNames(wizard), ports);
    QVERIFY(okButton(wizard)->isEnabled());
    QCOMPARE(missingModelId(text), label);

    const auto model = wizard.nodeModel();
    QVERIFY(model);
    QCOMPARE(QString::fromStdString(model->registrationId), label);
    QCOMPARE(int(model->type), type);
    QCOMPARE(model->minChildren, minChildren);
    QCOMPARE(model->maxChildren, maxChildren);
    QCOMPARE(model->flags, 2u);
    QVERIFY(model->iconName.empty());
    QCOMPARE(portNames(*model), ports);
    for (const auto& port : model->ports) {
      QCOMPARE(port.direction, PortDirection::Input);
      QVERIFY(port.defaultValue.empty() && port.type.empty() && port.description.empty());
    }
  }

  void userChoices() {
    ModelWizard decorator("<Retry><Foo/></Retry>");
    // One child makes Retry a decorator by default. Switching the radio must also move the upper
    // child limit from 1 to the largest 32-bit int, so the limits have to follow the choice made
    // and not the first proposal.
    decorator.findChild<QRadioButton*>("radioControl")->setChecked(true);
    auto model = decorator.nodeModel();
    QCOMPARE(model->type, BT::NodeType::Control);
    QCOMPARE(model->minChildren, 1);
    QCOMPARE(model->maxChildren, 2147483647);

    ModelWizard leaf(R"(<Foo a="1" b="2" c="3"/>)");
    leaf.findChild<QRadioButton*>("radioCondition")->setChecked(true);
    auto* table = leaf.findChild<QTableWidget*>("tablePorts");
    auto* inOut = qobject_cast<QComboBox*>(table->cellWidget(0, 0));
    QCOMPARE(inOut->count(), 3);
    QCOMPARE(inOut->itemText(2), QString("In/Out"));
    // List positions map to directions: 0 is input, 1 is output, 2 is in/out. Row 2 is left alone
    // to show that the untouched default is input.
    inOut->setCurrentIndex(2);
    qobject_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentIndex(1);
    QVERIFY(!(table->item(0, 1)->flags() & Qt::ItemIsEditable));
    model = leaf.nodeModel();
    QCOMPARE(model->type, BT::NodeType::Condition);
    QCOMPARE(model->minChildren, 0);
    QCOMPARE(model->maxChildren, 0);
    QCOMPARE(model->ports.size(), size_t(3));
    QCOMPARE(model->ports[0].direction, PortDirection::InOut);
    QCOMPARE(model->ports[1].direction, PortDirection::Output);
    QCOMPARE(model->ports[2].direction, PortDirection::Input);
  }

  void invalidElement_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("no markup") << "hello";
    QTest::newRow("comment only") << "<!-- note -->";
    QTest::newRow("empty ID") << R"(<Foo ID=""/>)";
    QTest::newRow("empty ID, leading blank") << R"( <Foo ID=""/>)";
    // The attribute quote never closes here; the next row has a whole child but no end tag for
    // Foo. Neither may yield a partial model.
    QTest::newRow("truncated") << "<Foo a=\"1";
    QTest::newRow("unclosed element") << "<Foo><Bar/>";
  }
  void invalidElement() {
    QFETCH(QString, text);
    ModelWizard wizard(text);
    QCOMPARE(wizard.findChild<QLabel*>("labelNodeType")->text(), QString("Invalid node element"));
    QCOMPARE(wizard.findChild<QTableWidget*>("tablePorts")->rowCount(), 0);
    QVERIFY(!okButton(wizard)->isEnabled());
    QVERIFY(!wizard.nodeModel());
    QVERIFY(missingModelId(text).isEmpty());

    // Enter cannot accept it; the only way out is a rejection.
    wizard.show();
    QTest::keyClick(&wizard, Qt::Key_Return);
    QVERIFY(wizard.result() != QDialog::Accepted);
    QTest::keyClick(&wizard, Qt::Key_Escape);
    // Rejected is 0, the same value result() has before a dialog finishes, so the visibility check
    // that follows is what proves that Escape closed the window.
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QVERIFY(!wizard.isVisible());
  }

  void okAccepts() {
    ModelWizard wizard("<Foo/>");
    wizard.show();
    okButton(wizard)->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
  }
};

KX_TEST(ModelWizardTest)

#include "tst_model_wizard.moc"
