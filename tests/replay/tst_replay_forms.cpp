/*
 * Builds the four replay forms without a log and checks what other code and automation rely on:
 * object names, starting state and fixed texts. build() turns a form's name into a host widget,
 * either a plain QWidget with a generated Ui class set up on it or a panel that sets itself up in
 * its constructor. The name tests go through build(); the last two tests set up the Ui class
 * themselves, to reach its members directly.
 */
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <memory>

#include "kx_test.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TransitionsWidget.h"
#include "ui_LogReplayWelcome.h"
#include "ui_ReplayPanelWidget.h"

namespace {

// A host with the named form built on it (the two panels build their own in their constructors).
std::unique_ptr<QWidget> build(const QString& form, const QString& hostName) {
  std::unique_ptr<QWidget> host;
  if (form == "ReplayPanelWidget" || form == "LogReplayWelcome") {
    host = std::make_unique<QWidget>();
    // Has to come before setupUi, which gives the host the form's name only if it has none yet. An
    // empty name therefore leaves the form's own.
    host->setObjectName(hostName);
    // A temporary is enough: the Ui object only holds pointers, and the widgets it creates belong
    // to the host.
    if (form == "ReplayPanelWidget")
      Ui::ReplayPanelWidget().setupUi(host.get());
    else
      Ui::LogReplayWelcome().setupUi(host.get());
  } else if (form == "TransitionsWidget") {
    // The two panels ignore hostName, as their constructors have already named them.
    host = std::make_unique<TransitionsWidget>();
  } else {
    // Any other name ends up here too; a misspelt form then fails objectNames(), where the host's
    // name is compared with the one asked for.
    host = std::make_unique<ReplayControlsWidget>();
  }
  return host;
}

}  // namespace

class ReplayFormsTest : public QObject {
  Q_OBJECT
 private slots:
  // Every widget and layout carries the name that automation selectors address.
  void objectNames_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("side panel") << "ReplayPanelWidget"
                                << QStringList{"verticalLayout", "widget",        "verticalLayout_2", "horizontalLayout",
                                               "label",          "buttonLoad",    "buttonRecent",     "buttonClose",
                                               "formLayout",     "label_2",       "labelCount",       "label_3",
                                               "labelFirstTime", "label_4",       "labelDuration",    "splitter",
                                               "fTrees",         "verticalLayout_4", "fQueries",      "verticalLayout_3"};
    QTest::newRow("welcome page") << "LogReplayWelcome"
                                  << QStringList{"verticalLayout", "label_2", "horizontalLayout", "label"};
    QTest::newRow("transitions panel")
        << "TransitionsWidget"
        << QStringList{"verticalLayout",    "hLayoutTitle",     "label",          "hLayoutTitle_2",    "lineEditFilter",
                       "buttonFilterOptions", "tableView",      "toolButtonRange", "frameRange",       "verticalLayout_3",
                       "hLayoutRangeTitle", "labelTitle",       "buttonApplyRange", "buttonRemoveRange", "layoutRange",
                       "frameStart",        "layoutRangeStart", "labelStart",     "spinStart",         "buttonGetStart",
                       "frameEnd",          "layoutRangeEnd",   "labelEnd",       "spinEnd",           "buttonGetEnd",
                       "toolButtonOptions", "frameOptions",     "verticalLayout_2", "checkBoxIdle",    "checkBoxPrevious",
                       "checkBoxFullname",  "checkBoxFocusNode"};
    QTest::newRow("replay controls") << "ReplayControlsWidget"
                                     << QStringList{"horizontalLayout", "spinBoxSpeed",  "buttonPlay",
                                                    "buttonBackward",   "frame",         "verticalLayout",
                                                    "timelineWidget",   "sliderTime",    "buttonForward",
                                                    "labelTime"};
  }
  void objectNames() {
    // Missing names are gathered first, so one of them doesn't keep the rest from being looked up.
    QFETCH(QString, form);
    QFETCH(QStringList, names);
    const auto host = build(form, QString());
    QCOMPARE(host->objectName(), form);
    QStringList missing;
    for (const QString& name : names)
      if (!host->findChild<QObject*>(name)) missing << name;
    // The search is for QObject, not QWidget, because layouts are on the lists too; it goes
    // through all levels below the host.
    QCOMPARE(missing, QStringList());
  }

  // A host that already has a name keeps it.
  void namedHostKeepsItsName_data() {
    QTest::addColumn<QString>("form");
    // Only the forms set up on a plain host are listed, since build() passes the name to no
    // others.
    QTest::newRow("side panel") << "ReplayPanelWidget";
    QTest::newRow("welcome page") << "LogReplayWelcome";
  }
  void namedHostKeepsItsName() {
    QFETCH(QString, form);
    const auto host = build(form, QStringLiteral("mySidePanel"));
    QCOMPARE(host->objectName(), QStringLiteral("mySidePanel"));
  }

  // Right after setup nothing is loaded: the values read "-" and nothing can be closed.
  void sidePanelStartsEmpty() {
    QWidget host;
    Ui::ReplayPanelWidget form;
    form.setupUi(&host);
    for (QLabel* value : {form.labelCount, form.labelFirstTime, form.labelDuration}) QCOMPARE(value->text(), "-");
    // A QLabel left on its default would guess the format from the content and could take a value
    // for markup.
    QCOMPARE(form.labelFirstTime->textFormat(), Qt::PlainText);
    QVERIFY(!form.buttonClose->isEnabled());
    QVERIFY(form.buttonLoad->isEnabled());
    QCOMPARE(form.buttonLoad->toolTip(), QStringLiteral("Load Log from file"));
    QCOMPARE(form.buttonRecent->toolTip(), QStringLiteral("Recent Logs"));
    QCOMPARE(form.splitter->orientation(), Qt::Vertical);
    // In a vertical splitter index 0 is the upper part, so the trees stand above the queries.
    QCOMPARE(form.splitter->widget(0), form.fTrees);
    QCOMPARE(form.splitter->widget(1), form.fQueries);
    // Holds only if the caption and its value share a row of the form layout.
    QCOMPARE(form.formLayout->labelForField(form.labelDuration), form.label_4);
  }

  void welcomeText() {
    QWidget host;
    Ui::LogReplayWelcome form;
    form.setupUi(&host);
    QCOMPARE(host.styleSheet(), QStringLiteral("background-color: white;"));
    QVERIFY(form.label_2->text().contains("Log Replay"));
    QVERIFY(form.label_2->text().contains("Visualize and analyze recorded behavior tree executions"));
    // Looks for the word together with the markup around it, so plain text doesn't pass. The
    // weight must be the last property of the span's style and the span must hold just that word;
    // the second argument of QVERIFY2 names the word that failed.
    for (const char* bold : {"Folder", "Tree", "slider", "Transition Table", "Queries"})
      QVERIFY2(form.label->text().contains(QStringLiteral("font-weight:700;\">%1</span>").arg(bold)), bold);
    // Equal minimum and maximum fix the width, so the text wraps the same however wide the page
    // is.
    QCOMPARE(form.label->minimumWidth(), 350);
    QCOMPARE(form.label->maximumWidth(), 350);
  }
};

KX_TEST(ReplayFormsTest)
#include "tst_replay_forms.moc"
