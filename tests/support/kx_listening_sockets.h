#pragma once
// The local addresses of the TCP sockets listening on a port, read from /proc/net/tcp and
// /proc/net/tcp6 (Linux): what the system really bound, whatever the program believes.
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QtEndian>

namespace kxtest {

inline QStringList listeningAddresses(quint16 port) {
  QStringList addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    file.readLine();  // the heading
    while (!file.atEnd()) {
      const QList<QByteArray> fields = file.readLine().simplified().split(' ');
      if (fields.size() < 4 || fields[3] != "0A") continue;  // 0A: LISTEN
      const QList<QByteArray> local = fields[1].split(':');
      if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port) continue;
      // The address bytes in network order, printed as 32-bit words read in the machine's order.
      const QByteArray hex = local[0];
      if (hex.size() != 8 && hex.size() != 32) continue;
      QByteArray bytes;
      for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        const quint32 value = hex.mid(word * 8, 8).toUInt(nullptr, 16);
        bytes.append(reinterpret_cast<const char*>(&value), 4);
      }
      if (bytes.size() == 4) {
        addresses << QHostAddress(qFromBigEndian<quint32>(bytes.constData())).toString();
      } else {
        Q_IPV6ADDR address;
        for (int i = 0; i < 16; ++i) address[i] = quint8(bytes[i]);
        addresses << QHostAddress(address).toString();
      }
    }
  }
  addresses.sort();
  return addresses;
}

// Whether this machine can listen on ::1 at all.
inline bool hasIpv6Loopback() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

}  // namespace kxtest
