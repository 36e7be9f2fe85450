/*
 * Checks the XML text written for tree files and for project files: exact layout, which node
 * models are listed, how include paths are rewritten, and how a failure is reported. The tree file
 * tests mostly fill a DataController through addTrees and search the text that treeFileXml
 * returns. The project file tests go through the editor to disk, because the path handed in is
 * also a result: it comes back with the suffix added. Settings are cleared before each tree file
 * test, so stored options can't leak into the expected text.
 */
#include <QRegularExpression>
#include <QSettings>
#include <cerrno>

#include "editor/project_files.h"
#include "editor_fixtures.h"
#include "editor_mode_fixtures.h"
#include "kx_log_capture.h"

using kestrix::NodeInstance;
using kestrix::NodeModel;

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Matches don't overlap, so 1 means the pattern occurs exactly once and 0 that it is absent. The
// bytes are decoded as UTF-8 first, so patterns work on characters.
int count(const QByteArray& text, const QString& pattern) {
  return int(QString::fromUtf8(text).count(QRegularExpression(pattern)));
}

// Trees of one file added in the given order, each a Sequence over the given leaves.
void addTrees(DataController& dc, const QString& file, const QStringList& names, const QByteArray& leaves) {
  // One call per name, so the order of the list is the order in which the trees enter the
  // controller.
  for (const QString& name : names)
    QVERIFY(kxtest::addTrees(dc, file,
                             kxtest::document("<BehaviorTree ID=\"" + name.toUtf8() + "\"><Sequence>" + leaves +
                                              "</Sequence></BehaviorTree>")));
}

const QByteArray kGrabModel =
    "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/></Action></TreeNodesModel>";

}  // namespace

class TreeFileWriterTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void fileWithoutTrees() {
    kxtest::EditorSetup setup;
    // No tree was loaded under this path. That is no error: the result is a complete document with
    // an empty models element.
    const auto text = setup.editor.buildTreeXml("/nowhere/empty.xml");
    QVERIFY(text);
    QCOMPARE(QString::fromUtf8(*text), QString(kDeclaration) +
                                           "<root TRLIC_format=\"4\">\n"
                                           "  <!-- Description of Node Models (used by Kestrix) -->\n"
                                           "  <TreeNodesModel/>\n\n"
                                           "</root>\n");
  }

  void separatorComments_data() {
    QTest::addColumn<bool>("oldXml");
    QTest::newRow("old style") << true;
    QTest::newRow("current style") << false;
  }
  void separatorComments() {
    QFETCH(bool, oldXml);
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    // Added out of name order on purpose, so that the order check at the end can't pass by
    // accident.
    addTrees(dc, "/p/t.xml", {"C", "A", "B"}, "<AlwaysSuccess/>");
    TreeFileOptions options;
    options.oldXml = oldXml;
    const auto text = treeFileXml(dc.trees(), "/p/t.xml", {}, {}, options);
    QVERIFY(text);
    // This pattern wants a tree straight after the separator, the next one counts separators
    // anywhere. Both giving 3 for three trees rules out a stray one, such as a fourth after the
    // last tree.
    QCOMPARE(count(*text, "////////// -->\\s*<BehaviorTree"), oldXml ? 3 : 0);
    QCOMPARE(count(*text, "//////////"), oldXml ? 3 : 0);
    // Written in name order whatever the order they were added in.
    QCOMPARE(count(*text, "ID=\"A\"(.|\\n)*ID=\"B\"(.|\\n)*ID=\"C\""), 1);
  }

  void usedModelsOnce() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    tinyxml2::XMLDocument models;
    models.Parse(kGrabModel.constData());
    QVERIFY(dc.loadModels(models.FirstChildElement(), false, false));
    // Grab is used four times in this file, with and without its port, and once more in the other
    // file; a single model entry must come out. The count also relies on the nodes inside the
    // trees not being written in the long Action form.
    addTrees(dc, "/p/t.xml", {"One", "Two"}, "<Grab what=\"x\"/><Grab/>");
    addTrees(dc, "/p/other.xml", {"Three"}, "<Grab/>");
    const auto text = treeFileXml(dc.trees(), "/p/t.xml", {}, {}, {});
    QVERIFY(text);
    QCOMPARE(count(*text, "<Action ID=\"Grab\""), 1);
    QCOMPARE(count(*text, "<Control ID=\"Sequence\""), 0);  // built-in models are never written
    QCOMPARE(count(*text, "ID=\"Three\""), 0);              // only the trees of that file
  }

  void includes_data() {
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("as stored") << false << QStringList{"sub/a.xml", "/abs/q/b.xml"};
    // Seen from /p, the folder of the written file, /abs/q/b.xml is one level up and down again:
    // ../abs/q/b.xml. The path that is already relative stays the same in both rows.
    QTest::newRow("absolute made relative") << true << QStringList{"sub/a.xml", "../abs/q/b.xml"};
  }
  void includes() {
    QFETCH(bool, resolve);
    QFETCH(QStringList, written);
    DataController dc;
    TreeFileOptions options;
    options.resolveAbsoluteIncludes = resolve;
    const QStringList stored{"sub/a.xml", "", "/abs/q/b.xml"};
    const auto text = treeFileXml(dc.trees(), "/p/t.xml", stored, "Main", options);
    QVERIFY(text);
    QStringList paths;
    const QRegularExpression include("<include path=\"([^\"]*)\"/>");
    for (const auto& match : include.globalMatch(QString::fromUtf8(*text))) paths << match.captured(1);
    QCOMPARE(paths, written);  // the empty string names nothing and is left out
    // The match includes the line break and the six spaces before the second attribute. No format
    // was set on the controller, and the root still says 4.
    QVERIFY(text->contains("<root TRLIC_format=\"4\"\n      main_tree_to_execute=\"Main\">"));
  }

  // A copy's includes name the copies of the files they named, relative to the copy's folder;
  // the others stay as written.
  void includesOfACopy() {
    // Keys are the absolute, cleaned paths of the originals, values the paths of their copies. The
    // including file itself moves from /p/sub to /out.
    const std::map<QString, QString> copies{
        {"/p/sub/t.xml", "/out/t.xml"}, {"/p/sub/lib/x.xml", "/out/x.xml"}, {"/p/y.xml", "/out/y.xml"}};
    // Entries are resolved against /p/sub before the lookup: ../y.xml becomes /p/y.xml, whose copy
    // /out/y.xml is y.xml seen from /out. lib/./../lib/x.xml finds its copy only once cleaned to
    // /p/sub/lib/x.xml. ../z.xml gives /p/z.xml, which has no copy, so its text is kept.
    const QStringList stored{"lib/x.xml", "../y.xml", "/p/y.xml", "lib/./../lib/x.xml", "../z.xml", "", "/abs/q.xml"};
    QCOMPARE(includesOfCopy("/p/sub/t.xml", "/out/t.xml", stored, copies),
             (QStringList{"x.xml", "y.xml", "y.xml", "x.xml", "../z.xml", "", "/abs/q.xml"}));
    // With nothing copied even the uncleaned entry comes back letter for letter.
    QCOMPARE(includesOfCopy("/p/sub/t.xml", "/out/t.xml", stored, {}), stored);
  }

  void unprintableModel() {
    DataController dc;
    dc.setFormat(BT::BTFormat::V4);
    addTrees(dc, "/p/t.xml", {"T"}, "<AlwaysSuccess/>");
    auto broken = std::make_shared<NodeModel>();
    broken->registrationId = "Broken";  // no node type
    // The node is pushed straight into the only tree, since the model needs to reach the writer
    // without a type. One such node turns the whole result into an error; no partial text is
    // returned.
    dc.trees().begin()->second->nodes.push_back(std::make_shared<NodeInstance>(broken));
    const auto text = treeFileXml(dc.trees(), "/p/t.xml", {}, {}, {});
    QVERIFY(!text);
    QCOMPARE(QString::fromStdString(text.error()), QString("NodeType not recognized: Broken"));
  }
};

// ---------------------------------------------------------------------------------------------

class ProjectFileWriterTest : public QObject {
  Q_OBJECT
 private slots:
  void suffix_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("written");
    QTest::newRow("none") << "p"
                          << "p.btproj";
    // The suffix is compared case-sensitively, so capitals count as a different suffix and the
    // real one is appended.
    QTest::newRow("capitals") << "p.BTPROJ"
                              << "p.BTPROJ.btproj";
    QTest::newRow("exact") << "p.btproj"
                           << "p.btproj";
    QTest::newRow("other") << "p.xml"
                           << "p.xml.btproj";
  }
  void suffix() {
    QFETCH(QString, path);
    QFETCH(QString, written);
    const QString dir = kxtest::freshDir("suffix");
    kxtest::EditorSetup setup;
    QString target = dir + "/" + path;
    QVERIFY(setup.editor.writeProjectFile("Name", target, {}));
    QCOMPARE(target, dir + "/" + written);  // the caller holds the final path
    QVERIFY(QFileInfo::exists(target));
  }

  void layout() {
    const QString dir = kxtest::freshDir("layout");
    kxtest::EditorSetup setup;
    tinyxml2::XMLDocument models;
    models.Parse(kGrabModel.constData());
    QVERIFY(setup.data.loadModels(models.FirstChildElement(), false, false));
    QString path = dir + "/proj/p";
    QDir().mkpath(dir + "/proj");
    const std::set<QString> files{dir + "/sib/t.xml", dir + "/proj/a/b/t.xml", dir + "/proj/a/a.xml"};
    QVERIFY(setup.editor.writeProjectFile(QString::fromUtf8("Pröject & <1>"), path, files));
    // The path now ends in .btproj, so this reads the file really written. In the name, &, < and >
    // are escaped while the umlaut stays as UTF-8.
    QCOMPARE(QString::fromUtf8(kxtest::readFile(path)),
             QString(kDeclaration) +
                 "<root TRLIC_format=\"4\" project_name=\"Pröject &amp; &lt;1&gt;\">\n"
                 "    <include path=\"a/a.xml\"/>\n"
                 "    <include path=\"a/b/t.xml\"/>\n"
                 "    <include path=\"../sib/t.xml\"/>\n"
                 "    <!-- Description of Node Models (used by Kestrix) -->\n"
                 "    <TreeNodesModel>\n"
                 "        <Action ID=\"Grab\">\n"
                 "            <input_port name=\"what\"/>\n"
                 "        </Action>\n"
                 "    </TreeNodesModel>\n"
                 "</root>\n");
  }

  void unwritable() {
    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    // The parent folder doesn't exist and isn't created by the writer, so opening fails with
    // ENOENT. The suffix is added to the path even then.
    QString path = kxtest::tempDir() + "/no/such/folder/p";
    QVERIFY(!setup.editor.writeProjectFile("p", path, {}));
    QVERIFY(path.endsWith(".btproj"));
    // The reason follows on a line of its own.
    QVERIFY2(
        log.texts().contains("[headless] \"Error\" : \"Can't save project file.\\n" + qt_error_string(ENOENT) + "\""),
        qPrintable(log.texts().join("\n")));
  }
};

// Both classes are declared in this source file and not in a header, so their moc output has to be
// included here, after them.
KX_TEST(TreeFileWriterTest)
KX_TEST(ProjectFileWriterTest)
#include "tst_project_files.moc"
