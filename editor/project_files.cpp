/*
 * Builds the text of tree files and project files as XML documents in memory, and reads such files
 * back under a size limit. Both builders start from newRoot, add their own elements, close with
 * appendModels and pass the document to the printer; a failure on the way comes back as an error
 * in the Result, with no text. On the reading side, documentFileRefusal judges a path before it is
 * opened, and readDocumentFile applies the same limit again to the bytes that really arrive.
 */
#include "editor/project_files.h"

#include <tinyxml2.h>

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/tree_ranges.h"
#include "model/exact_text.h"
#include "model/written_names.h"
#include "model/xml_printer.h"
#include "model/xml_writer.h"

namespace {

constexpr char kModelsComment[] = " Description of Node Models (used by Kestrix) ";

tinyxml2::XMLElement* newRoot(tinyxml2::XMLDocument& document) {
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("root");
  document.InsertEndChild(root);
  root->SetAttribute("TRLIC_format", int(DataController::format()));
  return root;
}

// The comment and the model list that end both kinds of file.
kestrix::Result<void> appendModels(tinyxml2::XMLElement* root, const NodeModelLibrary& models) {
  root->InsertEndChild(root->GetDocument()->NewComment(kModelsComment));
  tinyxml2::XMLElement* list = root->InsertNewChildElement("TreeNodesModel");
  try {
    kestrix::SaveNodeModelsToXML(models, list);
  } catch (const std::runtime_error& error) {
    // The model writer reports what it cannot write by throwing; it becomes an error value here so
    // that the builders need no handler. The list may be half filled by then, but both callers
    // return at once and drop the document.
    return kestrix::Error(error.what());
  }
  return {};
}

kestrix::Result<QByteArray> printed(kestrix::Result<std::string> text) {
  if (!text) return kestrix::Error(std::move(text.error()));
  return QByteArray::fromStdString(*text);
}

}  // namespace

TreeFileOptions treeFileOptionsFromSettings() {
  namespace settings = kestrix::settings;
  TreeFileOptions options;
  options.indent = settings::value(settings::kIndentXml).toBool();
  options.oldXml = settings::value(settings::kOldXml).toBool();
  options.omitEmpty = settings::value(settings::kOmitEmpty).toBool();
  options.resolveAbsoluteIncludes = settings::value(settings::kResolveAbsoluteIncludesToLocal).toBool();
  return options;
}

kestrix::Result<QByteArray> treeFileXml(const ProjectData::TreeMap& trees, const QString& filePath,
                                        const QStringList& includes, const QString& mainTree,
                                        const TreeFileOptions& options, const std::map<QString, QString>& includedTrees,
                                        std::set<QString>* declared, std::size_t* leftOut) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = newRoot(document);
  if (!mainTree.isEmpty()) kestrix::SetXmlAttribute(root, "main_tree_to_execute", mainTree.toStdString());

  const QDir folder = QFileInfo(filePath).absoluteDir();
  for (const QString& include : includes) {
    if (include.isEmpty()) continue;  // an empty path names nothing and would not read back
    // Only absolute includes are rewritten, and only with the option on: for /a/b/t.xml the
    // include /a/c/u.xml becomes ../c/u.xml, while an include that is already relative is written
    // as given.
    const bool relative = options.resolveAbsoluteIncludes && QDir::isAbsolutePath(include);
    kestrix::SetXmlAttribute(root->InsertNewChildElement("include"), "path",
                             (relative ? folder.relativeFilePath(include) : include).toStdString());
  }

  const kestrix::SaveXMLParams params{false, options.oldXml, options.omitEmpty};
  // Gathers the models that nodes of this file's trees refer to, keyed by registration ID, so the
  // file is given these and not the project's whole library. Nodes without a model add nothing.
  NodeModelLibrary used;
  kestrix::NamesAround around;  // models: the project's, which every tree shares
  for (const auto& [id, tree] : treesOfFile(trees, filePath)) {
    if (options.oldXml) root->InsertEndChild(document.NewComment(" ////////// "));
    kestrix::SaveTreeToXML(*tree, root->InsertNewChildElement("BehaviorTree"), params);
    for (const kestrix::NodeInstance::Ptr& node : tree->nodes)
      if (node->model) used.emplace(node->model->registrationId, node->model);
    if (!around.models) around.models = tree->models.get();
  }
  if (auto written = appendModels(root, used); !written) return kestrix::Error(written.error());
  // Read back from the finished element rather than taken from the gathered models, so it names
  // what was really written. It is set before the printing, so the caller's set is replaced even
  // when the printing then fails.
  if (declared) *declared = declaredModelIds(root->FirstChildElement("TreeNodesModel"));
  for (const auto& [name, file] : includedTrees)
    around.includedTrees.emplace(name.toStdString(), folder.relativeFilePath(file).toStdString());
  return printed(kestrix::PrintXMLFile(document, options.indent, around, leftOut));
}

std::set<QString> declaredModelIds(const tinyxml2::XMLElement* models) {
  std::set<QString> ids;
  // Children of any tag count as models; one without an ID is passed over, and an ID declared
  // twice is held once.
  for (auto* model = models ? models->FirstChildElement() : nullptr; model; model = model->NextSiblingElement())
    if (const char* id = model->Attribute("ID")) ids.insert(kestrix::fromUtf8Exactly(id));
  return ids;
}

QStringList includesOfCopy(const QString& file, const QString& copy, const QStringList& includes,
                           const std::map<QString, QString>& copies) {
  const QDir copyFolder = QFileInfo(copy).absoluteDir();
  QStringList written;
  written.reserve(includes.size());
  for (const QString& include : includes) {
    // The keys of copies are absolute paths, so the include is first resolved against the original
    // file and only then written relative to the copy's folder. If /a/t.xml includes u.xml and
    // /a/u.xml is copied to /b/x/u.xml, the copy /b/t.xml gets x/u.xml. An empty include skips the
    // lookup and stays empty, which keeps the result at the same length and order as the input.
    const auto copied = include.isEmpty() ? copies.end() : copies.find(ProjectData::resolveInclude(file, include));
    written << (copied == copies.end() ? include : copyFolder.relativeFilePath(copied->second));
  }
  return written;
}

QStringList readIncludePaths(const tinyxml2::XMLElement* root) {
  QStringList paths;
  for (auto* include = root->FirstChildElement("include"); include; include = include->NextSiblingElement("include"))
    if (const char* path = include->Attribute("path")) paths << kestrix::fromUtf8Exactly(path);
  return paths;
}

QString projectFilePath(const QString& path) {
  // The suffix is what follows the last dot, and case counts: a.b.btproj stays as it is, while
  // a.BTPROJ becomes a.BTPROJ.btproj.
  return QFileInfo(path).suffix() == QLatin1String("btproj") ? path : path + QStringLiteral(".btproj");
}

kestrix::Result<QByteArray> projectFileXml(const QString& name, const QString& projectPath,
                                           const std::set<QString>& files, const NodeModelLibrary& models,
                                           std::size_t* leftOut) {
  tinyxml2::XMLDocument document;
  tinyxml2::XMLElement* root = newRoot(document);
  kestrix::SetXmlAttribute(root, "project_name", name.toStdString());
  const QDir folder = QFileInfo(projectPath).absoluteDir();
  for (const QString& file : files)
    kestrix::SetXmlAttribute(root->InsertNewChildElement("include"), "path",
                             folder.relativeFilePath(file).toStdString());
  if (auto written = appendModels(root, models); !written) return kestrix::Error(written.error());
  // The plain layout: one element per line, four spaces a level.
  return printed(kestrix::PrintXMLFile(document, false, {&models}, leftOut));
}

QString leftOutWarning(const QString& path, std::size_t leftOut) {
  return QString::fromStdString(kestrix::LeftOutMessage(QDir::toNativeSeparators(path).toStdString(), leftOut));
}

namespace {

QString tooLarge(qint64 size) {
  // The shift turns bytes into MiB, so the limit of 256 << 20 is shown as 256.
  return QStringLiteral("file too large: %1 bytes, the limit is %2 MiB").arg(size).arg(kMaxDocumentFileSize >> 20);
}

}  // namespace

std::optional<QString> documentFileRefusal(const QString& path) {
  const QFileInfo info(path);
  // Must come before the next test: isFile is false for a missing path too, which would then be
  // reported as not a regular file.
  if (!info.exists()) return std::nullopt;
  if (!info.isFile()) return QStringLiteral("not a regular file");
  if (info.size() > kMaxDocumentFileSize) return tooLarge(info.size());
  return std::nullopt;
}

kestrix::Result<QByteArray> readDocumentFile(QFile& file) {
  constexpr qint64 kStep = qint64(1) << 20;
  QByteArray bytes;
  // The reported size only guides the allocation. It is clamped at both ends, so neither a
  // negative nor an enormous value reaches reserve.
  bytes.reserve(qsizetype(qBound(qint64(0), file.size(), kMaxDocumentFileSize) + 1));
  for (;;) {
    const qsizetype at = bytes.size();
    // Up to one byte beyond the limit is asked for, which tells a file that is too large from one
    // exactly at the limit. With 256 MiB already held, wanted is 1: reading nothing means the file
    // fits, reading one byte means it does not. It cannot drop to 0, because the size check below
    // returns first.
    const qint64 wanted = qMin(kStep, kMaxDocumentFileSize + 1 - at);
    bytes.resize(at + qsizetype(wanted));
    const qint64 got = file.read(bytes.data() + at, wanted);
    if (got < 0) return kestrix::Error(file.errorString().toStdString());
    // Cuts off what the read did not fill, so a short read leaves no stray bytes and the next one
    // continues right after the last byte received.
    bytes.resize(at + qsizetype(got));
    if (bytes.size() > kMaxDocumentFileSize)
      return kestrix::Error(tooLarge(qMax(file.size(), qint64(bytes.size()))).toStdString());
    // Only an empty read ends the loop; a read shorter than wanted does not mean the end of the
    // file.
    if (got == 0) return bytes;
  }
}
