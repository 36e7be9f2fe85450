// Trees that use a model the library lacks: the wizard is asked once per missing model ID in a
// read, and a proposal that does not cure the element ends the read instead of asking forever.
#include <tinyxml2.h>

#include "editor/DataController.h"
#include "editor_fixtures.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "panels/ModelWizard.h"

using kestrix::NodeModel;

class MissingModelTest : public QObject {
  Q_OBJECT
 private slots:
  // The wizard built from the reader's text and accepted as proposed.
  void acceptedWizard_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("asked");  // model ID of each wizard opening, in order
    QTest::newRow("typed element")
        << QByteArray(R"(<BehaviorTree ID="T"><Action ID="SaySomething" message="hi"/></BehaviorTree>)")
        << QStringList{"SaySomething"};
    QTest::newRow("two elements of one missing model")
        << QByteArray(R"(<BehaviorTree ID="T"><Sequence>)"
                      R"(<Action ID="SaySomething" message="hi"/><SaySomething message="ho"/>)"
                      R"(</Sequence></BehaviorTree>)")
        << QStringList{"SaySomething"};
    QTest::newRow("two trees, two missing models")
        << QByteArray(R"(<BehaviorTree ID="T"><Action ID="SaySomething" message="hi"/></BehaviorTree>)"
                      R"(<BehaviorTree ID="U"><Sequence><Wave/><SaySomething message="x"/></Sequence></BehaviorTree>)")
        << QStringList{"SaySomething", "Wave"};
  }
  void acceptedWizard() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, asked);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::ScriptedQuestionsScope questions;
    QStringList built;
    questions->onWizard = [&](const QString& text) {
      ModelWizard wizard(text);
      const NodeModel::Ptr model = wizard.nodeModel();
      built << (model ? QString::fromStdString(model->registrationId) : QString());
      return model;
    };
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root = dc.parseDocument(kxtest::document(body), doc);
    QVERIFY(root);
    DataController::TreeSet out;
    QVERIFY(dc.parseTrees(root, out));
    QCOMPARE(built, asked);
    QVERIFY(out.contains("T"));

    const auto model = dc.getModel("SaySomething");
    QVERIFY(model);
    QCOMPARE((*model)->type, BT::NodeType::Action);
    QCOMPARE((*model)->ports.size(), size_t(1));
    QCOMPARE((*model)->ports[0].name, std::string("message"));
    QCOMPARE((*model)->ports[0].direction, PortDirection::Input);
  }

  // Proposals that do not end in a readable tree: asked once, then the read fails and the
  // output keeps what it held.
  void failingProposal_data() {
    QTest::addColumn<QString>("proposedId");  // empty: the wizard is rejected
    QTest::addColumn<QString>("warning");     // start of the logged warning; empty: none
    QTest::newRow("model of another ID")
        << "Action"
        << "[headless] \"Error parsing <BehaviorTree>\" : \"Not found in NodeModelLibrary:";
    QTest::newRow("rejected") << ""
                              << "";
  }
  void failingProposal() {
    QFETCH(QString, proposedId);
    QFETCH(QString, warning);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    kxtest::ScriptedQuestionsScope questions;
    int asked = 0;
    questions->onWizard = [&](const QString&) -> NodeModel::Ptr {
      // Stops a loop after a few rounds, so a missing guard fails here instead of hanging.
      if (++asked > 3 || proposedId.isEmpty()) return nullptr;
      auto model = std::make_shared<NodeModel>();
      model->registrationId = proposedId.toStdString();
      model->type = BT::NodeType::Action;
      model->ports.push_back({"message", PortDirection::Input, "", "", ""});
      return model;
    };
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root = dc.parseDocument(
        kxtest::document(R"(<BehaviorTree ID="Good"><AlwaysSuccess/></BehaviorTree>)"
                         R"(<BehaviorTree ID="T"><Action ID="SaySomething" message="hi"/></BehaviorTree>)"),
        doc);
    QVERIFY(root);
    DataController::TreeSet out;
    out.insert("Keep", nullptr);
    kxtest::LogCapture log;
    QVERIFY(!dc.parseTrees(root, out));
    QCOMPARE(asked, 1);
    QCOMPARE(out.keys(), QStringList{"Keep"});
    const QStringList lines = log.texts();
    if (warning.isEmpty()) {
      QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    } else {
      QCOMPARE(lines.size(), 1);
      QVERIFY2(lines[0].startsWith(warning), qPrintable(lines[0]));
    }
  }
};

KX_TEST(MissingModelTest)

#include "tst_missing_models.moc"
