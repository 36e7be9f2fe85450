#pragma once
// The resident memory of this process, as Linux counts it: the present size and the peak, which can
// be made to count anew from the present size.
#include <QByteArray>
#include <QFile>
#include <cstring>

namespace procmem {

// A figure of /proc/self/status ("VmRSS:", "VmHWM:" …) in KiB; -1 when it cannot be read.
inline long statusKiB(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ')[0].toLong();
  return -1;
}

// From here on the peak (VmHWM) counts from the present resident size.
inline bool resetPeak() {
  QFile clear("/proc/self/clear_refs");
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace procmem
