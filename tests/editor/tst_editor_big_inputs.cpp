// Files of odd shape loaded by the editor: many bad model entries raise one box per file, a
// project of many files or a long chain of includes loads in time proportional to its size, and a
// project too big for the memory at hand is refused.
#include <QMap>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "app/settings_table.h"
#include "editor_mode_fixtures.h"
#include "editor_window_fixture.h"
#include "kx_growth.h"
#include "program_runs.h"
#include "kx_log_capture.h"
#include "kx_memory_at_hand.h"
#include "kx_sanitizer.h"
#include "kx_scripted_questions.h"

using kxtest::headless;
using kxtest::tree;
using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

// A model list of unknown element kinds (Gadget0, Gadget1 ...) and of redefined built-in models.
QByteArray modelList(int unknownKinds, int builtinOverrides) {
  QByteArray list = "<TreeNodesModel>";
  for (int i = 0; i < unknownKinds; ++i) list += "<Gadget" + QByteArray::number(i) + " ID=\"G\"/>";
  for (int i = 0; i < builtinOverrides; ++i)
    list += "<Control ID=\"" + QByteArray(i % 2 ? "Fallback" : "Sequence") + "\"><input_port name=\"p\"/></Control>";
  return list + "<Action ID=\"Fine\"/></TreeNodesModel>";
}

QByteArray treeFileWithModels(int unknownKinds, int builtinOverrides) {
  return treeDocument(tree("T", "<Fine/>") + modelList(unknownKinds, builtinOverrides));
}

QStringList starting(const kxtest::LogCapture& log, const QString& prefix) {
  QStringList found;
  for (const QString& text : log.texts())
    if (text.startsWith(prefix)) found << text;
  return found;
}

// A panel that, once the file it names is listed, takes nearly all the memory at hand (as the files
// read before would have) and fails the load there; it gives the memory back when the editor
// clears the project.
class MemoryTakingPanel : public kxtest::RecordingPanel {
 public:
  QString failAt;
  std::vector<std::unique_ptr<char[]>> taken;

  void onFileLoaded(const QString& filePath, const QStringList& treeNames) override {
    RecordingPanel::onFileLoaded(filePath, treeNames);
    if (QFileInfo(filePath).fileName() != failAt) return;
    taken.reserve(4096);
    try {
      while (taken.size() < taken.capacity()) taken.emplace_back(new char[1 << 20]);
    } catch (const std::bad_alloc&) {
    }
    // A few megabytes left: room for what the editor does next, none for bringing the completion
    // list of the file read before up to date.
    taken.resize(taken.size() > 4 ? taken.size() - 4 : 0);
    throw std::bad_alloc();
  }
  void clear(bool closeTabs) override {
    taken.clear();
    RecordingPanel::clear(closeTabs);
  }
};

const QString kUnknown = QStringLiteral("NodeType not recognized: Gadget%1");
const QString kBuiltin = QStringLiteral("The model '%1' is builtin model and can not be overridden.");
const QString kTail = QStringLiteral("\n\nThe program's log lists every one.");

}  // namespace

class ModelEntryFloodTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Each file's skipped model entries make one box that names the file; the log keeps every one.
  void oneBoxPerFile_data() {
    QTest::addColumn<QString>("opened");  // "tree", "project" (of two such files) or "models"
    QTest::addColumn<int>("unknownKinds");
    QTest::addColumn<int>("builtinOverrides");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("gathered");  // log lines of the notices summed up in boxes
    QTest::newRow("one unknown kind") << "tree" << 1 << 0
                                      << QStringList{headless("Error parsing file", kUnknown.arg(0))} << 0;
    QTest::newRow("one built-in model") << "models" << 0 << 1
                                        << QStringList{headless("Error loading  model", kBuiltin.arg("Sequence"))}
                                        << 0;
    QTest::newRow("unknown kinds and built-in models")
        << "models" << 2 << 2
        << QStringList{headless("Error parsing file", "4 entries of m0.xml were skipped.\n\n- " + kUnknown.arg(0) +
                                                          "\n- " + kUnknown.arg(1) + "\n- Error loading  model: " +
                                                          kBuiltin.arg("Sequence") + "\n- Error loading  model: " +
                                                          kBuiltin.arg("Fallback") + kTail)}
        << 4;
    QStringList firstFive;
    for (int i = 0; i < 5; ++i) firstFive << kUnknown.arg(i);
    QTest::newRow("ten thousand unknown kinds")
        << "tree" << 10000 << 0
        << QStringList{headless("Error parsing file", "10000 entries of m0.xml were skipped. The first 5:\n\n- " +
                                                          firstFive.join("\n- ") + kTail)}
        << 10000;
    const QString three = QStringList{kUnknown.arg(0), kUnknown.arg(1), kUnknown.arg(2)}.join("\n- ");
    QStringList perFile;
    for (int file = 0; file < 2; ++file)
      perFile << headless("Error parsing file",
                          QString("3 entries of m%1.xml were skipped.\n\n- ").arg(file) + three + kTail);
    QTest::newRow("two members of a project") << "project" << 3 << 0 << perFile << 6;
  }
  void oneBoxPerFile() {
    QFETCH(QString, opened);
    QFETCH(int, unknownKinds);
    QFETCH(int, builtinOverrides);
    QFETCH(QStringList, boxes);
    QFETCH(int, gathered);
    const QString dir = kxtest::freshDir("floods");
    const int files = opened == "project" ? 2 : 1;
    QByteArray members;
    for (int file = 0; file < files; ++file) {
      writeFile(QString("%1/m%2.xml").arg(dir).arg(file), treeFileWithModels(unknownKinds, builtinOverrides));
      members += "<include path=\"m" + QByteArray::number(file) + ".xml\"/>";
    }
    writeFile(dir + "/p.btproj", "<root TRLIC_format=\"4\">" + members + "</root>");

    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    if (opened == "models") {
      QVERIFY(setup.data.loadModelsFile(dir + "/m0.xml", false));
    } else {
      QVERIFY(setup.editor.openFile(dir + (opened == "project" ? "/p.btproj" : "/m0.xml")));
      QCOMPARE(setup.record().loadedFiles().size(), std::size_t(files));
    }
    QCOMPARE(starting(log, "[headless]"), boxes);
    QCOMPARE(starting(log, "[gathered]").size(), gathered);
    QVERIFY(setup.data.getModel("Fine"));
  }

  // A file whose model declares ports that a node element gives a meaning of its own opens as
  // before, without them; each port left out, and each node attribute that no port reads, is told
  // the way the file's other skipped entries are.
  void leftOutPortsAreTold() {
    const QString dir = kxtest::freshDir("left-out");
    writeFile(dir + "/m.xml",
              treeDocument(tree("T", "<PM name=\"pm\" _uid=\"1000\" xmlns=\"urn:x\" ok=\"1\"/>") +
                           "<TreeNodesModel><Action ID=\"PM\"><input_port name=\"_uid\"/><input_port name=\"xmlns\"/>"
                           "<input_port name=\"ok\"/></Action></TreeNodesModel>"));
    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    QVERIFY(setup.editor.openFile(dir + "/m.xml"));
    const QString reserved = "The name '%1' is reserved: tree files give it a meaning of their own.";
    QCOMPARE(starting(log, "[headless]"),
             (QStringList{headless("Left out of the file",
                                   "2 entries of m.xml were skipped.\n\n- The port [_uid] of the model [PM] is left "
                                   "out: " + reserved.arg("_uid") +
                                       "\n- The port [xmlns] of the model [PM] is left out: " + reserved.arg("xmlns") +
                                       kTail),
                          headless("Left out of the file",
                                   "The attribute [xmlns] of the node [pm] is left out: tree files give it a meaning "
                                   "of their own.")}));
    const auto model = setup.data.getModel("PM");
    QVERIFY(model);
    QCOMPARE((*model)->ports.size(), std::size_t(1));
    QCOMPARE((*model)->ports[0].name, std::string("ok"));
  }
};

class ProjectLoadGrowthTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Four times the files cost at most about six times the time: nothing done for each file goes
  // over every file listed before it.
  void loadGrowsLinearly_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("small");
    // A project whose files lie in several folders, so that the panel's order (by name) is not the
    // project's (by path) and each file lands among the others; loaded twice, the second load
    // dropping every file of the first.
    QTest::newRow("project of many files") << "project" << 1000;
    // One file that includes the next, and so on: every file comes through the loading of includes.
    QTest::newRow("include chain") << "chain" << 1000;
  }
  void loadGrowsLinearly() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheTime);
    QFETCH(QString, shape);
    QFETCH(int, small);
    const bool chain = shape == "chain";
    // The path to open for n files, written once per size.
    QMap<int, QString> written;
    const auto input = [&](int files) {
      if (written.contains(files)) return written[files];
      const QString dir = kxtest::freshDir(QString("growth-%1-%2").arg(shape).arg(files));
      QByteArray members;
      for (int i = 0; i < files; ++i) {
        // Names in another order than the folders: the digits reversed.
        QString digits = QString::number(i).rightJustified(6, u'0');
        std::reverse(digits.begin(), digits.end());
        const QString member = chain ? QString("c%1.xml").arg(i) : QString("d%1/t%2.xml").arg(i % 16).arg(digits);
        const QByteArray next = chain && i + 1 < files ? "<include path=\"c" + QByteArray::number(i + 1) + ".xml\"/>" : "";
        writeFile(dir + "/" + member, treeDocument(next + tree("T" + digits.toUtf8(), "<AlwaysSuccess/>")));
        members += "<include path=\"" + member.toUtf8() + "\"/>";
      }
      return written[files] = chain ? dir + "/c0.xml"
                                    : writeFile(dir + "/p.btproj",
                                                "<root TRLIC_format=\"4\" project_name=\"Growth\">" + members + "</root>");
    };
    std::unique_ptr<kxtest::EditorWindow> w;
    const auto measure = [&](int files) {
      const QString path = input(files);
      w = std::make_unique<kxtest::EditorWindow>();
      w->window.show();
      const double time = kxtest::milliseconds([&] {
        for (int load = 0; load < (chain ? 1 : 2); ++load) {
          if (!w->editor->openFile(path)) qFatal("not loaded");
          QCoreApplication::processEvents();
        }
      });
      if (w->editor->projectRecord().loadedFiles().size() != std::size_t(files)) qFatal("files missing");
      return time;
    };
    const kxtest::Growth growth = kxtest::measureTimedGrowth(small, 4 * small, measure);
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
    // Listed in the panel's order.
    const QStringList files = w->children({chain ? "Project *" : "Growth"});
    QCOMPARE(files.size(), 4 * small);
    QVERIFY(std::is_sorted(files.begin(), files.end()));
  }
};

// A project too big for the memory at hand is refused with a message, never a crash: its files are
// judged together before any is read and each again as it comes, and memory that runs out all the
// same while they are read ends in the load's own refusal, with nothing of it kept and the editor
// able to open the next file.
class ProjectMemoryTest : public QObject {
  Q_OBJECT
 private slots:
  // Opens the project of the row's folder with the row's memory at hand, prints what became of
  // it, then opens a small file. Only run as the child of loadWithLittleMemory: the limit stays.
  void loadInChild() {
    if (!qEnvironmentVariableIsSet("KX_PROJECT_DIR")) QSKIP("only run as the child of loadWithLittleMemory");
    const QString dir = qEnvironmentVariable("KX_PROJECT_DIR");
    QSettings().clear();
    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    QVERIFY(kxtest::leaveMemoryAtHand(std::uint64_t(qEnvironmentVariableIntValue("KX_PROJECT_AT_HAND_MB")) << 20));
    const bool opened = setup.editor.openFile(dir + "/p.btproj");
    std::printf("opened=%d files=%zu trees=%zu\n", int(opened), setup.record().loadedFiles().size(),
                setup.data.trees().size());
    for (const QString& line : starting(log, "[headless]")) std::printf("%s\n", qPrintable(line));
    std::printf("small=%d\n", int(setup.editor.openFile(dir + "/small.xml")));
    std::fflush(stdout);
  }

  // Opens a project of a file of many blackboard keys and a second file whose listing fails for want
  // of memory. Only run as the child of memoryOutAfterAFileWithKeys.
  void keysInChild() {
    if (!qEnvironmentVariableIsSet("KX_PROJECT_DIR")) QSKIP("only run as the child of memoryOutAfterAFileWithKeys");
    const QString dir = qEnvironmentVariable("KX_PROJECT_DIR");
    QSettings().clear();
    kxtest::BasicEditorSetup<MemoryTakingPanel, kxtest::RecordingViews> setup;
    setup.panel.failAt = "b.xml";
    kxtest::LogCapture log;
    QVERIFY(kxtest::leaveMemoryAtHand(std::uint64_t(400) << 20));
    const bool opened = setup.editor.openFile(dir + "/p.btproj");
    std::printf("opened=%d trees=%zu\n", int(opened), setup.data.trees().size());
    for (const QString& line : starting(log, "[headless]")) std::printf("%s\n", qPrintable(line));
    std::printf("small=%d\n", int(setup.editor.openFile(dir + "/small.xml")));
    std::fflush(stdout);
  }

  // Memory that runs out after a file of many blackboard keys was read, while the load holds back
  // the completion list: the list is not brought up to date while the exception passes (it would
  // take memory again, and a second exception out of a destructor ends the program), and the load
  // ends in its refusal.
  void memoryOutAfterAFileWithKeys() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    const QString dir = kxtest::freshDir("keys-then-out");
    QByteArray body;
    for (int group = 0; group < 100; ++group) {
      body += "<Sequence>";
      for (int i = 0; i < 1000; ++i) body += "<K p=\"{key" + QByteArray::number(group * 1000 + i) + "}\"/>";
      body += "</Sequence>";
    }
    writeFile(dir + "/a.xml",
              treeDocument(tree("A", "<Sequence>" + body + "</Sequence>") +
                           "<TreeNodesModel><Action ID=\"K\"><input_port name=\"p\"/></Action></TreeNodesModel>"));
    writeFile(dir + "/b.xml",
              treeDocument(tree("B", "<Listed/>") + "<TreeNodesModel><Action ID=\"Listed\"/></TreeNodesModel>"));
    writeFile(dir + "/p.btproj", "<root TRLIC_format=\"4\"><include path=\"a.xml\"/><include path=\"b.xml\"/></root>");
    writeFile(dir + "/small.xml", treeDocument(tree("Small", "<AlwaysSuccess/>")));

    const kxtest::Run child = kxtest::runTestInChild("ProjectMemoryTest", "keysInChild", {{"KX_PROJECT_DIR", dir}});
    const QByteArray& output = child.out;
    QVERIFY2(child.finished && child.status == QProcess::NormalExit && child.exitCode == 0, output + child.err);
    QVERIFY2(output.contains("opened=0 trees=0"), output);
    QVERIFY2(output.contains("[headless] \"Error opening the file\" : \"The project [p.btproj] cannot be opened: the "
                             "memory ran out while its files were read.\""),
             output);
    QVERIFY2(output.contains("small=1"), output);
  }

  void loadWithLittleMemory_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("nodes");  // of each file's tree
    QTest::addColumn<int>("atHandMB");
    QTest::addColumn<QString>("refusal");  // the start of the text; empty: opened
    QTest::newRow("files too big, judged before any is read")
        << 40 << 20000 << 100 << "The project [p.btproj] cannot be opened: its 40 files need some";
    // Nodes of a few bytes each on disk take far more once read than a file's bytes foretell.
    QTest::newRow("files heavier than foreseen")
        << 1 << 2000000 << 150 << "The project [p.btproj] cannot be opened: the memory ran out while its files";
    QTest::newRow("room enough") << 2 << 2000 << 300 << "";
  }
  void loadWithLittleMemory() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    QFETCH(int, files);
    QFETCH(int, nodes);
    QFETCH(int, atHandMB);
    QFETCH(QString, refusal);
    const QString dir = kxtest::freshDir("little-memory");
    QByteArray body;
    for (int group = 0; group * 1000 < nodes; ++group) {
      body += "<Sequence>";
      for (int i = 0; i < std::min(1000, nodes - group * 1000); ++i) body += "<Z/>";
      body += "</Sequence>";
    }
    QByteArray members;
    for (int file = 0; file < files; ++file) {
      const QByteArray name = "T" + QByteArray::number(file);
      writeFile(QString("%1/%2.xml").arg(dir, name),
                treeDocument(tree(name, "<Sequence>" + body + "</Sequence>") +
                             "<TreeNodesModel><Action ID=\"Z\"/></TreeNodesModel>"));
      members += "<include path=\"" + name + ".xml\"/>";
    }
    writeFile(dir + "/p.btproj", "<root TRLIC_format=\"4\">" + members + "</root>");
    writeFile(dir + "/small.xml", treeDocument(tree("Small", "<AlwaysSuccess/>")));

    const kxtest::Run child =
        kxtest::runTestInChild("ProjectMemoryTest", "loadInChild",
                               {{"KX_PROJECT_DIR", dir}, {"KX_PROJECT_AT_HAND_MB", QString::number(atHandMB)}});
    const QByteArray& output = child.out;
    QVERIFY2(child.finished && child.status == QProcess::NormalExit && child.exitCode == 0, output + child.err);
    // The program goes on: memory is there again.
    QVERIFY2(output.contains("small=1"), output);
    if (refusal.isEmpty()) {
      QVERIFY2(output.contains(QString("opened=1 files=%1").arg(files).toUtf8()), output);
      return;
    }
    // Nothing of the project is kept, and the user learns why once.
    QVERIFY2(output.contains("opened=0 files=0 trees=0"), output);
    QCOMPARE(output.count("[headless]"), 1);
    QVERIFY2(output.contains("[headless] \"Error opening the file\" : \"" + refusal.toUtf8()), output);
  }
};

KX_TEST(ModelEntryFloodTest)
KX_TEST(ProjectLoadGrowthTest)
KX_TEST(ProjectMemoryTest)
#include "tst_editor_big_inputs.moc"
