#pragma once
// Runs a test's work with little memory left: the address space is limited to what the process
// takes now plus a given headroom, so that a build beyond it fails as on a machine out of memory.
// For child processes only: the limit stays until the process ends.
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstdint>

namespace kxtest {

// Bytes of address space the process takes now.
inline std::uint64_t addressSpaceTaken() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return statm.readAll().split(' ').value(0).toULongLong() * std::uint64_t(sysconf(_SC_PAGESIZE));
}

// Limits the address space to what is taken now plus headroom; false when that fails.
inline bool limitAddressSpace(std::uint64_t headroom) {
  const std::uint64_t taken = addressSpaceTaken();
  if (taken == 0) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = taken + headroom;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace kxtest
