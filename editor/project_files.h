#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <map>
#include <optional>
#include <set>

#include "editor/ProjectData.h"
#include "model/result.h"

namespace tinyxml2 {
class XMLElement;
}

// The editor's two file layouts: tree files (".xml") and project files (".btproj"). Builders
// return the text; writing goes through kestrix::writeFileAtomically (model/atomic_write.h), so a
// failed write never leaves a truncated file behind.

// The largest tree or project file the editor reads.
inline constexpr qint64 kMaxDocumentFileSize = qint64(256) << 20;

// Why a tree or project file is not even opened, or nothing: only regular files (after following
// links) of at most kMaxDocumentFileSize bytes are read. A device such as /dev/zero would be read
// without end and a named pipe blocks the program as it opens it. A missing file is left to the
// opening, which tells why.
std::optional<QString> documentFileRefusal(const QString& path);

// The whole content of an open tree or project file, read in bounded steps: a file that grew past
// kMaxDocumentFileSize since it was checked is refused as well.
kestrix::Result<QByteArray> readDocumentFile(QFile& file);

// How a tree file is printed; the editor reads them from the settings at each write.
struct TreeFileOptions {
  bool indent = true;                    // indented layout of the model library's printer
  bool oldXml = false;                   // older element style, a separator comment before each tree
  bool omitEmpty = false;                // empty port values left out
  bool resolveAbsoluteIncludes = false;  // absolute include strings written relative to the file
};
TreeFileOptions treeFileOptionsFromSettings();

// The text of the tree file at filePath holding the trees stored under that path (name order),
// the include strings as given (empty strings left out) and the main tree when not empty. Fails
// when a used model cannot be written, and when leaving out what XML cannot hold would change what
// the file names (kestrix::PrintXMLFile), or make a tree's name one of includedTrees (the trees of
// the files it includes, with the file that holds each, ProjectData::includedTrees). declared,
// when given, receives the IDs of the models the text declares; leftOut how many characters the
// text leaves out because XML cannot hold them.
kestrix::Result<QByteArray> treeFileXml(const ProjectData::TreeMap& trees, const QString& filePath,
                                        const QStringList& includes, const QString& mainTree,
                                        const TreeFileOptions& options,
                                        const std::map<QString, QString>& includedTrees = {},
                                        std::set<QString>* declared = nullptr, std::size_t* leftOut = nullptr);

// The IDs of the models a "TreeNodesModel" element declares (none for a null element).
std::set<QString> declaredModelIds(const tinyxml2::XMLElement* models);

// The include strings of the copy of a tree file: an include that names a file which is copied
// too names that copy instead, relative to the copy's folder; any other stays as written.
// copies maps each copied file to its copy (absolute paths).
QStringList includesOfCopy(const QString& file, const QString& copy, const QStringList& includes,
                           const std::map<QString, QString>& copies);

// The include strings of a tree file's root, in document order; an "include" without "path" is
// skipped.
QStringList readIncludePaths(const tinyxml2::XMLElement* root);

// A project file's path: ".btproj" appended unless the suffix is exactly "btproj".
QString projectFilePath(const QString& path);

// The text of a project file at projectPath listing the member files relative to its folder (in
// the set's order) and every model of the library that is not built-in. Fails as above.
kestrix::Result<QByteArray> projectFileXml(const QString& name, const QString& projectPath,
                                           const std::set<QString>& files, const NodeModelLibrary& models,
                                           std::size_t* leftOut = nullptr);

// The one line the program's log gets when a file was saved without characters XML cannot hold.
QString leftOutWarning(const QString& path, std::size_t leftOut);
