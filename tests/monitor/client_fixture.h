#pragma once
// A monitor client connected to a fake server, with every signal it emits recorded in order and
// stamped with the fake's clock, so that client events and server requests can be compared.
#include <QList>
#include <QObject>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "FakeMonitorServer.h"
#include "demo_tree.h"
#include "kx_test.h"
#include "monitor/ZMQCommunicationManager.h"

namespace kxtest {

class ClientEvents : public QObject {
 public:
  struct Event {
    QByteArray name;
    QString text;       // connectionFailed
    bool flag = false;  // connectionFailed's reconnect
    int number = 0;     // statusReady: map size; breakpointReached: uid
    std::int64_t ms = 0;
    kestrix::LogTransition transition;
    kestrix::Monitor::Blackboard blackboard;
  };

  ClientEvents(ZMQCommunicationManager* client, const FakeMonitorServer* clock) : clock_(clock) {
    using M = ZMQCommunicationManager;
    QObject::connect(client, &M::connectionStarted, this, [this] { add("connectionStarted"); });
    QObject::connect(client, &M::connected, this, [this] { add("connected"); });
    QObject::connect(client, &M::disconnected, this, [this] { add("disconnected"); });
    QObject::connect(client, qOverload<QString, bool>(&M::connectionFailed), this, [this](QString error, bool again) {
      Event& e = add("connectionFailed");
      e.text = error;
      e.flag = again;
    });
    QObject::connect(client, &M::statusReady, this,
                     [this](BT::NodeStatusMap map) { add("statusReady").number = int(map.size()); });
    QObject::connect(client, &M::blackboardReady, this,
                     [this](kestrix::Monitor::Blackboard board) { add("blackboardReady").blackboard = board; });
    QObject::connect(client, &M::transitionRecorded, this,
                     [this](kestrix::LogTransition t) { add("transitionRecorded").transition = t; });
    QObject::connect(client, &M::breakpointReached, this,
                     [this](std::uint16_t uid) { add("breakpointReached").number = uid; });
  }

  QList<Event> events;

  int count(const QByteArray& name) const {
    return int(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; }));
  }
  int indexOf(const QByteArray& name, int from = 0) const {
    for (int i = std::max(0, from); i < events.size(); ++i)
      if (events[i].name == name) return i;
    return -1;
  }
  // Processes events until `count` events of the name have arrived.
  bool waitFor(const QByteArray& name, int count = 1, int timeoutMs = kStateWaitMs) {
    return QTest::qWaitFor([&] { return this->count(name) >= count; }, timeoutMs);
  }
  QList<QByteArray> names() const {
    QList<QByteArray> out;
    for (const Event& e : events)
      if (e.name != "statusReady") out << e.name;
    return out;
  }

 private:
  Event& add(const char* name) {
    Event event;
    event.name = name;
    event.ms = clock_->elapsedMs();
    events.append(event);
    return events.last();
  }
  const FakeMonitorServer* clock_;
};

// The fake (serving the demo tree), a client with a 300 ms reply time-out and its events.
struct ClientFixture {
  std::unique_ptr<FakeMonitorServer> fake = std::make_unique<FakeMonitorServer>(demoTree());
  std::unique_ptr<ZMQCommunicationManager> client = std::make_unique<ZMQCommunicationManager>();
  std::unique_ptr<ClientEvents> events = std::make_unique<ClientEvents>(client.get(), fake.get());

  ClientFixture() { client->setReplyTimeout(300); }
  ~ClientFixture() {
    client.reset();  // its tasks end before the fake goes
    events.reset();
    fake.reset();
  }

  void connect() { client->connect(QStringLiteral("127.0.0.1"), fake->port()); }

  bool connectAndWait(int statuses = 1) {
    connect();
    return events->waitFor("connected") && events->waitFor("statusReady", statuses);
  }

  // The types of the logged requests, as a string.
  QByteArray requestTypes(int from = 0) const {
    QByteArray types;
    const auto log = fake->requests();
    for (qsizetype i = from; i < log.size(); ++i) types += log[i].type;
    return types;
  }
};

}  // namespace kxtest
