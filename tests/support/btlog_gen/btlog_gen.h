#pragma once
// Writes second-generation ".btlog" logs for tests, fuzzing and benchmarks, straight from the file
// layout: every field as given, wrong values included, so that broken files are as easy to make as
// good ones.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kx_log_gen_support.h"

namespace kxtest::btlog {

enum class Variant { Current, Legacy };

// One transition record: time offset from the start time, node uid, status byte. A legacy record
// keeps the low 45 bits of the offset and the low 3 bits of the status, a current one 48 and 8.
struct Record {
  std::uint64_t offset = 0;
  std::uint16_t uid = 0;
  std::uint8_t status = 0;
};

struct LogFile {
  Variant variant = Variant::Current;
  std::optional<std::uint8_t> protocol = 1;  // current variant; none: the file ends after the magic
  std::string xml{};
  std::optional<std::int32_t> declaredSize{};  // none: the XML's length
  std::optional<std::uint64_t> t0 = 0;       // none: nothing follows the XML (no records either)
  std::vector<Record> records{};
  std::string tail{};                        // raw bytes at the very end, in every case
};

inline constexpr char kMagic[] = "TRLIC4-FileLogger2";

// The file's bytes.
std::string encode(const LogFile& file);
// Appends one record in the variant's layout.
void appendRecord(std::string& out, Variant variant, const Record& record);

// A valid format-4 tree document of the given number of nodes (at least 1): one "BehaviorTree"
// whose elements carry "_uid" 1 to nodes in pre-order, every node of a model that the document's
// own "TreeNodesModel" declares. The same seed gives the same text.
std::string treeDocument(int nodes, std::uint64_t seed = 1);

// Records over uids 1 to nodes, one after another, their offsets never decreasing. The same seed
// gives the same records.
class TransitionSource {
 public:
  TransitionSource(int nodes, std::uint64_t seed);
  Record next();

 private:
  std::uint64_t state_;
  int nodes_;
  std::uint64_t offset_ = 0;
};

// The first count records of a TransitionSource.
std::vector<Record> transitions(std::size_t count, int nodes, std::uint64_t seed = 1);

// Writes the bytes to the path; false when the file could not be written.
using loggen::writeFile;

// Writes the file with the first `generated` records of TransitionSource(nodes, seed) ahead of its
// own records: the same bytes as encode() with those records added, but written as they are made,
// so that a log of any length takes little memory.
bool writeLog(const QString& path, const LogFile& file, std::size_t generated, int nodes, std::uint64_t seed);

}  // namespace kxtest::btlog
