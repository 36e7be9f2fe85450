/*
 * Copies a tutorial project of either format version into a temporary folder, loads it in an
 * editor, writes its tree files and then the project over the copies, and compares the folder with
 * what was copied. The map returned by copyTree ties the steps together: its keys name the files
 * to save and its values are the expected bytes.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <map>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies a folder with its subfolders; returns the copied files by path.
std::map<QString, QByteArray> copyTree(const QString& from, const QString& to) {
  std::map<QString, QByteArray> files;
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    const QString target = to + "/" + QDir(from).relativeFilePath(source);
    // QFile::copy creates no folders, so the target's parent has to exist first.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(source, target);
    // Keyed by the path of the copy but read from the source, so the final comparison measures
    // against the shipped sample.
    files[target] = readAll(source);
  }
  return files;
}

}  // namespace

// The bundled tutorials, opened through the editor and saved again, come back byte for byte.
class SampleResaveTest : public QObject {
  Q_OBJECT
 private slots:
  void resaveUnchanged_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("v3") << 3;
    QTest::newRow("v4") << 4;
  }
  void resaveUnchanged() {
    QFETCH(int, format);
    const QString bin = qEnvironmentVariable("KESTRIX2_TEST_BIN");
    if (bin.isEmpty()) QSKIP("KESTRIX2_TEST_BIN is not set");
    const QString folder = kxtest::tempDir() + QStringLiteral("/samples_v%1").arg(format);
    const std::map<QString, QByteArray> originals = copyTree(bin + QStringLiteral("/samples_v%1").arg(format), folder);
    const QString project = folder + "/tutorials.btproj";
    // The key has to be spelled as copyTree builds it: folder, slash, relative path.
    QVERIFY(originals.count(project));

    DataController data;
    data.setFormat(static_cast<BT::BTFormat>(format));
    EditorMode editor{&data, nullptr};
    kxtest::ScriptedQuestionsScope questions;
    // Points the dialog at the project's own path, so that the save writes over the copy under
    // comparison.
    questions->onDialog = [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>("lineEditPath")->setText(project);
      return int(QDialog::Accepted);
    };
    QVERIFY(editor.loadProject(project, true));

    for (const auto& [path, bytes] : originals)
      if (path.endsWith(".xml")) QVERIFY2(editor.saveFile(path, path, false), qPrintable(path));
    QVERIFY(editor.saveProject());

    for (const auto& [path, bytes] : originals) QVERIFY2(readAll(path) == bytes, qPrintable(path));
  }
};

KX_TEST(SampleResaveTest)
#include "tst_sample_resave.moc"
