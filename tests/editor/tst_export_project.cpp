// Project export: the dialog that proposes the folder and the names of the copies, and the
// editor's export of the open project's current state.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <cerrno>
#include <functional>

#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ExportProjectDialog.h"
#include "editor/ProjectRecord.h"
#include "editor/ProjectWidget.h"
#include "editor_mode_fixtures.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"

using kxtest::copyExportFixture;
using kxtest::exportTo;
using kxtest::headless;
using kxtest::okButton;
using kxtest::pathEdit;
using kxtest::readFile;
using kxtest::typeFolder;
using kxtest::writeFile;
namespace settings = kestrix::settings;

namespace {

// A Qt resource path, which the editor uses as the key of a document started from the template.
// Such a file has no place of its own on disk, so the tests expect its copy to be named after the
// last part, untitled_1.xml, like that of a file in a folder.
const QString kTemplate = ":/resources/untitled_1.xml";
// Title and text are compared whole, line break included, both with the logged line of a headless
// run and with the box a user would see. A change of wording in the editor has to be made here
// too.
const QString kNotSavedTitle = "Some files are not saved";
const QString kNotSavedText =
    "There are some files that have unsaved changes.\nAll files will be saved with their current state, Continue?";

// The copied fixture project loaded, with the tree "Feed" of b.xml changed and not saved.
bool loadWithUnsavedChange(kxtest::EditorSetup& setup, const QString& src) {
  // A failed load returns before the edit, so the caller's QVERIFY ends the test there instead of
  // the edit looking for a tree that was never loaded.
  if (!setup.editor.loadProject(src + "/garden.btproj", false)) return false;
  // The saved b.xml says "seeds" and the editor now says "grain". The tests look for these two
  // words to tell the state on disk from the state in the editor.
  kxtest::editPortValue(setup.data, setup.editor, {src + "/b.xml", "Feed"}, "grain");
  return true;
}

// This helper and the next find the widget by its object name. findChild gives null for an unknown
// name and the callers use the result unchecked, so renaming the widget in the dialog means
// renaming it here.
QTableWidget* table(QDialog& dialog) {
  return dialog.findChild<QTableWidget*>("tableFiles");
}
QLineEdit* nameEdit(QDialog& dialog) {
  return dialog.findChild<QLineEdit*>("lineEditName");
}

QString colourName(const QTableWidgetItem* item) {
  // An item whose foreground was never set gives a default brush, whose colour is black, so
  // "black" stands for the normal state whether it was set or not. A colour outside the three is
  // returned as its hex name, which makes a failed comparison readable.
  const QColor colour = item->foreground().color();
  if (colour == QColor(Qt::red)) return "red";
  if (colour == QColor(200, 90, 0)) return "orange";
  if (colour == QColor(Qt::black)) return "black";
  return colour.name();
}

// The exported names in table order as "name colour", with " shared" for a name two rows have.
QStringList rows(QDialog& dialog) {
  QStringList shown;
  for (int row = 0; row < table(dialog)->rowCount(); ++row) {
    const QTableWidgetItem* item = table(dialog)->item(row, 0);
    // Colour and role are read separately, so a row that turns red without its shared flag, or the
    // reverse, gives another text. Two rows exported under one name both read "a_t.xml red
    // shared".
    shown << item->text() + " " + colourName(item) +
                 (item->data(ExportProjectDialog::NameSharedRole).toBool() ? " shared" : "");
  }
  return shown;
}

// Paths given as "path" or "path *" (unsaved changes).
std::map<QString, bool> filesOf(const QStringList& files) {
  // The map sorts by path, so the order in which a test lists its files is lost: with
  // "/src/b/main.xml" given before "/src/a/main.xml *", the second comes first, its mark cut off
  // and its value true.
  std::map<QString, bool> map;
  for (const QString& file : files) {
    const bool modified = file.endsWith(" *");
    map[modified ? file.chopped(2) : file] = modified;
  }
  return map;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class ExportProjectDialogTest : public QObject {
  Q_OBJECT
 private:
  QString dir;

 private slots:
  // Runs before every test function and again before each data row, so no row sees settings or
  // files of the one before. The folder is stored after the clearing, which would otherwise remove
  // it; it serves as the last export folder in the tests below.
  void init() {
    QSettings().clear();
    dir = kxtest::freshDir("exportdialog");
    QSettings().setValue(settings::kExportProjectDir, dir);
  }

  void form() {
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Choose project directory"));
    QCOMPARE(table(dialog)->horizontalHeaderItem(0)->text(), QString("Exported Name"));
    QCOMPARE(table(dialog)->horizontalHeaderItem(1)->text(), QString("File Name"));
    QVERIFY(dialog.openAfterExport());
    // No files were set: an empty table does not hold Ok back as long as the folder and the
    // project name can be used.
    QVERIFY(okButton(dialog)->isEnabled());
  }

  void proposedNames_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");  // in table order
    QTest::addColumn<QStringList>("sources");   // shown in column 1, in table order
    QTest::addColumn<bool>("ok");
    // Both main.xml files take their folder's name in front, not just the second one found, while
    // other.xml is unique and stays as it is. The rows are sorted by the exported name, so the
    // sources in column 1 have to follow: a_main.xml stands beside /src/a/main.xml.
    QTest::newRow("one name in two folders")
        << QStringList{"/src/b/main.xml", "/src/a/main.xml *", "/src/other.xml"}
        << QStringList{"a_main.xml black", "b_main.xml black", "other.xml black"}
        << QStringList{"/src/a/main.xml", "/src/b/main.xml", "/src/other.xml"} << true;
    // Only the nearest folder goes in front. For x/a/t.xml and y/a/t.xml that gives a_t.xml twice,
    // so both rows stay red and Ok is off until the user renames one of them.
    QTest::newRow("two folders of one name") << QStringList{"/src/x/a/t.xml", "/src/y/a/t.xml", "/src/m.xml"}
                                             << QStringList{"a_t.xml red shared", "a_t.xml red shared", "m.xml black"}
                                             << QStringList{"/src/x/a/t.xml", "/src/y/a/t.xml", "/src/m.xml"} << false;
    // The table shows its names in the user's order of letters, where a capital may come first
    // (C) or last (German, Turkish).
    const bool capitalFirst = QString("T.xml").localeAwareCompare(QString("t.xml")) < 0;
    // Names that differ only in case do not count as shared: neither gets its folder in front,
    // both are black and Ok is on.
    QTest::newRow("names differing in case")
        << QStringList{"/src/a/t.xml", "/src/b/T.xml"}
        << (capitalFirst ? QStringList{"T.xml black", "t.xml black"} : QStringList{"t.xml black", "T.xml black"})
        << (capitalFirst ? QStringList{"/src/b/T.xml", "/src/a/t.xml"} : QStringList{"/src/a/t.xml", "/src/b/T.xml"})
        << true;
    // The source column shows the short name "untitled_1" in place of the resource path, while the
    // exported name keeps its suffix.
    QTest::newRow("file from the template")
        << QStringList{kTemplate + " *"} << QStringList{"untitled_1.xml black"} << QStringList{"untitled_1"} << true;
  }
  void proposedNames() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, sources);
    QFETCH(bool, ok);
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    const std::map<QString, bool> map = filesOf(files);
    const bool anyModified = std::ranges::any_of(map, [](const auto& entry) { return entry.second; });
    // setFiles reports whether any of the files has unsaved changes, so the expected value is
    // worked out from the map itself and not listed in each row.
    QCOMPARE(dialog.setFiles(map), anyModified);
    QCOMPARE(rows(dialog), expected);
    QCOMPARE(okButton(dialog)->isEnabled(), ok);
    QVERIFY(!table(dialog)->currentIndex().isValid());
    for (int row = 0; row < table(dialog)->rowCount(); ++row) {
      const QTableWidgetItem* source = table(dialog)->item(row, 1);
      // The role holds the path that was passed to setFiles, while the text may be a shorter name,
      // as for the template. The path is the key for the lookup below; map.at throws if the role
      // ever holds anything else.
      const QString path = source->data(ExportProjectDialog::SourcePathRole).toString();
      QCOMPARE(source->text(), sources[row]);
      QCOMPARE(source->toolTip(), sources[row]);
      QVERIFY(!(source->flags() & Qt::ItemIsEditable));
      QVERIFY(table(dialog)->item(row, 0)->flags() & Qt::ItemIsEditable);
      QCOMPARE(!source->icon().isNull(), map.at(path));  // the mark of unsaved changes
    }
  }

  // The user's edits of exported names: the suffix, the colours, the order and the files
  // behind the names.
  void editedNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("target");  // of the edited row's source
    // The three sources start as a_t.xml, a_t.xml and m.xml, and the first is edited. Typing "u"
    // gives u.xml, and the a_t.xml left behind turns black as well, because nobody shares its name
    // any more.
    QTest::newRow("plain name") << "u" << QStringList{"a_t.xml black", "m.xml black", "u.xml black"} << true << "u.xml";
    // The suffix is compared with regard to case: ".XML" is not taken for ".xml", so the result is
    // x.XML.xml.
    QTest::newRow("suffix of another case")
        << "x.XML" << QStringList{"a_t.xml black", "m.xml black", "x.XML.xml black"} << true << "x.XML.xml";
    QTest::newRow("suffix given") << "0.xml" << QStringList{"0.xml black", "a_t.xml black", "m.xml black"} << true
                                  << "0.xml";
    // The suffix is added before names are compared, so "m" becomes m.xml and meets the existing
    // row. The clash moves from a_t.xml to m.xml, and Ok stays off.
    QTest::newRow("another row's name") << "m" << QStringList{"a_t.xml black", "m.xml red shared", "m.xml red shared"}
                                        << false << "m.xml";
  }
  void editedNames() {
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(bool, ok);
    QFETCH(QString, target);
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    dialog.setFiles(filesOf({"/src/x/a/t.xml", "/src/y/a/t.xml", "/src/m.xml"}));
    QVERIFY(!okButton(dialog)->isEnabled());
    // The delegate's write when the user finishes editing the first row.
    const QString source = table(dialog)->item(0, 1)->data(ExportProjectDialog::SourcePathRole).toString();
    QAbstractItemModel* model = table(dialog)->model();
    QVERIFY(model->setData(model->index(0, 0), typed, Qt::EditRole));
    QCOMPARE(rows(dialog), expected);
    QCOMPARE(okButton(dialog)->isEnabled(), ok);
    // Every row keeps its own file through the sort.
    const auto mapping = dialog.fileMapping();
    QVERIFY(mapping.contains({source, dir + "/" + target}));
    // The mapping is a set of pairs of source and target. Two sources with one target are still
    // two pairs, so the size is 3 even in the case where both go to m.xml.
    QCOMPARE(mapping.size(), std::size_t(3));
    QVERIFY(mapping.contains({"/src/m.xml", dir + "/m.xml"}));
  }

  // Each row is checked at two moments: toolTip and valid while the text stands in the field,
  // taken once the field has been left. The empty text is where they differ: it is refused at
  // first and then replaced by a usable folder.
  void folderCheck_data() {
    QTest::addColumn<QString>("text");     // $T: the test's folder
    QTest::addColumn<QString>("toolTip");  // likewise
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("taken");  // the export folder once the field is left; "-": none
    QTest::newRow("missing folder") << "$T/none"
                                    << "Directory '$T/none' does not exists." << false << "-";
    QTest::newRow("a file") << "$T/f.txt"
                            << "Directory '$T/f.txt' does not exists." << false << "-";
    // On Linux this folder exists, but no file can be created in it, not even by root. A folder
    // with its write permission removed would not stop a test run as root.
    QTest::newRow("folder where nothing can be made") << "/proc"
                                                      << "'/proc' is not valid." << false << "-";
    // While the field is empty Ok is off, although the tool tip already names the folder to come.
    // Leaving the field writes that folder into it and turns Ok on.
    QTest::newRow("empty: the last export folder") << ""
                                                   << "$T" << false << "$T";
    QTest::newRow("absolute") << "$T/out"
                              << "$T/out" << true << "$T/out";
    // A relative path starts from the last export folder, not from the working directory, and is
    // cleaned: "out/../out" becomes the "out" folder below the stored one.
    QTest::newRow("relative to the last export folder") << "out/../out"
                                                        << "$T/out" << true << "$T/out";
  }
  void folderCheck() {
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(bool, valid);
    QFETCH(QString, taken);
    QDir().mkpath(dir + "/out");
    writeFile(dir + "/f.txt", "x");
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    dialog.setFiles(filesOf({"/src/a.xml"}));
    // replace changes the string in place, so the comparison of the field's text further down also
    // sees the full path and not "$T".
    pathEdit(dialog)->setText(text.replace("$T", dir));
    QCOMPARE(pathEdit(dialog)->toolTip(), toolTip.replace("$T", dir));
    QCOMPARE(pathEdit(dialog)->property("error").toBool(), !valid);
    QCOMPARE(okButton(dialog)->isEnabled(), valid);

    // setText does not send editingFinished, so the signal is sent by hand to stand for leaving
    // the field. The checks before this line see the typed text alone, those after it the folder
    // taken.
    emit pathEdit(dialog)->editingFinished();
    taken.replace("$T", dir);
    QCOMPARE(okButton(dialog)->isEnabled(), taken != "-");
    QCOMPARE(pathEdit(dialog)->text(), taken != "-" ? taken : text);
    const QString folder = taken != "-" ? taken : dir;  // a folder is taken only when it is valid
    QCOMPARE(dialog.projectFilePath(), folder + "/p.btproj");
    QCOMPARE(dialog.fileMapping(), (std::set<std::pair<QString, QString>>{{"/src/a.xml", folder + "/a.xml"}}));
    // Only a complete export remembers the folder.
    QCOMPARE(QSettings().value(settings::kExportProjectDir).toString(), dir);
  }

  // A copy or a project file that would overwrite a file is shown in orange, with the target as
  // tool tip, and can still be exported; the rows follow the folder.
  void existingTargets() {
    const QString out = kxtest::freshDir("exportexisting");
    writeFile(out + "/a.xml", "old");
    writeFile(out + "/p.btproj", "old");
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    dialog.setFiles(filesOf({"/src/a.xml", "/src/b.xml"}));
    // The project's own folder holds no file of these names yet, so nothing is marked. This is the
    // state that the change of folder below has to alter.
    QCOMPARE(rows(dialog), (QStringList{"a.xml black", "b.xml black"}));
    QCOMPARE(table(dialog)->item(0, 0)->toolTip(), dir + "/a.xml");
    QVERIFY(!nameEdit(dialog)->property("warning").toBool());

    typeFolder(dialog, out);
    QCOMPARE(rows(dialog), (QStringList{"a.xml orange", "b.xml black"}));
    QCOMPARE(table(dialog)->item(0, 0)->toolTip(), out + "/a.xml");
    // The flag is kept for each row: a.xml has an old file in its way, b.xml has none. The project
    // file's name is checked in the same way, but its mark is the "warning" property of the name
    // field.
    QVERIFY(table(dialog)->item(0, 0)->data(ExportProjectDialog::TargetExistsRole).toBool());
    QVERIFY(!table(dialog)->item(1, 0)->data(ExportProjectDialog::TargetExistsRole).toBool());
    QCOMPARE(table(dialog)->item(1, 0)->toolTip(), out + "/b.xml");
    QVERIFY(nameEdit(dialog)->property("warning").toBool());
    QCOMPARE(nameEdit(dialog)->toolTip(), out + "/p.btproj");
    QVERIFY(okButton(dialog)->isEnabled());

    // A folder that cannot be used: no targets, nothing to overwrite.
    typeFolder(dialog, dir + "/none");
    QCOMPARE(rows(dialog), (QStringList{"a.xml black", "b.xml black"}));
    // Without a usable folder there is no target path to show, so the tool tips are emptied and
    // the marks of the previous folder go away, instead of pointing at files the export would not
    // touch.
    QCOMPARE(table(dialog)->item(0, 0)->toolTip(), QString());
    QCOMPARE(nameEdit(dialog)->toolTip(), QString());
    QVERIFY(!nameEdit(dialog)->property("warning").toBool());
  }

  void proposedProject_data() {
    QTest::addColumn<QString>("projectPath");  // $T: the test's folder
    QTest::addColumn<QString>("stored");       // "ExportProjectDialog::projectDir"; "-": none
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // The folder of a saved project goes before the last export folder, although that one is
    // stored too, and the file keeps its name. A project that was never saved falls back to the
    // stored folder and takes its name from the project, "P" giving P.btproj.
    QTest::newRow("saved project") << "$T/proj/garden.btproj"
                                   << "$T/last"
                                   << "$T/proj"
                                   << "garden.btproj";
    QTest::newRow("never saved") << ""
                                 << "$T/last"
                                 << "$T/last"
                                 << "P.btproj";
    QTest::newRow("never saved, no folder stored") << ""
                                                   << "-" << QDir::currentPath() << "P.btproj";
  }
  void proposedProject() {
    QFETCH(QString, projectPath);
    QFETCH(QString, stored);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QDir().mkpath(dir + "/proj");
    QDir().mkpath(dir + "/last");
    // init stores a folder for every row, so the case without one has to remove the key again.
    if (stored == "-")
      QSettings().remove(settings::kExportProjectDir);
    else
      QSettings().setValue(settings::kExportProjectDir, stored.replace("$T", dir));
    ExportProjectDialog dialog(projectPath.replace("$T", dir), "P", nullptr);
    folder.replace("$T", dir);
    QCOMPARE(pathEdit(dialog)->text(), folder);
    QCOMPARE(nameEdit(dialog)->text(), name);
    QCOMPARE(dialog.projectFilePath(), folder + "/" + name);
    // The working directory of the test run may be writable or not, so the expected state of Ok is
    // worked out from the folder and not fixed to true.
    QCOMPARE(okButton(dialog)->isEnabled(), QFileInfo(folder).isWritable());
  }

  void projectName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("no suffix") << "proj"
                               << "proj.btproj";
    QTest::newRow("suffix") << "proj.btproj"
                            << "proj.btproj";
    // The same rule as for the names of the copies: only the exact lower-case suffix counts as
    // given, and any other spelling gets it added.
    QTest::newRow("suffix of another case") << "proj.BTPROJ"
                                            << "proj.BTPROJ.btproj";
  }
  void projectName() {
    QFETCH(QString, typed);
    QFETCH(QString, name);
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    nameEdit(dialog)->setText(typed);
    // The suffix is expected once the field is left. The corrected name has to reach the field,
    // the path and the tool tip alike.
    emit nameEdit(dialog)->editingFinished();
    QCOMPARE(nameEdit(dialog)->text(), name);
    QCOMPARE(dialog.projectFilePath(), dir + "/" + name);
    QCOMPARE(nameEdit(dialog)->toolTip(), dir + "/" + name);
  }

  // Ok takes the folder as typed, also when the field was never left.
  void okTakesTheTypedFolder() {
    const QString out = kxtest::freshDir("exporttyped");
    ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
    dialog.setFiles(filesOf({"/src/a.xml"}));
    pathEdit(dialog)->setText(out);
    nameEdit(dialog)->setText("q");
    // Neither field has sent editingFinished, so accepting has to take the folder and complete "q"
    // to q.btproj on its own. A click on a disabled button does nothing, and the result would then
    // stay at Rejected.
    okButton(dialog)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.projectFilePath(), out + "/q.btproj");
    QCOMPARE(dialog.fileMapping(), (std::set<std::pair<QString, QString>>{{"/src/a.xml", out + "/a.xml"}}));
  }

  void browse() {
    const QString picked = kxtest::freshDir("exportpicked");
    writeFile(picked + "/a.xml", "old");
    kxtest::ScriptedQuestionsScope questions;
    // The answers are used in order: the first click on Browse picks the folder, the second gets
    // an empty path, which is how a cancelled folder dialog answers.
    questions->fileAnswers = {picked, ""};
    ExportProjectDialog dialog(dir + "/proj/p.btproj", "P", nullptr);
    dialog.setFiles(filesOf({"/src/a.xml"}));
    QTest::mouseClick(dialog.findChild<QPushButton*>("buttonBrowse"), Qt::LeftButton);
    // This test does not create the project's folder "proj". The folder dialog is expected to open
    // at the folder above it, which is also the last export folder.
    QCOMPARE(questions->foldersSeen, QStringList{dir});
    QCOMPARE(pathEdit(dialog)->text(), picked);
    // Picking a folder looks up the targets again, just as typing one does: the folder holds an
    // old a.xml, so the row turns orange.
    QCOMPARE(rows(dialog), QStringList{"a.xml orange"});
    QCOMPARE(dialog.projectFilePath(), picked + "/p.btproj");
    // Cancelled: nothing changes.
    QTest::mouseClick(dialog.findChild<QPushButton*>("buttonBrowse"), Qt::LeftButton);
    QCOMPARE(pathEdit(dialog)->text(), picked);
    QCOMPARE(questions->foldersSeen.last(), picked);
  }

  void geometry() {
    QVERIFY(!QSettings().contains(settings::kExportProjectDialogGeometry));
    {
      // The block destroys the first dialog before the key is looked up and the second one is
      // built, so the size can reach the second only through the settings. Neither dialog is
      // shown.
      ExportProjectDialog dialog(dir + "/p.btproj", "P", nullptr);
      dialog.resize(800, 500);
    }
    QVERIFY(QSettings().contains(settings::kExportProjectDialogGeometry));
    ExportProjectDialog again(dir + "/p.btproj", "P", nullptr);
    QCOMPARE(again.size(), QSize(800, 500));
  }
};

// ---------------------------------------------------------------------------------------------

class ProjectExportTest : public QObject {
  Q_OBJECT
 private slots:
  // Without stored settings no export folder is known, so a test can tell from the missing key
  // that an export which failed remembered nothing.
  void init() { QSettings().clear(); }

  // Every file is copied in its current state, the copies are listed relative to the new
  // project file, and the open project stays as it was.
  void exportCopiesTheCurrentState() {
    const QString src = copyExportFixture("exportsrc");
    const QString out = kxtest::freshDir("exportout");
    kxtest::EditorSetup setup;
    QVERIFY(loadWithUnsavedChange(setup, src));
    // Adds a file made from the template. It was never saved, so it counts as modified, and its
    // key is a resource path and not a file in the project's folder.
    setup.editor.onEmptyFileRequested();
    const std::map<QString, bool> modified = setup.record().fileModifiedMap();
    QCOMPARE(modified,
             (std::map<QString, bool>{
                 {kTemplate, true}, {src + "/a.xml", false}, {src + "/b.xml", true}, {src + "/c.xml", false}}));
    // Built before the export from what the editor holds, not from the files on disk: for b.xml
    // the two differ. The file name alone is enough as a key, because no two of these files share
    // one and so none gets a folder in front.
    std::map<QString, QByteArray> expected;
    for (const auto& [file, changed] : modified)
      expected[QFileInfo(file).fileName()] = *setup.editor.buildTreeXml(file);

    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = exportTo(out, false);
    kxtest::LogCapture log;
    QVERIFY(setup.editor.exportProject());
    // Without a display the question is logged and the export goes on as if it had been answered
    // with yes. The log is therefore the proof that it was asked.
    QVERIFY(log.texts().contains(headless(kNotSavedTitle, kNotSavedText)));
    QCOMPARE(questions->dialogCount, 1);

    QCOMPARE(QDir(out).entryList(QDir::Files),
             (QStringList{"a.xml", "b.xml", "c.xml", "garden.btproj", "untitled_1.xml"}));
    for (const auto& [name, text] : expected) QCOMPARE(readFile(out + "/" + name), text);
    QVERIFY(readFile(out + "/b.xml").contains("grain"));
    const QByteArray project = readFile(out + "/garden.btproj");
    QVERIFY(project.contains("project_name=\"Garden\""));
    QVERIFY(!project.contains(out.toUtf8()));  // relative paths only

    // The open project: the same files modified, the same path, nothing saved.
    QCOMPARE(setup.record().fileModifiedMap(), modified);
    QCOMPARE(setup.record().path, src + "/garden.btproj");
    QVERIFY(readFile(src + "/b.xml").contains("seeds"));
    QCOMPARE(QSettings().value(settings::kExportProjectDir).toString(), out);

    // The copy opens as a project of its own.
    kxtest::EditorSetup other;
    QVERIFY(other.editor.loadProject(out + "/garden.btproj", false));
    // In the copy the file from the template is an ordinary member at a real path. Nothing in the
    // new project counts as modified, not even the two files that do in the project it came from.
    QCOMPARE(other.record().loadedFiles(),
             (std::set<QString>{out + "/a.xml", out + "/b.xml", out + "/c.xml", out + "/untitled_1.xml"}));
    QVERIFY(!other.record().isModified());
    QCOMPARE(other.tree(out + "/b.xml", "Feed")->nodes.at(1)->portValues.at(1), std::string("grain"));
  }

  // The tutorial project's included file keeps its included tree in the copy: the include names
  // the copy of refill_tank.xml, which the export writes beside it. The original stays as it is.
  void includesNameTheCopies() {
    const QString samples = QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples/samples_v4"));
    const QString out = kxtest::freshDir("exportincludes");
    // Read before the export, so that the comparison afterwards shows that the original was not
    // rewritten along with its include.
    const QByteArray original = readFile(samples + "/06_included_subtree.xml");
    {
      kxtest::EditorSetup setup;
      QVERIFY(setup.editor.loadProject(samples + "/tutorials.btproj", false));
      kxtest::ScriptedQuestionsScope questions;
      questions->onDialog = exportTo(out, false);
      kxtest::LogCapture log;
      QVERIFY(setup.editor.exportProject());
      // No file is modified and every included file is a member, so neither the question about
      // unsaved files nor the warning about includes has a reason to appear.
      QVERIFY2(log.texts().filter("[headless]").isEmpty(), qPrintable(log.texts().join("\n")));
      // The open project goes on using "subtrees/refill_tank.xml". The path without the folder
      // belongs to the text of the copy, because all copies lie side by side.
      QCOMPARE(setup.record().includes(samples + "/06_included_subtree.xml"), QStringList{"subtrees/refill_tank.xml"});
    }
    QVERIFY(readFile(out + "/06_included_subtree.xml").contains("<include path=\"refill_tank.xml\"/>"));
    QCOMPARE(readFile(samples + "/06_included_subtree.xml"), original);

    // Opened alone, as the original is, it brings its included tree along.
    QSettings().setValue(settings::kAutoloadIncludes, "always");
    kxtest::EditorSetup alone;
    QVERIFY(alone.editor.openFile(out + "/06_included_subtree.xml"));
    QVERIFY(alone.tree(out + "/06_included_subtree.xml", "UseIncludedSubtree"));
    QVERIFY(alone.tree(out + "/refill_tank.xml", "RefillTank"));
  }

  // An include of a file that is not part of the project stays as written and is named in the
  // export's warning; an include of a member names its copy, wherever the member lies.
  void includesOutsideTheProject() {
    const QString src = copyExportFixture("exportoutside");
    const QString out = kxtest::freshDir("exportoutsideout");
    // This file lies inside the project's folder but is not one of the project's files. Being a
    // member decides, not the location, so it is named in the warning together with the file
    // outside.
    writeFile(src + "/lib/shared.xml", kxtest::treeDocument(kxtest::tree("Shared", "<AlwaysSuccess/>")));
    writeFile(src + "/../exportoutside_other.xml", kxtest::treeDocument(kxtest::tree("Other", "<Sleep/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(src + "/garden.btproj", false));
    // Two members, one written as a relative and one as an absolute path, alternate with two files
    // that are not members. The absolute path shows the rewriting: src + "/c.xml" becomes "c.xml",
    // while "b.xml" already names its copy.
    const QStringList includes{"b.xml", "../exportoutside_other.xml", src + "/c.xml", "lib/shared.xml"};
    setup.editor.handleIncludesChanged(src + "/a.xml", includes);
    // Saved so that no file counts as modified. Otherwise the question about unsaved files would
    // be logged as well, and the list of messages compared below would have two entries.
    setup.editor.saveFile(src + "/a.xml", src + "/a.xml", false);
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = exportTo(out, false);
    kxtest::LogCapture log;
    QVERIFY(setup.editor.exportProject());
    QCOMPARE(log.texts().filter("[headless]"),
             QStringList{headless("Includes outside the project",
                                  "These includes name files that are not part of the project. The copies keep "
                                  "them as written, so they may not be found from the export folder:\n"
                                  "a.xml: ../exportoutside_other.xml\na.xml: lib/shared.xml\nContinue?")});
    QStringList copied;
    const QRegularExpression include("<include path=\"([^\"]*)\"/>");
    // The includes are collected in the order of the text, so the comparison also shows that
    // rewriting neither reorders nor drops any of them.
    for (const auto& match : include.globalMatch(QString::fromUtf8(readFile(out + "/a.xml"))))
      copied << match.captured(1);
    QCOMPARE(copied, (QStringList{"b.xml", "../exportoutside_other.xml", "c.xml", "lib/shared.xml"}));
    QCOMPARE(setup.record().includes(src + "/a.xml"), includes);
    QVERIFY(!setup.record().isModified());
  }

  // Exported over its own files: they hold the current state, and what was modified still is.
  void exportOverTheProjectsOwnFiles() {
    const QString src = copyExportFixture("exportown");
    kxtest::EditorSetup setup;
    QVERIFY(loadWithUnsavedChange(setup, src));
    const auto hashes = setup.record().savedFileHashes;
    kxtest::ScriptedQuestionsScope questions;
    QStringList shown;
    // The folder is left as proposed, which for a saved project is its own. Every copy would
    // therefore replace the file it comes from, and all three rows are orange.
    questions->onDialog = [&](QDialog& dialog) {
      shown = rows(dialog);
      dialog.findChild<QCheckBox*>("checkBoxOpen")->setChecked(false);
      okButton(dialog)->click();
      return dialog.result();
    };
    QVERIFY(setup.editor.exportProject());
    QCOMPARE(shown, (QStringList{"a.xml orange", "b.xml orange", "c.xml orange"}));
    for (const QString name : {"a.xml", "b.xml", "c.xml"})
      QCOMPARE(readFile(src + "/" + name), *setup.editor.buildTreeXml(src + "/" + name));
    QVERIFY(readFile(src + "/b.xml").contains("grain"));
    // The hashes stand for the last save, and an export is not a save. b.xml therefore still
    // counts as modified, although the file on disk now holds the same text as the editor.
    QCOMPARE(setup.record().savedFileHashes, hashes);
    QVERIFY(setup.record().isFileModified(src + "/b.xml"));
    QVERIFY(!setup.record().isFileModified(src + "/a.xml"));
    QCOMPARE(setup.panel.fileMarks[src + "/b.xml"], true);
  }

  void refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("dialogs");
    // Invalid trees are found before the dialog is made, hence no dialog at all. The cancelled
    // case gets as far as one dialog and logs no message of its own to look for.
    QTest::newRow("invalid tree") << "invalid"
                                  << headless("Can not export the project!",
                                              "Please check invalid files before exporting the project!")
                                  << 0;
    QTest::newRow("dialog cancelled") << "cancelled" << QString() << 1;
  }
  void refused() {
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(int, dialogs);
    const QString src = copyExportFixture("exportrefused");
    const QString out = kxtest::freshDir("exportrefusedout");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(src + "/garden.btproj", false));
    if (kind == "invalid") setup.panel.invalid = {TreeID(src + "/a.xml", "A")};
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      // A usable folder is typed before the dialog is rejected, so the test shows that a folder
      // merely entered is neither written to nor remembered.
      typeFolder(dialog, out);
      return int(QDialog::Rejected);
    };
    kxtest::LogCapture log;
    QVERIFY(!setup.editor.exportProject());
    QCOMPARE(questions->dialogCount, dialogs);
    if (!line.isEmpty()) QVERIFY2(log.texts().contains(line), qPrintable(log.texts().join("\n")));
    QVERIFY(QDir(out).isEmpty());
    QVERIFY(!QSettings().contains(settings::kExportProjectDir));
  }

  // The first copy that cannot be written ends the export: no later copy, no project file,
  // no folder remembered, nothing opened.
  void failedCopyStopsTheExport() {
    const QString src = copyExportFixture("exportfail");
    const QString out = kxtest::freshDir("exportfailout");
    // A file cannot be opened for writing where a folder has its name. The copies are written in
    // the order a, b, c, so blocking the middle one leaves one file before the failure and one
    // after it to look at.
    QVERIFY(QDir().mkpath(out + "/b.xml"));  // a folder where the copy of b.xml goes
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(src + "/garden.btproj", false));
    kxtest::ScriptedQuestionsScope questions;
    // Opening the copy is asked for, so that the unchanged path and files at the end show that the
    // failure prevented it.
    questions->onDialog = exportTo(out, true);
    kxtest::LogCapture log;
    QVERIFY(!setup.editor.exportProject());
    QVERIFY2(log.texts().contains(headless("Error in save to file", "Error happend during save the tree into " + out +
                                                                        "/b.xml\nSpecified file can not be opened")),
             qPrintable(log.texts().join("\n")));
    // What was written before the failure stays; the export does not take it back.
    QVERIFY(QFileInfo::exists(out + "/a.xml"));
    QVERIFY(!QFileInfo::exists(out + "/c.xml"));
    // Folders and hidden entries are listed too, so that no project file of any kind can be
    // overlooked.
    QCOMPARE(QDir(out).entryList({"*.btproj"}, QDir::AllEntries | QDir::Hidden), QStringList());
    QVERIFY(!QSettings().contains(settings::kExportProjectDir));
    QCOMPARE(setup.record().path, src + "/garden.btproj");
    QCOMPARE(setup.record().loadedFiles(), (std::set<QString>{src + "/a.xml", src + "/b.xml", src + "/c.xml"}));
  }

  // A project file that cannot be written: the message names the reason, as every failed write
  // does; the copies stay, nothing is remembered and nothing opened.
  void failedProjectFileNamesTheReason_data() {
    QTest::addColumn<QString>("name");     // typed as the project's name
    QTest::addColumn<QString>("blocker");  // a folder, or a file, made beforehand
    QTest::addColumn<bool>("blockerIsFolder");
    QTest::addColumn<QString>("reason");
    // The two rows block the project file in different ways: a folder that has its very name, and
    // a file that stands where the name needs a folder. The typed name may thus contain a folder
    // part.
    QTest::newRow("a folder at its name") << "garden.btproj"
                                          << "garden.btproj" << true << "Filename refers to a directory";
    // The system's reason, in the user's language.
    QTest::newRow("a file where its folder goes") << "sub/garden.btproj"
                                                  << "sub" << false << qt_error_string(ENOTDIR);
  }
  void failedProjectFileNamesTheReason() {
    QFETCH(QString, name);
    QFETCH(QString, blocker);
    QFETCH(bool, blockerIsFolder);
    QFETCH(QString, reason);
    const QString src = copyExportFixture("exportprojectfail");
    const QString out = kxtest::freshDir("exportprojectfailout");
    if (blockerIsFolder)
      QVERIFY(QDir().mkpath(out + "/" + blocker));
    else
      writeFile(out + "/" + blocker, "a file");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(src + "/garden.btproj", false));
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      typeFolder(dialog, out);
      dialog.findChild<QLineEdit*>("lineEditName")->setText(name);
      dialog.findChild<QCheckBox*>("checkBoxOpen")->setChecked(true);
      okButton(dialog)->click();
      return dialog.result();
    };
    kxtest::LogCapture log;
    QVERIFY(!setup.editor.exportProject());
    // The whole list is compared, so this is the one message of the export: nothing was modified,
    // and the copies before the project file were written without complaint.
    QCOMPARE(log.texts().filter("[headless]"), QStringList{headless("Error", "Can't save project file.\n" + reason)});
    for (const char* copy : {"a.xml", "b.xml", "c.xml"}) QVERIFY(QFileInfo(out + "/" + copy).isFile());
    // What stood in the way is still there and of the same kind; the export neither removes nor
    // replaces it.
    QCOMPARE(QFileInfo(out + "/" + blocker).isDir(), blockerIsFolder);
    QVERIFY(!QSettings().contains(settings::kExportProjectDir));
    QCOMPARE(setup.record().path, src + "/garden.btproj");
  }

  // Headless the unsaved-changes question continues, as a discard: the copy is opened.
  void openTheCopy() {
    const QString src = copyExportFixture("exportopen");
    const QString out = kxtest::freshDir("exportopenout");
    kxtest::EditorSetup setup;
    QVERIFY(loadWithUnsavedChange(setup, src));
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = exportTo(out, true);
    kxtest::LogCapture log;
    QVERIFY(setup.editor.exportProject());
    // The edit in the open project is dropped to make room for the copy, and the log has to say
    // so. The edit itself lives on in the copy, which was written first.
    QVERIFY(!log.texts().filter("Unsaved changes discarded:").isEmpty());
    QCOMPARE(setup.record().path, out + "/garden.btproj");
    QCOMPARE(setup.record().loadedFiles(), (std::set<QString>{out + "/a.xml", out + "/b.xml", out + "/c.xml"}));
    QVERIFY(!setup.record().isModified());
    QCOMPARE(setup.tree(out + "/b.xml", "Feed")->nodes.at(1)->portValues.at(1), std::string("grain"));
    QVERIFY(readFile(src + "/b.xml").contains("seeds"));  // the closed project's file as last saved
  }

  // The panel's export button and the project panel's request both run the export.
  void requests() {
    // The controller is declared before the editor that keeps a pointer to it, so it is destroyed
    // after the editor.
    DataController data;
    data.setFormat(BT::BTFormat::V4);
    EditorMode editor(&data, nullptr);
    const QString src = copyExportFixture("exportrequests");
    QVERIFY(editor.loadProject(src + "/garden.btproj", false));
    kxtest::ScriptedQuestionsScope questions;
    QStringList dialogs;
    // Each dialog is noted and then rejected, so the first request changes nothing and the second
    // starts from the same state. Both entries have to show the same class and the project's own
    // folder.
    questions->onDialog = [&](QDialog& dialog) {
      dialogs << dialog.metaObject()->className() + QString(" ") + pathEdit(dialog)->text();
      return int(QDialog::Rejected);
    };
    auto* button = editor.sideWidget()->findChild<QPushButton*>("buttonExport");
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // The signal is sent without the user interface of the panel, and the dialog has come and gone
    // when emit returns, so the list can be compared right after it.
    emit editor.projectPanel()->projectExportRequested();
    QCOMPARE(dialogs, (QStringList{"ExportProjectDialog " + src, "ExportProjectDialog " + src}));
  }
};

// ---------------------------------------------------------------------------------------------

namespace {

// With a display: answers the message boxes shown directly with the given button, while it lives.
class BoxAnswer {
 public:
  // A message box shown directly blocks its caller in an event loop of its own, so the test cannot
  // click by itself. The timer still fires inside that loop and finds the box. The object
  // therefore has to exist before the call that shows the box.
  explicit BoxAnswer(QMessageBox::StandardButton button) {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A box without the wanted button is left open and not noted, and the timer tries again 20
      // ms later. The button has to be one that the expected box offers, or the test waits on.
      if (!box || !box->button(button)) return;
      // Noted before the click, because the click ends the box.
      titles << box->windowTitle() + " | " + box->text();
      box->button(button)->click();
    });
    timer.start();
  }
  QStringList titles;

 private:
  // Declared after titles and so destroyed before it: no timeout can reach the list once it is
  // gone. The connection ends with the timer that sends the signal.
  QTimer timer;
};

}  // namespace

// Runs with a display (see tests/editor/CMakeLists.txt): the questions that only a user answers.
class ProjectExportQuestionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // A skip in initTestCase skips all tests of the class. Without a display the question would be
    // answered by itself, and No or Cancel could not be tried.
    if (IsHeadless()) QSKIP("needs a display; run as editor.ProjectExportQuestionTest.xvfb");
  }
  void init() { QSettings().clear(); }

  void unsavedFilesAnsweredNo() {
    const QString src = copyExportFixture("exportno");
    const QString out = kxtest::freshDir("exportnoout");
    kxtest::EditorSetup setup;
    QVERIFY(loadWithUnsavedChange(setup, src));
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = exportTo(out, false);
    BoxAnswer no(QMessageBox::No);
    QVERIFY(!setup.editor.exportProject());
    QCOMPARE(no.titles, QStringList{kNotSavedTitle + " | " + kNotSavedText});
    // The question comes before the dialog, so No ends the export before a folder is even asked
    // for.
    QCOMPARE(questions->dialogCount, 0);
    QVERIFY(QDir(out).isEmpty());
  }

  // The copy is opened only after the unsaved-changes question; Cancel keeps the open project
  // with its edits, and the copy on disk.
  void cancelKeepsTheOpenProject() {
    const QString src = copyExportFixture("exportcancel");
    const QString out = kxtest::freshDir("exportcancelout");
    kxtest::EditorSetup setup;
    QVERIFY(loadWithUnsavedChange(setup, src));
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = exportTo(out, true);
    QStringList asked;
    // The second question goes through the scripted questions and not through a box shown
    // directly, so it is answered here, while BoxAnswer deals with the first.
    questions->onBox = [&](QMessageBox& box) {
      asked << box.windowTitle();
      return box.button(QMessageBox::Cancel);
    };
    BoxAnswer yes(QMessageBox::Yes);
    // The export counts as done although the copy is not opened: the files were written before the
    // second question, and Cancel concerns only the change of project.
    QVERIFY(setup.editor.exportProject());
    QCOMPARE(yes.titles, QStringList{kNotSavedTitle + " | " + kNotSavedText});
    QCOMPARE(asked, QStringList{"Unsaved changes!"});
    QCOMPARE(setup.record().path, src + "/garden.btproj");
    QVERIFY(setup.record().isFileModified(src + "/b.xml"));
    QCOMPARE(setup.tree(src + "/b.xml", "Feed")->nodes.at(1)->portValues.at(1), std::string("grain"));
    QVERIFY(QFileInfo::exists(out + "/garden.btproj"));
    QVERIFY(readFile(out + "/b.xml").contains("grain"));
  }
};

// The test classes are defined in this source file, so its moc file is included after them, where
// their full definitions are known.
KX_TEST(ExportProjectDialogTest)
KX_TEST(ProjectExportTest)
KX_TEST(ProjectExportQuestionTest)
#include "tst_export_project.moc"
