/*
 * Checks the dialog that asks for a project's path and for the changed files to save with it. Each
 * test starts from cleared settings that hold just a new folder, builds the dialog without showing
 * it, and finds its widgets by object name. What the user would see, such as tool tips and the OK
 * button, is compared together with what callers read back.
 */
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include "app/settings_table.h"
#include "editor/CenterCheckStateWidget.h"
#include "editor/SaveProjectDialog.h"
#include "editor_mode_fixtures.h"

class SaveProjectDialogTest : public QObject {
  Q_OBJECT
 private:
  QString dir;

  static QLineEdit* pathEdit(SaveProjectDialog& dialog) { return dialog.findChild<QLineEdit*>("lineEditPath"); }
  static bool okEnabled(SaveProjectDialog& dialog) {
    return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
  }

 private slots:
  void init() {
    QSettings().clear();
    dir = kxtest::freshDir("dialog");
    // Has to follow the clearing. A dialog made without a path proposes its file in this folder.
    QSettings().setValue(kestrix::settings::kLoadFileFolder, dir);
  }

  void proposesTheName() {
    SaveProjectDialog dialog(QString(), "demo", nullptr);
    QCOMPARE(dialog.projectPath(), dir + "/demo.btproj");
    QVERIFY(okEnabled(dialog));
    QCOMPARE(dialog.windowTitle(), QString("Choose project path"));
  }

  void pathCheck_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");  // %1: the test folder
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("warning");
    QTest::newRow("folder") << ""
                            << "Set the filename" << false << false;
    QTest::newRow("missing folder") << "none/p"
                                    << "Folder '%1/none' doesn't exist." << false << false;
    QTest::newRow("new file") << "p"
                              << "%1/p.btproj" << true << false;
    QTest::newRow("existing file") << "old.btproj"
                                   << "%1/old.btproj" << true << true;
  }
  void pathCheck() {
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(bool, ok);
    QFETCH(bool, warning);
    kxtest::writeFile(dir + "/old.btproj", "x");
    // The starting path lies elsewhere on purpose of the check: typed names must resolve against
    // the folder in the settings, as the expected tool tips show.
    SaveProjectDialog dialog("/somewhere/else.btproj", "n", nullptr);
    pathEdit(dialog)->setText(text);
    // The row "folder" has no %1, so its text stays as it is.
    QCOMPARE(pathEdit(dialog)->toolTip(), toolTip.arg(dir));
    QCOMPARE(okEnabled(dialog), ok);
    QCOMPARE(pathEdit(dialog)->property("error").toBool(), !ok);
    QCOMPARE(pathEdit(dialog)->property("warning").toBool(), warning);
    // setText does not send this signal. After it "p" reads back as the full path ending in
    // /p.btproj, while refused text stays as typed.
    emit pathEdit(dialog)->editingFinished();
    QCOMPARE(dialog.projectPath(), ok ? toolTip.arg(dir) : text);
  }

  void files() {
    SaveProjectDialog dialog(dir + "/p.btproj", "p", nullptr);
    // Given as path and changed flag, out of order: the table sorts them, so the changed a.xml
    // comes first with a check box and the unchanged b.xml gets a disabled "n/a".
    dialog.setFiles({{"/x/b.xml", false}, {"/x/a.xml", true}});
    auto* table = dialog.findChild<QTableWidget*>("tableFiles");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QString("a.xml"));
    QCOMPARE(table->item(0, 1)->toolTip(), QString("/x/a.xml"));
    auto* cell = qobject_cast<CenterCheckStateWidget*>(table->cellWidget(0, 0));
    QVERIFY(cell && cell->checkBox()->isChecked() && cell->checkBox()->isEnabled());
    QCOMPARE(cell->toolTip(), QString("Check to save file."));
    QVERIFY(table->cellWidget(1, 0) == nullptr);
    QCOMPARE(table->item(1, 0)->text(), QString("n/a"));
    QCOMPARE(table->item(1, 0)->flags(), Qt::NoItemFlags);
    QCOMPARE(table->item(1, 1)->flags(), Qt::NoItemFlags);
    QCOMPARE(dialog.filesToSave(), std::set<QString>{"/x/a.xml"});
    cell->checkBox()->setChecked(false);
    QVERIFY(dialog.filesToSave().empty());
    QCOMPARE(CenterCheckStateWidget(false).toolTip(), QString("File is not changed!"));
  }
};

KX_TEST(SaveProjectDialogTest)
#include "tst_save_project_dialog.moc"
