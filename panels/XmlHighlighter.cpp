#include "panels/XmlHighlighter.h"

#include <QColor>
#include <algorithm>

namespace {

// Where a line stands when it ends; the next line starts from there.
enum State : int {
  Text = 0,
  Comment,      // inside <!-- … -->
  Tag,          // inside a start or end tag, after its name
  DoubleValue,  // inside an attribute value in double quotes
  SingleValue,  // inside an attribute value in single quotes
  Instruction,  // inside <? … ?>
  Cdata,        // inside <![CDATA[ … ]]>
  Declaration,  // inside <!DOCTYPE … >
  StateCount
};

struct Palette {
  const char* element;
  const char* attributeName;
  const char* attributeValue;
  const char* comment;
  const char* instruction;
  const char* reference;
};

// Both sets keep every role apart from plain text and from one another on their background.
constexpr Palette kLight{"#0033b3", "#871094", "#067d17", "#8c8c8c", "#9e6a00", "#c4161c"};
constexpr Palette kDark{"#6cb6ff", "#d2a8ff", "#8ddb8c", "#8b949e", "#f0b72f", "#ff938a"};

bool isNameStart(QChar c) {
  return c.isLetter() || c == u'_' || c == u':' || c.unicode() >= 0x80;
}

bool isNameChar(QChar c) {
  return isNameStart(c) || c.isDigit() || c == u'-' || c == u'.';
}

bool isAsciiDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool startsAt(QStringView s, qsizetype at, QStringView what) {
  return s.sliced(at).startsWith(what);
}

// Scans a reference that starts with the '&' at p, not beyond limit. Returns its length when
// it is one ("&amp;", "&#10;", "&#x1F;"), else 0; scanEnd receives the first position not
// examined, so a failed attempt never makes the caller look at the same characters again.
qsizetype referenceAt(QStringView s, qsizetype p, qsizetype limit, qsizetype* scanEnd) {
  qsizetype q = p + 1;
  qsizetype bodyStart = q;
  if (q < limit && s[q] == u'#') {
    ++q;
    const bool hex = q < limit && s[q] == u'x';
    if (hex) ++q;
    bodyStart = q;
    while (q < limit && (hex ? isHexDigit(s[q]) : isAsciiDigit(s[q]))) ++q;
  } else if (q < limit && isNameStart(s[q])) {
    while (q < limit && isNameChar(s[q])) ++q;
  }
  const bool ok = q > bodyStart && q < limit && s[q] == u';';
  *scanEnd = ok ? q + 1 : std::max(q, p + 1);
  return ok ? q + 1 - p : 0;
}

}  // namespace

XmlHighlighter::XmlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  buildFormats();
}

bool XmlHighlighter::isDarkBase(const QColor& base) {
  return base.lightness() < 128;
}

void XmlHighlighter::setDarkColors(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  buildFormats();
  rehighlight();
}

void XmlHighlighter::buildFormats() {
  const Palette& p = dark_ ? kDark : kLight;
  const char* colours[kRoleCount] = {p.element, p.attributeName, p.attributeValue,
                                     p.comment, p.instruction,   p.reference};
  for (int i = 0; i < kRoleCount; ++i) {
    QTextCharFormat format;
    format.setForeground(QColor(colours[i]));
    formats_[i] = format;
  }
  formats_[static_cast<int>(Role::Comment)].setFontItalic(true);
}

void XmlHighlighter::mark(qsizetype start, qsizetype count, Role role) {
  if (count > 0) setFormat(static_cast<int>(start), static_cast<int>(count), formats_[static_cast<int>(role)]);
}

void XmlHighlighter::highlightBlock(const QString& line) {
  const QStringView s(line);
  const qsizetype n = s.size();
  int state = previousBlockState();
  if (state < 0 || state >= StateCount) state = Text;
  // Start of the construct the scan is in; a construct carried over from the previous line
  // starts at this line's beginning.
  qsizetype start = 0;
  qsizetype i = 0;

  // Marks an attribute value from start up to end, and the references inside it.
  auto markValue = [&](qsizetype end) {
    mark(start, end - start, Role::AttributeValue);
    for (qsizetype p = start; p < end;) {
      if (s[p] != u'&') {
        ++p;
        continue;
      }
      qsizetype next = p + 1;
      if (const qsizetype length = referenceAt(s, p, end, &next)) mark(p, length, Role::Reference);
      p = next;
    }
  };

  while (i < n) {
    switch (state) {
      case Text: {
        while (i < n && s[i] != u'<' && s[i] != u'&') ++i;
        if (i >= n) break;
        if (s[i] == u'&') {
          qsizetype next = i + 1;
          if (const qsizetype length = referenceAt(s, i, n, &next)) mark(i, length, Role::Reference);
          i = next;
          break;
        }
        start = i;
        if (startsAt(s, i, u"<!--")) {
          state = Comment;
          i += 4;
        } else if (startsAt(s, i, u"<![CDATA[")) {
          mark(i, 9, Role::Instruction);
          state = Cdata;
          i += 9;
        } else if (startsAt(s, i, u"<?")) {
          state = Instruction;
          i += 2;
        } else if (startsAt(s, i, u"<!") && i + 2 < n && s[i + 2].isLetter()) {
          state = Declaration;
          i += 2;
        } else {
          qsizetype k = i + 1;
          if (k < n && s[k] == u'/') ++k;
          if (k < n && isNameStart(s[k])) {
            while (k < n && isNameChar(s[k])) ++k;
            mark(i, k - i, Role::Element);
            state = Tag;
            i = k;
          } else {
            ++i;  // a lone '<' is shown as text
          }
        }
        break;
      }
      case Comment:
      case Instruction:
      case Declaration: {
        const QStringView close = state == Comment ? QStringView(u"-->") : state == Instruction ? u"?>" : u">";
        const Role role = state == Comment ? Role::Comment : Role::Instruction;
        const qsizetype end = s.indexOf(close, i);
        if (end < 0) {
          mark(start, n - start, role);
          i = n;
        } else {
          mark(start, end + close.size() - start, role);
          i = end + close.size();
          state = Text;
        }
        break;
      }
      case Cdata: {
        const qsizetype end = s.indexOf(u"]]>", i);
        if (end < 0) {
          i = n;
        } else {
          mark(end, 3, Role::Instruction);
          i = end + 3;
          state = Text;
        }
        break;
      }
      case Tag: {
        const QChar c = s[i];
        if (c == u'>') {
          mark(i, 1, Role::Element);
          state = Text;
          ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'>') {
          mark(i, 2, Role::Element);
          state = Text;
          i += 2;
        } else if (c == u'"' || c == u'\'') {
          state = c == u'"' ? DoubleValue : SingleValue;
          start = i;
          ++i;
        } else if (c == u'<') {
          state = Text;  // the tag was never closed; let the next one start here
        } else if (isNameStart(c)) {
          const qsizetype from = i;
          while (i < n && isNameChar(s[i])) ++i;
          mark(from, i - from, Role::AttributeName);
        } else {
          ++i;  // blanks, '=' and stray characters
        }
        break;
      }
      case DoubleValue:
      case SingleValue: {
        const QChar quote = state == DoubleValue ? u'"' : u'\'';
        // A value cannot hold '<'; stopping there lets an unclosed quote end at the next tag.
        while (i < n && s[i] != quote && s[i] != u'<') ++i;
        if (i >= n) {
          markValue(n);
        } else if (s[i] == quote) {
          markValue(i + 1);
          state = Tag;
          ++i;
        } else {
          markValue(i);
          state = Text;
        }
        break;
      }
      default:
        state = Text;
        break;
    }
  }
  setCurrentBlockState(state);
}
