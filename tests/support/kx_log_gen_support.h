#pragma once
// What the two log generators (".btlog" and ".fbl") share: little-endian fields, their seeded
// numbers, writing a file whole or as it is made, and the number and hex arguments of their
// commands.
#include <QSaveFile>
#include <QString>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxtest::loggen {

// The low `bytes` bytes of the value, least significant first.
template <typename T>
void appendLittleEndian(std::string& out, T value, int bytes = sizeof(T)) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Small, fast and the same everywhere (the standard distributions are not).
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
};

// The first count records of a source of records.
template <typename Source>
auto firstRecords(std::size_t count, Source source) {
  std::vector<decltype(source.next())> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) records.push_back(source.next());
  return records;
}

// Writes the bytes to the path; false when the file could not be written.
inline bool writeFile(const QString& path, const std::string& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// A file written as its bytes are made, a chunk at a time, so that a log of any length takes little
// memory. Each chunk passes through `shape` with its offset in the file before it is written.
class ChunkedFile {
 public:
  using Shape = std::function<void(std::string& chunk, std::size_t at)>;

  explicit ChunkedFile(const QString& path, Shape shape = {}) : file_(path), shape_(std::move(shape)) {
    ok_ = file_.open(QIODevice::WriteOnly);
  }

  // False once opening or a write has failed.
  bool ok() const { return ok_; }
  // The bytes not written yet; append to them.
  std::string& bytes() { return bytes_; }

  // Appends count pieces that `append` adds to the bytes, writing out each full chunk on the way.
  template <typename Append>
  void appendMany(std::size_t count, Append append) {
    for (std::size_t i = 0; i < count && ok_; ++i) {
      append(bytes_);
      if (bytes_.size() >= kChunk) put();
    }
  }

  // Writes the rest; false, with nothing left behind, when any write failed.
  bool commit() {
    if (ok_) put();
    if (!ok_) {
      file_.cancelWriting();
      return false;
    }
    return file_.commit();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  void put() {
    const std::size_t size = bytes_.size();
    if (shape_) shape_(bytes_, at_);
    at_ += size;
    ok_ = file_.write(bytes_.data(), static_cast<qint64>(bytes_.size())) == static_cast<qint64>(bytes_.size());
    bytes_.clear();
  }

  QSaveFile file_;
  Shape shape_;
  std::string bytes_;
  std::size_t at_ = 0;
  bool ok_ = false;
};

// The whole text as a number of the type, in range; nothing otherwise.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Bytes written as pairs of hex digits; nothing for an odd count or another character.
inline std::optional<std::string> hexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// Walks a generator command's arguments: OUT, the one that is no option, and the options, each handed
// to option(name, next, take) with the argument after it (if any). take(parsed, into) stores a parsed
// value and uses up that argument; false when there is none or it did not parse. The handler returns
// false for a refused option and nothing for a name it does not know. False for a usage error: a
// refused or unknown option, OUT twice or not at all.
template <typename Option>
bool parseCommandLine(int argc, char* argv[], std::string& out, Option option) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string_view value = hasValue ? std::string_view(argv[i + 1]) : std::string_view();
    auto take = [&](auto parsed, auto& into) {
      if (!hasValue || !parsed) return false;
      into = *parsed;
      ++i;
      return true;
    };
    const std::optional<bool> known = option(arg, value, take);
    if (known) {
      if (!*known) return false;
    } else if (arg.starts_with("--") || !out.empty()) {
      return false;
    } else {
      out = arg;
    }
  }
  return !out.empty();
}

}  // namespace kxtest::loggen
