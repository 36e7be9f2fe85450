#include "app/address_space_fit.h"

#include <sys/resource.h>

#include <QThreadPool>
#include <algorithm>

#include "model/memory_budget.h"
#include "model/system_memory.h"

// Measured 5 MB under X with a window of 1600 x 800; its buffers take four times as much at 200 %.
const std::uint64_t kWindowAddressSpace = std::uint64_t(32) << 20;

namespace {

// The least that must be left for work besides the margin: a small tree (the tutorials' take
// less than 1 MB).
constexpr std::uint64_t kSmallestWork = std::uint64_t(4) << 20;

// A monitor connection keeps two of the pool's threads busy for its whole life, and raises the
// pool to four threads where it has fewer.
constexpr int kFewestPoolThreads = 4;

}  // namespace

std::optional<QString> FitToAddressSpace() {
  // The room before any thread of the pool starts, less what the window will take.
  const std::optional<std::uint64_t> whole = kestrix::addressSpaceRoom(0);
  rlimit limit{};
  if (!whole || getrlimit(RLIMIT_AS, &limit) != 0) return std::nullopt;
  QThreadPool* pool = QThreadPool::globalInstance();
  const std::uint64_t perThread = kestrix::threadAddressSpace();
  const std::uint64_t kept = kWindowAddressSpace + kestrix::kMemoryMargin;
  const std::uint64_t forWork = *whole > kept ? *whole - kept : 0;
  const int fewest = std::min(kFewestPoolThreads, pool->maxThreadCount());
  const std::uint64_t least = std::uint64_t(fewest) * perThread + kSmallestWork;
  if (forWork < least) {
    return QStringLiteral(
               "The address-space limit (ulimit -v) of %1 leaves too little for the window and a tree: some %2 are "
               "needed.")
        .arg(kestrix::megabytesText(limit.rlim_cur), kestrix::megabytesText(limit.rlim_cur + (least - forWork)));
  }
  // Half of the room for the threads at most: the other half is for the trees they draw.
  const auto threads = std::uint64_t(forWork / 2 / perThread);
  pool->setMaxThreadCount(int(std::clamp<std::uint64_t>(threads, fewest, pool->maxThreadCount())));
  return std::nullopt;
}
