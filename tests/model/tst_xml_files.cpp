// Realistic tree files and the kx_xmltool program that reads, checks and writes them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "kx_test.h"

namespace {

// A run that timed out, crashed or never started keeps exitCode at -1, which differs from the
// codes the tests expect: 0 for success, 1 for a refused document and 2 for wrong arguments.
struct ToolRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// The adjacent literals are joined at compile time, so KX_TEST_DATA_DIR has to be defined as a
// quoted string.
QString dataPath(const QString& name) {
  return QStringLiteral(KX_TEST_DATA_DIR "/") + name;
}

// Blocks until the program ends or the time left for the test is used up. Exit code and output are
// taken only from a finished process; otherwise the caller gets the untouched defaults, -1 and two
// empty arrays.
ToolRun runTool(const QStringList& args) {
  QProcess process;
  process.start(qEnvironmentVariable("KESTRIX2_TEST_BIN") + "/kx_xmltool", args);
  ToolRun run;
  // False on a timeout and also when the program could not be started, so a missing binary ends
  // here as well.
  if (!process.waitForFinished(kxtest::timeLeftMs())) {
    process.kill();
    // Waits for the killed process to be gone, since a QProcess must not be destroyed while its
    // program still runs.
    process.waitForFinished();
    return run;
  }
  // After a crash the exit code has no meaning, so it is replaced by -1.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// A file that cannot be opened reads as empty, the same as an empty file. A caller that compares
// the result has to know that its other side is not empty.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating matters because data rows reuse names such as "document.xml": without it the tail of
// a longer earlier document would remain. The file is closed when the function returns, so the
// bytes are on disk before the tool is started. A failed or short write gives an empty path.
QString writeTemp(const QString& name, const QByteArray& bytes) {
  const QString path = kxtest::tempDir() + "/" + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return QString();
  return path;
}

// Runs the tool and expects success.
QByteArray runOk(const QStringList& args) {
  // The failure itself does not stop the test. It is logged with the tool's error text and comes
  // back as an empty array, and the caller's own comparison then fails.
  const ToolRun run = runTool(args);
  if (run.exitCode != 0) qWarning("kx_xmltool %s failed: %s", qPrintable(args.join(' ')), run.err.constData());
  return run.exitCode == 0 ? run.out : QByteArray();
}

}  // namespace

// Compares whole output files byte for byte. A row named "uids" needs both "uids.xml" and
// "uids.golden.xml" in the data directory, the second being the exact output of the first round.
class XmlFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void goldenRoundTrips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("writerDropsNothing");  // the first round keeps every value and attribute
    const QString v4 = dataPath("builtin_v4.xml");
    // False means that the first round may leave out values or attributes, so later rounds and the
    // hash of the source need not match the first output.
    QTest::newRow("format 4 project") << "project_v4" << QStringList{"--builtin", v4} << false;
    QTest::newRow("format 3 project, plain")
        << "project_v3" << QStringList{"--format", "3", "--builtin", dataPath("builtin_v3.xml"), "--plain"} << false;
    QTest::newRow("uids and full paths") << "uids" << QStringList{"--builtin", v4, "--uids"} << true;
    QTest::newRow("models only") << "models_only" << QStringList{"--builtin", v4} << true;
    QTest::newRow("typed element style") << "typed_style" << QStringList{"--builtin", v4, "--old-xml"} << true;
  }
  // Runs three rounds: source to first, golden to second, second to third. The first must equal
  // the golden file, and the third must equal the second, which shows that saving has reached a
  // fixed point. The hashes then show that the trees, and not just the texts, stay the same.
  void goldenRoundTrips() {
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(bool, writerDropsNothing);
    const QString source = dataPath(name + ".xml");
    const QString golden = dataPath(name + ".golden.xml");

    const QByteArray first = runOk(QStringList{"roundtrip", source} + options);
    // Must come before the comparison: a failed run and a missing golden file both give an empty
    // array, and the two would compare equal.
    QVERIFY(!first.isEmpty());
    QCOMPARE(first, readFile(golden));

    // Once the writer has left out what it leaves out, the text is stable.
    const QByteArray second = runOk(QStringList{"roundtrip", golden} + options);
    const QString secondPath = writeTemp(name + ".second.xml", second);
    const QByteArray third = runOk(QStringList{"roundtrip", secondPath} + options);
    // Guards the next comparison in the same way, since two failed runs would agree with each
    // other.
    QVERIFY(!second.isEmpty());
    QCOMPARE(third, second);
    if (writerDropsNothing) QCOMPARE(second, first);

    // The reference hash is that of the golden file, because the source may still hold what the
    // writer leaves out. The source's own hash is compared only when nothing is dropped.
    const QByteArray goldenHashes = runOk(QStringList{"hash", golden} + options);
    QCOMPARE(runOk(QStringList{"hash", secondPath} + options), goldenHashes);
    if (writerDropsNothing) QCOMPARE(runOk(QStringList{"hash", source} + options), goldenHashes);
  }
};

// Checks what a caller of the program sees: results on standard output with exit code 0, messages
// on the error stream with 1 for a refused document and 2 for wrong arguments.
class XmlToolTest : public QObject {
  Q_OBJECT
 private slots:
  void commandsOnProject() {
    const QStringList options{"--builtin", dataPath("builtin_v4.xml")};
    const QString file = dataPath("project_v4.xml");
    QCOMPARE(runOk(QStringList{"verify", file} + options), QByteArray("OK\n"));

    const QByteArray dump = runOk(QStringList{"dump", file} + options);
    // Each level is indented by two more spaces, and uids count up from 1000 with a parent before
    // its children.
    QVERIFY(
        dump.startsWith("BehaviorTree [DeliverParcel]\n  Sequence [deliver] (uid: 1000)\n"
                        "    ScriptCondition [ScriptCondition] (uid: 1001)\n    PickUp [pick] (uid: 1002)\n"));
    // The numbering runs on from tree to tree: the root node of PickUp has 1012 and does not start
    // again at 1000.
    QVERIFY(dump.contains("BehaviorTree [PickUp]\n  Sequence [Sequence] (uid: 1012)\n"));
    QCOMPARE(runOk(QStringList{"dump", file} + options), dump);  // a fresh process repeats exactly

    const QList<QByteArray> hashes = runOk(QStringList{"hash", file} + options).split('\n');
    // Three lines, each ended by a line feed, split into four pieces with an empty last one. The
    // check also keeps the loop below from indexing past the end when the run failed.
    QCOMPARE(hashes.size(), 4);
    const QStringList ids{"DeliverParcel", "DropOff", "PickUp"};
    for (int i = 0; i < 3; ++i) {
      // Only the form is fixed here, the ID and then 16 lower-case hex digits with leading zeros,
      // so a change of the hash function does not break this test.
      QVERIFY2(QRegularExpression("^" + ids[i] + " 0x[0-9a-f]{16}$").match(QString::fromUtf8(hashes[i])).hasMatch(),
               hashes[i].constData());
    }

    QCOMPARE(runOk(QStringList{"roundtrip", file} + options), readFile(dataPath("project_v4.golden.xml")));
  }

  // Documents that a save once changed: each is refused at "verify" with the message, or its
  // round trip verifies, round-trips to the same bytes and hashes as the document itself.
  void savedOnceStaysTheSame_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("refusal");  // empty: the document is accepted
    QTest::newRow("node of a SubTree model with a child")
        << QByteArray("<BehaviorTree ID=\"T\"><Sequence>\n<P><AlwaysSuccess/></P></Sequence></BehaviorTree>"
                      "<TreeNodesModel><SubTree ID=\"P\"/></TreeNodesModel>")
        << "Error at line 3:\n<SubTree> should not have any child";
    QTest::newRow("model declaring a port twice")
        << QByteArray("<BehaviorTree ID=\"T\"><A x=\"{x}\"/></BehaviorTree><TreeNodesModel><Action ID=\"A\">"
                      "<input_port name=\"x\"/><input_port name=\"x\"/></Action></TreeNodesModel>")
        << "The model [A] declares the port [x] more than once";
    // XML readers turn a raw carriage return into a line feed, so the saved text must write it as
    // a reference again or the value and its hash would change.
    QTest::newRow("carriage return in a value")
        << QByteArray("<BehaviorTree ID=\"T\"><Script code=\"a&#13;b\"/></BehaviorTree>") << "";
    QTest::newRow("compact node of a SubTree model")
        << QByteArray("<BehaviorTree ID=\"T\"><Sequence><R/><AlwaysSuccess/></Sequence></BehaviorTree>"
                      "<TreeNodesModel><SubTree ID=\"R\"/></TreeNodesModel>")
        << "";
  }
  // A refused document must fail both commands, and the test ends there. An accepted one is saved
  // once, and the saved text must verify, save to the same bytes and hash like the document it
  // came from.
  void savedOnceStaysTheSame() {
    QFETCH(QByteArray, document);
    QFETCH(QString, refusal);
    const QStringList options{"--builtin", dataPath("builtin_v4.xml")};
    const QString path = writeTemp("document.xml", "<root TRLIC_format=\"4\">\n" + document + "</root>\n");
    const ToolRun verify = runTool(QStringList{"verify", path} + options);
    if (!refusal.isEmpty()) {
      QCOMPARE(verify.exitCode, 1);
      QCOMPARE(QString::fromUtf8(verify.err), refusal + "\n");
      // Uses runTool because failure is expected here; runOk would log it as a warning.
      QCOMPARE(runTool(QStringList{"roundtrip", path} + options).out, QByteArray());
      return;
    }
    QCOMPARE(verify.exitCode, 0);
    const QByteArray saved = runOk(QStringList{"roundtrip", path} + options);
    const QString savedPath = writeTemp("saved.xml", saved);
    QCOMPARE(runOk(QStringList{"verify", savedPath} + options), QByteArray("OK\n"));
    QCOMPARE(runOk(QStringList{"roundtrip", savedPath} + options), saved);
    const QByteArray hashes = runOk(QStringList{"hash", path} + options);
    // Without this, two failed hash runs would pass as equal.
    QVERIFY(!hashes.isEmpty());
    QCOMPARE(runOk(QStringList{"hash", savedPath} + options), hashes);
  }

  void dumpUids() {
    const QString path =
        writeTemp("uids.xml",
                  "<root>\n"
                  "  <BehaviorTree ID=\"T\">\n"
                  "    <Sequence name=\"root\">\n"
                  "      <Sequence name=\"A\"><Leaf name=\"A1\"/></Sequence>\n"
                  "      <Leaf name=\"B\" _uid=\"5\"/>\n"
                  "      <Leaf name=\"C\"/>\n"
                  "    </Sequence>\n"
                  "  </BehaviorTree>\n"
                  "  <TreeNodesModel><Control ID=\"Sequence\"/><Action ID=\"Leaf\"/></TreeNodesModel>\n"
                  "</root>\n");
    // The counter gives B 1003 before its own uid 5 replaces it, so C gets 1004 and not 1003. No
    // model file is passed; the models come from the document's own list.
    QCOMPARE(runOk({"dump", path}), QByteArray("BehaviorTree [T]\n"
                                               "  Sequence [root] (uid: 1000)\n"
                                               "    Sequence [A] (uid: 1001)\n"
                                               "      Leaf [A1] (uid: 1002)\n"
                                               "    Leaf [B] (uid: 5)\n"
                                               "    Leaf [C] (uid: 1004)\n"));
  }

  void errors_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("second model list on line 9") << QByteArray(
                                                        "<root>\n"
                                                        "  <TreeNodesModel>\n"
                                                        "    <Action ID=\"Leaf\"/>\n"
                                                        "  </TreeNodesModel>\n"
                                                        "  <BehaviorTree ID=\"T\">\n"
                                                        "    <Leaf/>\n"
                                                        "  </BehaviorTree>\n"
                                                        "\n"
                                                        "  <TreeNodesModel/>\n"
                                                        "</root>\n")
                                                 << QByteArray(
                                                        "Error at line 9:\nXML should have contain only one node "
                                                        "called <TreeNodesModel>\n");
    QTest::newRow("Action without ID on line 5") << QByteArray(
                                                        "<root>\n"
                                                        "  <BehaviorTree ID=\"T\">\n"
                                                        "    <Sequence>\n"
                                                        "      <Leaf/>\n"
                                                        "      <Action/>\n"
                                                        "    </Sequence>\n"
                                                        "  </BehaviorTree>\n"
                                                        "</root>\n")
                                                 << QByteArray(
                                                        "Error at line 5:\nWhen using <Action>, the attribute [ID] "
                                                        "is mandatory\n");
    // The structure is sound, so the check passes and the fault shows up only when the models are
    // read. That message carries no line.
    QTest::newRow("model error after a passing check")
        << QByteArray(
               "<root><BehaviorTree ID=\"T\"><Leaf/></BehaviorTree><TreeNodesModel>"
               "<Action ID=\"Broken\"><input_port/></Action><Action ID=\"Leaf\"/></TreeNodesModel></root>")
        << QByteArray("Mandatory attribute [name] missing in input_port\n");
    // Both the tree and the model are faulty; the structure is checked first, so its message is
    // the one reported.
    QTest::newRow("check error before the model error")
        << QByteArray(
               "<root><BehaviorTree ID=\"T\"/><TreeNodesModel><Action ID=\"Broken\"><input_port/></Action>"
               "</TreeNodesModel></root>")
        << QByteArray("Error at line 1:\nThe node <BehaviorTree> must have exactly 1 child\n");
    // The message already ends with the line feed of the printed element, and the tool adds its
    // own, hence two.
    QTest::newRow("reader error") << QByteArray("<root><BehaviorTree ID=\"T\"><Missing/></BehaviorTree></root>")
                                  << QByteArray("Not found in NodeModelLibrary: <Missing/>\n\n");
    QTest::newRow("not a tree document") << QByteArray("<Root/>")
                                         << QByteArray("The XML must have a root node called <root>\n");
  }
  void errors() {
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, error);
    const QString path = writeTemp("broken.xml", xml);
    // Both commands must refuse a document with the same text and write nothing to standard
    // output.
    for (const char* command : {"verify", "roundtrip"}) {
      const ToolRun run = runTool({command, path, "--models", dataPath("builtin_v4.xml")});
      QCOMPARE(run.exitCode, 1);
      QCOMPARE(run.err, error);
      QVERIFY(run.out.isEmpty());
    }
  }

  // The 5000 elements are never closed, but the depth limit stops the parser before it could miss
  // the end tags. A file that does not exist is reported in the same form and with exit code 1,
  // not as wrong usage.
  void unreadableInput() {
    QByteArray deep = "<root><BehaviorTree ID=\"T\">";
    for (int i = 0; i < 5000; ++i) deep += "<Inverter>";
    const QString deepPath = writeTemp("deep.xml", deep);
    for (const QString& path : {deepPath, kxtest::tempDir() + "/does-not-exist.xml"}) {
      const ToolRun run = runTool({"verify", path});
      QCOMPARE(run.exitCode, 1);
      QVERIFY2(run.err.startsWith("Error parsing the XML:\nError=XML_"), run.err.constData());
      QVERIFY(run.out.isEmpty());
    }
    QVERIFY(runTool({"verify", deepPath}).err.contains("XML_ELEMENT_DEPTH_EXCEEDED"));
  }

  // The file names are placeholders: wrong arguments must be found before a file is opened, or the
  // exit code would be 1 instead of 2.
  void usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("no file") << QStringList{"verify"};
    QTest::newRow("unknown command") << QStringList{"check", "f.xml"};
    QTest::newRow("bad format") << QStringList{"dump", "f.xml", "--format", "5"};
    QTest::newRow("unknown option") << QStringList{"dump", "f.xml", "--fast"};
    QTest::newRow("two files") << QStringList{"dump", "a.xml", "b.xml"};
  }
  void usage() {
    QFETCH(QStringList, args);
    const ToolRun run = runTool(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY(run.err.startsWith("usage: kx_xmltool"));
  }
};

// The moc file included at the end needs the complete classes, because they are defined in this
// source file and not in a header.
KX_TEST(XmlFilesTest)
KX_TEST(XmlToolTest)
#include "tst_xml_files.moc"
