#include "model/xml_printer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace kestrix {

namespace {

// What each character needs escaping in: any name, value or text (the line ends, which a reader
// would otherwise normalise to a line feed), attribute values and texts of documents that process
// entities (the library's entity sets for each, and the tab, which a reader may turn into a space
// inside an attribute value). Besides, which bytes are checked wherever they are: the control
// characters that XML cannot hold, and the bytes of characters beyond ASCII.
enum Escape : unsigned char { kAnywhere = 1, kInValue = 2, kInText = 4, kNoXml = 8, kMultiByte = 16 };
constexpr unsigned char kChecked = kNoXml | kMultiByte;

constexpr std::array<unsigned char, 256> kEscapes = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kNoXml;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kMultiByte;
  table['\n'] = kAnywhere;
  table['\r'] = kAnywhere;
  table['\t'] = kInValue;
  table['"'] = kInValue;
  table['\''] = kInValue;
  table['&'] = kInValue | kInText;
  table['<'] = kInValue | kInText;
  table['>'] = kInValue | kInText;
  return table;
}();

constexpr std::size_t kLongestEscape = 6;  // "&quot;" and "&apos;"

// Longer texts are escaped slice by slice, so that the room made ahead of them stays bounded.
constexpr std::size_t kSlice = std::size_t{1} << 16;

std::string_view escaped(unsigned char c) {
  switch (c) {
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    case '\t':
      return "&#9;";
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    default:
      return "&gt;";
  }
}

// The length of the character of UTF-8 that starts at text, when XML can hold it; else minus the
// number of bytes to leave out as one: a sequence that is no UTF-8 (an over-long form, one beyond
// U+10FFFF, one cut short, a stray continuation byte), a half of a surrogate pair, U+FFFE or U+FFFF.
int xmlCharacter(const unsigned char* text, const unsigned char* end) {
  const unsigned lead = text[0];
  if (lead < 0xC0 || lead >= 0xF8) return -1;
  const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    if (text + i == end || (text[i] & 0xC0) != 0x80) return -i;
    code = (code << 6) | (text[i] & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
      code == 0xFFFF)
    return -length;
  return length;
}

// Copies the characters of text that start before stop to out with the given escapes, leaving out
// and counting what XML cannot hold; returns where it stopped, which a character that starts
// before stop may lie beyond (by three bytes at most, never beyond end). out has room for the
// longest escape of each byte before stop, and three bytes more.
const char* copyEscaped(char*& out, const char* text, const char* stop, const char* end, unsigned char escapes,
                        std::size_t& leftOut) {
  escapes |= kChecked;
  char* to = out;
  while (text < stop) {
    const auto c = static_cast<unsigned char>(*text);
    const unsigned char kind = kEscapes[c] & escapes;
    if (!kind) {
      *to++ = static_cast<char>(c);
      ++text;
    } else if (kind & kMultiByte) {
      const int length =
          xmlCharacter(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(end));
      if (length > 0) {
        // memmove: LeaveOutNonXmlCharacters copies within one buffer.
        std::memmove(to, text, static_cast<std::size_t>(length));
        to += length;
        text += length;
      } else {
        text -= length;
        ++leftOut;
      }
    } else if (kind & kNoXml) {
      ++text;
      ++leftOut;
    } else {
      const std::string_view entity = escaped(c);
      std::memcpy(to, entity.data(), entity.size());
      to += entity.size();
      ++text;
    }
  }
  out = to;
  return text;
}

// The same for a whole text.
char* copyEscaped(char* out, const char* text, std::size_t length, unsigned char escapes, std::size_t& leftOut) {
  copyEscaped(out, text, text + length, text + length, escapes, leftOut);
  return out;
}

char* copyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

std::string LeftOutMessage(const std::string& file, std::size_t count) {
  return fmt::format("Saved {} without {} characters that an XML file cannot hold ({})", file, count,
                     kNonXmlCharacters);
}

std::size_t LeaveOutNonXmlCharacters(std::string& text) {
  std::size_t leftOut = 0;
  const char* const end = text.data() + text.size();
  // In place: with no escapes, what is written never runs ahead of what is read.
  char* to = text.data();
  copyEscaped(to, text.data(), end, end, 0, leftOut);
  text.resize(static_cast<std::size_t>(to - text.data()));
  return leftOut;
}

std::string ShowNonXmlCharacters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unsigned char c = *at;
    if (c < 0x80) {
      if (kEscapes[c] & kNoXml)
        shown += fmt::format("[U+{:04X}]", c);
      else
        shown += static_cast<char>(c);
      ++at;
      continue;
    }
    const int length = xmlCharacter(at, end);
    if (length > 0) {
      shown.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length));
      at += length;
      continue;
    }
    // A whole sequence names a code point (a NUL as the document holds it, a half of a surrogate
    // pair, U+FFFE, U+FFFF); anything else is shown byte by byte.
    const auto count = static_cast<std::size_t>(-length);
    const std::size_t expected = c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = c & (0x7Fu >> expected);
    for (std::size_t i = 1; i < count; ++i) code = (code << 6) | (at[i] & 0x3Fu);
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool held = std::string_view(reinterpret_cast<const char*>(at), count) == kHeldNul;
    if (count == expected && (held || (code >= kLeast[count] && code <= 0x10FFFF))) {
      shown += fmt::format("[U+{:04X}]", static_cast<unsigned>(code));
    } else {
      for (std::size_t i = 0; i < count; ++i) shown += fmt::format("[0x{:02X}]", at[i]);
    }
    at += count;
  }
  return shown;
}

std::string PrintXML(const tinyxml2::XMLDocument& doc, bool pretty, std::size_t* leftOut) {
  auto print = [&](BaseXmlPrinter& printer) {
    doc.Accept(&printer);
    if (leftOut) *leftOut = printer.leftOut();
    return std::move(printer).text();
  };
  if (pretty) {
    CustomXmlPrinter printer;
    return print(printer);
  }
  BaseXmlPrinter printer;
  return print(printer);
}

void BaseXmlPrinter::ClearBuffer(bool resetToFirstElement) {
  tinyxml2::XMLPrinter::ClearBuffer(resetToFirstElement);
  out_.clear();
  used_ = 0;
  lineStart_ = 0;
  level_ = 0;
  textLevel_ = -1;
  elementOpen_ = false;
  firstMarkup_ = resetToFirstElement;
  leftOut_ = 0;
}

char* BaseXmlPrinter::room(std::size_t count) {
  if (out_.size() - used_ < count) {
    // Room grows geometrically; what lies past the text is never read before it is written.
    const std::size_t size = std::max({out_.size() * 2, used_ + count, std::size_t{4096}});
    out_.resize_and_overwrite(size, [](char*, std::size_t length) { return length; });
  }
  return out_.data() + used_;
}

std::string& BaseXmlPrinter::finished() const {
  out_.resize(used_);
  return out_;
}

void BaseXmlPrinter::writeEscaped(const char* text, std::size_t length, unsigned char escapes) {
  const char* const end = text + length;
  while (text < end) {
    const std::size_t slice = std::min(static_cast<std::size_t>(end - text), kSlice);
    char* out = room(slice * kLongestEscape + 3);
    text = copyEscaped(out, text, text + slice, end, escapes, leftOut_);
    commit(out);
  }
}

void BaseXmlPrinter::writeText(const char* text, unsigned char escapes) {
  writeEscaped(text, std::strlen(text), escapes);
}

void BaseXmlPrinter::writeSpaces(std::size_t count) {
  char* out = room(count);
  std::memset(out, ' ', count);
  commit(out + count);
}

char* BaseXmlPrinter::breakLine(char* out, std::size_t indent) {
  *out++ = '\n';
  lineStart_ = static_cast<std::size_t>(out - out_.data());
  std::memset(out, ' ', indent);
  return out + indent;
}

void BaseXmlPrinter::writeLineBreak() {
  *room(1) = '\n';
  ++used_;
  lineStart_ = used_;
}

void BaseXmlPrinter::sealElement() {
  if (!elementOpen_) return;
  elementOpen_ = false;
  *room(1) = '>';
  ++used_;
}

void BaseXmlPrinter::startMarkup() {
  sealElement();
  if (textLevel_ < 0 && !firstMarkup_) {
    writeLineBreak();
    PrintSpace(level_);
  }
  firstMarkup_ = false;
}

void BaseXmlPrinter::writeMarkup(const char* open, const char* value, const char* close) {
  startMarkup();
  const std::string_view before(open), after(close);
  commit(copyText(room(before.size()), before));
  writeText(value, kAnywhere);
  commit(copyText(room(after.size()), after));
}

bool BaseXmlPrinter::VisitEnter(const tinyxml2::XMLDocument& doc) {
  processEntities_ = doc.ProcessEntities();
  if (doc.HasBOM()) commit(copyText(room(3), "\xEF\xBB\xBF"));
  return true;
}

bool BaseXmlPrinter::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) {
  // What startMarkup writes, and the start of the tag, in one go.
  const char* name = element.Name();
  const std::size_t length = std::strlen(name);
  const std::size_t indent = levelIndent(level_);
  const bool whole = length <= kSlice;
  char* out = room(3 + indent + (whole ? length * kLongestEscape : 0));
  if (elementOpen_) *out++ = '>';
  elementOpen_ = false;
  if (textLevel_ < 0 && !firstMarkup_) out = breakLine(out, indent);
  firstMarkup_ = false;
  *out++ = '<';
  if (whole) {
    commit(copyEscaped(out, name, length, kAnywhere, leftOut_));
  } else {
    commit(out);
    writeEscaped(name, length, kAnywhere);
  }
  elementOpen_ = true;
  ++level_;
  if (attribute) writeAttributes(attribute);
  return true;
}

bool BaseXmlPrinter::VisitExit(const tinyxml2::XMLElement& element) {
  --level_;
  if (elementOpen_) {
    commit(copyText(room(2), "/>"));
  } else {
    const char* name = element.Name();
    const std::size_t length = std::strlen(name);
    const std::size_t indent = levelIndent(level_);
    char* out = room(3 + indent);
    if (textLevel_ < 0) out = breakLine(out, indent);
    commit(copyText(out, "</"));
    writeEscaped(name, length, kAnywhere);
    *room(1) = '>';
    ++used_;
  }
  if (textLevel_ == level_) textLevel_ = -1;
  if (level_ == 0) writeLineBreak();
  elementOpen_ = false;
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLText& text) {
  textLevel_ = level_ - 1;
  sealElement();
  if (text.CData()) {
    commit(copyText(room(9), "<![CDATA["));
    writeText(text.Value(), kAnywhere);
    commit(copyText(room(3), "]]>"));
  } else {
    const std::size_t start = used_;
    writeText(text.Value(), processEntities_ ? kAnywhere | kInText : kAnywhere);
    referBlankText(start);
  }
  return true;
}

void BaseXmlPrinter::referBlankText(std::size_t start) {
  // A reader drops a text of nothing but blanks (spaces and tabs here: line ends are references
  // already) as the room between two tags; written as references, every blank comes back.
  const std::string_view written(out_.data() + start, used_ - start);
  if (written.empty() || written.find_first_not_of(" \t") != std::string_view::npos) return;
  std::string blanks(written);
  used_ = start;
  for (const char blank : blanks) {
    const std::string_view reference = blank == ' ' ? "&#32;" : "&#9;";
    commit(copyText(room(reference.size()), reference));
  }
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLComment& comment) {
  writeMarkup("<!--", comment.Value(), "-->");
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLDeclaration& declaration) {
  writeMarkup("<?", declaration.Value(), "?>");
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLUnknown& unknown) {
  writeMarkup("<!", unknown.Value(), ">");
  return true;
}

void BaseXmlPrinter::writeAttributes(const tinyxml2::XMLAttribute* attribute) {
  for (; attribute; attribute = attribute->Next()) writeAttribute(*attribute);
}

void BaseXmlPrinter::writeAttribute(const tinyxml2::XMLAttribute& attribute, std::size_t indent) {
  const char* name = attribute.Name();
  const char* value = attribute.Value();
  const std::size_t nameLength = std::strlen(name);
  const std::size_t valueLength = std::strlen(value);
  const unsigned char valueEscapes = processEntities_ ? kAnywhere | kInValue : kAnywhere;
  const bool newLine = indent != kSameLine;
  const bool whole = nameLength + valueLength <= kSlice;
  char* out = room(5 + (newLine ? indent : 0) + (whole ? (nameLength + valueLength) * kLongestEscape : 0));
  if (newLine) out = breakLine(out, indent);
  *out++ = ' ';
  if (whole) {
    out = copyEscaped(out, name, nameLength, kAnywhere, leftOut_);
    out = copyText(out, "=\"");
    out = copyEscaped(out, value, valueLength, valueEscapes, leftOut_);
    *out++ = '"';
    commit(out);
    return;
  }
  commit(out);
  writeEscaped(name, nameLength, kAnywhere);
  commit(copyText(room(2), "=\""));
  writeEscaped(value, valueLength, valueEscapes);
  *room(1) = '"';
  ++used_;
}

void BaseXmlPrinter::Write(const char* data, size_t size) {
  writeEscaped(data, size, kAnywhere);
}

void BaseXmlPrinter::Putc(char ch) {
  *room(1) = ch;
  ++used_;
  if (ch == '\n') lineStart_ = used_;
}

void BaseXmlPrinter::Print(const char* format, ...) {
  // The library's own formatted output goes to its buffer unchanged; so it does here.
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    char* out = room(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out, static_cast<std::size_t>(length) + 1, format, args);
    const std::size_t at = used_;
    used_ += static_cast<std::size_t>(length);
    const std::string_view written(out, static_cast<std::size_t>(length));
    if (const std::size_t lineFeed = written.rfind('\n'); lineFeed != std::string_view::npos)
      lineStart_ = at + lineFeed + 1;
  }
  va_end(args);
}

void BaseXmlPrinter::PrintSpace(int depth) {
  writeSpaces(levelIndent(depth));
}

void CustomXmlPrinter::writeAttributes(const tinyxml2::XMLAttribute* attribute) {
  const std::size_t indent = column();
  writeAttribute(*attribute);
  for (attribute = attribute->Next(); attribute; attribute = attribute->Next()) writeAttribute(*attribute, indent);
}

bool CustomXmlPrinter::VisitExit(const tinyxml2::XMLElement& element) {
  BaseXmlPrinter::VisitExit(element);
  const tinyxml2::XMLNode* parent = element.Parent();
  const tinyxml2::XMLElement* parentElement = parent ? parent->ToElement() : nullptr;
  if (parentElement && std::strcmp(parentElement->Name(), "root") == 0) writeLineBreak();
  return true;
}

}  // namespace kestrix
