// The hook registry against the fake monitor server. As Monitor mode does, every new connection
// hands the registry's hooks back to restoreHooks.
#include <QSignalSpy>

#include "client_fixture.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "monitor/HooksManager.h"

using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;
using kxtest::ClientFixture;
using kxtest::FakeMonitorServer;
using Script = FakeMonitorServer::Script;

// Lets Script serve as the type of a test data column and be fetched again from it.
Q_DECLARE_METATYPE(FakeMonitorServer::Script)

namespace {

// Fields not given here keep the Hook defaults, which hookJson() relies on. The shared pointer
// lets a test check that the manager stores this very object.
Hook::Ptr hookOn(std::uint16_t uid, HookMode mode = HookMode::Breakpoint, bool once = false) {
  auto hook = std::make_shared<Hook>(uid);
  hook->mode = mode;
  hook->once = once;
  return hook;
}

// The exact body of an insert request for a hook made by hookOn(), with keys in sorted order. once
// goes in as the word true or false because arg() has no JSON form for a bool. Its enabled,
// position and status are fixed, so it does not fit a hook that changed those.
QByteArray hookJson(std::uint16_t uid, int mode, bool once = false) {
  return QStringLiteral(R"({"desired_status":"SKIPPED","enabled":true,"mode":%1,"once":%2,"position":0,"uid":%3})")
      .arg(mode)
      .arg(once ? "true" : "false")
      .arg(uid)
      .toUtf8();
}

// Every signal of the manager, in the order emitted: "hookAdded 1005" ...
class Recorder : public QObject {
 public:
  explicit Recorder(HooksManager* manager) {
    // Called once per signal to bind its name, it returns the slot that receives the uid. Passing
    // this as context to connect() ends the connections when the recorder is destroyed.
    const auto record = [this](const char* name) {
      return [this, name](kestrix::UID uid) { events << QStringLiteral("%1 %2").arg(name).arg(uid); };
    };
    connect(manager, &HooksManager::hookAdded, this, record("hookAdded"));
    connect(manager, &HooksManager::hookRemoved, this, record("hookRemoved"));
    connect(manager, &HooksManager::breakpointUnlocked, this, record("breakpointUnlocked"));
    connect(manager, &HooksManager::breakpointReached, this, record("breakpointReached"));
  }
  // Returns the events so far and leaves the list empty, so that the next check sees only what
  // happened since.
  QStringList take() { return std::exchange(events, {}); }
  QStringList events;
};

QList<std::uint16_t> uidsOf(const std::vector<Hook::Ptr>& hooks) {
  QList<std::uint16_t> uids;
  for (const auto& hook : hooks) uids << hook->uid;
  return uids;
}

}  // namespace

// Each test drives a HooksManager through a real client connected to the fake server and compares
// three views: the requests the server logged, the signals the recorder collected and the hooks
// left in the registry. A test usually notes requestCount() first and passes it as `from`, which
// leaves out earlier traffic. Inserts and removals return after the reply or the failed wait, so
// their effects can be checked at once; breakpoint notifications arrive on their own and need
// lock() or another wait.
class HooksManagerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ClientFixture> f;
  std::unique_ptr<HooksManager> manager;
  std::unique_ptr<Recorder> recorder;
  // Goes up after the hooks have been restored on a new connection, so waiting for it also waits
  // for those requests.
  int connections = 0;

  // The requests of one type from `from` on: their bodies.
  QList<QByteArray> bodies(char type, int from = 0) const {
    QList<QByteArray> out;
    const auto log = f->fake->requests();
    for (qsizetype i = from; i < log.size(); ++i)
      if (log[i].type == type) out << log[i].body;
    return out;
  }
  // The hook requests from `from` on, as "A", "I 3", "R 5", "U 7" (statuses and blackboards left out).
  QStringList hookRequests(int from = 0) const {
    QStringList out;
    const auto log = f->fake->requests();
    for (qsizetype i = from; i < log.size(); ++i) {
      // Requests of other types fall through both conditions. "A" concerns all hooks and carries
      // no uid to show; for the others the uid is parsed from the body.
      const char type = log[i].type;
      if (type == 'A') out << QStringLiteral("A");
      if (type == 'I' || type == 'R' || type == 'U')
        out << QStringLiteral("%1 %2").arg(type).arg(
            nlohmann::json::parse(log[i].body.toStdString())["uid"].get<int>());
    }
    return out;
  }
  bool connectAndWait() {
    // Taken before connecting, so that a connection made in an earlier step does not satisfy the
    // wait.
    const int before = connections;
    f->connect();
    return QTest::qWaitFor([&] { return connections > before; }, 5000);
  }
  // Waits for the reconnection that follows a request left unanswered.
  bool waitForReconnection(int before) {
    // `before` has to be noted before the request that goes unanswered. The limit is longer than
    // for a first connection because the client must first give up the old one.
    return QTest::qWaitFor([&] { return connections > before; }, 8000);
  }
  void lock(std::uint16_t uid) {
    // Counts earlier reports of the same uid so that a second lock() waits for a new one. The
    // entry stays in the recorder, so a caller that compares events afterwards has to take() it or
    // expect it.
    const int reached = recorder->events.count(QStringLiteral("breakpointReached %1").arg(uid));
    f->fake->publishBreakpoint(uid);
    QVERIFY(QTest::qWaitFor(
        [&] { return recorder->events.count(QStringLiteral("breakpointReached %1").arg(uid)) > reached; }, 3000));
  }

 private slots:
  // Qt Test runs this before each test function and each data row, so the server log, the registry
  // and the scripts start fresh. The client is not connected yet; a test that needs a connection
  // calls connectAndWait().
  void init() {
    f = std::make_unique<ClientFixture>();
    QVERIFY2(f->fake->start(), qPrintable(f->fake->error()));
    manager = std::make_unique<HooksManager>(f->client.get());
    recorder = std::make_unique<Recorder>(manager.get());
    connections = 0;
    // The manager is the context object, so the lambda is not called once the manager is gone. The
    // counter comes after restoreHooks() for the sake of the waits. On a first connection with an
    // empty registry the restore sends nothing.
    connect(f->client.get(), &ZMQCommunicationManager::connected, manager.get(), [this] {
      manager->restoreHooks(manager->hooks());
      ++connections;
    });
  }
  void cleanup() {
    // Reverse order of creation: the recorder listens to the manager, and the manager was given a
    // plain pointer to the client that the fixture owns.
    recorder.reset();
    manager.reset();
    f.reset();
  }

  void insertWhileConnected() {
    QVERIFY(connectAndWait());
    const int from = f->fake->requestCount();
    const auto hook = hookOn(1005);
    manager->insertHook(hook);
    QCOMPARE(bodies('I', from), QList<QByteArray>{hookJson(1005, 0)});
    QCOMPARE(recorder->take(), QStringList{"hookAdded 1005"});
    QCOMPARE(manager->hooks().size(), 1u);
    QCOMPARE(manager->hooks().front(), hook);  // the object itself is stored
    // The server's own count shows that it accepted the hook, not merely that a request arrived.
    QCOMPARE(f->fake->hookCount(), 1);
  }

  void refusedInsertDropsTheHook_data() {
    // In all these rows a reply does arrive, but it is an error or does not match the request.
    // Silence is treated differently, see unansweredInsertKeepsTheHook.
    QTest::addColumn<Script>("script");
    QTest::newRow("error reply") << Script::error();
    QTest::newRow("wrong request id") << Script::answer().withWrongId();
    QTest::newRow("wrong reply type") << Script::answer().withType('X');
    QTest::newRow("wrong tree id") << Script::answer().withWrongTreeId();
  }
  void refusedInsertDropsTheHook() {
    QFETCH(Script, script);
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1005));
    manager->insertHook(hookOn(1006));
    recorder->take();
    // Scripted after the first two inserts, so those succeed; the count of 2 covers the two that
    // follow.
    f->fake->script('I', script.times(2));
    // A new hook, and the replacement of a stored one: both go, the older hook too.
    manager->insertHook(hookOn(1007));
    manager->insertHook(hookOn(1005, HookMode::Replace));
    // No hookAdded appears, so the signal waits for the outcome of the request. The refused
    // replacement costs uid 1005 its earlier, accepted hook, while 1006 is untouched.
    QCOMPARE(recorder->take(), (QStringList{"hookRemoved 1007", "hookRemoved 1005"}));
    QCOMPARE(uidsOf(manager->hooks()), QList<std::uint16_t>{1006});
  }

  void unansweredInsertKeepsTheHook() {
    QVERIFY(connectAndWait());
    // Only one request goes unanswered, so the repeated insert after the reconnection gets its
    // reply.
    f->fake->script('I', Script::silent().times(1));
    kxtest::LogCapture log;
    const int from = f->fake->requestCount();
    const int before = connections;
    manager->insertHook(hookOn(40000));
    // Without a reply it is unknown whether the server has the hook. The registry keeps it and
    // reports it as added, since the next connection sends it again.
    QCOMPARE(recorder->take(), QStringList{"hookAdded 40000"});
    QCOMPARE(uidsOf(manager->hooks()), QList<std::uint16_t>{40000});
    QVERIFY2(log.texts().contains("Hook not confirmed by the server, kept for the next connection: 40000"),
             qPrintable(log.texts().join('\n')));

    // The client gives the stuck connection up and connects again; the hook goes out again.
    QVERIFY(waitForReconnection(before));
    // The log includes the request that got no answer. The "A" and the second insert come from
    // restoreHooks() on the new connection, which clears the server's hooks before sending the
    // registry's.
    QCOMPARE(hookRequests(from), (QStringList{"I 40000", "A", "I 40000"}));
    QCOMPARE(bodies('I', from).last(), hookJson(40000, 0));
    QCOMPARE(f->fake->hookCount(), 1);
    QCOMPARE(uidsOf(manager->hooks()), QList<std::uint16_t>{40000});
  }

  // The same calls with and without a connection change the registry alike and emit the same
  // signals; without one nothing is sent.
  void sameSignalsWithoutConnection() {
    // Covers a new hook, a replacement on the same uid, a removal, a removal of an unknown uid and
    // the removal of all. It ends with an empty registry, so the second run starts like the first
    // and connecting in between has nothing to restore.
    const auto run = [this] {
      manager->insertHook(hookOn(1005));
      manager->insertHook(hookOn(1006, HookMode::Replace));
      manager->insertHook(hookOn(1005, HookMode::Replace, true));
      manager->removeHook(1006);
      manager->removeHook(7777);
      manager->insertHook(hookOn(1008));
      manager->insertHook(hookOn(1009));
      manager->removeAllHooks();
      return recorder->take();
    };
    const QStringList offline = run();
    QCOMPARE(f->fake->requestCount(), 0);
    QVERIFY(manager->hooks().empty());

    QVERIFY(connectAndWait());
    const int from = f->fake->requestCount();
    QCOMPARE(run(), offline);
    // Replacing 1005 sends another insert without a removal, and 7777 is sent although no hook has
    // it. The single "A" at the end corresponds to three hookRemoved signals, one for each hook
    // still stored, in uid order.
    QCOMPARE(hookRequests(from),
             (QStringList{"I 1005", "I 1006", "I 1005", "R 1006", "R 7777", "I 1008", "I 1009", "A"}));
    QCOMPARE(offline, (QStringList{"hookAdded 1005", "hookAdded 1006", "hookAdded 1005", "hookRemoved 1006",
                                   "hookRemoved 7777", "hookAdded 1008", "hookAdded 1009", "hookRemoved 1005",
                                   "hookRemoved 1008", "hookRemoved 1009"}));
  }

  void removeUidWithoutHook() {
    QVERIFY(connectAndWait());
    const int from = f->fake->requestCount();
    manager->removeHook(40000);
    // A removal identifies the hook by position and uid alone, and is sent and reported even if
    // the registry has no such hook.
    QCOMPARE(bodies('R', from), QList<QByteArray>{R"({"position":0,"uid":40000})"});
    QCOMPARE(recorder->take(), QStringList{"hookRemoved 40000"});
  }

  void failedRemovalsChangeNothing_data() {
    QTest::addColumn<char>("type");
    QTest::addColumn<Script>("script");
    // For a removal an error and silence have the same result: the hook stays and no signal is
    // emitted, because the server may still have it. An insert keeps its hook on silence only.
    QTest::newRow("R error") << 'R' << Script::error();
    QTest::newRow("R silent") << 'R' << Script::silent();
    QTest::newRow("A error") << 'A' << Script::error();
    QTest::newRow("A silent") << 'A' << Script::silent();
  }
  void failedRemovalsChangeNothing() {
    QFETCH(char, type);
    QFETCH(Script, script);
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1005));
    manager->insertHook(hookOn(1006));
    recorder->take();
    f->fake->script(type, script.times(1));
    if (type == 'R')
      manager->removeHook(1005);
    else
      manager->removeAllHooks();
    QCOMPARE(recorder->take(), QStringList());
    QCOMPARE(uidsOf(manager->hooks()), (QList<std::uint16_t>{1005, 1006}));
  }

  void restoreSendsTheList() {
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(5));
    recorder->take();
    const int from = f->fake->requestCount();
    // Deliberately not sorted: requests and hookAdded signals follow the list (9, 3, 40000), while
    // hooks() returns them by uid (3, 9, 40000).
    const std::vector<Hook::Ptr> list{hookOn(9), hookOn(3, HookMode::Replace), hookOn(40000, HookMode::Replace, true)};
    manager->restoreHooks(list);
    QCOMPARE(hookRequests(from), (QStringList{"A", "I 9", "I 3", "I 40000"}));
    QCOMPARE(bodies('I', from), (QList<QByteArray>{hookJson(9, 0), hookJson(3, 1), hookJson(40000, 1, true)}));
    // Hook 5 is not in the list and goes: a restore replaces the registry instead of adding to it.
    QCOMPARE(recorder->take(), (QStringList{"hookRemoved 5", "hookAdded 9", "hookAdded 3", "hookAdded 40000"}));
    QCOMPARE(uidsOf(manager->hooks()), (QList<std::uint16_t>{3, 9, 40000}));
    QCOMPARE(f->fake->hookCount(), 3);

    // An empty list changes nothing.
    const int after = f->fake->requestCount();
    manager->restoreHooks({});
    QCOMPARE(hookRequests(after), QStringList());
    QCOMPARE(manager->hooks().size(), 3u);
  }

  void restoreStopsAtTheFirstUnansweredInsert() {
    QVERIFY(connectAndWait());
    // The scripts are used up in turn: the insert of 30 is answered and that of 10 is not. After
    // that the restore sends nothing more, but 20 still enters the registry.
    f->fake->script('I', Script::answer().times(1));
    f->fake->script('I', Script::silent().times(1));
    kxtest::LogCapture log;
    const int from = f->fake->requestCount();
    const int before = connections;
    manager->restoreHooks({hookOn(30), hookOn(10), hookOn(20)});
    QCOMPARE(uidsOf(manager->hooks()), (QList<std::uint16_t>{10, 20, 30}));
    QVERIFY(log.texts().contains("Hook not confirmed by the server, kept for the next connection: 10"));

    // The new connection restores from the registry, which is ordered by uid, so the inserts now
    // run 10, 20, 30 instead of following the original list.
    QVERIFY(waitForReconnection(before));
    // The third was never sent on the first connection; the next one gets all of them.
    QCOMPARE(hookRequests(from), (QStringList{"A", "I 30", "I 10", "A", "I 10", "I 20", "I 30"}));
    QCOMPARE(f->fake->hookCount(), 3);
  }

  void restoreStopsAtAnUnansweredRemoveAll() {
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1));
    manager->insertHook(hookOn(2));
    recorder->take();
    f->fake->script('A', Script::silent().times(1));
    const int from = f->fake->requestCount();
    const int before = connections;
    manager->restoreHooks({hookOn(4), hookOn(3)});
    // The registry already holds the new list although the server confirmed nothing; only the
    // sending is put off.
    QCOMPARE(uidsOf(manager->hooks()), (QList<std::uint16_t>{3, 4}));
    QCOMPARE(recorder->take(), (QStringList{"hookRemoved 1", "hookRemoved 2", "hookAdded 4", "hookAdded 3"}));
    // No inserts follow the unanswered "A": the hooks wait for the next connection, which starts
    // again with its own "A".
    QCOMPARE(hookRequests(from), QStringList{"A"});

    QVERIFY(waitForReconnection(before));
    QCOMPARE(hookRequests(from), (QStringList{"A", "A", "I 3", "I 4"}));
    // The server ends up with exactly the new hooks and none of the old 1 and 2.
    QCOMPARE(f->fake->hooksJson(), QByteArray("[" + hookJson(3, 0) + "," + hookJson(4, 0) + "]"));
  }

  void breakpointNotifications() {
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(40001));
    manager->insertHook(hookOn(12, HookMode::Replace));
    manager->insertHook(hookOn(13, HookMode::Replace, true));
    recorder->take();
    QVERIFY(!manager->lockedBreakpoint());
    // With nothing locked the result holds an error text instead of a hook. Otherwise it has to be
    // dereferenced twice: once for the result and once for the pointer inside.
    QCOMPARE(manager->lockedBreakpoint().error(), std::string("No breakpoint is locked!"));

    lock(40001);
    lock(40001);  // reported again while locked: reported again
    QCOMPARE(recorder->take(), (QStringList{"breakpointReached 40001", "breakpointReached 40001"}));
    QVERIFY(manager->lockedBreakpoint());
    QCOMPARE((*manager->lockedBreakpoint())->uid, 40001);

    // Replace hooks: a one-shot one has acted and goes, another stays; a uid without a hook is
    // ignored. The last breakpoint marks the end of the notifications.
    f->fake->publishBreakpoint(12);
    f->fake->publishBreakpoint(13);
    f->fake->publishBreakpoint(99);
    // The events were taken above, so lock() counts 0 reports of 40001 and waits for the first new
    // one. It is published last, so its arrival means that the three before it have been handled.
    lock(40001);
    QCOMPARE(recorder->take(), (QStringList{"hookRemoved 13", "breakpointReached 40001"}));
    QCOMPARE(uidsOf(manager->hooks()), (QList<std::uint16_t>{12, 40001}));
    QVERIFY(!manager->getHook(12)->locked);
  }

  void unlockBreakpoint_data() {
    QTest::addColumn<bool>("once");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("normal") << false << QStringList{"breakpointUnlocked 1005"};
    QTest::newRow("once") << true << QStringList{"breakpointUnlocked 1005", "hookRemoved 1005"};
  }
  void unlockBreakpoint() {
    QFETCH(bool, once);
    QFETCH(QStringList, events);
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1005, HookMode::Breakpoint, once));
    manager->unlockBreakpoint(1005, BT::NodeStatus::SUCCESS);  // not locked: nothing sent
    QCOMPARE(f->fake->count('U'), 0);
    lock(1005);
    recorder->take();
    const int from = f->fake->requestCount();
    manager->unlockBreakpoint(1005, BT::NodeStatus::SUCCESS);
    // The same body is expected for both rows: remove_when_done is false even for a one-shot hook.
    // The manager reports that hook's removal itself, as the events show.
    QCOMPARE(bodies('U', from),
             QList<QByteArray>{R"({"desired_status":"SUCCESS","position":0,"remove_when_done":false,"uid":1005})"});
    QCOMPARE(recorder->take(), events);
    // A one-shot hook is gone by now, and getHook() would answer with a fresh, unlocked default
    // that proves nothing.
    if (!once) {
      const auto stored = manager->getHook(1005);
      QVERIFY(!stored->locked);
      QCOMPARE(stored->desiredStatus, BT::NodeStatus::SKIPPED);  // the status went with a copy
    }
  }

  void failedUnlockKeepsTheBreakpoint() {
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1005));
    lock(1005);
    recorder->take();
    f->fake->script('U', Script::silent().times(1));
    manager->unlockBreakpoint(1005, BT::NodeStatus::FAILURE);
    // The request did reach the server. The hook stays locked because no answer came, so the
    // release can be tried again.
    QCOMPARE(f->fake->count('U'), 1);
    QCOMPARE(recorder->take(), QStringList());
    QVERIFY(manager->getHook(1005)->locked);
    QCOMPARE((*manager->lockedBreakpoint())->uid, 1005);

    // Without a connection the client refuses the release: still locked, nothing sent.
    HooksManager offline(f->client.get());
    f->client->disconnect();
    offline.insertHook(hookOn(7));
    // Locks the hook by calling the handler directly, since no notification can arrive without a
    // connection.
    offline.onBreakpointReached(7);
    const int from = f->fake->requestCount();
    offline.unlockBreakpoint(7, BT::NodeStatus::SUCCESS);
    QVERIFY(offline.getHook(7)->locked);
    QCOMPARE(f->fake->requestCount(), from);
  }

  void removeLockedHook() {
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1005));
    lock(1005);
    recorder->take();
    manager->removeHook(1005);
    // The release is announced before the removal, so a listener learns that the breakpoint is
    // over while following the same order as for a one-shot hook.
    QCOMPARE(recorder->take(), (QStringList{"breakpointUnlocked 1005", "hookRemoved 1005"}));
    QVERIFY(!manager->lockedBreakpoint());
  }

  void insertOnLockedUid_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("stored");
    // A new breakpoint on a locked uid takes over the lock, though hookOn() creates it unlocked.
    // Even with once set it stays until it is released.
    QTest::newRow("breakpoint") << 0 << false << QStringList{"hookAdded 1005"} << true << true;
    QTest::newRow("breakpoint once") << 0 << true << QStringList{"hookAdded 1005"} << true << true;
    // A replacement cannot hold a node, so the lock ends with the insert. With once set, as in the
    // next row, it has done its work by that and is removed too.
    QTest::newRow("replace") << 1 << false << QStringList{"hookAdded 1005", "breakpointUnlocked 1005"} << false << true;
    QTest::newRow("replace once") << 1 << true
                                  << QStringList{"hookAdded 1005", "breakpointUnlocked 1005", "hookRemoved 1005"}
                                  << false << false;
  }
  void insertOnLockedUid() {
    QFETCH(int, mode);
    QFETCH(bool, once);
    QFETCH(QStringList, events);
    QFETCH(bool, locked);
    QFETCH(bool, stored);
    QVERIFY(connectAndWait());
    manager->insertHook(hookOn(1005));
    lock(1005);
    recorder->take();
    const auto hook = hookOn(1005, HookMode(mode), once);
    manager->insertHook(hook);
    QCOMPARE(recorder->take(), events);
    // When the hook is no longer stored, getHook() gives a fresh one for the uid, which is
    // unlocked as the "replace once" row expects.
    QCOMPARE(manager->getHook(1005)->locked, locked);
    QCOMPARE(manager->hooks().size(), stored ? 1u : 0u);
    // The registry holds the newly inserted object, not the old one with changed fields.
    if (stored) QCOMPARE(manager->hooks().front(), hook);
  }

  void lostConnectionReleasesBreakpoints() {
    QVERIFY(connectAndWait());
    for (const std::uint16_t uid : {3, 40000, 8}) manager->insertHook(hookOn(uid));
    // Locked in the order 40000, 3, whereas the releases are expected by uid: 3, 40000. Hook 8 is
    // never locked and so causes no signal.
    lock(40000);
    lock(3);
    recorder->take();
    f->fake->stop();
    // The client needs time to notice that the server is gone, so the test waits for the two
    // releases before comparing.
    QVERIFY(QTest::qWaitFor([&] { return recorder->events.size() >= 2; }, 5000));
    QCOMPARE(recorder->take(), (QStringList{"breakpointUnlocked 3", "breakpointUnlocked 40000"}));
    QCOMPARE(uidsOf(manager->hooks()), (QList<std::uint16_t>{3, 8, 40000}));
    QVERIFY(!manager->lockedBreakpoint());

    // Back again: the hooks go out again, unlocked.
    const int from = f->fake->requestCount();
    const int before = connections;
    QVERIFY(f->fake->restart());
    QVERIFY(waitForReconnection(before));
    QCOMPARE(hookRequests(from), (QStringList{"A", "I 3", "I 8", "I 40000"}));
  }

  void localRelease_data() {
    QTest::addColumn<bool>("once");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("normal") << false << false << QStringList{"breakpointUnlocked 5"};
    QTest::newRow("once") << true << false << QStringList{"breakpointUnlocked 5", "hookRemoved 5"};
    QTest::newRow("once, kept") << true << true << QStringList{"breakpointUnlocked 5"};
  }
  void localRelease() {
    QFETCH(bool, once);
    QFETCH(bool, keep);
    QFETCH(QStringList, events);
    // Calls the manager's handlers directly without a connection, which shows that they act on the
    // registry and emit signals but send no request.
    manager->onHookAdded(hookOn(5, HookMode::Breakpoint, once));
    manager->onBreakpointReached(5);
    manager->onBreakpointUnlocked(6, keep);  // no hook: ignored
    // Drops the events of the preparation, so that only the release below is compared.
    recorder->take();
    // For a one-shot breakpoint the release also removes the hook unless keep is true; a normal
    // one stays in either case.
    manager->onBreakpointUnlocked(5, keep);
    QCOMPARE(recorder->take(), events);
    QCOMPARE(f->fake->requestCount(), 0);
  }

  void getHookGivesCopies() {
    // An unknown uid gives a default hook instead of null. It is not entered in the registry, so
    // changing it has no effect on later calls.
    const auto fresh = manager->getHook(40000);
    QVERIFY(fresh);
    QCOMPARE(fresh->uid, 40000);
    QVERIFY(fresh->enabled);
    QCOMPARE(fresh->position, 0);
    QCOMPARE(fresh->mode, HookMode::None);
    QVERIFY(!fresh->locked);
    QVERIFY(!fresh->once);
    QCOMPARE(fresh->desiredStatus, BT::NodeStatus::SKIPPED);
    fresh->mode = HookMode::Breakpoint;
    QVERIFY(manager->hooks().empty());
    QCOMPARE(manager->getHook(40000)->mode, HookMode::None);

    auto stored = hookOn(9, HookMode::Replace, true);
    stored->position = 3;
    stored->desiredStatus = BT::NodeStatus::FAILURE;
    manager->insertHook(stored);
    manager->onBreakpointReached(9);  // a one-shot replacement acts and goes
    manager->insertHook(stored);
    // The registry holds the same object as `stored`, so this write reaches it, and the copy taken
    // next must show it as locked.
    stored->locked = true;
    const auto copy = manager->getHook(9);
    QVERIFY(copy != stored);
    QCOMPARE(copy->position, 3);
    QCOMPARE(copy->mode, HookMode::Replace);
    QVERIFY(copy->once);
    QVERIFY(copy->locked);
    QCOMPARE(copy->desiredStatus, BT::NodeStatus::FAILURE);
    // The other direction: a change to the copy must not reach the registered hook.
    copy->position = 8;
    QCOMPARE(stored->position, 3);
  }
};

KX_TEST(HooksManagerTest)
#include "tst_hooks_manager.moc"
