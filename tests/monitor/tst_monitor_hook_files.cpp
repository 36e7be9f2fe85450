// Hook files (".bthooks") saved and loaded through the hooks panel's buttons, with Monitor mode
// against the fake monitor server: the written text, the checks a file passes before anything
// changes, and the requests a load sends.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>

#include "kx_file_size_limit.h"
#include "kx_growth.h"
#include "kx_log_capture.h"
#include "kx_named_pipe.h"
#include "kx_test.h"
#include "monitor/HooksModel.h"
#include "monitor/hook_files.h"
#include "monitor_mode_fixture.h"

using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;
using kxtest::MonitorHost;

namespace {

// The uids 1002 and 1005 are the ones kTwoHooksFile names; 1003 is left over for tests that need a
// hook the file does not hold. The umlauts in the last name carry non-ASCII text through saving,
// loading and the rows.
QByteArray hookTree() {
  return R"(<?xml version="1.0"?>
<root TRLIC_format="4" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree">
    <Sequence name="main" _uid="1001">
      <AlwaysSuccess name="OpenDoor" _uid="1002"/>
      <AlwaysSuccess name="Pass" _uid="1003"/>
      <AlwaysFailure name="Tür schließen" _uid="1005"/>
    </Sequence>
  </BehaviorTree>
</root>
)";
}

// What saving the two hooks of twoHooks() writes.
const QByteArray kTwoHooksFile = R"({
  "Hooks": [
    {
      "hook": {
        "desired_status": "SKIPPED",
        "enabled": true,
        "mode": 0,
        "once": false,
        "position": 0,
        "uid": 1002
      },
      "nodeName": "OpenDoor",
      "treeName": "MainTree"
    },
    {
      "hook": {
        "desired_status": "SUCCESS",
        "enabled": true,
        "mode": 1,
        "once": true,
        "position": 3,
        "uid": 1005
      },
      "nodeName": "Tür schließen",
      "treeName": "MainTree"
    }
  ]
})";

// The defaults describe a plain breakpoint. Enabled is not set here, so the "enabled": true in
// kTwoHooksFile comes from the Hook's own initial value.
Hook::Ptr hook(std::uint16_t uid, HookMode mode, BT::NodeStatus status = BT::NodeStatus::SKIPPED, bool once = false,
               int position = 0) {
  auto made = std::make_shared<Hook>(uid);
  made->mode = mode;
  made->desiredStatus = status;
  made->once = once;
  made->position = position;
  return made;
}

// A tree whose Sequence holds count leaves with the uids 2000 and on.
QByteArray leavesTree(int count) {
  // The uids follow the index, so 100 leaves take 2000 to 2099. A test that builds hooks by the
  // same rule gets hooks whose nodes are in the project, which saving needs to write them.
  QByteArray leaves;
  for (int i = 0; i < count; ++i)
    leaves +=
        "<AlwaysSuccess name=\"Leaf" + QByteArray::number(i) + "\" _uid=\"" + QByteArray::number(2000 + i) + "\"/>";
  return R"(<?xml version="1.0"?>
<root TRLIC_format="4" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree"><Sequence name="main" _uid="1001">)" +
         leaves + "</Sequence></BehaviorTree>\n</root>\n";
}

// One fixture per test, with its own server, host and folder. Members are built in this order, so
// the log capture begins after the host is up, and they go in reverse, so the capture ends before
// the host is torn down.
struct HookFiles {
  HookFiles() = default;
  // The initializer here takes the place of the member's default, so hookTree() is not used for a
  // host with a tree of its own.
  explicit HookFiles(const QByteArray& tree) : host(tree) {}

  MonitorHost host{hookTree()};
  kxtest::ScriptedQuestionsScope questions;
  kxtest::LogCapture log;
  QTemporaryDir dir;

  QString path(const QString& name) const { return dir.filePath(name); }
  // Opening with WriteOnly empties an earlier file of that name, and without the Text flag the
  // bytes reach the disk unchanged. The file is closed, and so flushed, on return, before a load
  // looks at it.
  bool write(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  }
  // A file that cannot be opened gives a marker instead of an empty array, so a failed comparison
  // tells a missing file from an empty one.
  QByteArray read(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  }
  // Inserted with the higher uid first, while kTwoHooksFile begins with 1002: comparing the saved
  // text also shows that its order is not the order of insertion.
  void addTwoHooks() {
    host.hooks().insertHook(hook(1005, HookMode::Replace, BT::NodeStatus::SUCCESS, true, 3));
    host.hooks().insertHook(hook(1002, HookMode::Breakpoint));
  }
  // The answer has to be queued before the click, because the file dialog is asked for while
  // click() is still running. The button is looked up by object name within the hooks panel.
  void click(const char* button, const QString& answer) {
    questions->fileAnswers.push_back(answer);
    host.mode->hooksPanel()->findChild<QPushButton*>(button)->click();
  }
  void save(const QString& target) { click("buttonSaveHooks", target); }
  void load(const QString& file) { click("buttonLoadHooks", file); }
  // Message boxes reach the log as [headless] "title" : "text" instead of being shown, so the
  // lines with that mark are the boxes the user would have seen, in order.
  QStringList boxes() const { return log.texts().filter("[headless]"); }
  // Hook requests only: the polls go on meanwhile.
  QByteArray hookRequests(int from) const {
    // Keeps the order of the remaining letters: "SAISI" becomes "AII". The index from is a request
    // count taken earlier, so requests sent before it do not appear.
    QByteArray types = host.requestTypes(from);
    types.removeIf([](char type) { return type != 'A' && type != 'I' && type != 'R'; });
    return types;
  }
  // Each row becomes "tree/node#uid", for example "MainTree/OpenDoor#1002", so one comparison
  // covers the label, the uid behind it and the row order.
  QStringList rows() const {
    QStringList labels;
    const QStandardItemModel& model = *host.mode->hooksPanel()->hooksModel();
    for (int row = 0; row < model.rowCount(); ++row)
      labels << model.item(row)->text() + "#" + model.item(row)->data(Qt::UserRole).toString();
    return labels;
  }
  // Hooks are compared as JSON text and not as pointers, so two snapshots differ when a serialized
  // field changed, even if the list still holds the same objects.
  QStringList stored() const {
    QStringList hooks;
    for (const Hook::Ptr& h : host.hooks().hooks()) {
      nlohmann::json json = *h;
      hooks << QString::fromStdString(json.dump());
    }
    return hooks;
  }
};

}  // namespace

class MonitorHookFilesTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs before every test function and every data row, so settings stored by one do not reach the
  // next.
  void init() { QSettings().clear(); }

  void saveTwoHooks() {
    HookFiles f;
    QVERIFY(f.host.connect());
    f.addTwoHooks();
    f.save(f.path("hooks"));  // the suffix is added
    // A recorded question is split at "|": the first part is the title and everything from the
    // third on is the filter. The part between them is not compared.
    QCOMPARE(f.questions->saveAsks.value(0).section('|', 0, 0), QString("Save Hooks"));
    QCOMPARE(f.questions->saveAsks.value(0).section('|', 2), QString(".bthooks JSON file (*.bthooks)"));
    // Byte for byte: sorted keys, two spaces of indentation, UTF-8 names and no newline after the
    // last brace.
    QCOMPARE(f.read("hooks.bthooks"), kTwoHooksFile);
    QVERIFY(f.boxes().isEmpty());

    // Saved again over the file: replaced whole.
    f.host.hooks().removeHook(1005);
    // This name already has the suffix, and the text is read back under the same name, so no
    // second suffix is added. The new text is shorter than the old; without replacing the file
    // whole, the end of the old one with uid 1005 would remain.
    f.save(f.path("hooks.bthooks"));
    QVERIFY(f.read("hooks.bthooks").startsWith("{\n  \"Hooks\": [\n    {"));
    QVERIFY(!f.read("hooks.bthooks").contains("1005"));
  }

  void saveWithoutHooks() {
    HookFiles f;
    QVERIFY(f.host.connect());
    f.save(f.path("none.bthooks"));
    QCOMPARE(f.boxes(), QStringList{R"([headless] "Error reading file" : "No hooks present.")"});
    QVERIFY(!QFile::exists(f.path("none.bthooks")));
  }

  // No hook's node is in the project: the file holds null, which loading refuses.
  void saveUnknownNodes() {
    // The tree of this host has no uid 4242, so the hook is stored but has no tree and node name
    // to be written with.
    HookFiles f;
    QVERIFY(f.host.connect());
    f.host.hooks().insertHook(hook(4242, HookMode::Breakpoint));
    f.save(f.path("null.bthooks"));
    QCOMPARE(f.read("null.bthooks"), QByteArray("null"));
    // Loaded in the same fixture: the list below holds just the box of the load, so the save
    // before it brought none.
    f.load(f.path("null.bthooks"));
    QCOMPARE(f.boxes(),
             QStringList{R"([headless] "Error reading file" : "Invalid file. Root element [Hooks] expected.")"});
  }

  void saveFailures_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("missing folder") << "missing/hooks.bthooks";
    QTest::newRow("a folder") << "folder.bthooks";
  }
  void saveFailures() {
    QFETCH(QString, target);
    HookFiles f;
    // The folder is made for both rows; it takes the target's name in the second one only. In the
    // first, the parent folder "missing" does not exist.
    QVERIFY(QDir(f.dir.path()).mkdir("folder.bthooks"));
    QVERIFY(f.host.connect());
    f.addTwoHooks();
    f.save(f.path(target));
    // Checked before the text is read: QCOMPARE leaves the function on failure, so the index below
    // is not reached with an empty list.
    QCOMPARE(f.boxes().size(), 1);
    QVERIFY2(f.boxes()[0].startsWith("[headless] \"Error writing file\" : \""), qPrintable(f.boxes()[0]));
    // Asks for a regular file, not for mere existence, since in the second row a folder of that
    // name is there before and after the save.
    QVERIFY(!QFileInfo(f.path(target)).isFile());
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList());  // no temporary file left
  }

  // Saved over an earlier file on a disk that fills up (a file-size limit in a child process): the
  // earlier file stays and the box gives the system's reason, also for a text small enough that
  // it is written only as the file is closed.
  void saveOnFullDisk_data() {
    QTest::addColumn<int>("hooks");
    QTest::newRow("a few hundred bytes") << 2;
    QTest::newRow("tens of kilobytes") << 100;
  }
  void saveOnFullDisk() {
    KX_RUN_WITH_FILE_SIZE_LIMIT(16);
    QFETCH(int, hooks);
    HookFiles f(leavesTree(hooks));
    QVERIFY(f.host.connect());
    for (int i = 0; i < hooks; ++i) f.host.hooks().insertHook(hook(std::uint16_t(2000 + i), HookMode::Breakpoint));
    // Written before the limit applies, so a failure further down can come only from the save.
    QVERIFY(f.write("h.bthooks", "earlier hooks"));
    {
      // The limit lasts for this block. Reading the result, and the second save, happen after it
      // is lifted.
      kxtest::ChildFileSizeLimit limit;
      f.save(f.path("h.bthooks"));
    }
    // EFBIG is what the system reports for a write past the file-size limit. The expected text is
    // built from the same code, so it does not depend on the system's wording.
    QCOMPARE(f.boxes(), QStringList{"[headless] \"Error writing file\" : \"" + qt_error_string(EFBIG) + "\""});
    QCOMPARE(f.read("h.bthooks"), QByteArray("earlier hooks"));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would also
    // fail the comparison.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"h.bthooks"});

    // Without the limit the same save writes every hook.
    f.log.clear();
    f.save(f.path("h.bthooks"));
    QCOMPARE(f.boxes(), QStringList());
    // The quoted key appears once for each written hook, so the count is 2 or 100, the number from
    // the data row.
    QCOMPARE(f.read("h.bthooks").count("\"uid\""), hooks);
  }

  // Connected: all hooks go, then the file's are sent; the rows carry the project's names.
  void loadWhileConnected() {
    HookFiles f;
    QVERIFY(f.write("two.bthooks", kTwoHooksFile));
    QVERIFY(f.host.connect());
    f.host.hooks().insertHook(hook(1003, HookMode::Breakpoint));
    // Taken after the hook 1003 was inserted, so that its own "I" request is not part of what the
    // load is charged with.
    const int before = f.host.fake->requestCount();
    f.load(f.path("two.bthooks"));
    QCOMPARE(f.questions->filtersSeen.last(), QString(".bthooks JSON file (*.bthooks)"));
    // One "A" clears the server and each hook of the file follows with an "I". Hook 1003 goes with
    // the "A" and gets no "R" of its own.
    QCOMPARE(f.hookRequests(before), QByteArray("AII"));
    QCOMPARE(f.host.fake->hookCount(), 2);
    QCOMPARE(f.rows(), (QStringList{"MainTree/OpenDoor#1002", "MainTree/Tür schließen#1005"}));
    // Round trip: what was loaded is saved again to the same bytes, so no field or name is lost or
    // altered on the way.
    f.save(f.path("again.bthooks"));
    QCOMPARE(f.read("again.bthooks"), kTwoHooksFile);
    QVERIFY(f.boxes().isEmpty());
  }

  // Disconnected: stored without a request, sent with the next connection.
  void loadWhileDisconnected() {
    HookFiles f;
    QVERIFY(f.write("two.bthooks", kTwoHooksFile));
    QVERIFY(f.host.connect());
    f.host.client().disconnect();
    const int before = f.host.fake->requestCount();
    f.load(f.path("two.bthooks"));
    // The full request count can be compared here, unlike while connected, because no polls run
    // without a connection.
    QCOMPARE(f.host.fake->requestCount(), before);
    QCOMPARE(f.stored().size(), 2);
    QCOMPARE(f.rows().size(), 2);
    QVERIFY(f.host.connect());
    // The stored hooks may reach the server after connect() has returned, so their arrival is
    // waited for. The count from before the load covers both steps: the load added nothing, and
    // the connection sent "A" and then both hooks.
    QVERIFY(QTest::qWaitFor([&] { return f.host.fake->hookCount() == 2; }, 3000));
    QCOMPARE(f.hookRequests(before), QByteArray("AII"));
  }

  // A hook of a uid the project does not know keeps the names of the file; extra members are ignored.
  void loadUnknownUid() {
    HookFiles f;
    QVERIFY(f.write("old.bthooks", R"({"Other": 1, "Hooks": [{"extra": true, "treeName": "Old", "nodeName": "Gone",
      "hook": {"uid": 4242, "mode": 0, "enabled": true, "once": false, "position": 0, "desired_status": "SKIPPED"}}]})"));
    QVERIFY(f.host.connect());
    f.load(f.path("old.bthooks"));
    QCOMPARE(f.rows(), QStringList{"Old/Gone#4242"});
    QCOMPARE(f.stored().size(), 1);
    QVERIFY(f.boxes().isEmpty());
  }

  // Every refused file: one message, and the rows, the stored hooks and the requests as they were.
  void refusedFiles_data() {
    QTest::addColumn<QByteArray>("bytes");  // "(none)": no file at all
    QTest::addColumn<QString>("message");   // a prefix of the text
    // A valid entry to put in front of a bad one. The message then has to name entry 2, counting
    // from 1, and the hooks staying as they were shows that the valid first entry was not applied
    // either.
    const QByteArray good =
        R"({"hook": {"uid": 1002, "mode": 0, "enabled": true, "once": false, "position": 0, "desired_status": "SKIPPED"},
            "treeName": "MainTree", "nodeName": "OpenDoor"})";
    const auto hooks = [](const QByteArray& entries) { return R"({"Hooks": [)" + entries + "]}"; };
    QTest::newRow("no file") << QByteArray("(none)") << "No such file or directory";
    // Opening one would block until something writes to it.
    QTest::newRow("named pipe") << QByteArray("(pipe)") << "not a regular file";
    QTest::newRow("folder") << QByteArray("(folder)") << "not a regular file";
    // One byte more than 16 MiB, 16777217 bytes in all.
    QTest::newRow("too large") << QByteArray(16 * 1024 * 1024 + 1, ' ') << "File too large";
    QTest::newRow("not JSON") << QByteArray(R"({"Hooks": [)") << "Invalid JSON: [json.exception.parse_error.101]";
    QTest::newRow("comment") << QByteArray(R"({"Hooks": [] /* none */})") << "Invalid JSON: ";
    // The byte 0xff cannot occur in valid UTF-8. It is appended as a char because a raw string
    // would hold the escape as plain text.
    QTest::newRow("bad UTF-8") << hooks(QByteArray(R"({"hook": {}, "treeName": ")") + '\xff' +
                                        "\", \"nodeName\": \"x\"}")
                               << "Invalid JSON: ";
    // Deep enough to exhaust the stack of a parser that recurses per level, so the depth has to be
    // refused before that happens.
    QTest::newRow("100,000 levels") << QByteArray(100000, '[') + QByteArray(100000, ']')
                                    << "Invalid JSON: nesting deeper than 64 levels";
    // The root object, the Hooks array and the entry are three levels, and 62 arrays make 65, one
    // past the limit. They sit in an extra member, so ignored members count as well.
    QTest::newRow("65 levels in an entry") << hooks(R"({"hook": {}, "treeName": "t", "nodeName": "n", "x": )" +
                                                    QByteArray(62, '[') + QByteArray(62, ']') + "}")
                                           << "Invalid JSON: nesting deeper than 64 levels";
    QTest::newRow("null") << QByteArray("null") << "Invalid file. Root element [Hooks] expected.";
    QTest::newRow("array root") << QByteArray("[]") << "Invalid file. Root element [Hooks] expected.";
    // Member names are case-sensitive: "hooks" does not stand in for "Hooks".
    QTest::newRow("no Hooks") << QByteArray(R"({"hooks": []})") << "Invalid file. Root element [Hooks] expected.";
    QTest::newRow("Hooks null") << QByteArray(R"({"Hooks": null})") << "Invalid file. Root element [Hooks] expected.";
    QTest::newRow("Hooks object") << QByteArray(R"({"Hooks": {}})") << "Invalid file. Root element [Hooks] expected.";
    QTest::newRow("entry not an object") << hooks(good + ", 5") << "Invalid hook entry 2: not an object";
    QTest::newRow("no treeName") << hooks(good + R"(, {"hook": {}, "nodeName": "x"})")
                                 << R"(Invalid hook entry 2: no "treeName")";
    QTest::newRow("no hook") << hooks(R"({"treeName": "t", "nodeName": "x"})") << R"(Invalid hook entry 1: no "hook")";
    QTest::newRow("name not text") << hooks(R"({"hook": {}, "treeName": "t", "nodeName": 7})")
                                   << R"(Invalid hook entry 1: "nodeName" is not a string)";
    QTest::newRow("hook refused") << hooks(good + R"(, {"hook": {"uid": 1003}, "treeName": "t", "nodeName": "x"})")
                                  << "Invalid hook entry 2: [json.exception.out_of_range.403] key 'enabled' not found";
    // 5000000000 does not fit in 32 bits, and cut to 16 bits it would become 61952, the uid of
    // another node. It has to be refused, not shortened.
    QTest::newRow("uid out of range")
        << hooks(R"({"hook": {"uid": 5000000000, "mode": 0, "enabled": true, "once": false, "position": 0,
                     "desired_status": "SKIPPED"}, "treeName": "t", "nodeName": "x"})")
        << "Invalid hook entry 1: [json.exception.type_error.302]";
  }
  void refusedFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    HookFiles f;
    // Declared outside the branches so that the pipe still exists when the file is loaded; it
    // stays empty for the other rows.
    std::optional<kxtest::NamedPipe> pipe;
    if (bytes == "(pipe)")
      QVERIFY(pipe.emplace(f.path("bad.bthooks")).created());
    else if (bytes == "(folder)")
      QVERIFY(QDir(f.dir.path()).mkdir("bad.bthooks"));
    else if (bytes != "(none)")
      QVERIFY(f.write("bad.bthooks", bytes));
    QVERIFY(f.host.connect());
    // Gives the project a hook that could be lost: a load that cleared first and checked later
    // would change the snapshots taken next.
    f.host.hooks().insertHook(hook(1003, HookMode::Breakpoint));
    const QStringList rows = f.rows();
    const QStringList stored = f.stored();
    const int before = f.host.fake->requestCount();
    f.load(f.path("bad.bthooks"));
    QCOMPARE(f.boxes().size(), 1);
    // The log quotes the text, escaping its own quotes.
    const QString prefix = "[headless] \"Error reading file\" : \"" + QString(message).replace("\"", "\\\"");
    QVERIFY2(f.boxes()[0].startsWith(prefix), qPrintable(f.boxes()[0]));
    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.stored(), stored);
    QCOMPARE(f.hookRequests(before), QByteArray());
  }

  // Four times the hooks cost at most about six times the time, loaded over as many hooks as
  // the file holds: nothing done for each hook goes over every row.
  void loadGrowsLinearly() {
    // Declared outside the block because its text is printed after the fixture, and with it the
    // log capture, is gone.
    kxtest::Growth growth;
    {
      HookFiles f;
      QVERIFY(f.host.connect());
      f.host.client().disconnect();  // stored here only: the server's answers are not measured
      f.host.window.show();
      const auto hookFile = [&](int hooks, int firstUid) {
        // Plain string literals: the meta-object compiler reads raw ones with unpaired braces wrongly.
        QByteArray text = "{\"Hooks\": [";
        for (int i = 0; i < hooks; ++i) {
          if (i) text += ',';
          text += "{\"hook\": {\"uid\": " + QByteArray::number(firstUid + i) +
                  ", \"mode\": 0, \"enabled\": true, \"once\": false, \"position\": 0, \"desired_status\": "
                  "\"SKIPPED\"}, \"treeName\": \"Far\", \"nodeName\": \"N" +
                  QByteArray::number(i) + "\"}";
        }
        const QString name = QString("growth-%1-%2.bthooks").arg(hooks).arg(firstUid);
        // A lambda that returns a value cannot use QVERIFY, which returns nothing on failure, so a
        // failed precondition ends the program instead.
        if (!f.write(name, text + "]}")) qFatal("cannot write %s", qPrintable(name));
        return f.path(name);
      };
      const auto measure = [&](int hooks) {
        // The two files share no uid: for 16000 hooks they cover 10 to 16009 and 20000 to 35999,
        // both within 16 bits. The second load therefore has as many hooks to drop as to add.
        const QString first = hookFile(hooks, 10);
        const QString second = hookFile(hooks, 20000);
        const double time = kxtest::milliseconds([&] {
          f.load(first);
          f.load(second);  // every hook of the first goes
          // Work the loads left to the event loop is counted in the measured time.
          QCoreApplication::processEvents();
        });
        // Proves that the time is that of a complete load: just the second file's hooks are left.
        if (f.host.mode->hooksPanel()->hooksModel()->rowCount() != hooks) qFatal("rows missing");
        return time;
      };
      growth = kxtest::measureTimedGrowth(4000, 16000, measure);
      QVERIFY(f.boxes().isEmpty());
    }  // the fixture's log capture ends here
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }

  // An empty array is a valid file, unlike null, so no box comes. It does not clear the present
  // hooks either: neither an "A" request nor a changed row.
  void emptyHooksChangeNothing() {
    HookFiles f;
    QVERIFY(f.write("empty.bthooks", R"({"Hooks": []})"));
    QVERIFY(f.host.connect());
    f.host.hooks().insertHook(hook(1003, HookMode::Breakpoint));
    const int before = f.host.fake->requestCount();
    f.load(f.path("empty.bthooks"));
    QCOMPARE(f.rows(), QStringList{"MainTree/Pass#1003"});
    QCOMPARE(f.stored().size(), 1);
    QCOMPARE(f.hookRequests(before), QByteArray());
    QVERIFY(f.boxes().isEmpty());
  }
};

KX_TEST(MonitorHookFilesTest)
#include "tst_monitor_hook_files.moc"
