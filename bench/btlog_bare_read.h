#pragma once
// The floor of reading a ".btlog" log, shared by the benchmarks that read one.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QtEndian>
#include <string>
#include <vector>

#include "model/log_types.h"

namespace logbench {

// Reads the whole file into a block of 1 MiB at a time and decodes the records after the header with
// a minimal loop; the tree's XML goes to xmlOut when given. No checks, no order: the floor of the job.
inline std::vector<kestrix::LogTransition> bareBtlogRead(const QString& path, bool current,
                                                         std::string* xmlOut = nullptr) {
  std::vector<kestrix::LogTransition> out;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return out;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  const std::size_t head = current ? 19 : 0;
  std::vector<uchar> header(head + 4);
  if (::read(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) return out;
  const auto xmlSize = qFromLittleEndian<qint32>(header.data() + head);
  std::vector<char> xml(static_cast<std::size_t>(xmlSize) + 8);
  if (::read(fd, xml.data(), xml.size()) != static_cast<ssize_t>(xml.size())) return out;
  const std::uint64_t t0 = qFromLittleEndian<quint64>(xml.data() + xmlSize);
  if (xmlOut) xmlOut->assign(xml.data(), std::size_t(xmlSize));
  const std::size_t record = current ? 9 : 8;
  const std::size_t count = (static_cast<std::size_t>(size) - header.size() - xml.size()) / record;
  out.reserve(count);
  std::vector<uchar> block(record * 116508);  // about 1 MiB of whole records
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) break;
    const uchar* p = block.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(got) / record; i < n; ++i, p += record) {
      if (current) {
        const std::uint64_t offset =
            qFromLittleEndian<quint32>(p) | (std::uint64_t{qFromLittleEndian<quint16>(p + 4)} << 32);
        out.push_back({static_cast<std::int64_t>(t0 + offset), qFromLittleEndian<quint16>(p + 6),
                       static_cast<BT::NodeStatus>(p[8])});
      } else {
        const std::uint64_t w = qFromLittleEndian<quint64>(p);
        out.push_back({static_cast<std::int64_t>(t0 + (w & ((1ULL << 45) - 1))), static_cast<std::uint16_t>(w >> 45),
                       static_cast<BT::NodeStatus>(w >> 61)});
      }
    }
  }
  ::close(fd);
  return out;
}

}  // namespace logbench
