#pragma once
#include <QString>

namespace tinyxml2 {
class XMLElement;
}

// The model ID that the tree reader looked up for a node element: the value of its "ID"
// attribute when it has one, else its tag. The model wizard proposes a model of this ID and
// the data controller uses it to notice a proposal that does not cure the element.
QString missingModelId(const tinyxml2::XMLElement& element);

// The same for the first element of an XML text, as the reader prints a node whose model is
// missing; empty when the text holds no element or names an empty ID.
QString missingModelId(const QString& elementText);
