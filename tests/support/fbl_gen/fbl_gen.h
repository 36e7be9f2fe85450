#pragma once
// Writes older-generation ".fbl" logs for tests, fuzzing and benchmarks: the tree as a FlatBuffers
// buffer made by the builders generated from the log's schema, then the 12-byte transition records.
// Broken files come from raw options on top of a well-formed one: another size prefix, bytes
// patched at an offset, the file cut short, bytes added at the end.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kx_log_gen_support.h"

namespace kxtest::fbl {

// The tables of the buffer, field by field. Enumeration values are plain bytes, so any number can
// be written. An empty text or list is written as an absent field, which reads as empty.
struct PortModel {
  std::string name{};
  std::int8_t direction = 0;  // 0 Input, 1 Output, 2 InOut, 3 Remapping
  std::string typeName{};
  std::string description{};
};

struct NodeModel {
  std::string id{};
  std::int8_t type = 1;  // 1 Action, 2 Condition, 3 Control, 4 Decorator, 5 SubTree
  std::vector<PortModel> ports{};
};

struct Remap {
  std::string port;
  std::string value;
};

struct Node {
  std::uint16_t uid = 0;
  std::string name{};
  std::string model{};  // a model ID, or "SubTree" / "SubTreePlus"
  std::vector<std::uint16_t> children{};
  std::vector<Remap> remaps{};
  std::int8_t status = 0;
};

struct Tree {
  std::vector<Node> nodes{};
  std::vector<NodeModel> models{};
  std::uint16_t header = 0;
};

// One transition record: whole seconds, microseconds, uid, the unused byte, status.
struct Record {
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  std::uint16_t uid = 0;
  std::uint8_t status = 0;
  std::uint8_t spare = 0;
};

struct Patch {
  std::size_t offset;  // in the whole file
  std::string bytes;
};

struct LogFile {
  std::string buffer{};                   // the FlatBuffers buffer, as buildBuffer makes it
  std::optional<std::uint32_t> prefix{};  // none: the buffer's size
  std::vector<Record> records{};
  std::string tail{};                     // raw bytes after the records
  std::vector<Patch> patches{};           // written over the file's bytes, past its end ignored
  std::optional<std::size_t> truncate{};  // the file ends after this many bytes
};

// The tree's buffer, made with the generated builders (root table LogTree, no file identifier).
std::string buildBuffer(const Tree& tree);

// Buffers whose tables share one string, table or vector, which the format allows: the builder
// writes the shared part once and every table that uses it refers to the same bytes, so a small
// buffer asks a reader for many copies of them.
//
// A "Seq" control node (uid 1) over nodes - 1 "Go" actions (uids 2 to nodes), every node named
// with one shared text of nameSize bytes.
std::string sharedNameBuffer(int nodes, std::size_t nameSize);
// The same tree with the actions named "go", each giving one shared text of valueSize bytes to its
// port "p" through one shared remap list.
std::string sharedValueBuffer(int nodes, std::size_t valueSize);
// One "Go" action and `models` unused action models "M0", "M1"..., all with one shared ports list:
// `ports` references to one port whose name is nameSize bytes long.
std::string sharedPortsBuffer(int models, int ports, std::size_t nameSize);

// The file's bytes.
std::string encode(const LogFile& file);
// Appends one record.
void appendRecord(std::string& out, const Record& record);

// A realistic tree of the given number of nodes (at least 1): node models of each type with ports
// (a SubTree model among them, which the log lists but no node uses), control, decorator and
// "SubTreePlus" nodes with remaps above actions and conditions, uids 1 to nodes in pre-order, which
// is also table order, nested at most a dozen levels. The same seed gives the same tree.
Tree generatedTree(int nodes, std::uint64_t seed = 1);

// Records over uids 1 to nodes, their times never decreasing. The same seed gives the same records.
class TransitionSource {
 public:
  TransitionSource(int nodes, std::uint64_t seed);
  Record next();

 private:
  std::uint64_t state_;
  int nodes_;
  std::uint64_t micros_ = 0;  // since the first record's second
};

// The first count records of a TransitionSource.
std::vector<Record> transitions(std::size_t count, int nodes, std::uint64_t seed = 1);

// Writes the bytes to the path; false when the file could not be written.
using loggen::writeFile;

// Writes the file with the first `generated` records of TransitionSource(nodes, seed) ahead of its
// own records: the same bytes as encode() with those records added, but written as they are made,
// so that a log of any length takes little memory.
bool writeLog(const QString& path, const LogFile& file, std::size_t generated, int nodes, std::uint64_t seed);

}  // namespace kxtest::fbl
