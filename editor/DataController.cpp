/*
 * Turns XML documents into node models and trees, keeps them in data and tells of changes by
 * signals. readFile leads through parseDocument and checkFormat to a root element; loadModels
 * merges a model list into the library, and parseTrees builds trees against that library, so a
 * document's models belong before its trees. parseTrees hands its trees back to the caller, and
 * addTree stores them. Signals follow the change they announce, so receivers meet the new state.
 * Switching the format replaces the whole library.
 */
#include "editor/DataController.h"

#include <tinyxml2.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_set>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "editor/ModelCheckpoint.h"
#include "editor/NamePattern.h"
#include "editor/project_budget.h"
#include "editor/project_files.h"
#include "model/exact_text.h"
#include "model/regular_file.h"
#include "model/system_memory.h"
#include "model/validators.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "model/xml_verifier.h"
#include "panels/missing_model.h"

using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::TreeInstance;

// dialogParent is null when the parent is not a widget; the message boxes then open without one.
// Registering the two types lets them travel through queued signals.
DataController::DataController(QObject* parent) : QObject(parent), dialogParent(qobject_cast<QWidget*>(parent)) {
  qRegisterMetaType<TreeID>();
  qRegisterMetaType<BT::BTFormat>();
}

// ---- Documents and format version ----

BT::BTFormat DataController::format() {
  return kestrix::currentFormat();
}

// The order matters. The new format has to stand before the built-in file is read, because
// readFile checks that file's format against the current one. The old models have to be gone
// before the load, because loadModelsFile does not replace built-in models and would warn about
// each one that differs. Custom models go too.
void DataController::setFormat(BT::BTFormat format) {
  if (format != BT::BTFormat::V3 && format != BT::BTFormat::V4) {
    qWarning() << "Unsupported format version:" << int(format);
    return;
  }
  kestrix::setCurrentFormat(format);
  removeModels(data.modelNames());
  loadModelsFile(tr(":/resources/builtin_nodes_v%0.xml").arg(int(format)), true);
}

// Setting the present format again empties the library first, so custom models are lost here as
// well.
void DataController::reloadBuiltinModels() {
  setFormat(format());
}

// The returned root belongs to the document, which the caller has to keep alive while using it. On
// null the user has already been told why.
tinyxml2::XMLElement* DataController::readFile(const QString& path, tinyxml2::XMLDocument& document) {
  if (const auto refusal = documentFileRefusal(path)) {
    WarningMessage(dialogParent, tr("Error opening the file"), *refusal);
    return nullptr;
  }
  // Judged before it is read: a file too big for the memory at hand is refused, not read half-way.
  // The program's own resources (the built-in models) are small and always read.
  if (const auto atHand = path.startsWith(QLatin1Char(':')) ? std::nullopt : kestrix::memoryAtHand()) {
    // Without a memory figure, as for the program's own resources, this check is skipped.
    if (const auto refusal = treeFileRefusal(*atHand, path)) {
      WarningMessage(dialogParent, tr("Error opening the file"), *refusal);
      return nullptr;
    }
  }
  QFile file;
  if (const auto refused = kestrix::openRegularFile(file, path)) {
    WarningMessage(dialogParent, tr("Error opening the file"), *refused);
    return nullptr;
  }
  const auto bytes = readDocumentFile(file);
  if (!bytes) {
    WarningMessage(dialogParent, tr("Error opening the file"), QString::fromStdString(bytes.error()));
    return nullptr;
  }
  return parseDocument(*bytes, document);
}

// Gives the root element once the text parses, has a root tag and passes checkFormat; otherwise
// null, after a box or a refused format question.
tinyxml2::XMLElement* DataController::parseDocument(const QByteArray& bytes, tinyxml2::XMLDocument& document) {
  // Parsed as a NUL-terminated text: whatever follows a NUL byte is not part of the document.
  if (const auto parsed = kestrix::ParseXmlText(document, std::string_view(bytes.constData())); !parsed) {
    WarningMessage(dialogParent, tr("Error parsing file"),
                   tr("Not a valid XML file:\n%0").arg(QString::fromStdString(parsed.error())));
    return nullptr;
  }
  tinyxml2::XMLElement* root = document.FirstChildElement("root");
  if (!root) {
    // The answer does not matter: such a document is never loaded.
    WarningMessage(dialogParent, tr("Missing tag <root>"),
                   tr("The file does not contain the header <root>.\nIs this a Behavior Tree file?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return nullptr;
  }
  // Empty means that the attribute is missing, which checkFormat may still accept. An attribute
  // that is no whole number becomes 0, which it refuses as unsupported: "4" gives 4, "four" gives
  // 0.
  std::optional<int> documentFormat;
  if (const char* attribute = root->Attribute("TRLIC_format")) {
    bool ok = false;
    const int value = QString::fromUtf8(attribute).toInt(&ok, 10);
    documentFormat = ok ? value : 0;
  }
  return checkFormat(documentFormat) ? root : nullptr;
}

// Each pass compares the document with the format as it stands now, so a switch made during the
// last pass is seen in the next one. The loop ends when the formats match, the user continues or
// cancels, or the version is unsupported.
bool DataController::checkFormat(std::optional<int> documentFormat) {
  for (;;) {
    const int current = int(format());
    // An empty documentFormat equals no number, so a document without the attribute goes on to the
    // cases below.
    if (documentFormat == current) return true;
    // Only versions 3 and 4 exist; no switch can make any other value match.
    if (documentFormat && *documentFormat != 3 && *documentFormat != 4) {
      WarningMessage(dialogParent, tr("Wrong format in <root>"),
                     tr("Kestrix supports Trellic V4 and V3\nThe currently selected mode is V%0.\n\nThe format "
                        "version %1 of this file is not supported.")
                         .arg(current)
                         .arg(*documentFormat));
      return false;
    }
    // With nobody to ask, a missing format passes in V3 mode and fails in V4 mode. Otherwise the
    // switch is requested and judged by its result: a V3 document in V4 mode passes if the
    // receiver has set V3 by the time the emit returns.
    if (IsHeadless()) {
      if (!documentFormat) return current == 3;
      emit formatChangeRequested(BT::BTFormat(*documentFormat));
      return int(format()) == *documentFormat;
    }
    if (!documentFormat && current == 3) return true;

    // Two cases reach this point: the document states the other version, or it states none while
    // V4 is selected. Both are offered the other version; the second may also continue unchanged.
    const int other = current == 4 ? 3 : 4;
    QMessageBox box(dialogParent);
    box.setIcon(QMessageBox::Warning);
    box.addButton(QMessageBox::Cancel);
    QPushButton* switchButton = box.addButton(QMessageBox::Yes);
    switchButton->setText(tr("Switch to V%0").arg(other));
    QPushButton* continueButton = nullptr;
    QString text = tr("Kestrix supports Trellic V4 and V3\nThe currently selected mode is V%0.\n").arg(current);
    if (!documentFormat) {
      box.setWindowTitle(tr("Missing format in tag <root>"));
      continueButton = box.addButton(QMessageBox::Ok);
      continueButton->setText(tr("Continue"));
      text += tr("\nYou should add the attribute [TRLIC_format=\"{version}\"] to the tag <root>.\n\nContinue?");
    } else {
      box.setWindowTitle(tr("Wrong format in <root>"));
      text += tr("\nYou must switch mode, before you can load this file.");
    }
    text += tr("\n\nWarning: The project should be closed before switching the format.");
    box.setText(text);

    QAbstractButton* answer = Questions::current().execBox(box);
    // The test for a null answer is needed: continueButton is null when the document states a
    // format, so a box closed without an answer would otherwise compare equal to it and accept the
    // document.
    if (answer && answer == continueButton) return true;
    if (!answer || answer != switchButton) return false;
    // The receiver switches before the emit returns; then the same document is checked again.
    emit formatChangeRequested(BT::BTFormat(other));
  }
}

// ---- Node models ----

bool DataController::loadModels(const tinyxml2::XMLElement* modelList, bool builtin, bool replace,
                                ModelCheckpoint* checkpoint) {
  // Works in two phases. The loop sorts the definitions into added and updated and leaves the
  // library alone, so a rejection half-way through needs no undoing; the library changes after it.
  // The result is false on a rejection; entries that are skipped with a warning do not make it
  // false.
  std::vector<NodeModel::Ptr> added;
  std::vector<NodeModel::Ptr> updated;
  std::unordered_set<std::string> pending;  // the first definition of an ID wins
  // One line per tree that uses the model, as "file/tree", for the comparison dialog to show.
  const auto usersOf = [this](const QString& id) {
    QStringList users;
    for (const ModelUsage& usage : data.treesUsingModel(id))
      users << QFileInfo(usage.tree.file).fileName() + "/" + usage.tree.name;
    return users.join("\n");
  };

  // A list of many bad entries raises one box; a caller that reads a file may name it (outermost).
  const NoticeGathering notices(dialogParent, QStringLiteral("<TreeNodesModel>"));
  // A null modelList runs no pass, and the call succeeds without a change.
  for (auto* element = modelList ? modelList->FirstChildElement() : nullptr; element;
       element = element->NextSiblingElement()) {
    kestrix::LeftOut leftOut;
    auto parsed = kestrix::ParseNodeModel(element, &leftOut);
    if (!parsed) {
      WarningMessage(dialogParent, tr("Error parsing file"), QString::fromStdString(parsed.error()));
      continue;
    }
    // The built-in lists declare the SubTree model's autoremap flag as a port too: the node's own
    // attribute holds it, and nothing of the user's is left out.
    if (!builtin) tellLeftOut(leftOut);
    NodeModel::Ptr model = *parsed;
    if (builtin) model->setFlag(NodeModel::BuiltIn, true);
    const std::string& id = model->registrationId;
    if (pending.contains(id)) continue;
    const auto existing = data.getModel(id);
    if (!existing) {
      added.push_back(model);
      pending.insert(id);
      continue;
    }
    const NodeModel& current = **existing;
    // An equal definition leaves the current model object in place, so its nodes need no new
    // pointer and no signal goes out.
    if (current == *model) continue;
    if (current.hasFlag(NodeModel::BuiltIn)) {
      if (!replace) {
        WarningMessage(
            dialogParent, tr("Error loading  model"),
            tr("The model '%1' is builtin model and can not be overridden.").arg(kestrix::fromUtf8Exactly(id)));
        continue;
      }
      model->setFlag(NodeModel::BuiltIn, true);  // it takes the built-in model's place
    } else if (!replace) {
      const auto choice =
          Questions::current().compareModels(dialogParent, current, *model, usersOf(kestrix::fromUtf8Exactly(id)));
      if (choice == Questions::ModelChoice::Rejected) return false;  // nothing of this call is applied
      if (choice == Questions::ModelChoice::KeepCurrent) continue;
    }
    updated.push_back(model);
    pending.insert(id);
  }

  // The built-in flag below moves before the library itself changes.
  if (checkpoint && !updated.empty()) checkpoint->keepModels();
  // For each replaced model the nodes are gathered after the old model has left the library and
  // before the new one enters it. The signal comes last, when both the library and the nodes hold
  // the new model.
  for (const NodeModel::Ptr& model : updated) {
    const QString id = kestrix::fromUtf8Exactly(model->registrationId);
    // A replaced built-in model gives its flag to the new one only now, when nothing can stop the load.
    if (const auto old = data.getModel(id)) (*old)->setFlag(NodeModel::BuiltIn, false);
    QString type;
    data.removeModel(id, type, false);
    for (const ModelUsage& usage : data.treesUsingModel(id))
      for (const NodeInstance::Ptr& node : usage.nodes) {
        // Kept before setModel changes the node, so that restoreModels can put back its model,
        // name and port values.
        if (checkpoint) checkpoint->keepNode(node);
        node->setModel(model);
      }
    data.addModel(model);
    emit modelUpdated(id, type);
  }
  // New models have no predecessor to take out and no nodes to move over, so adding and announcing
  // them is enough.
  for (const NodeModel::Ptr& model : added) {
    data.addModel(model);
    emit modelAdded(kestrix::fromUtf8Exactly(model->registrationId));
  }
  return true;
}

// Loads without replacing: a differing built-in model stays and raises a warning, and a differing
// custom model is put to the user. False means an unreadable file, a missing model list or a
// rejection by the user.
bool DataController::loadModelsFile(const QString& path, bool builtin) {
  // Entities are resolved and the white space of texts is kept as written.
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  const tinyxml2::XMLElement* root = readFile(path, document);
  if (!root) return false;
  const tinyxml2::XMLElement* modelList = root->FirstChildElement("TreeNodesModel");
  if (!modelList) {
    WarningMessage(dialogParent, tr("Missing TreeNodesModel"), tr("The given XML doesn't contain a <TreeNodesModel>"));
    return false;
  }
  const NoticeGathering notices(dialogParent, QFileInfo(path).fileName());
  return loadModels(modelList, builtin, false);
}

// Stores a copy of the definition in a new shared object, so the library does not depend on the
// caller's model. parseTrees calls this with the wizard's answer and then reads the same element
// again.
void DataController::onNodeModelNeeded(NodeModel model) {
  auto copy = std::make_shared<NodeModel>();
  copy->copyDefinition(model);
  data.addModel(copy);  // an ID already present keeps the older model
  emit modelAdded(kestrix::fromUtf8Exactly(model.registrationId));
}

// Emits no signal, unlike removeModels; the type comes back through the parameter.
bool DataController::removeModel(const QString& id, QString& type) {
  return data.removeModel(id, type, false);
}

// A signal goes out just for the models that were really removed.
void DataController::removeModels(const QStringList& ids) {
  for (const QString& id : ids) {
    QString type;
    if (data.removeModel(id, type, true)) emit modelRemoved(id, type);
  }
}

// Without ask the models go silently. If the user answers anything but Yes, they stay and the
// caller is not told.
void DataController::removeCustomModels(bool ask) {
  const QStringList names = data.customModelNames();
  const auto count = names.size();
  if (count > 0 && ask) {
    // One model reads "1 custom Node Model ... remove it", three read "3 custom Node Models ...
    // remove them".
    const QString text = tr("You still have %0 custom Node Model%1 in your editor. Do you want to remove %2?")
                             .arg(count)
                             .arg(count >= 2 ? "s" : "")
                             .arg(count >= 2 ? tr("them") : tr("it"));
    if (WarningMessage(dialogParent, tr("Remove Custom Node Models?"), text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) != QMessageBox::Yes)
      return;
  }
  removeModels(names);
}

void DataController::clearProject(bool askAboutCustomModels) {
  data.clear();
  removeCustomModels(askAboutCustomModels);
  // Reloading empties the library, which would also drop the custom models that the user has just
  // chosen to keep. So it happens only when there was no question.
  if (!askAboutCustomModels) reloadBuiltinModels();
  emit projectCleared();
}

// Takes back what loadModels did under this checkpoint. The nodes' fields are written directly,
// without setModel, so that name and port values return exactly as saved.
void DataController::restoreModels(const ModelCheckpoint& checkpoint) {
  // The nodes first: the receivers of modelUpdated redraw them.
  for (const ModelCheckpoint::Node& saved : checkpoint.nodes()) {
    saved.node->model = saved.model;
    saved.node->name = saved.name;
    saved.node->portValues = saved.portValues;
  }
  if (!checkpoint.keptModels()) return;  // the library did not change
  const auto& saved = checkpoint.models();
  // The views point into the saved entries, which stay in place for the whole call.
  std::unordered_set<std::string_view> savedIds;
  for (const ModelCheckpoint::Model& entry : saved) savedIds.insert(entry.id);
  // The IDs are gathered first and removed afterwards, so the walk does not run over a library
  // that is changing.
  QStringList added;
  for (const auto& [id, model] : *data.library())
    if (!savedIds.contains(id)) added << kestrix::fromUtf8Exactly(id);
  removeModels(added);
  for (const ModelCheckpoint::Model& entry : saved) {
    const std::string& id = entry.id;
    // Needed even for a model that is still in the library, and therefore done before the
    // comparison: loadModels takes the flag from a built-in model when it replaces it.
    entry.model->setFlag(NodeModel::BuiltIn, entry.builtin);
    const auto current = data.getModel(id);
    // Compares the pointers, not the definitions: the nodes restored above point to the saved
    // object, so the library has to hold that very object.
    if (current && *current == entry.model) continue;
    const QString name = kestrix::fromUtf8Exactly(id);
    QString type;
    // Say a load replaced A and added B. B has been removed above; here the new A makes way for
    // the saved one and modelUpdated is sent. A saved model that is no longer in the library comes
    // back with modelAdded.
    if (current) data.removeModel(name, type, true);
    data.addModel(entry.model);
    if (current)
      emit modelUpdated(name, type);
    else
      emit modelAdded(name);
  }
}

// ---- Trees ----

void DataController::tellLeftOut(const std::vector<std::string>& leftOut) {
  // Raises one warning per text; callers with many texts hold a NoticeGathering, which joins them
  // into one box.
  for (const std::string& text : leftOut)
    WarningMessage(dialogParent, tr("Left out of the file"), kestrix::fromUtf8Exactly(text));
}

// Fills out only when every tree of the document has been read, so a refused document leaves it
// untouched. Models that the wizard supplied on the way stay in the library even then. When
// repeated is given, it receives the number of trees for each key that occurs more than once.
bool DataController::parseTrees(const tinyxml2::XMLElement* root, TreeSet& out, std::map<QString, int>* repeated) {
  const QString errorTitle = tr("Error parsing <BehaviorTree>");
  if (const auto verified = kestrix::VerifyXML(root, data.library()); !verified) {
    WarningMessage(dialogParent, errorTitle, QString::fromStdString(verified.error()));
    return false;
  }
  std::vector<TreeInstance::Ptr> parsed;
  std::map<std::string, int> perPath;  // trees of this document by full path (tree ID when empty)
  QSet<QString> proposed;              // missing model IDs the wizard was opened for in this call
  kestrix::LeftOut leftOut;            // told once every tree is read: a refused document opens nothing
  for (auto* element = root->FirstChildElement("BehaviorTree"); element;
       element = element->NextSiblingElement("BehaviorTree")) {
    // Reads the same element again after each model the wizard supplies, until the tree parses or
    // the document is refused. A tree that lacks three models takes four passes.
    for (;;) {
      // Fresh for each attempt, so the notes of a failed attempt are not told along with those of
      // the one that succeeds.
      kestrix::LeftOut treeLeftOut;
      auto tree = kestrix::ParseBehaviorTree(data.library(), element, &treeLeftOut);
      if (tree) {
        std::move(treeLeftOut.begin(), treeLeftOut.end(), std::back_inserter(leftOut));
        auto shared = std::make_shared<TreeInstance>(std::move(*tree));
        ++perPath[shared->fullPath.empty() ? shared->treeId : shared->fullPath];
        parsed.push_back(std::move(shared));
        break;
      }
      const QString error = QString::fromStdString(tree.error());
      // A missing model is the one error that can be cured here; any other refuses the document.
      if (!error.contains(QLatin1String("Not found in NodeModelLibrary:"))) {
        WarningMessage(dialogParent, errorTitle, error);
        return false;
      }
      // Everything after the first colon is the XML text of the element without a model.
      QStringList pieces = error.split(':');
      // Joining with the same separator restores colons inside the element: "P:a:b" splits into P,
      // a and b, and gives "a:b" back.
      pieces.removeFirst();
      const QString elementText = pieces.join(':');
      // A proposal that did not cure the element would be asked for again and again.
      const QString missingId = missingModelId(elementText);
      if (proposed.contains(missingId)) {
        WarningMessage(dialogParent, errorTitle, error);
        return false;
      }
      proposed.insert(missingId);
      const NodeModel::Ptr model = Questions::current().modelWizard(nullptr, elementText);
      // The wizard was left without a model, so the user needs no further box.
      if (!model) return false;
      onNodeModelNeeded(*model);
    }
  }

  // Recognises a path that already ends in a number, such as "A/B::7"; it gets no second suffix
  // below.
  static const QRegularExpression numbered(QStringLiteral("::(\\d+)$"));
  std::map<QString, int> perKey;
  // Two trees of the path "A/B" whose first nodes have the uids 5 and 9 get the keys "A/B::5" and
  // "A/B::9"; a path that occurs once stays as it is. A tree without a full path uses its ID and
  // gets no suffix, so equal IDs share one key.
  for (const TreeInstance::Ptr& tree : parsed) {
    QString key;
    if (tree->fullPath.empty()) {
      key = kestrix::fromUtf8Exactly(tree->treeId);
    } else {
      key = kestrix::fromUtf8Exactly(tree->fullPath);
      if (!numbered.match(key).hasMatch() && perPath[tree->fullPath] > 1 && !tree->nodes.empty())
        key = QStringLiteral("%1::%2").arg(key).arg(tree->nodes.front()->uid);
    }
    if (repeated && ++perKey[key] > 1) (*repeated)[key] = perKey[key];
    // A later tree with the same key takes the place of the earlier one; repeated then tells the
    // caller how many there were, 3 for three trees.
    out.insert(key, tree);
  }
  // Many left-out entries raise one box; a caller that reads a file may name it.
  const NoticeGathering notices(dialogParent, QStringLiteral("<BehaviorTree>"));
  tellLeftOut(leftOut);
  return true;
}

void DataController::addTree(const TreeID& id, const TreeInstance::Ptr& tree) {
  data.setTree(id, tree);
  emit treeInserted(id);
}

TreeInstance::Ptr DataController::moveTree(const TreeID& from, const TreeID& to) {
  TreeInstance::Ptr tree = data.moveInstance(from, to);
  emit treeMoved(from, to);
  return tree;
}

void DataController::removeTree(const TreeID& id) {
  data.removeTree(id);
  emit treeRemoved(id);
}

void DataController::removeFileTrees(const QString& file) {
  // The names have to be read before the removal, as the signals need them afterwards. The signals
  // start when all of the file's trees are gone.
  const QStringList names = data.treeNames(file);
  data.removeTreesOfFile(file);
  for (const QString& name : names) emit treeRemoved(TreeID(file, name));
}

namespace {

// The name in UTF-8, a half of a surrogate pair kept in the three bytes it would take as a
// character: Qt's own conversion puts another character in its place, which the check would pass.
std::string utf8KeepingHalves(const QString& text) {
  if (text.isValidUtf16()) return text.toStdString();
  std::string out;
  // Three bytes per UTF-16 unit are enough: a single unit takes at most three, and a pair takes
  // four for its two units.
  out.reserve(std::size_t(text.size()) * 3);
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A full pair becomes one character and uses up both units: D83D DE00 gives 1F600, written as
    // F0 9F 98 80. A lone half such as D800 keeps its own value and is written as ED A0 80, which
    // is not valid UTF-8, so the name check can see it.
    char32_t code = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      code = QChar::surrogateToUcs4(text[i], text[i + 1]), ++i;
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
      out += {char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F))};
    } else {
      out += {char(0xF0 | (code >> 18)), char(0x80 | ((code >> 12) & 0x3F)), char(0x80 | ((code >> 6) & 0x3F)),
              char(0x80 | (code & 0x3F))};
    }
  }
  return out;
}

}  // namespace

// Stops at the first rule the name breaks and tells the user which one, so at most one box opens.
// The same name in a file that is neither this one nor included by it is no obstacle.
bool DataController::isTreeNameAvailable(const TreeID& id) {
  // "Root" is the model of every graph's own root node: a tree of that name could not be shown.
  if (const auto valid = kestrix::ValidateTreeName(utf8KeepingHalves(id.name)); !valid) {
    WarningMessage(dialogParent, tr("Invalid tree name"), QString::fromStdString(valid.error()));
    return false;
  }
  if (data.filesWithTree(id.name).contains(id.file)) {
    WarningMessage(dialogParent, tr("Duplicated Behavior Tree"),
                   tr("The same file can not contain multiple trees with the same name"));
    return false;
  }
  // The file's own tree would hide the included one, and its SubTree nodes of that name would
  // silently stand for another tree.
  if (const auto included = data.includedFileWithTree(id.file, id.name)) {
    WarningMessage(dialogParent, tr("Duplicated Behavior Tree"),
                   tr("The included file \"%1\" already contains a tree with the same name")
                       .arg(QFileInfo(id.file).absoluteDir().relativeFilePath(*included)));
    return false;
  }
  // A SubTree model may share the name, since it stands for a tree; a model of another type would
  // make the name ambiguous.
  const BT::NodeType type = data.modelType(id.name);
  if (type != BT::NodeType::Undefined && type != BT::NodeType::SubTree) {
    WarningMessage(dialogParent, tr("A model with the same name exists."),
                   tr("A SubTree can not have the same name of an existing model."));
    return false;
  }
  return true;
}

// ---- Node search and queries ----

namespace {

using NodeList = std::vector<NodeInstance::Ptr>;

// The result follows the order of the trees and, within a tree, the order of its nodes.
template <typename Trees, typename Take>
NodeList collectNodes(const Trees& trees, Take take) {
  NodeList nodes;
  for (const auto& [id, tree] : trees)
    for (const NodeInstance::Ptr& node : tree->nodes)
      if (take(*node)) nodes.push_back(node);
  return nodes;
}

}  // namespace

// The text after the last slash is the node pattern and the rest the tree pattern: "a/b/c" looks
// for c in trees matching "a/b". Both "c" and "/c" search every tree. An empty query still splits
// into one empty piece, so takeLast has something to take.
NodeList DataController::findNodesByName(const QString& query) const {
  QStringList pieces = query.split('/', Qt::KeepEmptyParts);
  const NamePattern names(pieces.takeLast());
  QString treePattern = pieces.join('/');
  if (treePattern.isEmpty()) treePattern = QStringLiteral("*");
  // No file is named "*", so this is the silent scan of all trees by name.
  const auto trees = data.findTrees(TreeID(QStringLiteral("*"), treePattern), true);
  return collectNodes(trees, [&](const NodeInstance& node) { return names.matches(node.name); });
}

// A node without a model has no type to compare, so it is found only by a pattern that matches
// everything.
NodeList DataController::findNodesByType(const QString& pattern) const {
  const NamePattern types(pattern);
  return collectNodes(data.trees(), [&](const NodeInstance& node) {
    return types.matchesAll() || (node.model && types.matches(node.model->registrationId));
  });
}

// Nodes without a model or without ports are not found, even by a pattern that matches everything.
NodeList DataController::findNodesByPortName(const QString& pattern) const {
  const NamePattern ports(pattern);
  return collectNodes(data.trees(), [&](const NodeInstance& node) {
    if (!node.model) return false;
    return std::ranges::any_of(node.model->ports,
                               [&](const kestrix::PortModel& port) { return ports.matches(port.name); });
  });
}

// Takes two forms. Without "::" the query is a name pattern. "Foo::12" finds the node with uid 12
// and then demands that its name is exactly Foo, with no pattern matching, so it yields one node
// or an error.
kestrix::Result<NodeList> DataController::findNodesForQuery(const QString& query) const {
  const QStringList pieces = query.split(QStringLiteral("::"), Qt::KeepEmptyParts);
  if (pieces.size() == 1) return findNodesByName(query);
  if (pieces.size() > 2) return kestrix::Error("wrong format!");
  bool ok = false;
  const qlonglong uid = pieces[1].toLongLong(&ok, 10);
  if (!ok) return kestrix::Error("wrong format!");
  // Judged while the number is still 64 bits wide: 4294967295 passes, 4294967296 and -1 are
  // refused before the conversion to UID.
  if (uid < 0 || uid > qlonglong(0xFFFFFFFFu)) return kestrix::Error("No tree contains a node with the uid.");
  const auto found = data.findNodeByUid(kestrix::UID(uid));
  if (!found) return kestrix::Error(found.error());
  if (found->node->name != pieces[0].toStdString()) return kestrix::Error("Name mismatch");
  return NodeList{found->node};
}

kestrix::Result<NodeLocation> DataController::findNode(kestrix::UID uid) const {
  const auto found = data.findNodeByUid(uid);
  if (!found) return kestrix::Error(found.error());
  return NodeLocation{found->tree, found->node->name};
}

std::unordered_map<std::uint16_t, NodeLocation> DataController::nodeLocations() const {
  std::unordered_map<std::uint16_t, NodeLocation> locations;
  // The first node of a uid in tree and node order, as findNode finds it.
  for (const auto& [id, tree] : data.trees())
    for (const auto& node : tree->nodes) {
      // The keys have 16 bits. A larger uid is skipped, not cut down, or 65541 would pass for node
      // 5.
      if (node->uid > 0xFFFFu) continue;
      // try_emplace leaves an existing entry alone, so a later node with the same uid cannot
      // displace the first.
      const auto [it, added] = locations.try_emplace(std::uint16_t(node->uid));
      if (added) it->second = NodeLocation{id, node->name};
    }
  return locations;
}

// ---- Tree hierarchy ----

TreeHierarchyResult DataController::buildTreeHierarchy(const TreeSet& trees) {
  // The entries come out with each parent before its children, so a receiver can build the
  // hierarchy in one pass. A tree's parent is the tree holding a SubTree node whose full path
  // names it; mainTree is the key of the first root placed.
  TreeHierarchyResult result;
  if (trees.isEmpty()) return result;

  const auto pathOf = [](const TreeInstance& tree) {
    return kestrix::fromUtf8Exactly(tree.fullPath.empty() ? tree.treeId : tree.fullPath);
  };
  // Keys and paths differ where parseTrees added a uid: "A/B::5" and "A/B::9" both have the path
  // "A/B". The map keeps one key per path, the last one inserted.
  QHash<QString, QString> keyByPath;
  for (auto it = trees.cbegin(); it != trees.cend(); ++it) keyByPath.insert(pathOf(*it.value()), it.key());
  std::map<QString, QString> parentByPath;  // ascending path order for the placing below
  for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
    const QString parentPath = pathOf(*it.value());
    for (const NodeInstance::Ptr& node : it.value()->nodes) {
      if (!node->model || node->model->type != BT::NodeType::SubTree) continue;
      const auto attribute = node->specialAttributes.find(SpecialAttribute::FullPath);
      // If several SubTree nodes name the same path, the last one read decides the parent.
      if (attribute != node->specialAttributes.end() && !attribute->second.empty())
        parentByPath[kestrix::fromUtf8Exactly(attribute->second)] = parentPath;
    }
  }
  // An unknown path comes back unchanged, and the callers then find no tree under it.
  const auto keyOf = [&](const QString& path) { return keyByPath.value(path, path); };
  const auto parentOf = [&](const QString& path) {
    const auto it = parentByPath.find(path);
    return it == parentByPath.end() ? QString() : it->second;
  };

  // A lone tree is the main tree and has no parent, whatever its SubTree nodes name.
  if (trees.size() == 1) {
    const auto only = trees.cbegin();
    result.mainTree = only.key();
    result.entries.push_back({kestrix::fromUtf8Exactly(only.value()->treeId), only.key(), QString()});
    return result;
  }

  QSet<QString> added;
  const auto add = [&](const QString& key, const QString& parentKey) {
    if (added.contains(key)) return;
    added.insert(key);
    result.entries.push_back({kestrix::fromUtf8Exactly(trees.value(key)->treeId), key, parentKey});
  };
  const auto becomeRoot = [&](const QString& key) {
    // Later roots leave the main tree as it is.
    if (result.mainTree.isEmpty()) result.mainTree = key;
  };

  // Places a path after its whole chain of ancestors. The chain is collected upwards first and
  // added from the top down; a parent already on the chain (a cycle, possible in a log file) makes
  // the path a root, so every entry still follows its parent and the walk ends.
  const auto place = [&](const QString& start) {
    struct Link {
      QString key;
      QString parentKey;
    };
    // With C below B and B below A, placing C collects C, B, A and adds A, B, C. If A and B name
    // each other, placing A collects A below B, then B as a root, and adds B before A.
    std::vector<Link> chain;
    QSet<QString> onChain;
    QString path = start;
    for (;;) {
      const QString key = keyOf(path);
      // Ends at a path that no tree has or whose tree is already placed; for the start itself this
      // leaves the chain empty.
      if (!trees.contains(key) || added.contains(key)) break;
      onChain.insert(path);
      const QString parent = parentOf(path);
      const QString parentKey = keyOf(parent);
      if (parent.isEmpty() || !trees.contains(parentKey) || onChain.contains(parent)) {
        chain.push_back({key, QString()});
        break;
      }
      chain.push_back({key, parentKey});
      // The parent is already listed, so nothing above it has to be collected.
      if (added.contains(parentKey)) break;
      path = parent;
    }
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
      if (link->parentKey.isEmpty()) becomeRoot(link->key);
      add(link->key, link->parentKey);
    }
  };

  for (const auto& [path, parent] : parentByPath) place(path);
  // Left are trees that no SubTree node names and no chain has reached, and trees that share a
  // path with the one keyByPath knows. The latter go below the parent of that shared path; the
  // others become roots.
  for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
    if (added.contains(it.key())) continue;
    QString parentKey = keyOf(parentOf(pathOf(*it.value())));
    if (!trees.contains(parentKey)) {
      parentKey.clear();
      becomeRoot(it.key());
    }
    add(it.key(), parentKey);
  }
  return result;
}
