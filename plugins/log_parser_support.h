#pragma once
// Helpers every log-parser plug-in shares: opening the log, reading it in blocks, putting its
// transitions in time order and turning an exception into the error text of a parse. Header-only,
// like the interface, so a plug-in links nothing of the program.
#include <QFile>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "model/log_types.h"
#include "model/regular_file.h"
#include "model/result.h"

namespace logparser {

// Opens a log for reading, unbuffered: parsers read in large blocks of their own. Only a regular
// file opens (see openRegularFile).
inline bool openLogFile(QFile& file, const QString& path) {
  return !kestrix::openRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// The error text for the exception being handled; call it inside a catch block. Nothing may leave
// a parse: the host calls it from the event loop.
inline std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Not enough memory to read the log";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error while reading the log";
  }
}

// Reads up to size bytes; fewer only where the data ends.
inline qint64 readUpTo(QIODevice& device, char* out, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const qint64 got = device.read(out + done, size - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// Appends decoded transitions to a log. Whether a time goes back is noted on the way, so an ordered
// log (the usual case) is never sorted.
class TransitionCollector {
 public:
  explicit TransitionCollector(std::vector<kestrix::LogTransition>& out) : out_(out) {}

  // The status is stored as the file gives it, whether the enumeration names it or not.
  void add(std::int64_t timestamp, std::uint16_t uid, std::uint32_t status) {
    unordered_ |= timestamp < last_;
    last_ = timestamp;
    out_.push_back(kestrix::LogTransition{timestamp, uid, static_cast<BT::NodeStatus>(status)});
  }

  // Readers of the log step through it by time; a stable sort keeps equal times in file order.
  void finish() {
    if (unordered_)
      std::stable_sort(out_.begin(), out_.end(), [](const kestrix::LogTransition& a, const kestrix::LogTransition& b) {
        return a.timestamp < b.timestamp;
      });
  }

 private:
  std::vector<kestrix::LogTransition>& out_;
  std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
  bool unordered_ = false;
};

// Runs a read so that nothing is thrown out of it: an exception becomes the parse's error.
template <typename Read>
kestrix::Result<void> readWithoutThrowing(Read&& read) {
  try {
    return read();
  } catch (...) {
    return kestrix::Error(currentExceptionText());
  }
}

}  // namespace logparser
