#include "graph/canvas_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <algorithm>

#include "views/display_text.h"

namespace {

// The whole of a small file of the system (these are a few kilobytes); empty when unreadable.
QByteArray readSystemFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(64 * 1024);
}

// A "Key:   123 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfoBytes(const QByteArray& meminfo, const char* key) {
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith(prefix)) continue;
    const QList<QByteArray> fields = line.mid(prefix.size()).simplified().split(' ');
    bool ok = false;
    const std::uint64_t value = fields.value(0).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return fields.value(1) == "kB" ? value * 1024 : value;
  }
  return std::nullopt;
}

// What the address-space limit leaves: the limit less the address space taken now.
std::optional<std::uint64_t> addressSpaceRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const QList<QByteArray> statm = readSystemFile(QStringLiteral("/proc/self/statm")).split(' ');
  bool ok = false;
  const std::uint64_t pages = statm.value(0).toULongLong(&ok);
  if (!ok) return std::nullopt;
  const std::uint64_t taken = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > taken ? limit.rlim_cur - taken : 0;
}

// A control group's limit less its use, read from its folder; none without a limit.
std::optional<std::uint64_t> groupRoom(const QString& folder, const char* limitFile, const char* usageFile) {
  bool ok = false;
  const std::uint64_t limit =
      readSystemFile(folder + QLatin1Char('/') + QLatin1String(limitFile)).trimmed().toULongLong(&ok);
  if (!ok) return std::nullopt;  // "max", or no such file
  const std::uint64_t used =
      readSystemFile(folder + QLatin1Char('/') + QLatin1String(usageFile)).trimmed().toULongLong(&ok);
  if (!ok) return std::nullopt;
  return limit > used ? limit - used : 0;
}

// What a memory limit of the process's control group leaves (version 2, or the memory controller
// of version 1). A container sees its own group at the root of the hierarchy, where the path
// named in /proc may not exist.
std::optional<std::uint64_t> controlGroupRoom() {
  const QByteArray membership = readSystemFile(QStringLiteral("/proc/self/cgroup"));
  for (const QByteArray& line : membership.split('\n')) {
    const QList<QByteArray> fields = line.split(':');
    if (fields.size() < 3) continue;
    const QString path = QString::fromUtf8(fields.mid(2).join(':').trimmed());
    if (fields[0] == "0" && fields[1].isEmpty()) {
      const QString root = QStringLiteral("/sys/fs/cgroup");
      if (auto room = groupRoom(root + path, "memory.max", "memory.current")) return room;
      if (auto room = groupRoom(root, "memory.max", "memory.current")) return room;
    } else if (fields[1].split(',').contains("memory")) {
      const QString root = QStringLiteral("/sys/fs/cgroup/memory");
      if (auto room = groupRoom(root + path, "memory.limit_in_bytes", "memory.usage_in_bytes")) return room;
      if (auto room = groupRoom(root, "memory.limit_in_bytes", "memory.usage_in_bytes")) return room;
    }
  }
  return std::nullopt;
}

// Memory and swap the system can still give without taking it from others.
std::optional<std::uint64_t> systemRoom() {
  const QByteArray meminfo = readSystemFile(QStringLiteral("/proc/meminfo"));
  const auto available = meminfoBytes(meminfo, "MemAvailable");
  if (!available) return std::nullopt;
  return *available + meminfoBytes(meminfo, "SwapFree").value_or(0);
}

}  // namespace

std::optional<std::uint64_t> memoryAtHand() {
  std::optional<std::uint64_t> room;
  for (const std::optional<std::uint64_t>& bound : {addressSpaceRoom(), controlGroupRoom(), systemRoom()}) {
    if (bound) room = room ? std::min(*room, *bound) : *bound;
  }
  return room;
}

bool canvasMemoryLow() {
  const std::optional<std::uint64_t> bytes = memoryAtHand();
  return bytes && *bytes < kCanvasFloor;
}

std::uint64_t canvasRoom(std::uint64_t bytes) {
  return bytes > kCanvasReserve ? (bytes - kCanvasReserve) / kCanvasBytesPerNode : 0;
}

std::optional<QString> canvasRefusal(const QString& treeName, std::size_t nodes) {
  const std::optional<std::uint64_t> bytes = memoryAtHand();
  if (!bytes) return std::nullopt;  // nothing to judge by: built as always
  const std::uint64_t room = canvasRoom(*bytes);
  if (nodes <= room) return std::nullopt;
  return QStringLiteral("The tree [%1] has %L2 nodes, more than the memory at hand can show (room for about %L3).")
      .arg(displayText(treeName))
      .arg(qulonglong(nodes))
      .arg(qulonglong(room));
}

QString canvasExhaustedText(const QString& treeName, std::size_t nodes) {
  return QStringLiteral("The tree [%1] cannot be shown: the memory ran out while its %L2 nodes were being built.")
      .arg(displayText(treeName))
      .arg(qulonglong(nodes));
}
