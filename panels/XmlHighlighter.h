#pragma once
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <array>

class QColor;

// Highlights XML text as it is, well-formed or not. Each line is scanned once from left to
// right, so broken input (an unterminated comment or quote, a huge single line) costs the
// same as good input; constructs that run over several lines continue through the block state.
class XmlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  enum class Role {
    Element,  // "<", the tag name, "/>" and ">" of start, end and empty tags
    AttributeName,
    AttributeValue,  // with its quotes
    Comment,
    Instruction,  // XML declaration, processing instructions, <!DOCTYPE …> and CDATA markers
    Reference,    // entity and character references: "&amp;", "&#10;"
  };
  static constexpr int kRoleCount = 6;

  explicit XmlHighlighter(QTextDocument* document = nullptr);

  // Colours for a dark background when true, for a light one otherwise; re-highlights on change.
  void setDarkColors(bool dark);
  bool darkColors() const { return dark_; }
  // Whether a view with this base colour needs the dark set.
  static bool isDarkBase(const QColor& base);

  QTextCharFormat format(Role role) const { return formats_[static_cast<int>(role)]; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void buildFormats();
  void mark(qsizetype start, qsizetype count, Role role);

  bool dark_ = false;
  std::array<QTextCharFormat, kRoleCount> formats_;
};
