#pragma once
#include <QMetaType>
#include <cstdint>
#include <string>

// A node search as the search bar asks for it.
struct SearchData {
  enum Type : std::int32_t {
    InstanceName = 0,  // node names; the text may name a tree first: "tree/node"
    ModelType = 1,     // model IDs
    PortName = 2,      // port names of the node's model
  };

  Type type = InstanceName;
  std::string text;  // UTF-8, without wildcards

  SearchData() = default;
  SearchData(Type type, std::string text) : type(type), text(std::move(text)) {}
};

Q_DECLARE_METATYPE(SearchData)
Q_DECLARE_METATYPE(SearchData::Type)
