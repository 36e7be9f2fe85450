// The editor's writes failing part-way, as on a full disk (a file-size limit in a child process):
// each keeps the file it would have replaced, tells the user and leaves the edit unsaved.
#include <QDir>
#include <cerrno>

#include "editor/ProjectRecord.h"
#include "editor_mode_fixtures.h"
#include "kx_file_size_limit.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"

using kxtest::headless;
using kxtest::readFile;
using kxtest::writeFile;

class EditorWriteFailureTest : public QObject {
  Q_OBJECT
 private slots:
  void keepsOldBytes_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("valueSize");  // of the edited port value: the size of the text written
    QTest::newRow("tree file") << "tree file" << 1;
    QTest::newRow("tree file, megabytes") << "tree file" << 3'000'000;
    QTest::newRow("tree file under another name") << "save as" << 1;
    QTest::newRow("project file") << "project file" << 1;
    QTest::newRow("export") << "export" << 1;
  }
  void keepsOldBytes() {
    KX_RUN_WITH_FILE_SIZE_LIMIT(16);
    QFETCH(QString, writer);
    QFETCH(int, valueSize);
    const QString src = kxtest::copyExportFixture("writefailure");
    const QString out = kxtest::freshDir("writefailureout");
    const QString fed = src + "/b.xml";
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(src + "/garden.btproj", false));
    kxtest::editPortValue(setup.data, setup.editor, {fed, "Feed"}, std::string(std::size_t(valueSize), 'g'));
    QVERIFY(setup.record().isFileModified(fed));

    // The file each writer replaces, and the box it shows.
    QString target = fed;
    QString box = "Error in save to file";
    if (writer == "save as") target = writeFile(out + "/other.xml", "old bytes");
    if (writer == "project file") {
      target = src + "/garden.btproj";
      box = "Error";
    }
    if (writer == "export") target = writeFile(out + "/a.xml", "old bytes");  // the first copy written
    const QByteArray old = readFile(target);
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = kxtest::exportTo(out, false);
    kxtest::LogCapture log;
    bool done = false;
    {
      kxtest::ChildFileSizeLimit limit;
      if (writer == "tree file") done = setup.editor.saveFile(fed, fed, false);
      if (writer == "save as") done = setup.editor.saveFile(fed, target, false);
      if (writer == "project file")
        done = setup.editor.writeProjectFile("Garden", target, setup.record().loadedFiles());
      if (writer == "export") done = setup.editor.exportProject();
    }
    QVERIFY(!done);
    const QString text = writer == "project file"
                             ? "Can't save project file.\n" + qt_error_string(EFBIG)
                             : "Error happend during save the tree into " + target + "\n" + qt_error_string(EFBIG);
    QCOMPARE(log.texts().filter("[headless] \"" + box + "\""), QStringList{headless(box, text)});
    QCOMPARE(readFile(target), old);
    QVERIFY(setup.record().isFileModified(fed));
    if (writer == "export")
      QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.xml"});  // nothing after it
  }
};

KX_TEST(EditorWriteFailureTest)
#include "tst_editor_write_failures.moc"
