#pragma once
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

// Key of a tree everywhere in the program: the file that holds it and the tree's ID.
// In the editor the file is the absolute path of the tree file; Monitor and Log replay put
// their own source name there. Both strings empty: no tree.
struct TreeID {
  QString file;
  QString name;

  TreeID() = default;
  TreeID(QString file, QString name) : file(std::move(file)), name(std::move(name)) {}

  friend bool operator==(const TreeID& a, const TreeID& b) { return a.file == b.file && a.name == b.name; }
  // Ordered by file, then by name, case-sensitive over UTF-16 code units.
  friend bool operator<(const TreeID& a, const TreeID& b);
};

size_t qHash(const TreeID& id, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(TreeID)

// MIME type of a dragged tree: two QVariant strings in a QDataStream, the file first, then the name.
inline constexpr char kTreeIdMimeType[] = "kestrix/TreeID";

QByteArray writeTreeIdPayload(const TreeID& id);
// No value when the bytes are not two strings (a drop from elsewhere may carry anything).
std::optional<TreeID> readTreeIdPayload(const QByteArray& payload);
