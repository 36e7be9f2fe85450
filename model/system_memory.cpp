#include "model/system_memory.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <initializer_list>

#include "model/allocator.h"

namespace kestrix {
namespace {

// The whole of a small file of the system (these are a few kilobytes); empty when unreadable.
QByteArray readSystemFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(64 * 1024);
}

std::optional<std::uint64_t> number(const QByteArray& text) {
  bool ok = false;
  const std::uint64_t value = text.trimmed().toULongLong(&ok);
  return ok ? std::optional(value) : std::nullopt;
}

// The value of a "key value" line (memory.stat) or of a "Key:   123 kB" line (/proc/meminfo),
// in bytes.
std::optional<std::uint64_t> keyedValue(const QByteArray& text, const QByteArray& key) {
  for (const QByteArray& line : text.split('\n')) {
    if (!line.startsWith(key) || line.size() == key.size()) continue;
    const char after = line.at(key.size());
    if (after != ' ' && after != ':') continue;  // "inactive_file" is no "inactive_file_x"
    const QList<QByteArray> fields = line.mid(key.size() + 1).simplified().split(' ');
    const auto value = number(fields.value(0));
    if (!value) return std::nullopt;
    return fields.value(1) == "kB" ? *value * 1024 : *value;
  }
  return std::nullopt;
}

std::atomic<std::uint64_t> reserveMapped{0};
std::atomic<std::uint64_t> toCome{0};

void takeLeast(std::optional<std::uint64_t>& least, std::optional<std::uint64_t> bound) {
  if (bound) least = least ? std::min(*least, *bound) : *bound;
}

// The files of one version of the memory controller: the limit, the use, and the part of the use
// that is file cache the kernel reclaims first when the group nears its limit.
struct GroupFiles {
  const char* limit;
  const char* usage;
  const char* reclaimable;  // a key of memory.stat
};
constexpr GroupFiles kVersion2{"memory.max", "memory.current", "inactive_file"};
// total_: of the group and every group below it, as its usage counts them.
constexpr GroupFiles kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

// Version 1 shows a group without a limit with the largest count its counter holds (some 8 EiB):
// no machine has that much, so anything from 1 EiB up bounds nothing.
constexpr std::uint64_t kNoLimit = std::uint64_t(1) << 60;

// One group's limit less its use; none without a limit ("max", or no such file).
std::optional<std::uint64_t> groupRoom(const QString& folder, const GroupFiles& files) {
  const QString prefix = folder + QLatin1Char('/');
  const auto limit = number(readSystemFile(prefix + QLatin1String(files.limit)));
  if (!limit || *limit >= kNoLimit) return std::nullopt;
  const auto used = number(readSystemFile(prefix + QLatin1String(files.usage)));
  if (!used) return std::nullopt;
  const std::uint64_t cache =
      keyedValue(readSystemFile(prefix + QStringLiteral("memory.stat")), files.reclaimable).value_or(0);
  const std::uint64_t held = *used > cache ? *used - cache : 0;
  return *limit > held ? *limit - held : 0;
}

// The least room of the groups from the process's own (`path` below the hierarchy's folder) up to
// the hierarchy's root: a limit on any of them holds for the process, and desktops and containers
// put theirs on slices and parent groups. A container without a namespace of its own sees its
// group at the root while the path names it as on the host: levels that do not exist are passed.
std::optional<std::uint64_t> hierarchyRoom(const QString& hierarchy, QString path, const GroupFiles& files) {
  // A group outside the process's namespace ("/../x") has no folder here.
  if (path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) path.clear();
  std::optional<std::uint64_t> least;
  while (true) {
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    takeLeast(least, groupRoom(hierarchy + path, files));
    if (path.isEmpty()) return least;
    path.truncate(path.lastIndexOf(QLatin1Char('/')));
  }
}

// Threads of Qt's pools that run now, by the name Qt gives them.
int pooledThreadsRunning() {
  int running = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (readSystemFile(tasks.filePath(task) + QStringLiteral("/comm")).trimmed() == "Thread (pooled)") ++running;
  return running;
}

}  // namespace

std::optional<std::uint64_t> controlGroupRoom(const QString& root) {
  const QByteArray membership = readSystemFile(root + QStringLiteral("/proc/self/cgroup"));
  std::optional<std::uint64_t> least;
  for (const QByteArray& line : membership.split('\n')) {
    // "0::/path" for version 2, "4:memory:/path" (or "4:cpu,memory:/path") for version 1.
    const QList<QByteArray> fields = line.split(':');
    if (fields.size() < 3) continue;
    const QString path = QString::fromUtf8(fields.mid(2).join(':').trimmed());
    if (fields[0] == "0" && fields[1].isEmpty())
      takeLeast(least, hierarchyRoom(root + QStringLiteral("/sys/fs/cgroup"), path, kVersion2));
    else if (fields[1].split(',').contains("memory"))
      takeLeast(least, hierarchyRoom(root + QStringLiteral("/sys/fs/cgroup/memory"), path, kVersion1));
  }
  return least;
}

std::optional<std::uint64_t> systemMemoryRoom(const QString& root) {
  const QByteArray meminfo = readSystemFile(root + QStringLiteral("/proc/meminfo"));
  const auto available = keyedValue(meminfo, "MemAvailable");
  if (!available) return std::nullopt;
  return *available + keyedValue(meminfo, "SwapFree").value_or(0);
}

std::uint64_t threadAddressSpace() {
  std::size_t stack = std::size_t(8) << 20;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  // mimalloc gives each thread segments of 32 MiB of its own; the C library an arena of 64 MiB.
  const std::uint64_t allocatorBlock = std::uint64_t(builtWithMimalloc() ? 32 : 64) << 20;
  return stack + allocatorBlock;
}

int poolThreadsToCome() {
  return std::max(0, QThreadPool::globalInstance()->maxThreadCount() - pooledThreadsRunning());
}

std::optional<std::uint64_t> addressSpaceRoom(int threads) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto pages = number(readSystemFile(QStringLiteral("/proc/self/statm")).split(' ').value(0));
  if (!pages) return std::nullopt;
  const std::uint64_t taken = *pages * std::uint64_t(sysconf(_SC_PAGESIZE));
  const std::uint64_t mapped = reserveMapped.load();
  const std::uint64_t reserved = (taken > mapped ? taken - mapped : 0) + kBuildReserveBytes +
                                 std::uint64_t(std::max(threads, 0)) * threadAddressSpace() + toCome.load();
  return limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 0;
}

void setBuildReserveMapped(std::uint64_t bytes) {
  reserveMapped.store(bytes);
}

void setAddressSpaceToCome(std::uint64_t bytes) {
  toCome.store(bytes);
}

std::optional<std::uint64_t> memoryAtHand(int threadsToStart) {
  std::optional<std::uint64_t> room;
  for (const std::optional<std::uint64_t>& bound :
       {addressSpaceRoom(poolThreadsToCome() + std::max(threadsToStart, 0)), controlGroupRoom(), systemMemoryRoom()})
    takeLeast(room, bound);
  return room;
}

}  // namespace kestrix
