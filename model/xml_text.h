#pragma once
// Parsing XML text from outside. The XML library compares every attribute of an element with each
// one before it, when it parses and when an attribute is set, so an element's cost grows with the
// square of its attributes. Elements are bounded here, before the library sees the text.
//
// Header-only: the trace-log plug-in, which links no model library, reads its tree through it too.
#include <fmt/format.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "model/result.h"

namespace kestrix {

// Most attributes one element may have. Real nodes have a few dozen; at the bound the library's
// comparisons make a parse about three times as slow as one of ordinary elements.
inline constexpr std::size_t kMaxAttributesPerElement = 1024;

// Most ports a node model may have, so that a node's element, which holds one attribute per port
// besides "ID", "name", "_uid" and the reserved attributes, stays within the bound above.
inline constexpr std::size_t kMaxModelPorts = 1000;

namespace xml_text_detail {

// An element name as an error shows it: a name of any length comes from the file, the message
// needs no more than its start.
inline std::string shownName(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) return std::string(name);
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return fmt::format("{}...", name.substr(0, cut));
}

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace xml_text_detail

// Success, or for the first element with more than kMaxAttributesPerElement attributes the error
// "Error at line {}:\nThe element <{}> has more than {} attributes". One pass over the text; a text
// that is no XML passes when no tag in it holds too many values, and the parser judges the rest.
inline Result<void> CheckAttributeCounts(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  long long line = 1;  // as the XML library counts them: one more after each line feed
  const auto moveTo = [&](const char* to) {
    line += std::count(p, to, '\n');
    p = to;
  };
  // Just past the first occurrence of the mark at or after from, or the end of the text.
  const auto past = [end](const char* from, std::string_view mark) {
    const std::string_view rest(from, static_cast<std::size_t>(end - from));
    const std::size_t at = rest.find(mark);
    return at == std::string_view::npos ? end : from + at + mark.size();
  };

  while (p < end) {
    const auto* open = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (!open) break;
    moveTo(open);
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    if (rest.starts_with("<!--")) {
      moveTo(past(p + 4, "-->"));
    } else if (rest.starts_with("<![CDATA[")) {
      moveTo(past(p + 9, "]]>"));
    } else if (rest.starts_with("<?")) {
      moveTo(past(p + 2, "?>"));
    } else if (rest.starts_with("<!") || rest.starts_with("</")) {
      moveTo(past(p + 2, ">"));
    } else {
      // A start tag: its name, then one "=" outside quoted values per attribute up to the ">".
      const char* nameEnd = p + 1;
      while (nameEnd < end && !xml_text_detail::isSpace(*nameEnd) && *nameEnd != '>' && *nameEnd != '/') ++nameEnd;
      std::size_t attributes = 0;
      const char* q = nameEnd;
      while (q < end && *q != '>') {
        if (*q == '"' || *q == '\'') {
          const auto* close = static_cast<const char*>(std::memchr(q + 1, *q, static_cast<std::size_t>(end - q - 1)));
          q = close ? close + 1 : end;
          continue;
        }
        if (*q == '=' && ++attributes > kMaxAttributesPerElement) {
          const std::string_view name(p + 1, static_cast<std::size_t>(nameEnd - p - 1));
          return Error(fmt::format("Error at line {}:\nThe element <{}> has more than {} attributes", line,
                                   xml_text_detail::shownName(name), kMaxAttributesPerElement));
        }
        ++q;
      }
      moveTo(q);
    }
  }
  return {};
}

// Parses the text into the document once CheckAttributeCounts passed. The error is the check's
// text or the XML library's error text.
inline Result<void> ParseXmlText(tinyxml2::XMLDocument& doc, std::string_view text) {
  if (auto counted = CheckAttributeCounts(text); !counted) return counted;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return Error(doc.ErrorStr());
  return {};
}

}  // namespace kestrix
