#pragma once
#include <QtGlobal>

// Every bound of the automation library, in one place. Clients are outside input: whatever they
// can make the library keep is capped here.
namespace pantomat {

// Resolved selectors one ElementFinder keeps. A client that sends ever new selectors (paths with
// changing indices, texts it types) would otherwise grow the cache for the life of the program.
inline constexpr qsizetype kSelectorCacheLimit = 1024;

}  // namespace pantomat
