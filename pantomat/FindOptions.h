#pragma once

namespace pantomat {

// How far ElementFinder::findAll searches.
struct FindOptions {
  int maxResults = 100;  // 0 or less still gives the first match
  bool visibleOnly = false;
};

}  // namespace pantomat
