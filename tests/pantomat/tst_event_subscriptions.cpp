/*
 * Tests how clients subscribe to UI events and how those events reach them, in three layers. The
 * first drives EventBroadcaster directly: target and filter matching, the stored subscriptions and
 * the fan-out to client ids. The second sends subscribe and unsubscribe messages to a server with
 * delivery off, and checks replies, limits, the trace and the silence. The third uses a host that
 * switches delivery on, changes the widgets of an EventWindow and reads the events the client
 * received. Property changes are found by polling, so those tests wait for a baseline read before
 * they change a value.
 */
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "executor_test_support.h"
#include "kx_automation_client.h"
#include "kx_dispatch_cases.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "pantomat/EventBroadcaster.h"
#include "pantomat/Server.h"
#include "pantomat/limits.h"
#include "server_test_support.h"

using kxtest::AutomationClient;
using kxtest::comparable;
using kxtest::compact;
using kxtest::connectTo;
using kxtest::obj;
using pantomat::EventBroadcaster;
using pantomat::Server;

namespace {

// The timeout for events that must arrive. kQuietMs is instead slept in full, either to let the
// poll read a baseline or to show that nothing more comes.
constexpr int kReplyMs = 10000;
// Long enough for a few polls of the 100 ms property poll.
constexpr int kQuietMs = 350;

// An empty filter is left out of the message instead of being sent as {}. For property_changed
// that matters: no filter is accepted, but a filter with only one of target and property is
// refused.
QJsonObject subscribe(const char* type, const QJsonObject& filter = {}) {
  QJsonObject message{{"type", "subscribe"}, {"event_type", type}};
  if (!filter.isEmpty()) message.insert("filter", filter);
  return message;
}

// No reply at all counts as failure, and so does a reply whose "success" is absent or not a
// boolean, because toBool() then gives false.
bool succeeded(const std::optional<QJsonObject>& reply) {
  return reply && reply->value("success").toBool();
}

// A widget with two properties the poll can watch: "level" counts when it is read, "big" is a
// 64-bit number.
class Probe : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int level READ level WRITE setLevel)
  Q_PROPERTY(qint64 big READ big WRITE setBig)

 public:
  // The clock starts with the widget, so all times in `reads` count from one origin and can be
  // subtracted from each other.
  explicit Probe(QWidget* parent) : QWidget(parent) { clock.start(); }
  // Keeps the time of each read and not just a count, so that watchesAreShared can tell two reads
  // within one poll from reads in two successive polls. A direct call from a test would be
  // recorded as well.
  int level() const {
    reads.append(clock.nsecsElapsed() / 1000);
    return m_level;
  }
  // The property has no NOTIFY signal and the setter announces nothing, so a change can only be
  // noticed by reading the value again.
  void setLevel(int level) { m_level = level; }
  qint64 big() const { return m_big; }
  void setBig(qint64 big) { m_big = big; }

  mutable QList<qint64> reads;  // when "level" was read, in microseconds

 private:
  QElapsedTimer clock;
  int m_level = 1;
  // Too large for 32 bits: cut to 32 bits it would become 705032704, which sixtyFourBitValues
  // would see in the event.
  qint64 m_big = 5'000'000'000;
};

// A host that switches delivery on, and counts what the application event filter sees.
class EventHost : public Server {
 public:
  // Delivery is on from construction, before any client can connect. SubscriptionTest covers the
  // state where it is off.
  EventHost() { setEventsEnabled(true); }
  int filtered = 0;

 protected:
  // Counts first and then passes the event on, returning the base class's answer, so the server
  // behaves as it would without the counter. The count grows only while the filter is installed,
  // which monitoringEnds relies on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    ++filtered;
    return Server::eventFilter(watched, event);
  }
};

// The window the events are about:
//   eventHost: spin (1), edit, check "Check", probe
//   eventHostOld: other
struct EventWindow {
  // The two windows must stay declared before the child pointers, whose initializers take their
  // addresses. The windows own the children through Qt's parent link, so a test may delete a child
  // early: it leaves its parent's list and is not deleted twice.
  QWidget window;
  QWidget other;
  QSpinBox* spin = new QSpinBox(&window);
  QLineEdit* edit = new QLineEdit(&window);
  QCheckBox* check = new QCheckBox("Check", &window);
  Probe* probe = new Probe(&window);
  QLineEdit* otherEdit = new QLineEdit(&other);

  EventWindow() {
    window.setObjectName("eventHost");
    // Begins with the whole name of the first window on purpose: a target "eventHost" compared as
    // a bare string prefix would wrongly take in this window's widgets too.
    other.setObjectName("eventHostOld");
    spin->setObjectName("spin");
    // Set before any server exists, so 1 is the baseline that the first poll reads and the "old"
    // value propertyChange expects.
    spin->setValue(1);
    edit->setObjectName("edit");
    check->setObjectName("check");
    probe->setObjectName("probe");
    // The same name as the edit in the first window, so only the path tells them apart:
    // eventHost/edit and eventHostOld/edit.
    otherEdit->setObjectName("edit");
    auto* layout = new QVBoxLayout(&window);
    // The list type is spelled out because the four pointers have different types, from which no
    // common element type can be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{spin, edit, check, probe}) layout->addWidget(widget);
    window.show();
    other.show();
  }
};

// An index past the end yields an empty object, so a test that received too few events fails in
// its comparison and does not read out of range.
QJsonObject eventData(const AutomationClient& client, qsizetype index = 0) {
  return client.events().value(index).value("data").toObject();
}

}  // namespace

// Subscriptions and their matching, without a server.
class EventBroadcasterTest : public QObject {
  Q_OBJECT

 private slots:
  // A plain target matches a value equal to it or one that continues with "/". So "mainWindow"
  // takes "mainWindow/central/okButton" but not "mainWindowOld", and a target deeper than the
  // value does not match.
  void matchesTarget_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the widget itself") << "mainWindow" << "mainWindow" << true;
    QTest::newRow("below it") << "mainWindow" << "mainWindow/central/okButton" << true;
    QTest::newRow("a longer name") << "mainWindow" << "mainWindowOld" << false;
    QTest::newRow("a longer name below") << "mainWindow" << "mainWindowOld/okButton" << false;
    QTest::newRow("above it") << "mainWindow/central" << "mainWindow" << false;
    QTest::newRow("case") << "mainwindow" << "mainWindow" << false;
    QTest::newRow("empty value") << "mainWindow" << "" << false;
    QTest::newRow("name") << "@name:okButton" << "okButton" << true;
    QTest::newRow("name, not a prefix") << "@name:ok" << "okButton" << false;
    QTest::newRow("class") << "@class:QPushButton" << "QPushButton" << true;
    // The function sees two strings and not which field the value came from, so an @name: target
    // also matches a class name that reads the same.
    QTest::newRow("name form on any value") << "@name:QPushButton" << "QPushButton" << true;
    // Only @name: and @class: are taken apart. An @text: target is compared as it stands, like a
    // path, so it matches nothing but its own spelling.
    QTest::newRow("text selector is plain text") << "@text:OK" << "OK" << false;
    QTest::newRow("text selector equal to itself") << "@text:OK" << "@text:OK" << true;
    // With the prefix cut off both sides would be empty and thus equal; an empty name must still
    // not match.
    QTest::newRow("empty name never matches") << "@name:" << "" << false;
  }
  void matchesTarget() {
    QFETCH(QString, target);
    QFETCH(QString, value);
    QFETCH(bool, matches);
    QCOMPARE(EventBroadcaster::matchesTarget(target, value), matches);
  }

  void matchesFilter_data() {
    QTest::addColumn<QString>("eventType");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<bool>("matches");
    // Shared by the property rows. Each differs from the others only in its filter, so the result
    // depends on the filter alone.
    const QByteArray change = R"({"path":"w/edit","objectName":"edit","class":"QLineEdit","property":"text"})";
    QTest::newRow("empty filter") << "property_changed" << change << QByteArray("{}") << true;
    QTest::newRow("property") << "property_changed" << change << QByteArray(R"({"property":"text"})") << true;
    QTest::newRow("other property") << "property_changed" << change << QByteArray(R"({"property":"enabled"})")
                                    << false;
    // Both conditions must hold: "text" is the property and w/edit lies below "w". The next row
    // keeps the property and changes only the target, which is enough to fail.
    QTest::newRow("property and target")
        << "property_changed" << change << QByteArray(R"({"property":"text","target":"w"})") << true;
    QTest::newRow("property and another target")
        << "property_changed" << change << QByteArray(R"({"property":"text","target":"x"})") << false;
    QTest::newRow("class") << "property_changed" << change << QByteArray(R"({"target":"@class:QLineEdit"})") << true;
    // The property condition applies to property_changed only. For another event type it is
    // ignored and does not count as a mismatch.
    QTest::newRow("property of another event type is not read")
        << "widget_created" << QByteArray(R"({"path":"w/b"})") << QByteArray(R"({"property":"x"})") << true;
    // One matching field is enough: the focus leaves "w" for "v", and a filter on "w" still gets
    // the event through oldPath.
    QTest::newRow("old path") << "focus_changed" << QByteArray(R"({"oldPath":"w/a","newPath":"v/b"})")
                              << QByteArray(R"({"target":"w"})") << true;
    QTest::newRow("new object name") << "focus_changed" << QByteArray(R"({"oldPath":"w/a","newObjectName":"b"})")
                                     << QByteArray(R"({"target":"@name:b"})") << true;
    // The path x/QWidget is outside "w", so only parentPath can produce this match.
    QTest::newRow("parent path") << "widget_created" << QByteArray(R"({"path":"x/QWidget","parentPath":"w"})")
                                 << QByteArray(R"({"target":"w"})") << true;
    // The target equals the command's name, yet the command is not among the fields a target is
    // compared with.
    QTest::newRow("command events have no path")
        << "command_executed" << QByteArray(R"({"command":"click"})") << QByteArray(R"({"target":"click"})") << false;
    // A target that is no string is treated as no condition, so the event passes.
    QTest::newRow("target not a string") << "widget_created" << QByteArray(R"({"path":"w"})")
                                         << QByteArray(R"({"target":5})") << true;
  }
  void matchesFilter() {
    QFETCH(QString, eventType);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, filter);
    QFETCH(bool, matches);
    QCOMPARE(EventBroadcaster::matchesFilter(eventType, obj(data), obj(filter)), matches);
  }

  // The second subscribe call repeats the first and adds nothing, so "a" holds three:
  // focus_changed without a filter, widget_created, and focus_changed on "w".
  void bookkeeping() {
    EventBroadcaster broadcaster(nullptr);
    QVERIFY(broadcaster.subscribe("a", "focus_changed", {}));
    QVERIFY(broadcaster.subscribe("a", "focus_changed", {}));
    QVERIFY(broadcaster.subscribe("a", "widget_created", obj(R"({"target":"w"})")));
    QVERIFY(broadcaster.subscribe("a", "focus_changed", obj(R"({"target":"w"})")));
    QVERIFY(broadcaster.subscribe("b", "focus_changed", obj(R"({"target":"w"})")));
    QCOMPARE(broadcaster.subscriptionCount("a"), 3);
    // Each type is listed once, although "a" holds focus_changed with two filters.
    QCOMPARE(broadcaster.subscribedEventTypes("a"), (QStringList{"focus_changed", "widget_created"}));
    // Two filters of "a" and one of "b". Those on "w" are equal but belong to different clients,
    // so they are not merged.
    QCOMPARE(broadcaster.filtersFor("focus_changed").size(), 3);

    // Takes away both focus_changed filters of "a" at once, since unsubscribing goes by event type
    // and not by filter.
    broadcaster.unsubscribe("a", "focus_changed");
    QCOMPARE(broadcaster.subscribedEventTypes("a"), QStringList{"widget_created"});
    QVERIFY(broadcaster.hasSubscribers("focus_changed"));  // b still holds one
    broadcaster.unsubscribeAll("b");
    QVERIFY(!broadcaster.hasSubscribers("focus_changed"));
    broadcaster.unsubscribe("a", "widget_created");
    QVERIFY(!broadcaster.hasSubscribers("widget_created"));
    QCOMPARE(broadcaster.subscriptionCount("a"), 0);
  }

  // At most kSubscriptionLimit distinct subscriptions per client; an equal one is never refused.
  void limit() {
    EventBroadcaster broadcaster(nullptr);
    for (int i = 0; i < pantomat::kSubscriptionLimit; ++i)
      QVERIFY(broadcaster.subscribe("a", "widget_created", {{"target", QString("w%1").arg(i)}}));
    QVERIFY(!broadcaster.subscribe("a", "widget_created", {{"target", "one more"}}));
    QVERIFY(!broadcaster.subscribe("a", "focus_changed", {}));
    // A refused subscription must leave nothing behind, or its event type would seem to have a
    // subscriber.
    QVERIFY(!broadcaster.hasSubscribers("focus_changed"));
    // Equal to one stored by the loop, so it is accepted even though the client is at its limit,
    // and the count stays the same.
    QVERIFY(broadcaster.subscribe("a", "widget_created", {{"target", "w7"}}));
    QCOMPARE(broadcaster.subscriptionCount("a"), pantomat::kSubscriptionLimit);
    QVERIFY(broadcaster.subscribe("b", "focus_changed", {}));  // the limit is per client
    broadcaster.unsubscribeAll("a");
    QVERIFY(broadcaster.subscribe("a", "focus_changed", {}));
  }

  // Traces one focus event from w/a to x/b through four subscriptions. The two of "a" match, by
  // oldPath and by newObjectName; the "v" of "b" does not, and "c" subscribed to another type.
  void fanOut() {
    EventBroadcaster broadcaster(nullptr);
    QSignalSpy ready(&broadcaster, &EventBroadcaster::eventReady);
    broadcaster.subscribe("a", "focus_changed", obj(R"({"target":"w"})"));
    broadcaster.subscribe("a", "focus_changed", obj(R"({"target":"@name:b"})"));
    broadcaster.subscribe("b", "focus_changed", obj(R"({"target":"v"})"));
    broadcaster.subscribe("c", "widget_created", {});
    const QJsonObject event = obj(R"({"oldPath":"w/a","newPath":"x/b","newObjectName":"b"})");
    broadcaster.emitEvent("focus_changed", event);
    // The event is dropped and not queued: after switching on and emitting once more there is
    // exactly one signal, not two.
    QCOMPARE(ready.size(), 0);  // delivery off
    broadcaster.setEnabled(true);
    broadcaster.emitEvent("focus_changed", event);
    QCOMPARE(ready.size(), 1);
    // The third argument of the signal is the list of client ids to send to, so a client with
    // several matching filters must appear in it only once.
    QCOMPARE(ready.front().at(2).toStringList(), QStringList{"a"});  // once, though both filters match
    broadcaster.emitEvent("focus_changed", obj(R"({"oldPath":"y","newPath":"z"})"));
    broadcaster.emitEvent("property_changed", obj(R"({"path":"w"})"));
    QCOMPARE(ready.size(), 1);  // nobody matched, nobody subscribed
  }
};

// The subscribe and unsubscribe messages with delivery off, as in the program.
class SubscriptionTest : public kxtest::ServerClientTest {
  Q_OBJECT
 private slots:
  // The rows for property_changed show the rule for its filter: either none at all, or one with
  // both target and property as strings. For other event types a filter with a property is an
  // error.
  void replies_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("reply");  // without "type" and "id", which are "response" and "s"
    const QByteArray requireBoth =
        R"({"success":false,"error":{"code":"INVALID_PARAMS",)"
        R"("message":"property_changed subscriptions require filter.target and filter.property"}})";
    QTest::newRow("no event type") << QByteArray(R"({"type":"subscribe"})")
                                   << QByteArray(R"({"success":false,)"
                                                 R"("error":{"code":"MISSING_PARAM","message":"Missing event_type parameter"}})");
    // A value of the wrong type gets the same answer as an absent one.
    QTest::newRow("event type not a string")
        << QByteArray(R"({"type":"subscribe","event_type":3})")
        << QByteArray(R"({"success":false,"error":{"code":"MISSING_PARAM","message":"Missing event_type parameter"}})");
    QTest::newRow("unsupported") << QByteArray(R"({"type":"subscribe","event_type":"clicked"})")
                                 << QByteArray(R"({"success":false,)"
                                               R"("error":{"code":"INVALID_PARAMS","message":"Unsupported event_type: clicked"}})");
    QTest::newRow("property change with a target only")
        << QByteArray(R"({"type":"subscribe","event_type":"property_changed","filter":{"target":"w"}})") << requireBoth;
    QTest::newRow("property change with a property that is no text")
        << QByteArray(R"({"type":"subscribe","event_type":"property_changed","filter":{"target":"w","property":1}})")
        << requireBoth;
    QTest::newRow("property change without a filter")
        << QByteArray(R"({"type":"subscribe","event_type":"property_changed"})")
        << QByteArray(R"({"success":true,"result":{"subscribed":"property_changed"}})");
    QTest::newRow("property change with both")
        << QByteArray(R"({"type":"subscribe","event_type":"property_changed","filter":{"target":"w","property":"x"}})")
        << QByteArray(R"({"success":true,"result":{"subscribed":"property_changed"}})");
    QTest::newRow("property filter on focus")
        << QByteArray(R"({"type":"subscribe","event_type":"focus_changed","filter":{"property":"text"}})")
        << QByteArray(R"({"success":false,"error":{"code":"INVALID_PARAMS",)"
                      R"("message":"filter.property is only valid for property_changed subscriptions"}})");
    QTest::newRow("focus with a target")
        << QByteArray(R"({"type":"subscribe","event_type":"focus_changed","filter":{"target":"w"}})")
        << QByteArray(R"({"success":true,"result":{"subscribed":"focus_changed"}})");
    // The filter is a bare string here, and the request is accepted all the same.
    QTest::newRow("filter that is no object")
        << QByteArray(R"({"type":"subscribe","event_type":"command_executed","filter":"w"})")
        << QByteArray(R"({"success":true,"result":{"subscribed":"command_executed"}})");
    QTest::newRow("unsubscribe all") << QByteArray(R"({"type":"unsubscribe"})")
                                     << QByteArray(R"({"success":true,"result":{"unsubscribed":"all"}})");
    // Unsubscribing can be repeated without error, and the event type is not checked against the
    // supported ones as it is when subscribing.
    QTest::newRow("unsubscribe what was never subscribed")
        << QByteArray(R"({"type":"unsubscribe","event_type":"nothing"})")
        << QByteArray(R"({"success":true,"result":{"unsubscribed":"nothing"}})");
  }
  void replies() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);
    QJsonObject sent = obj(message);
    sent.insert("id", "s");
    QJsonObject expected = obj(reply);
    expected.insert("type", "response");
    expected.insert("id", "s");
    const auto got = client->request(sent);
    QVERIFY(got);
    QCOMPARE(comparable(*got), comparable(expected));
  }

  // An equal subscription is stored once: with it, a hundred distinct ones still fit.
  void limit() {
    QVERIFY(succeeded(client->request(subscribe("focus_changed"))));
    QVERIFY(succeeded(client->request(subscribe("focus_changed"))));
    // Starts at 1 because focus_changed already takes one place: with a limit of 100, the targets
    // w1 to w99 fill the other 99.
    for (int i = 1; i < pantomat::kSubscriptionLimit; ++i)
      QVERIFY(succeeded(client->request(subscribe("widget_created", {{"target", QString("w%1").arg(i)}}))));
    auto reply = client->request(subscribe("widget_destroyed"));
    QVERIFY(reply);
    QCOMPARE(compact(reply->value("error").toObject()),
             R"#({"code":"INVALID_PARAMS","message":"Too many subscriptions (limit 100)"})#");
    // Already stored, so it still succeeds with the client at its limit.
    QVERIFY(succeeded(client->request(subscribe("focus_changed"))));
    // Another client has a limit of its own.
    const auto other = connectTo(*server);
    QVERIFY(succeeded(other->request(subscribe("widget_destroyed"))));
    // Frees the one place focus_changed held, after which the request refused above goes through.
    QVERIFY(succeeded(client->request(QJsonObject{{"type", "unsubscribe"}, {"event_type", "focus_changed"}})));
    QVERIFY(succeeded(client->request(subscribe("widget_destroyed"))));
  }

  // A filter, and the target in it, of at most 64 KiB; refused above.
  void sizeLimits_data() {
    QTest::addColumn<QString>("eventType");
    QTest::addColumn<QString>("member");  // of the filter, holding the long text
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("error");  // empty: accepted
    const int limit = int(pantomat::kSubscriptionFilterLimitBytes);
    // The limit covers the whole filter as JSON, and {"target":""} adds 13 characters to the text:
    // 65516 + 13 = 65529, just within 65536.
    QTest::newRow("target within") << "widget_created"
                                   << "target" << limit - 20 << "";
    // Both the target and the filter around it are too long here; the error must name the target.
    QTest::newRow("target above") << "widget_created"
                                  << "target" << limit + 1 << "filter.target exceeds 65536 bytes";
    QTest::newRow("watched target above") << "property_changed"
                                          << "target" << limit + 1 << "filter.target exceeds 65536 bytes";
    // Only the whole filter is too long: "note" has 65536 characters and the target is just "w". A
    // member that plays no part in matching still counts towards the size.
    QTest::newRow("filter above") << "focus_changed"
                                  << "note" << limit << "filter exceeds 65536 bytes";
  }
  void sizeLimits() {
    QFETCH(QString, eventType);
    QFETCH(QString, member);
    QFETCH(int, length);
    QFETCH(QString, error);
    QJsonObject filter{{member, QString(length, 'w')}};
    // Supplies the members a row leaves out, so that size is the only possible reason for a
    // refusal. Without a property, a property_changed request would be refused for that instead.
    if (eventType == "property_changed") filter.insert("property", "value");
    if (member != "target") filter.insert("target", "w");
    const auto reply = client->request(subscribe(eventType.toUtf8().constData(), filter));
    QVERIFY(reply);
    if (error.isEmpty()) {
      QVERIFY(succeeded(reply));
      return;
    }
    QCOMPARE(compact(reply->value("error").toObject()),
             compact(QJsonObject{{"code", "INVALID_PARAMS"}, {"message", error}}));
  }

  // The trace shows a long filter cut, a short one in full.
  void traceCutsLongFilters() {
    server->setVerbose(true);
    kxtest::LogCapture log;
    QVERIFY(succeeded(client->request(subscribe("widget_created", {{"target", QString(5000, 'w')}}))));
    QVERIFY(succeeded(client->request(subscribe("widget_created", {{"target", "short"}}))));
    const QStringList lines = log.texts().filter("subscribed to");
    QCOMPARE(lines.size(), 2);
    // The trace gives the length of the filter's JSON: 5000 characters of target plus 13 for
    // {"target":""}.
    QVERIFY2(lines[0].size() < 400 && lines[0].contains("(5013 characters)"), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(R"(filter QJsonObject({"target":"short"}))"), qPrintable(lines[1]));
  }

  // Delivery is off: subscriptions are kept and answered, nothing is ever sent.
  void nothingIsSent() {
    EventWindow w;
    // Keyboard focus moves only in an active window. Without this, setFocus() below might cause no
    // focus change and the silence would prove nothing.
    QApplication::setActiveWindow(&w.window);
    for (const char* type : {"widget_created", "widget_destroyed", "focus_changed", "command_executed"})
      QVERIFY(succeeded(client->request(subscribe(type))));
    QVERIFY(succeeded(client->request(subscribe("property_changed", {{"target", "eventHost/spin"}, {"property", "value"}}))));
    // Time for a poll to read the value 1, if one were running. Otherwise 2 could become the
    // baseline, and no event would come even with delivery on.
    QTest::qWait(kQuietMs);
    w.spin->setValue(2);
    w.edit->setFocus();
    // One line for two subscriptions: the button is created and destroyed at once. The "exists"
    // command that follows covers command_executed.
    delete new QPushButton(&w.window);
    QVERIFY(client->request("exists", {{"target", "@name:spin"}}));
    QTest::qWait(kQuietMs);
    QCOMPARE(client->events().size(), 0);
  }
};

// Delivery switched on by a host: monitoring, the poll and each event.
class EventDeliveryTest : public QObject {
  Q_OBJECT
  std::unique_ptr<EventWindow> w;
  std::unique_ptr<EventHost> server;
  std::unique_ptr<AutomationClient> client;

 private slots:
  // The windows exist and are exposed before the server starts, so their own creation and showing
  // happen ahead of any subscription.
  void init() {
    w = std::make_unique<EventWindow>();
    QVERIFY(QTest::qWaitForWindowExposed(&w->window));
    kxtest::startWithClient(server, client);
  }
  // The order matters: the client goes first, then the server, and the widgets last, so no server
  // is left to watch the windows being destroyed.
  void cleanup() {
    client.reset();
    server.reset();
    w.reset();
  }

  // The first poll only reads the baseline; each change after it is one event.
  void propertyChange() {
    QVERIFY(succeeded(client->request(subscribe("property_changed", {{"target", "eventHost/spin"}, {"property", "value"}}))));
    // Must outlast the first poll. If the value changed before that, the poll would take 2 as its
    // baseline and no event would follow.
    QTest::qWait(kQuietMs);
    QCOMPARE(client->events().size(), 0);
    w->spin->setValue(2);
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QCOMPARE(comparable(client->events().front()),
             comparable(R"({"type":"event","event_type":"property_changed","data":{"path":"eventHost/spin",)"
                        R"("objectName":"spin","class":"QSpinBox","property":"value","old":1,"new":2}})"));
    // Several more polls: the value reported last must have become the new baseline, or the same
    // change would be sent again.
    QTest::qWait(kQuietMs);
    QCOMPARE(client->events().size(), 1);
  }

  void sixtyFourBitValues() {
    QVERIFY(succeeded(client->request(subscribe("property_changed", {{"target", "@name:probe"}, {"property", "big"}}))));
    QTest::qWait(kQuietMs);
    w->probe->setBig(5'000'000'001);
    QVERIFY(client->waitForEvents(1, kReplyMs));
    // Looks at the raw text because the digits themselves matter: they must be neither cut to 32
    // bits nor written in exponent form.
    const QString wire = client->received().last();
    QVERIFY2(wire.contains(R"("new":5000000001)") && wire.contains(R"("old":5000000000)"), qPrintable(wire));
  }

  // Two clients watching the same pair share one watch (one read per poll), and each gets the
  // events its own filter matches.
  void watchesAreShared() {
    // Sets up one shared pair, "level", and two watches on the same check box that differ in
    // property: "text" for the other client, "enabled" for the first.
    const auto other = connectTo(*server);
    const QJsonObject level{{"target", "eventHost/probe"}, {"property", "level"}};
    QVERIFY(succeeded(client->request(subscribe("property_changed", level))));
    QVERIFY(succeeded(other->request(subscribe("property_changed", level))));
    QVERIFY(succeeded(other->request(subscribe("property_changed", {{"target", "eventHost/check"}, {"property", "text"}}))));
    QVERIFY(succeeded(client->request(subscribe("property_changed", {{"target", "eventHost/check"}, {"property", "enabled"}}))));
    // Drops the reads made while the subscriptions were being set up, so only regular polling is
    // measured.
    w->probe->reads.clear();
    QTest::qWait(3 * kQuietMs);
    const QList<qint64> reads = w->probe->reads;
    // About ten polls fit into the 1050 ms; three is a low bar that a slow machine can still meet.
    // The gap of 2000 microseconds demanded below lies far from both cases it separates.
    QVERIFY(reads.size() >= 3);
    // Two watches of one pair would read it twice in the same poll, microseconds apart; polls
    // come about 100 ms apart.
    for (qsizetype i = 1; i < reads.size(); ++i)
      QVERIFY2(reads[i] - reads[i - 1] >= 2000, "two reads of one watch in one poll");

    w->probe->setLevel(2);
    // Disabling the box changes "enabled" and leaves "text" alone. So the first client gets two
    // events, level and enabled, and the other only the one for level.
    w->check->setEnabled(false);
    QVERIFY(client->waitForEvents(2, kReplyMs));
    QVERIFY(other->waitForEvents(1, kReplyMs));
    QTest::qWait(kQuietMs);
    QCOMPARE(client->events().size(), 2);
    QCOMPARE(other->events().size(), 1);  // its "text" filter misses the "enabled" watch
    QCOMPARE(eventData(*other).value("property").toString(), "level");
  }

  // A watch whose target does not resolve yet reads its baseline once it does.
  void targetAppearsLater() {
    QVERIFY(succeeded(client->request(subscribe("property_changed", {{"target", "@name:late"}, {"property", "value"}}))));
    QTest::qWait(kQuietMs);
    auto* late = new QSpinBox(&w->window);
    late->setObjectName("late");
    // Lets a poll find the new widget and read 0 as its baseline. With setValue(7) straight away,
    // 7 could be the baseline and no event would come.
    QTest::qWait(kQuietMs);
    late->setValue(7);
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QCOMPARE(eventData(*client).value("old").toInt(), 0);
    QCOMPARE(eventData(*client).value("new").toInt(), 7);
  }

  // The texts of a destroyed widget are those read when its tracking began; a prefix target
  // matches the window's own widgets only.
  void widgetDestroyed() {
    QVERIFY(succeeded(client->request(subscribe("widget_destroyed", {{"target", "eventHost"}}))));
    // Renamed after tracking began: the event must still say "edit", because its texts are not
    // read from the widget as it dies.
    w->edit->setObjectName("renamed");
    // Deleted before the edit that matters, so if its event were wrongly let through it would be
    // counted below.
    delete w->otherEdit;  // below eventHostOld
    delete w->edit;
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QTest::qWait(100);
    QCOMPARE(client->events().size(), 1);
    QCOMPARE(compact(eventData(*client)), R"({"class":"QLineEdit","objectName":"edit","path":"eventHost/edit"})");
  }

  // Monitoring taken down and put up again reports a widget's end once.
  void destroyedOnceAfterResubscribing() {
    QVERIFY(succeeded(client->request(subscribe("widget_destroyed"))));
    // Without an event type all subscriptions of the client go, and with them the monitoring that
    // the next request has to set up afresh.
    QVERIFY(succeeded(client->request(QJsonObject{{"type", "unsubscribe"}})));
    QVERIFY(succeeded(client->request(subscribe("widget_destroyed"))));
    delete w->edit;
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QTest::qWait(100);
    QCOMPARE(client->events().size(), 1);
  }

  void widgetCreated() {
    QVERIFY(succeeded(client->request(subscribe("widget_created", {{"target", "eventHost"}}))));
    // Qt announces a child from within the QWidget constructor, before the QPushButton part
    // exists, so the event is built during this very line.
    auto* button = new QPushButton(&w->window);
    QVERIFY(client->waitForEvents(1, kReplyMs));
    const QJsonObject data = eventData(*client);
    QCOMPARE(data.value("parentPath").toString(), "eventHost");
    // Read while the child is being made: it is a plain QWidget yet, without a name.
    QCOMPARE(data.value("class").toString(), "QWidget");
    QCOMPARE(data.value("objectName").toString(), "");
    // It is tracked from then on.
    QVERIFY(succeeded(client->request(subscribe("widget_destroyed"))));
    // The button was made after monitoring began, so this shows that tracking takes in new widgets
    // and not only those present at the start.
    delete button;
    QVERIFY(client->waitForEvents(2, kReplyMs));
    QCOMPARE(client->events().at(1).value("event_type").toString(), "widget_destroyed");
  }

  void focusChanged() {
    // The other window was shown last and may be the active one, while focusWidget() can name the
    // spin box only once its window is active.
    QApplication::setActiveWindow(&w->window);
    QVERIFY(QTest::qWaitForWindowActive(&w->window));
    w->spin->setFocus();
    // The focus must have arrived before the subscription starts. Otherwise the move to the spin
    // box could be the first event, in place of the one from spin to edit.
    QTRY_COMPARE(QApplication::focusWidget(), w->spin);
    QVERIFY(succeeded(client->request(subscribe("focus_changed"))));
    w->edit->setFocus();
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QCOMPARE(compact(eventData(*client)), R"({"newObjectName":"edit","newPath":"eventHost/edit",)"
                                          R"("oldObjectName":"spin","oldPath":"eventHost/spin"})");
  }

  void commandExecuted() {
    QVERIFY(succeeded(client->request(subscribe("command_executed"))));
    const auto reply = client->request("exists", {{"target", "@name:spin"}});
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QJsonObject expected = obj(R"({"command":"exists","params":{"target":"@name:spin"},"success":true})");
    // The duration differs from run to run, so it is taken from the reply; the event has to report
    // the same figure.
    expected.insert("duration_ms", reply->value("duration_ms").toInt());
    QCOMPARE(compact(eventData(*client)), compact(expected));

    // The first step succeeds, "nope" fails and the third is not reached: one completed step of
    // three. The transaction is the second event received, so its steps send none of their own
    // ahead of it.
    QVERIFY(client->request(obj(R"({"transaction":true,"steps":[{"command":"exists","params":{}},)"
                                R"({"command":"nope","params":{}},{"command":"exists","params":{}}]})")));
    QVERIFY(client->waitForEvents(2, kReplyMs));
    QCOMPARE(compact(eventData(*client, 1)), R"({"command":"transaction","completed_steps":1,"steps":3,"success":false})");
  }

  // The last subscription gone (by unsubscribing or disconnecting), the event filter is removed
  // and the poll stops.
  void monitoringEnds_data() {
    QTest::addColumn<bool>("disconnect");
    QTest::newRow("unsubscribe") << false;
    QTest::newRow("disconnect") << true;
  }
  void monitoringEnds() {
    QFETCH(bool, disconnect);
    QVERIFY(succeeded(client->request(subscribe("property_changed", {{"target", "@name:probe"}, {"property", "level"}}))));
    QVERIFY(succeeded(client->request(subscribe("focus_changed"))));
    QVERIFY(succeeded(client->request(subscribe("command_executed"))));
    QTest::qWait(kQuietMs);
    // Proof that the poll and the event filter were running. Without these two checks the silence
    // at the end could just mean that they never started.
    QVERIFY(!w->probe->reads.isEmpty());
    QVERIFY(server->filtered > 0);
    if (disconnect) {
      // The spy must exist before the socket closes. Waiting for the signal makes sure the server
      // has noticed the disconnect before the counters are read.
      QSignalSpy gone(server.get(), &Server::clientDisconnected);
      client->socket().close();
      QTRY_COMPARE(gone.size(), 1);
    } else {
      const auto reply = client->request(QJsonObject{{"type", "unsubscribe"}});
      QCOMPARE(reply->value("result").toObject().value("unsubscribed").toString(), "all");
    }
    // Longer than one 100 ms poll interval, so a poll already due is over before the reads are
    // cleared.
    QTest::qWait(150);
    w->probe->reads.clear();
    const int filtered = server->filtered;
    QTest::qWait(kQuietMs);
    // An event sent on purpose, so the filter count is tested even if nothing else happens
    // meanwhile. sendEvent() delivers it before returning, so the count can be compared at once.
    QEvent poke(QEvent::User);
    QCoreApplication::sendEvent(w->spin, &poke);
    QVERIFY(w->probe->reads.isEmpty());
    QCOMPARE(server->filtered, filtered);
  }

  // Switching delivery off keeps the subscriptions; on again, the events come back.
  void deliverySwitch() {
    QVERIFY(succeeded(client->request(subscribe("command_executed"))));
    // The command on "x" runs and is answered while delivery is off. Its event is lost and not
    // kept for later, so the only one to arrive is for "y".
    server->setEventsEnabled(false);
    QVERIFY(client->request("exists", {{"target", "x"}}));
    server->setEventsEnabled(true);
    QVERIFY(client->request("exists", {{"target", "y"}}));
    QVERIFY(client->waitForEvents(1, kReplyMs));
    QTest::qWait(100);
    QCOMPARE(client->events().size(), 1);
    QCOMPARE(eventData(*client).value("params").toObject().value("target").toString(), "y");
  }
};

// The Q_OBJECT classes are defined in a .cpp file, so their generated moc code has to be included
// after them, at the very end.
KX_TEST(EventBroadcasterTest)
KX_TEST(SubscriptionTest)
KX_TEST(EventDeliveryTest)

#include "tst_event_subscriptions.moc"
