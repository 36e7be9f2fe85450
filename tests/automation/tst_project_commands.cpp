/*
 * Sends automation commands to a Program fixture and compares the JSON answers with exact
 * expectations, sometimes also checking the window behind them. Qt Test runs init() and cleanup()
 * around each test function and each data row, so open files, the mode and the tabs start afresh
 * every time. A test typically opens files from the test data folder, then asks through run(),
 * which gives the answer as bytes to compare whole, or through result(), which gives a JSON object
 * to pick values from. Functions ending in _data supply the rows for the test of the same name and
 * run before init(), while no Program exists.
 */
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <memory>

#include "automation_fixture.h"
#include "kx_model_builders.h"
#include "kx_test.h"
#include "model/TreeInstance.h"
#include "views/SplitWidget.h"

using automationtest::compact;
using automationtest::failure;
using automationtest::json;
using automationtest::obj;

// The commands that read the project, switch modes, open files and show trees.
class ProjectCommandsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<automationtest::Program> program;

  // Holds the trees Mission and Recover. Reads program, so it can be called from a test body but
  // not from a _data function.
  QString two() const { return program->data("two.xml"); }
  // Holds a single tree, also named Recover, which makes lookups by name alone ambiguous once both
  // files are open.
  QString other() const { return program->data("other.xml"); }

 private slots:
  // cleanup() has already destroyed the previous Program, so two of them never exist at once.
  void init() { program = std::make_unique<automationtest::Program>(); }
  void cleanup() { program.reset(); }

  // Compared as sets: the order of the answer does not matter, but a missing or an extra name
  // fails. A newly registered command has to be added to the expected names.
  void registersSeventeenCommands() {
    const QJsonArray listed = program->result("list_custom_commands").value("commands").toArray();
    QSet<QString> names;
    for (const QJsonValue& name : listed) names.insert(name.toString());
    const QSet<QString> expected{"get_project_info",
                                 "get_tree_names",
                                 "get_node_models",
                                 "get_tree_info",
                                 "get_tree_nodes",
                                 "switch_mode",
                                 "get_current_mode",
                                 "open_file",
                                 "get_graph_structure",
                                 "get_node_details",
                                 "get_connection_endpoints",
                                 "get_selection",
                                 "get_undo_stack",
                                 "perform_edit",
                                 "set_port_layout",
                                 "auto_arrange",
                                 "show_tree"};
    QCOMPARE(names, expected);
  }

  // With nothing open, the two listing commands still succeed with zero counts and a format, while
  // the commands that look up a tree by name fail.
  void emptyProject() {
    QCOMPARE(program->run("get_project_info"), json(R"({"tree_count":0,"file_count":0,"format":"v4"})"));
    QCOMPARE(program->run("get_tree_names"), json(R"({"trees":[],"count":0})"));
    for (const char* command : {"get_tree_info", "get_tree_nodes", "show_tree"})
      QCOMPARE(program->run(command, R"({"name":"Mission"})"), failure("Tree 'Mission' not found"));
  }

  // Every failure of the tree lookup, with the code left empty.
  void treeLookupFailures_data() {
    // Kept as raw JSON text so that rows can leave out the name or give it a wrong type. $OTHER
    // stands for the path of other.xml, because other() needs the Program that init() has not made
    // yet.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << QByteArray("{}") << "Missing 'name' parameter";
    QTest::newRow("empty name") << QByteArray(R"({"name":""})") << "Missing 'name' parameter";
    QTest::newRow("name not text") << QByteArray(R"({"name":5})") << "Missing 'name' parameter";
    // Both files are open in this test, so a tree "Mission" does exist; the lookup tells upper and
    // lower case apart.
    QTest::newRow("name in another case") << QByteArray(R"({"name":"mission"})") << "Tree 'mission' not found";
    // Mission is in two.xml only. Naming a file restricts the search to it, with no fallback to
    // the other open files.
    QTest::newRow("file without the tree")
        << QByteArray(R"({"name":"Mission","file":"$OTHER"})") << "Tree 'Mission' not found";
  }
  void treeLookupFailures() {
    QFETCH(QByteArray, params);
    QFETCH(QString, message);
    QVERIFY(program->open("two.xml"));
    QVERIFY(program->open("other.xml"));
    // Changes the fetched copy, not the data table. It must come before obj() parses the text.
    params.replace("$OTHER", other().toUtf8());
    for (const char* command : {"get_tree_info", "get_tree_nodes", "show_tree"})
      QCOMPARE(program->run(command, obj(params)), failure(message));
  }

  void twoTreesInOneFile() {
    // The answer gives the path as well as the number and names of the trees loaded, here 2 from
    // one file; get_project_info must then agree with it.
    const QJsonObject opened = program->result("open_file", {{"path", two()}});
    QCOMPARE(opened, QJsonObject({{"success", true},
                                  {"path", two()},
                                  {"trees_loaded", 2},
                                  {"tree_names", QJsonArray{"Mission", "Recover"}}}));
    QCOMPARE(program->run("get_project_info"), json(R"({"tree_count":2,"file_count":1,"format":"v4"})"));
    QCOMPARE(program->result("get_tree_names"),
             QJsonObject({{"trees", QJsonArray{QJsonObject{{"name", "Mission"}, {"file", two()}},
                                               QJsonObject{{"name", "Recover"}, {"file", two()}}}},
                          {"count", 2}}));
  }

  // The tree of the file that sorts first, unless "file" names the other.
  void oneNameInTwoFiles() {
    // Opened in the reverse of their sort order, so an answer from other.xml shows that the path
    // order decides and not the order of opening.
    QVERIFY(program->open("two.xml"));
    QVERIFY(program->open("other.xml"));
    QCOMPARE(program->run("get_project_info"), json(R"({"tree_count":3,"file_count":2,"format":"v4"})"));
    // Guards the premise of the checks below: if the test files were renamed so that two.xml
    // sorted first, this line would fail rather than the lookups.
    QVERIFY(other() < two());

    const QJsonObject first = program->result("get_tree_info", R"({"name":"Recover"})");
    QCOMPARE(first.value("file").toString(), other());
    // Both Recover trees have 2 nodes, so the count cannot tell them apart; the "file" value does.
    QCOMPARE(first.value("node_count").toInt(), 2);
    const QJsonObject named = program->result("get_tree_info", {{"name", "Recover"}, {"file", two()}});
    QCOMPARE(named.value("file").toString(), two());
    QCOMPARE(named.value("node_count").toInt(), 2);
    QCOMPARE(program->result("get_tree_nodes", {{"name", "Recover"}, {"file", two()}})
                 .value("nodes")
                 .toArray()
                 .at(0)
                 .toObject()
                 .value("instance_name"),
             QJsonValue("recovery"));

    // A view is identified by file and tree name together, so showing Recover from two.xml and
    // then without a file moves between two different views.
    QCOMPARE(program->result("show_tree", {{"name", "Recover"}, {"file", two()}}),
             QJsonObject({{"success", true}, {"tree_name", "Recover"}, {"file_path", two()}}));
    QCOMPARE(program->view()->treeId(), TreeID(two(), "Recover"));
    QCOMPARE(program->result("show_tree", R"({"name":"Recover"})").value("file_path").toString(), other());
    QCOMPARE(program->view()->treeId(), TreeID(other(), "Recover"));
  }

  // The counts by type add up to the total here: 2 + 1 + 1 + 1 + 1 = 6.
  void treeInfoCountsByType() {
    QVERIFY(program->open("two.xml"));
    QCOMPARE(program->result("get_tree_info", R"({"name":"Mission"})"),
             QJsonObject(
                 {{"name", "Mission"},
                  {"file", two()},
                  {"node_count", 6},
                  {"node_counts", obj(R"({"actions":2,"conditions":1,"controls":1,"decorators":1,"subtrees":1})")}}));
  }

  void treeNodesInTreeOrder() {
    QVERIFY(program->open("two.xml"));
    const QJsonObject listed = program->result("get_tree_nodes", R"({"name":"Mission"})");
    QCOMPARE(listed.value("count").toInt(), 6);
    const QJsonArray nodes = listed.value("nodes").toArray();
    // One line of text per node: instance name, model name, type and ports, as in "mission
    // Sequence Control {}". A list keeps the order, so the comparison checks that too.
    QStringList rows;
    for (const QJsonValue& node : nodes) {
      const QJsonObject n = node.toObject();
      // JSON has a single number type, which Qt reports as double. Without this check a missing
      // uid would be read as 0 further down.
      QVERIFY(n.value("uid").isDouble());
      rows << n.value("instance_name").toString() + " " + n.value("model_name").toString() + " " +
                  n.value("type").toString() + " " + compact(n.value("ports").toObject());
    }
    // Port values are text even when they look numeric, and the port "reached" is listed with an
    // empty value. Ports appear alphabetically because QJsonObject sorts its keys: goal, reached,
    // speed, although the model has speed before reached.
    QCOMPARE(rows, QStringList({"mission Sequence Control {}", "not_blocked Inverter Decorator {}",
                                R"(blocked ScriptCondition Condition {"code":"door_closed"})",
                                R"(go_home MoveBase Action {"goal":"{home}","reached":"","speed":"0.5"})",
                                "recover Recover SubTree {}", R"(rest Sleep Action {"msec":"200"})"}));
    // A set drops duplicates, so a size of 6 for 6 nodes proves the uids distinct.
    QSet<qint64> uids;
    for (const QJsonValue& node : nodes) uids.insert(node.toObject().value("uid").toInteger());
    QCOMPARE(uids.size(), 6);
  }

  // A node of an undefined type counts only in the total; ports stop at the shorter of the model's
  // ports and the node's values.
  void undefinedNodesAndShortPortLists() {
    using kestrix::PortModel;
    // Sets just the name of each port; the other fields keep their defaults.
    const auto ports = [](std::initializer_list<const char*> names) {
      std::vector<PortModel> list;
      for (const char* name : names) list.push_back(PortModel{.name = name});
      return list;
    };
    // Built in memory and handed to the window directly, since the lengths of the port lists have
    // to disagree.
    auto tree = std::make_shared<kestrix::TreeInstance>();
    tree->treeId = "Crafted";
    // Takes the values separately from the model and does not match them up, which lets a node
    // have fewer or more values than its model has ports.
    const auto add = [&](kestrix::NodeModel::Ptr model, std::string name, std::vector<std::string> values) {
      auto node = std::make_shared<kestrix::NodeInstance>(std::move(model));
      node->name = std::move(name);
      node->portValues = std::move(values);
      tree->nodes.push_back(node);
    };
    add(kxtest::makeModel("Mystery", BT::NodeType::Undefined), "odd", {});
    add(kxtest::makeModel("Wide", BT::NodeType::Action, ports({"a", "b", "c"})), "few_values", {"1"});
    add(kxtest::makeModel("Narrow", BT::NodeType::Condition, ports({"x"})), "many_values", {"7", "8", "9"});
    // The path serves as the file part of the tree's id; the test writes nothing there.
    const QString file = QDir(kxtest::tempDir()).filePath("crafted.xml");
    program->window.data()->addTree(TreeID(file, "Crafted"), tree);

    // The total is 3 while the counts by type add up to 1 + 1 = 2; the difference is the undefined
    // node "odd".
    QCOMPARE(program->result("get_tree_info", R"({"name":"Crafted"})").value("node_count").toInt(), 3);
    QCOMPARE(compact(program->result("get_tree_info", R"({"name":"Crafted"})").value("node_counts").toObject()),
             json(R"({"actions":1,"conditions":1,"controls":0,"decorators":0,"subtrees":0})"));
    const QJsonArray nodes = program->result("get_tree_nodes", R"({"name":"Crafted"})").value("nodes").toArray();
    QCOMPARE(nodes.size(), 3);
    QCOMPARE(nodes[0].toObject().value("type").toString(), QString("Undefined"));
    // Three ports and one value give min(3, 1) = 1 pair: b and c are left out, not listed as
    // empty. In the next line one port and three values give just x = 7.
    QCOMPARE(compact(nodes[1].toObject().value("ports").toObject()), json(R"({"a":"1"})"));
    QCOMPARE(compact(nodes[2].toObject().value("ports").toObject()), json(R"({"x":"7"})"));
  }

  void nodeModels_data() {
    QTest::addColumn<QByteArray>("params");
    // Whether at least one model in the answer is marked as built-in.
    QTest::addColumn<bool>("builtinListed");
    QTest::addColumn<QString>("onlyType");  // every model listed is of this type; "" for any
    QTest::newRow("defaults") << QByteArray("{}") << true << "";
    // Unlike tree names, the type filter ignores case.
    QTest::newRow("type in capitals") << QByteArray(R"({"type":"ACTION"})") << true << "Action";
    QTest::newRow("type in lower case") << QByteArray(R"({"type":"decorator"})") << true << "Decorator";
    QTest::newRow("without built-in") << QByteArray(R"({"include_builtin":false})") << false << "";
    // A value that is not a JSON boolean leaves the default in force, which is to list the
    // built-in models. Neither 0 nor the text "false" turns them off.
    QTest::newRow("include_builtin 0 is no boolean") << QByteArray(R"({"include_builtin":0})") << true << "";
    QTest::newRow("include_builtin as text") << QByteArray(R"({"include_builtin":"false"})") << true << "";
  }
  void nodeModels() {
    QFETCH(QByteArray, params);
    QFETCH(bool, builtinListed);
    QFETCH(QString, onlyType);
    QVERIFY(program->open("two.xml"));
    const QJsonObject listed = program->result("get_node_models", obj(params));
    const QJsonArray models = listed.value("models").toArray();
    QCOMPARE(listed.value("count").toInt(), models.size());
    // Filled in step with models, so an index found here is valid there as well.
    QStringList names;
    bool anyBuiltin = false;
    for (const QJsonValue& value : models) {
      const QJsonObject model = value.toObject();
      names << model.value("name").toString();
      anyBuiltin = anyBuiltin || model.value("builtin").toBool();
      if (!onlyType.isEmpty()) QCOMPARE(model.value("type").toString(), onlyType);
    }
    QCOMPARE(anyBuiltin, builtinListed);
    // QString's < compares code units, so capitals sort before lower case letters.
    QVERIFY2(std::is_sorted(names.begin(), names.end()), "listed in a stable order");
    // MoveBase is an Action, so the decorator row cannot contain it.
    if (onlyType.isEmpty() || onlyType == "Action") {
      QVERIFY(names.contains("MoveBase"));
      const QJsonObject moveBase = models.at(names.indexOf("MoveBase")).toObject();
      // The ports are an array, so their order counts: goal, speed, reached.
      QCOMPARE(compact(moveBase), json(R"({"name":"MoveBase","type":"Action","builtin":false,"ports":[
                 {"name":"goal","direction":"Input"},{"name":"speed","direction":"Input"},
                 {"name":"reached","direction":"Output"}]})"));
    }
    // AlwaysSuccess and Sequence are built-in: the first must appear when built-in models are
    // listed and the type allows it, the second must be gone when they are excluded.
    if (builtinListed && (onlyType.isEmpty() || onlyType == "Action")) QVERIFY(names.contains("AlwaysSuccess"));
    if (!builtinListed) QVERIFY(!names.contains("Sequence"));
  }

  void switchMode_data() {
    QTest::addColumn<QString>("mode");  // as sent
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("current");  // get_current_mode afterwards
    const QByteArray invalid = failure("Invalid mode 'replay'. Use 'Editor', 'Monitor', or 'Replay'");
    // "Replay" is accepted as a short form: the answer repeats the name as sent, while
    // get_current_mode reports "Log Replay".
    QTest::newRow("Replay") << "Replay" << json(R"({"success":true,"mode":"Replay"})") << "Log Replay";
    QTest::newRow("Log Replay") << "Log Replay" << json(R"({"success":true,"mode":"Log Replay"})") << "Log Replay";
    QTest::newRow("Monitor") << "Monitor" << json(R"({"success":true,"mode":"Monitor"})") << "Monitor";
    QTest::newRow("Editor") << "Editor" << json(R"({"success":true,"mode":"Editor"})") << "Editor";
    // Names must match exactly, case included. A refused name is quoted in the message and the
    // mode stays as it was.
    QTest::newRow("lower case") << "replay" << invalid << "Editor";
    QTest::newRow("empty") << "" << failure("Missing 'mode' parameter") << "Editor";
    QTest::newRow("other words") << "Log replay"
                                 << failure("Invalid mode 'Log replay'. Use 'Editor', 'Monitor', or 'Replay'")
                                 << "Editor";
  }
  void switchMode() {
    QFETCH(QString, mode);
    QFETCH(QByteArray, answer);
    QFETCH(QString, current);
    // Fixes the starting point, so that "Editor" after a refused name means the mode did not
    // change.
    QCOMPARE(program->run("get_current_mode"), json(R"({"mode":"Editor"})"));
    QCOMPARE(program->run("switch_mode", {{"mode", mode}}), answer);
    QCOMPARE(program->run("get_current_mode"), compact({{"mode", current}}));
  }

  // A mode that will not be left keeps the program where it is; switch_mode still succeeds and
  // open_file says why it could not open.
  void modeThatStays() {
    // The pointer is kept to change allowLeave while the mode is active.
    automationtest::StubMode* stays = program->host("Stays");
    program->window.setMode("Stays");
    QCOMPARE(program->run("get_current_mode"), json(R"({"mode":"Stays"})"));
    // Set only after the mode was entered, so the refusal concerns leaving it.
    stays->allowLeave = false;
    QCOMPARE(program->run("switch_mode", R"({"mode":"Editor"})"), json(R"({"success":true,"mode":"Editor"})"));
    QCOMPARE(program->run("get_current_mode"), json(R"({"mode":"Stays"})"));
    QCOMPARE(program->run("open_file", {{"path", two()}}), failure("Not in Editor mode"));
    // Confirms that the refused open_file loaded nothing.
    QCOMPARE(program->run("get_project_info"), json(R"({"tree_count":0,"file_count":0,"format":"v4"})"));

    // Allowed again: open_file switches to the editor first.
    stays->allowLeave = true;
    QVERIFY(program->open("two.xml"));
    QCOMPARE(program->run("get_current_mode"), json(R"({"mode":"Editor"})"));
  }

  void openFileFailures_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("message");
    QTest::newRow("no path") << QByteArray("{}") << "Missing 'path' parameter";
    QTest::newRow("path not text") << QByteArray(R"({"path":true})") << "Missing 'path' parameter";
    QTest::newRow("broken file") << QByteArray(R"({"path":"$DATA/broken.xml"})") << "Failed to load file";
    QTest::newRow("missing file") << QByteArray(R"({"path":"$DATA/none.xml"})") << "Failed to load file";
  }
  void openFileFailures() {
    QFETCH(QByteArray, params);
    QFETCH(QString, message);
    // From another mode: the switch to the editor stays although the file did not open.
    program->window.setMode("Monitor");
    // Rows without $DATA pass through unchanged.
    params.replace("$DATA", KX_TEST_DATA_DIR);
    QCOMPARE(program->run("open_file", obj(params)), failure(message));
    QCOMPARE(program->run("get_project_info"), json(R"({"tree_count":0,"file_count":0,"format":"v4"})"));
    // The path parameter is checked before the mode is switched. A bad parameter therefore leaves
    // the program in Monitor, while a file that cannot be loaded leaves it in Editor.
    const bool reachedLoading = message == "Failed to load file";
    QCOMPARE(program->window.currentModeName(), QString(reachedLoading ? "Editor" : "Monitor"));
  }

  // Relative to the program's working folder, answered in full.
  void openFileRelative() {
    // The working folder belongs to the whole process and is not reset by cleanup(). It is put
    // back before the comparisons because a failing QCOMPARE returns at once and would leave later
    // tests in the wrong folder.
    const QString folder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(KX_TEST_DATA_DIR "/.."));
    const QJsonObject opened = program->result("open_file", R"({"path":"data/two.xml"})");
    QDir::setCurrent(folder);
    QCOMPARE(opened.value("path").toString(), QFileInfo(two()).absoluteFilePath());
    QVERIFY(QFileInfo(opened.value("path").toString()).isAbsolute());
    QCOMPARE(opened.value("trees_loaded").toInt(), 2);
  }

  void showTree() {
    QVERIFY(program->open("two.xml"));
    QCOMPARE(program->result("show_tree", R"({"name":"Mission"})"),
             QJsonObject({{"success", true}, {"tree_name", "Mission"}, {"file_path", two()}}));
    // Remembered to recognise the same view later, after another tree has been shown.
    GraphicsWidget* mission = program->view();
    QVERIFY(mission);
    QCOMPARE(mission->treeId(), TreeID(two(), "Mission"));
    QVERIFY(program->result("show_tree", R"({"name":"Recover"})").value("success").toBool());
    QCOMPARE(program->view()->treeId(), TreeID(two(), "Recover"));
    // Shown already: its tab comes back, no second view.
    QVERIFY(program->result("show_tree", R"({"name":"Mission"})").value("success").toBool());
    // The same pointer means the existing view was brought back; the tab count below rules out a
    // second one next to it.
    QCOMPARE(program->view(), mission);
    QCOMPARE(program->window.views()->splitWidget()->findTreeTabs(TreeID(two(), "Mission")).size(), 1);
  }
};

KX_TEST(ProjectCommandsTest)

#include "tst_project_commands.moc"
