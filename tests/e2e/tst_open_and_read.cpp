/*
 * Starts the program with two tree files in its home folder and drives it through named commands,
 * comparing the JSON replies with exact expected values. Qt Test runs the slots in the order they
 * are declared, and the later ones build on the earlier: initTestCase supplies the files and the
 * running program, openAndRead loads two trees, and brokenFile then relies on those trees still
 * being loaded. One program process serves the whole class, so a command that changes its state
 * affects the checks after it.
 */
#include <QDir>
#include <QJsonArray>

#include "e2e_commands.h"
#include "kx_test.h"
#include "program_test.h"

// A tree file opened by a relative path and read back through the program's own commands; a
// broken file refused.
class OpenAndReadTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // The program starts in its home folder: "data/two.xml" is found there.
    const QString data = program.home().path() + "/data";
    // The files are in place before the program starts, and each check returns from the slot on
    // failure, so the program is never started without its fixtures.
    QVERIFY(kxtest::copyFixture("two.xml", data));
    QVERIFY(kxtest::copyFixture("broken.xml", data));
    QVERIFY2(program.start(), qPrintable(program.failure()));
  }

  void openAndRead() {
    // The request uses a relative path but the replies carry an absolute one. canonicalPath also
    // resolves symbolic links, so the comparison holds when the home folder is reached through a
    // link.
    const QString file = QDir(program.home().path()).canonicalPath() + "/data/two.xml";
    const kxtest::Reply opened = call("open_file", {{"path", "data/two.xml"}});
    QVERIFY2(opened.success, qPrintable(opened.message));
    // The whole object is compared: a key added to the reply fails the test as surely as a changed
    // value, while the order of keys does not matter.
    QCOMPARE(opened.result, QJsonObject({{"success", true},
                                         {"path", file},
                                         {"trees_loaded", 2},
                                         {"tree_names", QJsonArray{"Mission", "Recover"}}}));

    const kxtest::Reply info = call("get_project_info");
    QCOMPARE(info.result, QJsonObject({{"tree_count", 2}, {"file_count", 1}, {"format", "v4"}}));
    const kxtest::Reply names = call("get_tree_names");
    QCOMPARE(names.result, QJsonObject({{"trees", QJsonArray{QJsonObject{{"name", "Mission"}, {"file", file}},
                                                             QJsonObject{{"name", "Recover"}, {"file", file}}}},
                                        {"count", 2}}));
    // The counts per kind add up to node_count: 2 + 1 + 1 + 1 + 1 = 6. A fixture change has to
    // keep these, the list of nodes and the port index below in step.
    const kxtest::Reply tree = call("get_tree_info", {{"name", "Mission"}, {"file", file}});
    QCOMPARE(
        tree.result,
        QJsonObject(
            {{"name", "Mission"},
             {"file", file},
             {"node_count", 6},
             {"node_counts",
              QJsonObject{{"actions", 2}, {"conditions", 1}, {"controls", 1}, {"decorators", 1}, {"subtrees", 1}}}}));
    const kxtest::Reply nodes = call("get_tree_nodes", {{"name", "Mission"}});
    QVERIFY2(nodes.success, qPrintable(nodes.message));
    QCOMPARE(nodes.result.value("count").toInt(), 6);
    QStringList listed;
    for (const QJsonValue& node : nodes.result.value("nodes").toArray())
      listed << node.toObject().value("instance_name").toString() + ":" +
                    node.toObject().value("model_name").toString();
    // Order matters here, so this pins the sequence in which the nodes are reported as well as
    // their names and models.
    QCOMPARE(listed, QStringList({"mission:Sequence", "not_blocked:Inverter", "blocked:ScriptCondition",
                                  "go_home:MoveBase", "recover:Recover", "rest:Sleep"}));
    // Index 3 is go_home:MoveBase in the list just checked.
    QCOMPARE(nodes.result.value("nodes").toArray().at(3).toObject().value("ports").toObject(),
             QJsonObject({{"goal", "{home}"}, {"speed", "0.5"}, {"reached", ""}}));

    const kxtest::Reply missing = call("get_tree_info", {{"name", "Nowhere"}});
    QVERIFY(!missing.success);
    QCOMPARE(missing.message, QString("Tree 'Nowhere' not found"));
    QCOMPARE(missing.code, QString(""));
  }

  void brokenFile() {
    const kxtest::Reply broken = call("open_file", {{"path", "data/broken.xml"}});
    QVERIFY(!broken.success);
    QCOMPARE(broken.message, QString("Failed to load file"));
    QCOMPARE(broken.code, QString(""));
    // A failed load must also leave the mode as it was.
    QCOMPARE(call("get_current_mode").result, QJsonObject({{"mode", "Editor"}}));
    // What was open stays open.
    QCOMPARE(call("get_project_info").result.value("tree_count").toInt(), 2);
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(OpenAndReadTest)

#include "tst_open_and_read.moc"
