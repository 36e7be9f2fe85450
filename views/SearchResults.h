#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeInstance.h"
#include "views/SearchData.h"

// The answer to a node search, shared by the view controller and every graph model (which only
// read the uids to mark the found nodes).
struct SearchResults {
  using Ptr = std::shared_ptr<SearchResults>;

  SearchData::Type type = SearchData::InstanceName;
  std::string text;
  std::vector<kestrix::UID> uids;  // ascending; a uid found twice stays twice
  std::int64_t current = -1;       // index into uids of the result the user is on; -1 none
};
