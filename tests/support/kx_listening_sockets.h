#pragma once
// The local addresses of the TCP sockets listening on a port: what the system really bound,
// whatever the program believes. And ports free on every loopback address of the machine.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <array>
#include <cstring>
#include <optional>

namespace kxtest {

namespace listening_detail {

// Asks the kernel through its socket-diagnostics netlink interface, which picks the port's
// listeners itself: the answer is one short message read in one pass over the listeners, so
// sockets that other processes open and close meanwhile cannot make it repeat or miss one.
// Nothing when the interface is not there (a kernel without it, a sandbox that forbids it).
inline std::optional<QStringList> askKernel(quint16 port) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  QStringList addresses;
  for (const int family : {AF_INET, AF_INET6}) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << 10;  // TCP_LISTEN
    message.request.id.idiag_sport = htons(port);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
      return std::nullopt;
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    for (bool done = false; !done;) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) return std::nullopt;
      int left = int(got);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
           header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_DONE) {
          done = true;
          break;
        }
        if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (ntohs(socket->id.idiag_sport) != port) continue;
        if (socket->idiag_family == AF_INET) {
          addresses << QHostAddress(qFromBigEndian<quint32>(socket->id.idiag_src)).toString();
        } else {
          Q_IPV6ADDR address;
          memcpy(address.c, socket->id.idiag_src, 16);
          addresses << QHostAddress(address).toString();
        }
      }
    }
  }
  addresses.sort();
  addresses.removeDuplicates();
  return addresses;
}

// The same read from /proc/net/tcp and /proc/net/tcp6. The kernel writes those a page at a time
// and finds its place again by counting, so while other sockets come and go a listener can be
// printed twice or not at all: the reading is repeated until two in a row agree.
inline QStringList readProcOnce(quint16 port) {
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
  addresses.removeDuplicates();
  return addresses;
}

inline QStringList readProc(quint16 port) {
  QStringList last = readProcOnce(port);
  for (int round = 0; round < 20; ++round) {
    QStringList next = readProcOnce(port);
    if (next == last) break;
    last = std::move(next);
  }
  return last;
}

}  // namespace listening_detail

// Sorted, each address once.
inline QStringList listeningAddresses(quint16 port) {
  if (std::optional<QStringList> asked = listening_detail::askKernel(port)) return *asked;
  return listening_detail::readProc(port);
}

// Whether this machine can listen on ::1 at all.
inline bool hasIpv6Loopback() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// A port that was free a moment ago on 127.0.0.1 and, where the machine has it, on ::1: the
// system picks a port free on 127.0.0.1, and one that something holds on ::1 (a listener, or a
// connection of another process using it as its own end) is given back and another picked. 0
// when none was found.
inline quint16 freeLoopbackPort() {
  const bool ipv6 = hasIpv6Loopback();
  // The probes held while the next is picked, so the system does not hand out the same port again.
  std::array<QTcpServer, 16> tried;
  for (QTcpServer& probe : tried) {
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    QTcpServer probe6;
    if (!ipv6 || probe6.listen(QHostAddress::LocalHostIPv6, probe.serverPort())) return probe.serverPort();
  }
  return 0;
}

// Holds ::1 at a port that is free on 127.0.0.1, the way another process of a parallel suite can:
// with a listener, or with a connection over ::1 whose own end is at that port. port() is 0 when
// no such port was found.
class Ipv6LoopbackHolder {
 public:
  enum class By { Listener, Connection };

  explicit Ipv6LoopbackHolder(By by) {
    for (int attempt = 0; attempt < 16 && m_port == 0; ++attempt) {
      if (by == By::Listener) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return;
        if (m_listener.listen(QHostAddress::LocalHostIPv6, probe.serverPort())) m_port = probe.serverPort();
        continue;
      }
      if (!m_listener.isListening() && !m_listener.listen(QHostAddress::LocalHostIPv6, 0)) return;
      m_connection.abort();
      m_connection.connectToHost(QHostAddress::LocalHostIPv6, m_listener.serverPort());
      if (!m_connection.waitForConnected(5000)) return;
      QTcpServer probe;
      if (probe.listen(QHostAddress::LocalHost, m_connection.localPort())) m_port = m_connection.localPort();
    }
  }
  quint16 port() const { return m_port; }

 private:
  QTcpServer m_listener;
  QTcpSocket m_connection;
  quint16 m_port = 0;
};

}  // namespace kxtest

Q_DECLARE_METATYPE(kxtest::Ipv6LoopbackHolder::By)
