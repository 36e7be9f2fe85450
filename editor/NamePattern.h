#pragma once
#include <QRegularExpression>
#include <QString>
#include <string>

#include "model/exact_text.h"

// A name pattern of the searches and SubTree lookups. The pattern "*" alone matches every name;
// any other is a wildcard ("*", "?", "[...]"; "*" and "?" stop at "/") matched against the whole
// name without regard to case.
class NamePattern {
 public:
  explicit NamePattern(const QString& pattern);

  bool matchesAll() const { return all; }
  bool matches(const QString& name) const;
  bool matches(const std::string& utf8Name) const { return all || matches(kestrix::fromUtf8Exactly(utf8Name)); }

 private:
  bool all;
  QRegularExpression expression;
};
