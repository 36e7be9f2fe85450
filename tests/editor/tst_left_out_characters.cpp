// A tree or project file that holds characters XML cannot hold still opens; the next save writes it
// as XML any parser reads, and the program's log gets one warning line naming the file, no box;
// unless leaving the characters out would change what the file names (two trees or models made one,
// a tree named as a model or as a tree of an included file, a path changed), when the save, or the
// whole export, is refused. Every other character of a name comes back, a leading U+FEFF too.
#include <QRegularExpression>
#include <QSettings>
#include <QXmlStreamReader>

#include "app/message_boxes.h"
#include "editor_fixtures.h"
#include "editor_mode_fixtures.h"
#include "editor_window_fixture.h"
#include "kx_default_button_closer.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "model/NodeModel.h"
#include "model/xml_printer.h"

namespace {

// The file's "what" values and the error of a strict XML reader, if any.
struct Strict {
  QString error;
  QStringList values;
};
Strict readStrictly(const QByteArray& text) {
  Strict read;
  QXmlStreamReader xml(text);
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.attributes().hasAttribute("what"))
      read.values << xml.attributes().value("what").toString();
  if (xml.hasError()) read.error = xml.errorString();
  return read;
}

// The IDs of the file's trees, and the error of a strict XML reader, if any.
Strict treeIdsStrictly(const QByteArray& text) {
  Strict read;
  QXmlStreamReader xml(text);
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"BehaviorTree")
      read.values << xml.attributes().value("ID").toString();
  if (xml.hasError()) read.error = xml.errorString();
  return read;
}

// Models Mover and Mover + ESC, each with a port of its own, both used.
const QByteArray kTwoMovers =
    kxtest::tree("T", "<Sequence><Mover speed=\"1\"/><Action ID=\"Mover&#x1B;\" range=\"2\"/></Sequence>") +
    "<TreeNodesModel><Action ID=\"Mover\"><input_port name=\"speed\"/></Action>"
    "<Action ID=\"Mover&#x1B;\"><input_port name=\"range\"/></Action></TreeNodesModel>";

// Project files are saved under a name that begins with U+FEFF, which must come back too.
const QString kProjectName = QChar(0xFEFF) + QString("p");

}  // namespace

class LeftOutCharactersTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void treeFileSavedClean_data() {
    QTest::addColumn<QByteArray>("value");  // as the file holds it
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("leftOut");
    QTest::newRow("control characters as references") << QByteArray("a&#1;b&#x1B;c") << "abc" << 2;
    QTest::newRow("raw control character") << QByteArray(
                                                  "a\x1B"
                                                  "b")
                                           << "ab" << 1;
    QTest::newRow("U+FFFE as a reference") << QByteArray("a&#xFFFE;b") << "ab" << 1;
    QTest::newRow("half of a surrogate pair as a reference") << QByteArray("a&#xD800;b") << "ab" << 1;
    QTest::newRow("over-long form") << QByteArray(
                                           "a\xC0\xAF"
                                           "b")
                                    << "ab" << 1;
    QTest::newRow("nothing XML cannot hold") << QByteArray(
                                                    "a&#9;\xF0\x9F\x98\x80"
                                                    "b")
                                             << QString::fromUtf8(
                                                    "a\t\xF0\x9F\x98\x80"
                                                    "b")
                                             << 0;
  }
  void treeFileSavedClean() {
    QFETCH(QByteArray, value);
    QFETCH(QString, saved);
    QFETCH(int, leftOut);
    const QString path = kxtest::writeFile(kxtest::freshDir("leftout") + "/t.xml",
                                           "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"4\">"
                                           "<BehaviorTree ID=\"T\"><Grab what=\"" +
                                               value +
                                               "\"/></BehaviorTree>"
                                               "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/>"
                                               "</Action></TreeNodesModel></root>\n");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));  // the program's own reader still opens it

    const quint64 boxes = MessageBoxesAsked();
    kxtest::LogCapture log;
    QVERIFY(setup.editor.saveFile(path, path, false));
    const QByteArray written = kxtest::readFile(path);
    const Strict strict = readStrictly(written);
    QVERIFY2(strict.error.isEmpty(), qPrintable(strict.error));
    QCOMPARE(strict.values, QStringList{saved});
    QCOMPARE(MessageBoxesAsked(), boxes);
    if (leftOut == 0) {
      QCOMPARE(log.texts(QtWarningMsg), QStringList());
    } else {
      QCOMPARE(log.texts(QtWarningMsg),
               QStringList{QString::fromStdString(kestrix::LeftOutMessage(path.toStdString(), leftOut))});
      QVERIFY(log.texts(QtWarningMsg).front().contains(path));
    }

    // Opened again, the file is saved as it is, without a word.
    kxtest::EditorSetup again;
    QVERIFY(again.editor.openFile(path));
    log.clear();
    QVERIFY(again.editor.saveFile(path, path, false));
    QCOMPARE(kxtest::readFile(path), written);
    QCOMPARE(log.texts(QtWarningMsg), QStringList());
  }

  // Left out of a name, what XML cannot hold could make two names one, a name empty, a tree the
  // namesake of a model or of an included tree, or a path another file's: such a save is refused
  // with a box that names what to rename, and the file on disk (or the export folder) keeps its
  // bytes. Names that stay apart and whole are written as before, with the one warning, and the
  // file opens again with all it held.
  void namesStayApart_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("body");    // the tree file's elements under "root"
    QTest::addColumn<QString>("save");       // "file"; "project": a project listing it; "export": of it and a.xml
    QTest::addColumn<QByteArray>("beside");  // the elements of b.xml, written beside it first; empty: none
    QTest::addColumn<QStringList>("named");  // the lines of the refusal; none: written
    QTest::addColumn<QStringList>("opened");  // written: what the file opens with (its trees, then "include"
                                              // and "model" with each include and model it adds to the
                                              // palette), or the project's files and name
    QTest::addColumn<int>("leftOut");        // written: characters left out

    const QString t = "t.xml";
    QTest::newRow("trees become one")
        << t << kxtest::tree("Foo", "<AlwaysSuccess/>") + kxtest::tree("Foo&#x1B;", "<AlwaysFailure/>") << "file"
        << QByteArray() << QStringList{"the trees \"Foo\" and \"Foo[U+001B]\" would both be written as \"Foo\""}
        << QStringList() << 0;
    QTest::newRow("trees become one, exported")
        << t << kxtest::tree("Foo", "<AlwaysSuccess/>") + kxtest::tree("Foo&#x1B;", "<AlwaysFailure/>") << "export"
        << QByteArray() << QStringList{"the trees \"Foo\" and \"Foo[U+001B]\" would both be written as \"Foo\""}
        << QStringList() << 0;
    QTest::newRow("models become one")
        << t << kTwoMovers << "file" << QByteArray()
        << QStringList{"the models \"Mover\" and \"Mover[U+001B]\" would both be written as \"Mover\""} << QStringList()
        << 0;
    QTest::newRow("models become one, project file")
        << t << kTwoMovers << "project" << QByteArray()
        << QStringList{"the models \"Mover\" and \"Mover[U+001B]\" would both be written as \"Mover\""} << QStringList()
        << 0;
    QTest::newRow("a model becomes a built-in one")
        << t
        << kxtest::tree("T", "<Action ID=\"Sleep&#x1B;\" what=\"x\"/>") +
               "<TreeNodesModel><Action ID=\"Sleep&#x1B;\"><input_port name=\"what\"/></Action></TreeNodesModel>"
        << "file" << QByteArray()
        << QStringList{"the models \"Sleep\" and \"Sleep[U+001B]\" would both be written as \"Sleep\""} << QStringList()
        << 0;
    QTest::newRow("ports of one model become one")
        << t
        << kxtest::tree("T", "<Grab what=\"x\"/>") +
               "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/></Action></TreeNodesModel>"
        << "file" << QByteArray()
        << QStringList{"the ports \"what\" and \"what[U+0001]\" of the model \"Grab\" would both be written as \"what\""}
        << QStringList() << 0;
    QTest::newRow("a model ID of such characters alone")
        << t
        << kxtest::tree("T", "<Action ID=\"&#1;&#2;\"/>") + "<TreeNodesModel><Action ID=\"&#1;&#2;\"/></TreeNodesModel>"
        << "file" << QByteArray() << QStringList{"the model \"[U+0001][U+0002]\" would be written with an empty ID"}
        << QStringList() << 0;
    QTest::newRow("a tree name of such characters alone")
        << t << kxtest::tree("&#1;&#2;", "<AlwaysSuccess/>") + kxtest::tree("Main", "<SubTree ID=\"&#1;&#2;\"/>")
        << "file" << QByteArray() << QStringList{"the tree \"[U+0001][U+0002]\" would be written with an empty ID"}
        << QStringList() << 0;
    QTest::newRow("an include path") << t << kxtest::tree("T", "<AlwaysSuccess/>") + "<include path=\"sub&#x1B;.xml\"/>"
                                     << "file" << QByteArray()
                                     << QStringList{"the path \"sub[U+001B].xml\" would be written as \"sub.xml\""}
                                     << QStringList() << 0;
    QTest::newRow("a project's member path")
        << "a\x1B.xml" << kxtest::tree("T", "<AlwaysSuccess/>") << "project" << QByteArray()
        << QStringList{"the path \"a[U+001B].xml\" would be written as \"a.xml\""} << QStringList() << 0;
    // A SubTree node names a tree: told as the trees it would merge.
    QTest::newRow("a SubTree node of trees that become one")
        << t << kxtest::tree("T", "<SubTree ID=\"T&#x1B;\"/>") + kxtest::tree("T&#x1B;", "<AlwaysSuccess/>") << "file"
        << QByteArray() << QStringList{"the trees \"T\" and \"T[U+001B]\" would both be written as \"T\""}
        << QStringList() << 0;
    // The project file lists every model, used or not; the copies are made before it.
    QTest::newRow("unused models become one, exported")
        << t
        << kxtest::tree("T", "<AlwaysSuccess/>") +
               "<TreeNodesModel><Action ID=\"M\"/><Action ID=\"M&#x1B;\"/></TreeNodesModel>"
        << "export" << QByteArray() << QStringList{"the models \"M\" and \"M[U+001B]\" would both be written as \"M\""}
        << QStringList() << 0;
    // Names the editor refuses for a tree: the file's own tree would hide the included one, or
    // stand where the model is.
    QTest::newRow("a tree named as a tree of an included file")
        << t
        << "<include path=\"b.xml\"/>" + kxtest::tree("Main", "<SubTree ID=\"Shared\"/>") +
               kxtest::tree("Shared&#x1B;", "<AlwaysFailure/>")
        << "file" << kxtest::tree("Shared", "<AlwaysSuccess/>")
        << QStringList{"the tree \"Shared[U+001B]\" would be written as \"Shared\", the name of a tree of the "
                       "included file \"b.xml\""}
        << QStringList() << 0;
    QTest::newRow("a tree named as a model")
        << t << kxtest::tree("Grab&#x1B;", "<Grab/>") + "<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"
        << "file" << QByteArray()
        << QStringList{"the tree \"Grab[U+001B]\" would be written as \"Grab\", the name of a model"} << QStringList()
        << 0;
    // Nothing is left out, and a U+FEFF at the start of a name or path is read and saved as any
    // other character: no two names read as one, and b.xml is not what the include names.
    const QString bom(QChar(0xFEFF));
    QTest::newRow("a tree name and the same after U+FEFF")
        << t << kxtest::tree("AB", "<AlwaysSuccess/>") + kxtest::tree("&#xFEFF;AB", "<AlwaysFailure/>") << "file"
        << QByteArray() << QStringList() << QStringList{"AB", bom + "AB"} << 0;
    QTest::newRow("an include path beginning with U+FEFF")
        << t << kxtest::tree("T", "<AlwaysSuccess/>") + "<include path=\"&#xFEFF;b.xml\"/>"
        << "file" << kxtest::tree("B", "<AlwaysSuccess/>") << QStringList()
        << QStringList{"T", "include " + bom + "b.xml"} << 0;
    QTest::newRow("a model ID and the same after U+FEFF")
        << t
        << kxtest::tree("T", "<Sequence><M/><Action ID=\"&#xFEFF;M\"/></Sequence>") +
               "<TreeNodesModel><Action ID=\"M\"/><Action ID=\"&#xFEFF;M\"/></TreeNodesModel>"
        << "file" << QByteArray() << QStringList() << QStringList{"T", "model M", "model " + bom + "M"} << 0;
    QTest::newRow("a project's member path and name beginning with U+FEFF")
        << bom + "a.xml" << kxtest::tree("T", "<AlwaysSuccess/>") << "project" << QByteArray() << QStringList()
        << QStringList{bom + "a.xml", "project " + kProjectName} << 0;
    // The tree's name, the node's model and the declared model lose a character each.
    QTest::newRow("names that stay apart")
        << t
        << kxtest::tree("Foo&#x1B;", "<Action ID=\"Mover&#x1B;\" range=\"2\"/>") +
               kxtest::tree("Bar", "<AlwaysSuccess/>") +
               "<TreeNodesModel><Action ID=\"Mover&#x1B;\"><input_port name=\"range\"/></Action></TreeNodesModel>"
        << "file" << QByteArray() << QStringList() << QStringList{"Bar", "Foo", "model Mover"} << 3;
  }
  void namesStayApart() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, body);
    QFETCH(QString, save);
    QFETCH(QByteArray, beside);
    QFETCH(QStringList, named);
    QFETCH(QStringList, opened);
    QFETCH(int, leftOut);
    const QString dir = kxtest::freshDir("namesapart");
    if (!beside.isEmpty()) kxtest::writeFile(dir + "/b.xml", kxtest::treeDocument(beside));
    const QString path = kxtest::writeFile(dir + "/" + fileName, kxtest::treeDocument(body));
    QString project = dir + "/p.btproj";
    const QString written = save == "file" ? path : project;
    const QByteArray before = "<!-- the file as it was -->\n";
    if (save == "project") kxtest::writeFile(project, before);
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));  // such files still open
    if (QTest::currentDataTag() == QByteArray("ports of one model become one")) {
      // Port names read from files hold word characters alone; a model made in the program may not.
      const kestrix::NodeModel::Ptr grab = *setup.data.getModel("Grab");
      grab->ports.push_back(grab->ports.front());
      grab->ports.back().name += '\x01';
    }
    if (save == "file") kxtest::writeFile(path, before);
    const QString exported = kxtest::freshDir("namesapartexport");
    if (save == "export") {
      // Copied first, and would be written before the file that cannot be.
      QVERIFY(setup.editor.openFile(
          kxtest::writeFile(dir + "/a.xml", kxtest::treeDocument(kxtest::tree("A", "<Sleep/>")))));
    }

    const quint64 boxes = MessageBoxesAsked();
    kxtest::LogCapture log;
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = kxtest::exportTo(exported, false);
    const bool saved = save == "file" ? setup.editor.saveFile(path, path, false)
                       : save == "project"
                           ? setup.editor.writeProjectFile(kProjectName, project, setup.record().loadedFiles())
                           : setup.editor.exportProject();
    if (!named.isEmpty()) {
      QVERIFY(!saved);
      if (save == "export")
        QCOMPARE(QDir(exported).entryList(QDir::Files), QStringList());
      else
        QCOMPARE(kxtest::readFile(written), before);
      QCOMPARE(MessageBoxesAsked(), boxes + 1);
      const QStringList warnings = log.texts(QtWarningMsg);
      QCOMPARE(warnings.size(), 1);  // the box, and no word of a save
      QVERIFY2(warnings.front().startsWith("[headless]"), qPrintable(warnings.front()));
      QString shown = warnings.front();
      shown.replace("\\\"", "\"").replace("\\n", "\n");
      for (const QString& line : named) QVERIFY2(shown.contains("\n- " + line), qPrintable(shown));
      return;
    }
    QVERIFY(saved);
    const Strict strict = treeIdsStrictly(kxtest::readFile(written));
    QVERIFY2(strict.error.isEmpty(), qPrintable(strict.error));
    QCOMPARE(log.texts(QtWarningMsg),
             leftOut == 0
                 ? QStringList()
                 : QStringList{QString::fromStdString(kestrix::LeftOutMessage(written.toStdString(), leftOut))});
    kxtest::EditorSetup again;
    QStringList reopened;
    if (save == "project") {
      QVERIFY(again.editor.loadProject(project, true));
      for (const QString& file : again.record().loadedFiles()) reopened << QFileInfo(file).fileName();
      reopened << "project " + again.record().name;
    } else {
      const qsizetype known = again.panel.palette.size();
      QVERIFY(again.editor.openFile(path));
      reopened = again.data.treeNames(path);
      for (const QString& include : again.record().includes(path)) reopened << "include " + include;
      for (const QString& entry : again.panel.palette.mid(known))
        if (!entry.endsWith(" SubTree")) reopened << "model " + entry.mid(1).section(' ', 0, -2);
    }
    QCOMPARE(reopened, opened);
  }

  // The project file declares the models, whose texts pass through the same writer.
  void projectFileSavedClean() {
    const QString dir = kxtest::freshDir("leftoutproject");
    kxtest::EditorSetup setup;
    auto model = std::make_shared<kestrix::NodeModel>();
    model->registrationId = "Grab";
    model->type = BT::NodeType::Action;
    kestrix::PortModel port;
    port.name = "what";
    port.description = std::string("copied\0from a\x1B[1mterminal", 25);
    model->ports.push_back(port);
    setup.data.modelLibrary()->emplace("Grab", model);

    const quint64 boxes = MessageBoxesAsked();
    kxtest::LogCapture log;
    QString path = dir + "/p.btproj";
    QVERIFY(setup.editor.writeProjectFile(QString::fromUtf8("p\x01q"), path, {}));
    QXmlStreamReader xml(kxtest::readFile(path));
    QString name, description;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"root") name = xml.attributes().value("project_name").toString();
      if (xml.name() == u"input_port") description = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(name, QString("pq"));
    QCOMPARE(description, QString("copiedfrom a[1mterminal"));
    QCOMPARE(MessageBoxesAsked(), boxes);
    QCOMPARE(log.texts(QtWarningMsg),
             QStringList{QString::fromStdString(kestrix::LeftOutMessage(path.toStdString(), 3))});
  }
};

namespace {

// The message boxes shown while it lives, as "title|text": headless, read from the lines the
// program logs instead; on a display (the .xvfb entry), answered with their default button. A box
// is asked while the gesture that raised it is handled, so it is here once that returns.
class ShownBoxes {
 public:
  QStringList texts() const {
    if (!IsHeadless()) return closer.closed;
    static const QRegularExpression logged("^\\[headless\\] \"(.*)\" : \"(.*)\"$",
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto unquoted = [](QString text) {
      return text.replace("\\n", "\n").replace("\\\"", "\"").replace("\\\\", "\\");
    };
    QStringList boxes;
    for (const QString& line : log.texts())
      if (const auto match = logged.match(line); match.hasMatch())
        boxes << unquoted(match.captured(1)) + '|' + unquoted(match.captured(2));
    return boxes;
  }

 private:
  kxtest::LogCapture log;
  kxtest::DefaultButtonCloser closer;
};

// Ctrl+S on the shown tree, as the user presses it.
void pressSave(kxtest::EditorWindow& w, const TreeID& shown) {
  w.window.addAction(w.editor->saveCurrentFileAction());
  w.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w.window));
  QTRY_COMPARE_WITH_TIMEOUT(w.views->currentTreeId(), shown, kxtest::kStateWaitMs);
  QTest::keyClick(w.viewOf(shown), Qt::Key_S, Qt::ControlModifier);
  w.window.removeAction(w.editor->saveCurrentFileAction());
}

}  // namespace

// The same through the editor as the user works: the save of a file whose tree names would
// become one is refused and leaves the file, a rename cures it, a name that would hold such
// characters is refused as it is given, and a file that already holds two trees of one name says
// so when it is opened.
class LeftOutNamesEditorTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void saveRefusedUntilRenamed() {
    const QString file = kxtest::writeFile(
        kxtest::freshDir("namesinview") + "/t.xml",
        kxtest::treeDocument(kxtest::tree("Foo", "<AlwaysSuccess/>") + kxtest::tree("Foo&#x1B;", "<AlwaysFailure/>")));
    const QByteArray original = kxtest::readFile(file);
    const TreeID foo(file, "Foo");
    {
      kxtest::EditorWindow w;
      w.window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w.window));
      QVERIFY(w.editor->openFile(file));
      emit w.project().treeShowRequested(foo);

      ShownBoxes boxes;
      pressSave(w, foo);
      QCOMPARE(boxes.texts().size(), 1);
      QVERIFY2(boxes.texts().front().startsWith("Error in save to file|"), qPrintable(boxes.texts().front()));
      QVERIFY2(boxes.texts().front().contains("the trees \"Foo\" and \"Foo[U+001B]\" would both be written as \"Foo\""),
               qPrintable(boxes.texts().front()));
      QCOMPARE(kxtest::readFile(file), original);

      kxtest::renameRow(w.project(), {"Project *", "t", "Foo\x1B"}, "Foo2");
      QCOMPARE(w.data.treeNames(file), (QStringList{"Foo", "Foo2"}));
      pressSave(w, foo);
      QTRY_VERIFY_WITH_TIMEOUT(!w.editor->projectRecord().isModified(), kxtest::kStateWaitMs);
      QCOMPARE(boxes.texts().size(), 1);
    }
    kxtest::EditorWindow again;
    QVERIFY(again.editor->openFile(file));
    QCOMPARE(again.data.treeNames(file), (QStringList{"Foo", "Foo2"}));
    QCOMPARE(again.data.getTree(TreeID(file, "Foo2"), true)->nodes.front()->model->registrationId,
             std::string("AlwaysFailure"));
  }

  // Every way a tree gets a name the user gives: the same box as for the other refused names.
  void nameWithSuchCharactersRefused_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("name");
    QTest::newRow("renamed in the panel, ESC") << "rename"
                                               << "T\x1B[1m";
    QTest::newRow("renamed in the panel, a NUL") << "rename" << QString("T") + QChar(0) + "x";
    QTest::newRow("renamed in the panel, U+FFFF") << "rename" << QString("T") + QChar(0xFFFF);
    QTest::newRow("new tree, ESC") << "new"
                                   << "N\x1B";
    QTest::newRow("new tree, half of a surrogate pair") << "new" << QString("N") + QChar(0xD800) + "x";
    QTest::newRow("new subtree, ESC") << "subtree"
                                      << "S\x1B";
  }
  void nameWithSuchCharactersRefused() {
    QFETCH(QString, way);
    QFETCH(QString, name);
    const QString file =
        kxtest::writeFile(kxtest::freshDir("namegiven") + "/t.xml",
                          kxtest::treeDocument(kxtest::tree("T", "<Sequence><AlwaysSuccess/></Sequence>")));
    kxtest::EditorWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(w.editor->openFile(file));
    kxtest::ScriptedQuestionsScope questions;
    questions->textAnswers = {name};
    ShownBoxes boxes;
    if (way == "rename") {
      kxtest::renameRow(w.project(), {"Project *", "t", "T"}, name);
    } else if (way == "new") {
      QVERIFY(kxtest::trigger(w.project(), {"Project *", "t"}, "Add New Tree"));
    } else {
      const TreeID tree(file, "T");
      const kestrix::TreeInstance::Ptr stored = w.data.getTree(tree, true);
      emit w.views->createSubtreeRequested(tree, 0, {stored->nodes.at(1)});
    }
    QCOMPARE(boxes.texts().size(), 1);
    const QString box = boxes.texts().front();
    QVERIFY2(box.startsWith("Invalid tree name|The name \""), qPrintable(box));
    QVERIFY2(box.contains("holds characters that an XML file cannot hold"), qPrintable(box));
    QCOMPARE(w.data.treeNames(file), QStringList{"T"});
  }

  // Told once, whatever the number of such names; the trees that are read stay.
  void twoTreesOfOneNameTold_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("said");  // what the one box holds
    QTest::addColumn<QStringList>("trees");
    const QByteArray other = kxtest::tree("Other", "<AlwaysSuccess/>");
    QTest::newRow("one name twice") << kxtest::tree("Twin", "<AlwaysSuccess/>") + other +
                                           kxtest::tree("Twin", "<AlwaysFailure/>")
                                    << QStringList{"Duplicated Behavior Tree|",
                                                   "\"twins.xml\" holds 2 trees named \"Twin\""}
                                    << QStringList{"Other", "Twin"};
    QTest::newRow("two names, one of them three times")
        << kxtest::tree("A", "<AlwaysSuccess/>") + kxtest::tree("B", "<AlwaysSuccess/>") +
               kxtest::tree("A", "<AlwaysSuccess/>") + kxtest::tree("B", "<AlwaysSuccess/>") +
               kxtest::tree("B", "<AlwaysSuccess/>")
        << QStringList{"2 entries of twins.xml were skipped", "holds 2 trees named \"A\"", "holds 3 trees named \"B\""}
        << QStringList{"A", "B"};
  }
  void twoTreesOfOneNameTold() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, said);
    QFETCH(QStringList, trees);
    const QString file = kxtest::writeFile(kxtest::freshDir("twins") + "/twins.xml", kxtest::treeDocument(body));
    kxtest::EditorWindow w;
    ShownBoxes boxes;
    QVERIFY(w.editor->openFile(file));
    QCOMPARE(boxes.texts().size(), 1);
    for (const QString& part : said) QVERIFY2(boxes.texts().front().contains(part), qPrintable(boxes.texts().front()));
    QCOMPARE(w.data.treeNames(file), trees);
  }
};

KX_TEST(LeftOutCharactersTest)
KX_TEST(LeftOutNamesEditorTest)
#include "tst_left_out_characters.moc"
