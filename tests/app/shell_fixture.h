#pragma once
// What the tests of the window's shell (search bar, Help, view buttons, preferences, update
// check, telemetry) share: a window built with the endpoints the test names, never the build's.
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QString>
#include <QTest>
#include <memory>
#include <vector>

#include "app/MainWindow.h"
#include "app/network_endpoints.h"
#include "kx_test.h"
#include "views/ViewController.h"

namespace shelltest {

// No server and no web address: whatever the build was configured with, nothing goes out.
inline NetworkEndpoints noEndpoints() {
  return {};
}

// Tests talk to their own server on 127.0.0.1; a proxy from the environment must not step in.
inline void useNoProxy() {
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

template <class T>
T* child(QObject& parent, const QString& name) {
  T* found = parent.findChild<T*>(name);
  if (!found) qWarning() << "no child" << name;
  return found;
}

inline QString writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(text);
  return path;
}

// One tree whose three actions are found by "mov"; they have a port, so hiding ports changes
// their size.
inline QByteArray movesTree(const QByteArray& id = "Moves") {
  return "<BehaviorTree ID=\"" + id +
         "\"><Sequence><Sleep name=\"Move1\" msec=\"10\"/><Sleep name=\"Move2\" msec=\"20\"/>"
         "<Sleep name=\"Move3\" msec=\"30\"/><AlwaysFailure name=\"Stop\"/></Sequence></BehaviorTree>\n";
}

inline QByteArray treeFile(const QByteArray& trees) {
  return "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"4\">\n" + trees + "</root>\n";
}

inline ViewController& views(MainWindow& window) {
  return *window.findChild<ViewController*>();
}

// Counts the finished replies of every network manager the window has made so far.
struct ReplyWatch {
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  explicit ReplyWatch(MainWindow& window) {
    for (QNetworkAccessManager* manager : window.findChildren<QNetworkAccessManager*>())
      spies.push_back(std::make_unique<QSignalSpy>(manager, &QNetworkAccessManager::finished));
  }
  int finished() const {
    int count = 0;
    for (const auto& spy : spies) count += int(spy->count());
    return count;
  }
};

}  // namespace shelltest
