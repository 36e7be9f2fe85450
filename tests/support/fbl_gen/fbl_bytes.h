#pragma once
// FlatBuffers buffers written by hand, byte by byte, from the format's own rules and with every
// field id spelled out, apart from the schema and the code generated from it: a log made this way
// catches a schema that the parser and the generator get wrong alike.
//
// The rules: the buffer opens with a 32-bit offset to the root table. A table opens with a signed
// 32-bit distance back to its vtable; the vtable holds its own size, the table's size and one
// 16-bit offset per field id (id k at vtable byte 4 + 2k), 0 for an absent field. A string is a
// 32-bit length, the bytes and a zero; a vector a 32-bit count and its elements. References are
// unsigned 32-bit distances forward from where they are stored. Everything is aligned to its size
// from the buffer's start, little-endian.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxtest::fbl {

class HandBuffer {
 public:
  // Where a reference is stored, waiting for what it refers to.
  struct Slot {
    std::size_t at;
  };

  // A field of a table: a scalar of 1, 2 or 4 bytes, or a reference (4 bytes) to fill later.
  struct Field {
    int id;
    int size;
    std::uint32_t value = 0;
    bool reference = false;
  };
  static Field u8(int id, std::uint8_t value) { return {id, 1, value}; }
  static Field u16(int id, std::uint16_t value) { return {id, 2, value}; }
  static Field ref(int id) { return {id, 4, 0, true}; }

  HandBuffer() { root_ = slot(); }

  Slot root() const { return root_; }

  // Writes a table here, its vtable just before it; returns the slots of its reference fields in
  // the order given. The fields are laid out in the order given.
  std::vector<Slot> table(Slot from, const std::vector<Field>& fields) {
    int highestId = -1;
    for (const Field& field : fields) highestId = std::max(highestId, field.id);
    const std::size_t vtableSize = 4 + 2 * static_cast<std::size_t>(highestId + 1);
    align(2);
    const std::size_t vtable = bytes_.size();
    std::size_t table = alignUp(vtable + vtableSize, 4);
    std::vector<std::uint16_t> offsets(static_cast<std::size_t>(highestId + 1), 0);
    std::vector<std::size_t> positions;
    std::size_t cursor = table + 4;
    for (const Field& field : fields) {
      cursor = alignUp(cursor, static_cast<std::size_t>(field.size));
      positions.push_back(cursor);
      offsets[static_cast<std::size_t>(field.id)] = static_cast<std::uint16_t>(cursor - table);
      cursor += static_cast<std::size_t>(field.size);
    }
    put(static_cast<std::uint16_t>(vtableSize), 2);
    put(static_cast<std::uint16_t>(cursor - table), 2);
    for (std::uint16_t offset : offsets) put(offset, 2);
    pad(table);
    point(from);
    put(static_cast<std::uint32_t>(table - vtable), 4);  // the vtable lies that far before the table
    std::vector<Slot> refs;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      pad(positions[i]);
      if (fields[i].reference) refs.push_back({bytes_.size()});
      put(fields[i].value, fields[i].size);
    }
    return refs;
  }

  void string(Slot from, std::string_view text) {
    align(4);
    point(from);
    put(static_cast<std::uint32_t>(text.size()), 4);
    bytes_.append(text);
    bytes_.push_back('\0');
  }

  // A vector of count references to tables; returns its element slots.
  std::vector<Slot> tables(Slot from, std::size_t count) {
    align(4);
    point(from);
    put(static_cast<std::uint32_t>(count), 4);
    std::vector<Slot> refs;
    for (std::size_t i = 0; i < count; ++i) refs.push_back(slot());
    return refs;
  }

  void ushorts(Slot from, const std::vector<std::uint16_t>& values) {
    align(4);
    point(from);
    put(static_cast<std::uint32_t>(values.size()), 4);
    for (std::uint16_t value : values) put(value, 2);
  }

  const std::string& bytes() const { return bytes_; }

 private:
  static std::size_t alignUp(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }
  void align(std::size_t to) { pad(alignUp(bytes_.size(), to)); }
  void pad(std::size_t until) { bytes_.resize(std::max(bytes_.size(), until), '\0'); }

  void put(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }

  Slot slot() {
    align(4);
    const Slot reserved{bytes_.size()};
    put(0, 4);
    return reserved;
  }

  // Fills the slot with the distance from it to the end of the bytes written so far.
  void point(Slot from) {
    const auto distance = static_cast<std::uint32_t>(bytes_.size() - from.at);
    for (int i = 0; i < 4; ++i)
      bytes_[from.at + static_cast<std::size_t>(i)] = static_cast<char>((distance >> (8 * i)) & 0xFF);
  }

  std::string bytes_;
  Slot root_{};
};

// A small log's tree, written with HandBuffer: a control node over an action and a "SubTreePlus"
// node that holds a condition; a SubTree model (dropped by the parser); fields absent, fields
// given out of id order, remaps given in another order than the model's ports.
inline std::string handAssembledTree() {
  using F = HandBuffer;
  HandBuffer b;
  // LogTree: 0 header_u16, 1 nodes, 2 node_models.
  const auto tree = b.table(b.root(), {F::u16(0, 0x0102), F::ref(1), F::ref(2)});
  const auto nodes = b.tables(tree[0], 4);
  const auto models = b.tables(tree[1], 4);

  // LogNode: 0 uid, 1 children_uids, 2 status, 3 instance_name, 4 registration_id, 5 port_remaps.
  const auto patrol = b.table(nodes[0], {F::u16(0, 10), F::ref(1), F::u8(2, 1), F::ref(3), F::ref(4)});
  b.ushorts(patrol[0], {11, 12});
  b.string(patrol[1], "Patrol");
  b.string(patrol[2], "Patrol");

  const auto approach = b.table(nodes[1], {F::ref(5), F::ref(4), F::ref(3), F::u8(2, 2), F::u16(0, 11)});
  const auto approachRemaps = b.tables(approach[0], 2);
  // LogPortRemap: 0 port_name, 1 value.
  const auto memory = b.table(approachRemaps[0], {F::ref(1), F::ref(0)});
  b.string(memory[0], "{m}");
  b.string(memory[1], "memory");
  const auto target = b.table(approachRemaps[1], {F::ref(0), F::ref(1)});
  b.string(target[0], "target");
  b.string(target[1], "{dock}");
  b.string(approach[1], "Approach");
  b.string(approach[2], "approach_dock");

  const auto watch = b.table(nodes[2], {F::u16(0, 12), F::ref(1), F::ref(3), F::ref(4), F::ref(5)});
  b.ushorts(watch[0], {13});
  b.string(watch[1], "Watch");
  b.string(watch[2], "SubTreePlus");
  const auto watchRemap = b.table(b.tables(watch[3], 1)[0], {F::ref(0), F::ref(1)});
  b.string(watchRemap[0], "zone");
  b.string(watchRemap[1], "{area}");

  const auto isClear = b.table(nodes[3], {F::u16(0, 13), F::u8(2, 3), F::ref(3), F::ref(4), F::ref(5)});
  b.string(isClear[0], "IsClear");
  b.string(isClear[1], "IsClear");
  const auto zone = b.table(b.tables(isClear[2], 1)[0], {F::ref(0), F::ref(1)});
  b.string(zone[0], "zone");
  b.string(zone[1], "{area}");

  // LogNodeModel: 0 registration_id, 1 type, 2 ports. LogPortModel: 0 name, 1 direction,
  // 2 type_name, 3 description.
  const auto approachModel = b.table(models[0], {F::ref(0), F::u8(1, 1), F::ref(2)});
  b.string(approachModel[0], "Approach");
  const auto ports = b.tables(approachModel[1], 3);
  const auto targetPort = b.table(ports[0], {F::ref(0), F::u8(1, 0), F::ref(2), F::ref(3)});
  b.string(targetPort[0], "target");
  b.string(targetPort[1], "Pose2D");
  b.string(targetPort[2], "Where to stop");
  const auto reachedPort = b.table(ports[1], {F::ref(2), F::u8(1, 1), F::ref(0)});
  b.string(reachedPort[0], "bool");
  b.string(reachedPort[1], "reached");
  const auto memoryPort = b.table(ports[2], {F::ref(0), F::u8(1, 2)});
  b.string(memoryPort[0], "memory");

  const auto patrolModel = b.table(models[1], {F::u8(1, 3), F::ref(0)});
  b.string(patrolModel[0], "Patrol");

  const auto watchModel = b.table(models[2], {F::ref(0), F::u8(1, 5), F::ref(2)});
  b.string(watchModel[0], "Watch");
  const auto watchPort = b.table(b.tables(watchModel[1], 1)[0], {F::ref(0), F::u8(1, 3)});
  b.string(watchPort[0], "zone");

  const auto isClearModel = b.table(models[3], {F::ref(0), F::u8(1, 2), F::ref(2)});
  b.string(isClearModel[0], "IsClear");
  const auto zonePort = b.table(b.tables(isClearModel[1], 1)[0], {F::ref(0)});
  b.string(zonePort[0], "zone");
  return b.bytes();
}

}  // namespace kxtest::fbl
