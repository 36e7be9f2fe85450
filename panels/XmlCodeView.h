#pragma once
#include <QPlainTextEdit>

class XmlHighlighter;

// A read-only view of XML text in a font whose glyphs have one width, with highlighting whose
// colours follow the lightness of the view's base colour. The text is always plain text.
class XmlCodeView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit XmlCodeView(QWidget* parent = nullptr);

  // Replaces the whole text.
  void setText(const QString& text);
  QString text() const { return toPlainText(); }

  void setWordWrap(bool on);
  bool wordWrap() const;

  XmlHighlighter* highlighter() const { return highlighter_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void followPalette();

  XmlHighlighter* highlighter_;
};
