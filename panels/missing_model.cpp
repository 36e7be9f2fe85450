/*
 * Derives a model ID from a node element, given either parsed or as text that is parsed first.
 */
#include "panels/missing_model.h"

#include <tinyxml2.h>

#include "model/exact_text.h"

QString missingModelId(const tinyxml2::XMLElement& element) {
  const char* id = element.Attribute("ID");
  // Only an absent attribute falls back to the tag; an empty one is kept.
  return kestrix::fromUtf8Exactly(id ? id : element.Name());
}

QString missingModelId(const QString& elementText) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  const QByteArray utf8 = elementText.toUtf8();
  if (doc.Parse(utf8.constData(), static_cast<size_t>(utf8.size())) != tinyxml2::XML_SUCCESS) return {};
  const tinyxml2::XMLElement* element = doc.FirstChildElement();
  return element ? missingModelId(*element) : QString();
}
