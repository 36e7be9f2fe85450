#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "model/subtree_cycles.h"
#include "views/TreeID.h"

class DataController;

// The editor's account of the open project: its name and file, the hashes taken when each tree,
// each tree file and the project were last loaded or saved, and the subtree errors per file.
// Every "modified" mark is a comparison of a current hash with a recorded one; nothing else
// remembers edits. Nothing of it is ever written to disk.
class ProjectRecord {
 public:
  // Tree errors shown in the views' banners.
  enum TreeError : int { SelfReference = 1, CircularDependency = 2 };

  // The main tree the project panel holds for a file (empty for none); it is part of the file.
  using MainTreeOf = std::function<QString(const QString& filePath)>;

  ProjectRecord(DataController* data, MainTreeOf mainTreeOf);

  // Back to an empty project named "Project" without a file.
  void reset();

  std::set<QString> loadedFiles() const;
  QStringList includes(const QString& path) const;
  std::set<QString> includesAbsolute(const QString& path) const;

  std::uint64_t fileHash(const QString& path) const;
  std::uint64_t projectHash(bool namesOnly) const;

  // Whether the user would lose something: a modified file, or, once the project has a file,
  // a modified project.
  bool isModified() const;
  // The project panel's project mark; shown even while the project has no file.
  bool isProjectModified() const { return projectHash(false) != savedProjectHash; }
  bool isFileModified(const QString& path) const;
  bool isTreeModified(const TreeID& id) const;
  std::map<QString, bool> fileModifiedMap() const;
  // Files made from a template and never written.
  std::set<QString> newFiles() const;

  void recordFileHash(const QString& path, bool compute);
  void removeFile(const QString& path);
  void markFileSaved(const QString& oldPath, const QString& newPath);
  void moveTreeHash(const TreeID& oldId, const TreeID& newId);

  // The IDs of the models a file's model list held when it was last read or written. They are
  // part of the file's hash as the library holds them now: a change of one of them (an edit, a
  // removal) is a change of what the file must say, even when none of its nodes uses it.
  void setDeclaredModels(const QString& path, std::set<QString> ids);
  // The files whose model list holds the model ID, in path order.
  std::vector<QString> filesDeclaring(const QString& modelId) const;

  SubtreeCycleReport analyseFile(const QString& path);
  void setTreeErrors(const QString& path, const SubtreeCycleReport& report);
  std::set<int> treeErrors(const TreeID& id) const;

  QString name;
  QString path;  // the project file; empty while the project has none
  std::map<TreeID, std::uint64_t> savedTreeHashes;
  std::map<QString, std::uint64_t> savedFileHashes;  // 0: a new file never written
  std::uint64_t savedProjectHash = 0;
  std::map<QString, std::set<QString>> cycleTrees;
  std::map<QString, std::set<QString>> selfReferencingTrees;

 private:
  DataController* data;  // not owned
  std::map<QString, std::set<QString>> declaredModels;
  MainTreeOf mainTreeOf;
};
