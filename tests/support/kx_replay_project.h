#pragma once
// Loads tree XML (a replay workload's, or a test's own) into a data controller the way Log replay
// loads a log's trees: the document's node models, then every tree under the TreeID
// {source + "/" + key, key}. The controller's format must be the document's.
#include <tinyxml2.h>

#include <QByteArray>
#include <QString>

#include "editor/DataController.h"

namespace kxtest::replay {

inline bool loadProject(DataController& data, const QString& source, const QByteArray& xml) {
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = data.parseDocument(xml, document);
  if (!root) return false;
  if (const tinyxml2::XMLElement* models = root->FirstChildElement("TreeNodesModel"))
    if (!data.loadModels(models, false, true)) return false;
  DataController::TreeSet trees;
  if (!data.parseTrees(root, trees)) return false;
  for (auto it = trees.cbegin(); it != trees.cend(); ++it)
    data.addTree(TreeID(source + QLatin1Char('/') + it.key(), it.key()), it.value());
  return true;
}

}  // namespace kxtest::replay
