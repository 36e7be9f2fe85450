// The tutorial projects shipped beside the program and the two untitled templates: each file reads
// without a message in its format version, and writing it again as the editor does gives the same
// bytes, so opening and saving a sample never turns it into a changed file.
#include <tinyxml2.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <set>

#include "app/message_boxes.h"
#include "editor/DataController.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "model/subtree_cycles.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_verifier.h"
#include "model/xml_writer.h"

using kestrix::NodeModel;
using kestrix::TreeInstance;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// Has to match the comment in the sample files to the letter, the space at both ends included,
// because the written text is compared byte for byte.
const char* const kModelsComment = " Description of Node Models (used by Kestrix) ";

// Cleaned so that the result carries no ".." parts; paths built from it can then be compared as
// plain strings.
QString samplesRoot() {
  return QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples"));
}

QString sampleFolder(int format) {
  return samplesRoot() + QStringLiteral("/samples_v%1").arg(format);
}

// A file that can't be opened gives the same empty array as an empty one, so callers check for
// emptiness before they trust the content.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every tree file of a sample folder, subfolders included, by absolute path.
std::set<QString> treeFilesIn(const QString& folder) {
  // The set sorts by path and drops duplicates, which lets the project test compare it directly
  // with the set of listed members.
  std::set<QString> files;
  QDirIterator it(folder, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.insert(QFileInfo(it.next()).absoluteFilePath());
  return files;
}

// The line where two texts part, for a failure message that shows what to fix.
QByteArray firstDifference(const QByteArray& actual, const QByteArray& expected) {
  const QList<QByteArray> a = actual.split('\n');
  const QList<QByteArray> e = expected.split('\n');
  for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
    const QByteArray left = i < a.size() ? a[i] : QByteArray("<end of file>");
    const QByteArray right = i < e.size() ? e[i] : QByteArray("<end of file>");
    if (left != right) return "line " + QByteArray::number(i + 1) + ":\n  file:   " + left + "\n  written: " + right;
  }
  // Equal texts give an empty message.
  return {};
}

// Reads the model list of one format version from the program's resources. A document that does
// not parse, or one without a list, gives an empty library instead of an error; readTreeFile turns
// that into a message of its own.
NodeModelLibraryPtr builtinModels(int format) {
  auto library = std::make_shared<NodeModelLibrary>();
  XMLDocument doc;
  const QByteArray bytes = readBytes(QStringLiteral(":/resources/builtin_nodes_v%1.xml").arg(format));
  if (doc.Parse(bytes.constData(), bytes.size()) != tinyxml2::XML_SUCCESS) return library;
  const XMLElement* list = doc.RootElement() ? doc.RootElement()->FirstChildElement("TreeNodesModel") : nullptr;
  for (const XMLElement* e = list ? list->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
    // An entry that does not parse is passed over here, while readTreeFile fails on such an entry
    // in a file's own list.
    if (auto model = kestrix::ParseNodeModel(e)) {
      (*model)->setFlag(NodeModel::BuiltIn, true);
      library->emplace((*model)->registrationId, *model);
    }
  }
  return library;
}

// One tree file as the model library reads it.
struct TreeFile {
  // Empty when the root names no main tree; treeFileText then leaves the attribute out again.
  std::string mainTree;
  // The paths as written in the file, unresolved and in document order, since they have to be
  // written back unchanged.
  std::vector<std::string> includes;
  std::map<std::string, TreeInstance::Ptr> trees;  // by tree name, the order the editor writes them in
};

// Reads a tree document with the built-in models of `format` and its own model list, checking it
// first as the editor does.
kestrix::Result<TreeFile> readTreeFile(const QByteArray& bytes, int format) {
  // The current format outlives this call, which is why the test classes put it back to V4 in
  // cleanup.
  kestrix::setCurrentFormat(BT::BTFormat(format));
  // Text keeps its white space as it stands in the file; collapsing it would lose bytes that the
  // later comparison expects.
  XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.Parse(bytes.constData(), bytes.size()) != tinyxml2::XML_SUCCESS) return kestrix::Error(doc.ErrorStr());
  const XMLElement* root = doc.FirstChildElement("root");
  if (!root) return kestrix::Error("no <root>");
  // IntAttribute gives 0 for a missing attribute, so a root without a format fails here just as
  // one with the wrong format.
  if (root->IntAttribute("TRLIC_format") != format) return kestrix::Error("TRLIC_format is not the folder's version");

  NodeModelLibraryPtr library = builtinModels(format);
  // Stops at the cause: with an empty library the trees below would fail on models that are in
  // fact built in.
  if (library->empty()) return kestrix::Error("no built-in models");
  if (const XMLElement* list = root->FirstChildElement("TreeNodesModel")) {
    for (const XMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
      auto model = kestrix::ParseNodeModel(e);
      if (!model) return kestrix::Error(model.error());
      // Checked before the insertion because emplace keeps the existing entry and would drop the
      // second declaration without a word.
      if (library->contains((*model)->registrationId))
        return kestrix::Error("model declared twice or over a built-in one: " + (*model)->registrationId);
      library->emplace((*model)->registrationId, *model);
    }
  }
  // Comes after the file's own models have joined the library, as the check is made against that
  // library, and before the trees are built from the same elements.
  if (auto verified = kestrix::VerifyXML(root, library); !verified) return kestrix::Error(verified.error());

  TreeFile file;
  if (const char* mainTree = root->Attribute("main_tree_to_execute")) file.mainTree = mainTree;
  // An include without a path becomes an empty string, because a std::string can't be made from
  // the null pointer that Attribute returns.
  for (const XMLElement* e = root->FirstChildElement("include"); e; e = e->NextSiblingElement("include"))
    file.includes.emplace_back(e->Attribute("path") ? e->Attribute("path") : "");
  for (const XMLElement* e = root->FirstChildElement("BehaviorTree"); e; e = e->NextSiblingElement("BehaviorTree")) {
    auto tree = kestrix::ParseBehaviorTree(library, e);
    if (!tree) return kestrix::Error(tree.error());
    // Copied out first: the next statement moves the tree away, and the name is still needed for
    // the error message.
    const std::string name = tree->treeId;
    if (!file.trees.emplace(name, std::make_shared<TreeInstance>(std::move(*tree))).second)
      return kestrix::Error("two trees named " + name);
  }
  return file;
}

// Starts a document the way tree files and project files both begin. Attributes print in the order
// they are set, so the format comes first and the callers add theirs behind it.
XMLElement* newRoot(XMLDocument& doc, int format) {
  doc.InsertEndChild(doc.NewDeclaration());
  XMLElement* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  root->SetAttribute("TRLIC_format", format);
  return root;
}

// Has to be called last, after the includes and trees, since both nodes go to the end of the root.
// The list element is written even when there are no models to put in it.
void appendModels(XMLElement* root, const NodeModelLibrary& models) {
  root->InsertEndChild(root->GetDocument()->NewComment(kModelsComment));
  XMLElement* list = root->GetDocument()->NewElement("TreeNodesModel");
  root->InsertEndChild(list);
  kestrix::SaveNodeModelsToXML(models, list);
}

// The text the editor writes for a tree file with the default settings: includes, the trees by
// name, then the models that those trees use.
QByteArray treeFileText(const TreeFile& file, int format) {
  XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  XMLElement* root = newRoot(doc, format);
  if (!file.mainTree.empty()) root->SetAttribute("main_tree_to_execute", file.mainTree.c_str());
  for (const std::string& path : file.includes) {
    XMLElement* include = doc.NewElement("include");
    include->SetAttribute("path", path.c_str());
    root->InsertEndChild(include);
  }
  // Collects the models of the nodes in all trees of the file; emplace keeps one entry for an ID
  // however many nodes share it. Built-in models get in too, as nothing is filtered here.
  NodeModelLibrary used;
  for (const auto& [name, tree] : file.trees) {
    XMLElement* element = doc.NewElement("BehaviorTree");
    root->InsertEndChild(element);
    kestrix::SaveTreeToXML(*tree, element, {});
    for (const auto& node : tree->nodes)
      if (node->model) used.emplace(node->model->registrationId, node->model);
  }
  appendModels(root, used);
  // Tree files go through the program's own printer, unlike the project file below, and the two
  // must not be swapped if the bytes are to match.
  return QByteArray::fromStdString(kestrix::PrintXML(doc, true));
}

// The text the editor writes for a project file: its members relative to the project's folder in
// path order, then the whole model library, printed by the XML library's own printer.
QByteArray projectFileText(const QString& projectPath, const QString& name, const std::set<QString>& members,
                           const NodeModelLibrary& library, int format) {
  XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  XMLElement* root = newRoot(doc, format);
  root->SetAttribute("project_name", name.toUtf8().constData());
  // Members arrive as absolute paths and are written relative to this folder: /s/subtrees/x.xml in
  // the project /s/p.btproj becomes "subtrees/x.xml".
  const QDir folder = QFileInfo(projectPath).absoluteDir();
  for (const QString& member : members) {
    XMLElement* include = doc.NewElement("include");
    include->SetAttribute("path", folder.relativeFilePath(member).toUtf8().constData());
    root->InsertEndChild(include);
  }
  appendModels(root, library);
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  // CStrSize counts the terminating null as well, which does not belong in the file.
  return QByteArray(printer.CStr(), printer.CStrSize() - 1);
}

// Tree names reachable through the includes of `file`, the file's own trees included.
void collectReachableTrees(const QString& file, const std::map<QString, TreeFile>& files, std::set<QString>& seen,
                           std::set<std::string>& names) {
  // Ends the recursion when files include each other in a circle, and spares a second visit to a
  // file reached by two ways.
  if (!seen.insert(file).second) return;
  auto it = files.find(file);
  // A path outside the loaded files adds no names, so a SubTree node that relies on it fails the
  // caller's check.
  if (it == files.end()) return;
  for (const auto& [name, tree] : it->second.trees) names.insert(name);
  // Includes resolve against the folder of the file that holds them, not the one the search began
  // with. The cleaned path has to equal a key of files, or the lookup above misses.
  const QDir folder = QFileInfo(file).absoluteDir();
  for (const std::string& include : it->second.includes)
    collectReachableTrees(QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(include))), files, seen,
                          names);
}

void addFormatRows() {
  QTest::addColumn<int>("format");
  QTest::newRow("V3") << 3;
  QTest::newRow("V4") << 4;
}

// One row for a tree file of either version, named by its relative path: subtrees/x.xml in the
// folder for version 4 shows up as "v4/subtrees/x.xml".
void addSampleRows() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("format");
  for (int format : {3, 4}) {
    const QString folder = sampleFolder(format);
    for (const QString& path : treeFilesIn(folder))
      QTest::newRow(qPrintable(QStringLiteral("v%1/").arg(format) + QDir(folder).relativeFilePath(path)))
          << path << format;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// Each file on its own, with the model library alone.
class SampleFilesTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs after each row, also when a check has returned early, so a row with format 3 can't leave
  // its format to the next test.
  void cleanup() { kestrix::setCurrentFormat(BT::BTFormat::V4); }

  void treeFile_data() { addSampleRows(); }
  // Checks the raw bytes first, then the content, then the links to other files and trees, and
  // last the round trip. The round trip needs the parsed file, so a reading error is reported
  // before any difference in bytes.
  void treeFile() {
    QFETCH(QString, path);
    QFETCH(int, format);
    const QByteArray bytes = readBytes(path);
    // Fails for a file that can't be read as well, before its empty content could be taken for a
    // parsing problem.
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF"), "no byte-order mark");
    QVERIFY2(!bytes.contains('\r'), "line feeds only, as the editor writes");

    auto file = readTreeFile(bytes, format);
    // The error is asked for only when reading failed; a successful result has none to give.
    QVERIFY2(file, file ? "" : file.error().c_str());
    QVERIFY(!file->trees.empty());
    for (const auto& [name, tree] : file->trees) QVERIFY2(!tree->nodes.empty(), name.c_str());
    // The main tree has to be one of this file's own trees; one from an included file would not
    // do. Naming none is accepted.
    if (!file->mainTree.empty()) QVERIFY(file->trees.contains(file->mainTree));

    const QDir folder = QFileInfo(path).absoluteDir();
    for (const std::string& include : file->includes) {
      const QFileInfo target(QDir::cleanPath(folder.absoluteFilePath(QString::fromStdString(include))));
      QVERIFY2(QDir::isRelativePath(QString::fromStdString(include)), include.c_str());
      QVERIFY2(target.isFile(), include.c_str());
    }

    // The cycle check takes an unordered map; the shared pointers are copied, not the trees. Only
    // this file is covered here, and the project test repeats the check across files.
    std::unordered_map<std::string, TreeInstance::Ptr> trees(file->trees.begin(), file->trees.end());
    const SubtreeCycleReport cycles = kestrix::CheckSubtreeCycles(trees);
    QVERIFY(cycles.selfReferences.empty());
    QVERIFY(cycles.treesOnCycle.empty());

    // The same trees that were just parsed are printed again, so reading and writing are tested
    // together and a loss on either side shows as a difference.
    const QByteArray written = treeFileText(*file, format);
    QVERIFY2(written == bytes, firstDifference(bytes, written).constData());
  }

  // The templates of a new untitled file, byte for byte.
  void templates_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format");
    QTest::newRow("V4") << ":/resources/untitled.xml" << 4;
    QTest::newRow("V3") << ":/resources/untitled_v3.xml" << 3;
  }
  void templates() {
    QFETCH(QString, path);
    QFETCH(int, format);
    // Written out in full so that white space counts too: the templates have CR LF line ends,
    // while treeFile demands bare line feeds of the samples.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<root TRLIC_format=\"" +
        QByteArray::number(format) +
        "\">\r\n"
        "  <BehaviorTree ID=\"Untitled\">\r\n"
        "    <AlwaysSuccess/>\r\n"
        "  </BehaviorTree>\r\n"
        "\r\n"
        "  <!-- Description of Node Models (used by Kestrix) -->\r\n"
        "  <TreeNodesModel/>\r\n"
        "\r\n"
        "</root>\r\n";
    const QByteArray bytes = readBytes(path);
    QCOMPARE(bytes, expected);

    auto file = readTreeFile(bytes, format);
    QVERIFY2(file, file ? "" : file.error().c_str());
    QCOMPARE(file->trees.size(), std::size_t(1));
    const TreeInstance& tree = *file->trees.at("Untitled");
    // A single node means that the BehaviorTree element itself adds no entry to the node list.
    QCOMPARE(tree.nodes.size(), std::size_t(1));
    QCOMPARE(tree.nodes.front()->model->registrationId, std::string("AlwaysSuccess"));
  }
};

// ---------------------------------------------------------------------------------------------

// Each tutorial project as the editor loads it: its models, then every member file through the
// data controller, without a single message or question.
class SampleProjectTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { kestrix::setCurrentFormat(BT::BTFormat::V4); }

  void project_data() { addFormatRows(); }
  // Follows one set of trees all the way through: the project's models, then models and trees of
  // each member in turn, then the written text of the files, and finally the links between them.
  // The steps share the controller, so a model loaded with one member is there for the next.
  void project() {
    QFETCH(int, format);
    QVERIFY(IsHeadless());
    const QString projectPath = sampleFolder(format) + "/tutorials.btproj";
    const QByteArray projectBytes = readBytes(projectPath);
    QVERIFY2(!projectBytes.isEmpty(), qPrintable(projectPath));

    // Both recorders stand before the controller is made, so that whatever it asks or logs from
    // its first call on is counted below.
    kxtest::ScriptedQuestionsScope questions;
    kxtest::LogCapture log;
    DataController dc;
    dc.setFormat(BT::BTFormat(format));

    XMLDocument projectDoc(true, tinyxml2::PRESERVE_WHITESPACE);
    XMLElement* projectRoot = dc.parseDocument(projectBytes, projectDoc);
    QVERIFY(projectRoot);
    // A missing attribute turns into an empty string here and is caught by the next check.
    const QString projectName = QString::fromUtf8(projectRoot->Attribute("project_name"));
    QVERIFY(!projectName.isEmpty());
    if (const XMLElement* models = projectRoot->FirstChildElement("TreeNodesModel"))
      QVERIFY(dc.loadModels(models, false, false));

    // Members in the order the project lists them; every tree file of the folder is one.
    const QDir folder = QFileInfo(projectPath).absoluteDir();
    // The vector keeps the project's order for loading; the set made from it serves the comparison
    // and the writing, which goes by path.
    std::vector<QString> members;
    for (const XMLElement* e = projectRoot->FirstChildElement("include"); e; e = e->NextSiblingElement("include")) {
      QVERIFY(e->Attribute("path"));
      members.push_back(QDir::cleanPath(folder.absoluteFilePath(QString::fromUtf8(e->Attribute("path")))));
    }
    const std::set<QString> memberSet(members.begin(), members.end());
    // Works in both directions: a tree file that the project forgets fails, and so does a listed
    // path that is no tree file of the folder.
    QCOMPARE(memberSet, treeFilesIn(folder.absolutePath()));

    std::map<QString, TreeFile> files;
    for (const QString& member : members) {
      XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
      XMLElement* root = dc.readFile(member, doc);
      QVERIFY2(root, qPrintable(member + "\n" + log.texts().join("\n")));
      // The file's models have to be in the library before its trees are parsed, since their nodes
      // look them up there.
      if (const XMLElement* models = root->FirstChildElement("TreeNodesModel"))
        QVERIFY2(dc.loadModels(models, false, IsHeadless()), qPrintable(member + "\n" + log.texts().join("\n")));
      DataController::TreeSet trees;
      QVERIFY2(dc.parseTrees(root, trees), qPrintable(member + "\n" + log.texts().join("\n")));
      TreeFile& file = files[member];
      if (const char* mainTree = root->Attribute("main_tree_to_execute")) file.mainTree = mainTree;
      for (const XMLElement* e = root->FirstChildElement("include"); e; e = e->NextSiblingElement("include"))
        file.includes.emplace_back(e->Attribute("path"));
      // The controller gets each tree under file and name together, while files keeps the same
      // pointer for the writing below.
      for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
        dc.addTree(TreeID(member, it.key()), it.value());
        file.trees.emplace(it.key().toStdString(), it.value());
        // The editor gives every tree a SubTree model of its name.
        if (!dc.getModel(it.key())) dc.addModel(kestrix::makeSubTreeModel(it.key().toStdString(), nullptr));
      }
    }
    // The whole log has to be empty, not just free of messages to the user, and it is checked
    // before the comparisons below begin.
    QCOMPARE(log.texts(), QStringList());
    QVERIFY(questions->wizardTexts.isEmpty());
    QCOMPARE(questions->compareCount, 0);
    QCOMPARE(questions->boxCount, 0);

    // Saved again, every file and the project keep their bytes.
    for (const auto& [path, file] : files) {
      // Read afresh from disk, because the parsed documents are gone by now and the bytes are what
      // counts.
      const QByteArray bytes = readBytes(path);
      const QByteArray written = treeFileText(file, format);
      QVERIFY2(written == bytes, qPrintable(path + "\n" + firstDifference(bytes, written)));
    }
    // Takes the controller's whole library, including the SubTree models added in the loop above;
    // a tree without its model would change the text.
    const QByteArray writtenProject = projectFileText(projectPath, projectName, memberSet, *dc.modelLibrary(), format);
    QVERIFY2(writtenProject == projectBytes, firstDifference(projectBytes, writtenProject).constData());

    // Every SubTree node names a tree of its own file or of a file it includes; no tree uses itself
    // through others.
    std::unordered_map<std::string, TreeInstance::Ptr> allTrees;
    for (const auto& [path, file] : files) {
      std::set<QString> seen;
      std::set<std::string> reachable;
      // Worked out anew for each file, because what a SubTree node may name depends on the
      // includes of the file it stands in.
      collectReachableTrees(path, files, seen, reachable);
      for (const auto& [name, tree] : file.trees) {
        // The controller tells trees apart by file, but this map goes by name alone, so a name
        // used in two sample files fails here.
        QVERIFY2(allTrees.emplace(name, tree).second, name.c_str());
        for (const auto& node : tree->nodes) {
          // For a SubTree node the model's ID is the name of the tree it calls; other nodes call
          // none.
          if (node->model->type != BT::NodeType::SubTree) continue;
          QVERIFY2(reachable.contains(node->model->registrationId), node->model->registrationId.c_str());
        }
      }
    }
    const SubtreeCycleReport cycles = kestrix::CheckSubtreeCycles(allTrees);
    QVERIFY(cycles.selfReferences.empty());
    QVERIFY(cycles.treesOnCycle.empty());
  }

  // The build puts an identical copy of each sample beside the program, where the editor opens it.
  void copiesBesideProgram_data() { addFormatRows(); }
  void copiesBesideProgram() {
    QFETCH(int, format);
    const QString bin = qEnvironmentVariable("KESTRIX2_TEST_BIN");
    if (bin.isEmpty()) QSKIP("KESTRIX2_TEST_BIN is not set");
    const QString source = sampleFolder(format);
    const QString copy = bin + QStringLiteral("/samples_v%1").arg(format);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
      const QString path = it.next();
      const QString copied = copy + "/" + QDir(source).relativeFilePath(path);
      QVERIFY2(QFileInfo(copied).isFile(), qPrintable(copied));
      // The check before this one matters: two missing files would both read as empty and compare
      // equal.
      QCOMPARE(readBytes(copied), readBytes(path));
      ++count;
    }
    QVERIFY(QFileInfo(copy + "/tutorials.btproj").isFile());
    // Without a count an empty source folder would pass, as the loop would have nothing to check.
    // A sample is the project file and at least one more.
    QVERIFY(count > 1);
  }
};

KX_TEST(SampleFilesTest)
KX_TEST(SampleProjectTest)

#include "tst_samples.moc"
