#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

namespace kxtest {

// The demo tree of the fake monitor server: "Delivery" (uids 1-7, the main tree) runs the
// subtree "OpenDoor" (uids 8-11) from its SubTree node 5.
inline QString demoTreePath() {
  return QStringLiteral(KX_SUPPORT_DATA_DIR "/monitor_demo.xml");
}

inline QByteArray demoTree() {
  QFile file(demoTreePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace kxtest
