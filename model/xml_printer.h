#pragma once
#include <tinyxml2.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// The printers that turn a document of the tree XML dialect into text, and their rule for what XML
// cannot hold: such characters are left out of every name, value and text, and counted.
namespace kestrix {

// The whole document as text: indented by CustomXmlPrinter when pretty, else by BaseXmlPrinter.
// What XML cannot hold is left out (see BaseXmlPrinter); leftOut, when given, receives how many
// characters were.
std::string PrintXML(const tinyxml2::XMLDocument& doc, bool pretty, std::size_t* leftOut = nullptr);

// A NUL as a document holds it (SetXmlAttribute, SetXmlText): its over-long form, which the
// printers leave out as they leave out every other sequence that is no UTF-8.
inline constexpr std::string_view kHeldNul("\xC0\x80", 2);

// Leaves out of the text, in place, what the printers leave out; returns how many characters.
// For XML made by other means (a picture drawn as SVG).
std::size_t LeaveOutNonXmlCharacters(std::string& text);

// What XML cannot hold, in words, for the user.
inline constexpr char kNonXmlCharacters[] =
    "control characters, U+FFFE, U+FFFF, halves of surrogate pairs, bytes that are no UTF-8";

// The text with each character XML cannot hold shown as its code point ("[U+001B]") and each byte
// that is no UTF-8 as its value ("[0xC0]"), so that a message can show a name that holds them.
std::string ShowNonXmlCharacters(std::string_view text);

// The line the program's log gets when a file was saved without characters that XML cannot hold:
// "Saved {file} without {count} characters that an XML file cannot hold (...)".
std::string LeftOutMessage(const std::string& file, std::size_t count);

// Printer to memory that writes line feeds inside names, values and texts as "&#10;" and carriage
// returns as "&#13;", and tabs inside attribute values as "&#9;", so that every character of a
// value survives a round trip (a reader normalises raw line ends, and may turn a raw tab in an
// attribute into a space); a text of nothing but spaces and tabs is written as references, which a
// reader would otherwise drop. The layout's own line breaks stay real ones.
//
// What it writes is well-formed XML 1.0 whatever the document holds: characters that XML cannot
// hold, not even as references, are left out of names, values and texts while they are copied,
// and counted (leftOut): control characters other than tab, line feed and carriage return, U+FFFE
// and U+FFFF, halves of surrogate pairs, and bytes that are no UTF-8 (over-long forms, sequences
// cut short or beyond U+10FFFF, stray continuation bytes). Everything around them is written.
//
// Apart from those characters it prints what the XML library's own printer prints (plain layout,
// four spaces per level), but visits the document itself and collects the text in a string of its
// own, so that PrintXML hands it over without a copy; CStr, CStrSize and ClearBuffer are redefined
// here to work on it (the library's own versions, reached through a tinyxml2::XMLPrinter
// reference, see nothing). Elements are never printed in the library's compact mode.
class BaseXmlPrinter : public tinyxml2::XMLPrinter {
 public:
  BaseXmlPrinter() : BaseXmlPrinter(4) {}
  ~BaseXmlPrinter() override = default;

  std::string text() const& { return finished(); }
  // Hands the text over and leaves the printer empty, ready for another document.
  std::string text() && {
    std::string out = std::move(finished());
    ClearBuffer();
    return out;
  }
  const char* CStr() const { return finished().c_str(); }
  int CStrSize() const { return static_cast<int>(used_) + 1; }
  void ClearBuffer(bool resetToFirstElement = true);
  // Characters left out since the printer was made or last cleared.
  std::size_t leftOut() const { return leftOut_; }

  using tinyxml2::XMLPrinter::VisitExit;
  bool VisitEnter(const tinyxml2::XMLDocument& doc) override;
  bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;
  bool VisitExit(const tinyxml2::XMLElement& element) override;
  bool Visit(const tinyxml2::XMLText& text) override;
  bool Visit(const tinyxml2::XMLComment& comment) override;
  bool Visit(const tinyxml2::XMLDeclaration& declaration) override;
  bool Visit(const tinyxml2::XMLUnknown& unknown) override;

 protected:
  explicit BaseXmlPrinter(std::size_t spacesPerLevel)
      : tinyxml2::XMLPrinter(nullptr, false, 0), spacesPerLevel_(spacesPerLevel) {}

  // The library's own Push... and Open/CloseElement still work through these, into the same text.
  using tinyxml2::XMLPrinter::Write;
  void Write(const char* data, size_t size) override;
  void Putc(char ch) override;
  void Print(const char* format, ...) override;
  void PrintSpace(int depth) override;

  // The attributes of an element just opened, after its name: all on the element's line here.
  virtual void writeAttributes(const tinyxml2::XMLAttribute* attribute);

  // Characters written since the last line break.
  std::size_t column() const { return used_ - lineStart_; }

  // A space, the name, "=" and the quoted value with its entities and line feeds escaped; with an
  // indent, on a new line indented by that many spaces.
  static constexpr std::size_t kSameLine = static_cast<std::size_t>(-1);
  void writeAttribute(const tinyxml2::XMLAttribute& attribute, std::size_t indent = kSameLine);
  void writeLineBreak();
  void writeSpaces(std::size_t count);

 private:
  // The text is written through a pointer into room made ahead at the end of the string; the
  // string holds the text followed by room not yet written until finished() cuts it off.
  char* room(std::size_t count);
  void commit(char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  std::string& finished() const;
  char* breakLine(char* out, std::size_t indent);  // a line feed and indent spaces at out
  std::size_t levelIndent(int level) const { return static_cast<std::size_t>(std::max(level, 0)) * spacesPerLevel_; }
  void writeEscaped(const char* text, std::size_t length, unsigned char escapes);
  void writeText(const char* text, unsigned char escapes);
  void referBlankText(std::size_t start);  // the text written since start, when blank, as references
  void sealElement();
  void startMarkup();  // a new line and the indentation unless inside an element's text
  void writeMarkup(const char* open, const char* value, const char* close);

  std::size_t spacesPerLevel_;
  mutable std::string out_;
  std::size_t used_ = 0;         // length of the text in out_
  std::size_t lineStart_ = 0;    // offset just after the last line break written
  int level_ = 0;                // elements open
  int textLevel_ = -1;           // level of the element whose text is being written, else -1
  bool elementOpen_ = false;     // the last start tag still lacks its ">"
  bool firstMarkup_ = true;      // nothing but a byte order mark written yet
  bool processEntities_ = true;  // the library's default until a document is visited
  std::size_t leftOut_ = 0;      // characters XML cannot hold, left out
};

// The project's indented layout: two spaces per level, every attribute after the first on a line
// of its own with its name under the first attribute's name, and an empty line after each child of
// "root".
class CustomXmlPrinter : public BaseXmlPrinter {
 public:
  CustomXmlPrinter() : BaseXmlPrinter(2) {}
  ~CustomXmlPrinter() override = default;

  using BaseXmlPrinter::VisitExit;
  bool VisitExit(const tinyxml2::XMLElement& element) override;

 protected:
  void writeAttributes(const tinyxml2::XMLAttribute* attribute) override;
};

}  // namespace kestrix
