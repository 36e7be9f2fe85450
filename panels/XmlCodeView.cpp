/*
 * Shows XML in a plain text widget and switches the highlighter's colour set when the palette or
 * the style changes.
 */
#include "panels/XmlCodeView.h"

#include <QEvent>

#include "panels/XmlHighlighter.h"
#include "views/monospace_font.h"

XmlCodeView::XmlCodeView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setUndoRedoEnabled(false);  // nothing to undo in a viewer; saves a copy of every text set
  setFont(monospaceFont());
  // Must be set before followPalette runs, which uses the pointer unchecked. The document is its
  // parent and deletes it.
  highlighter_ = new XmlHighlighter(document());
  // Picks the first colour set; later ones follow from changeEvent.
  followPalette();
}

void XmlCodeView::setText(const QString& text) {
  setPlainText(text);
}

void XmlCodeView::setWordWrap(bool on) {
  setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool XmlCodeView::wordWrap() const {
  return lineWrapMode() != QPlainTextEdit::NoWrap;
}

void XmlCodeView::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) followPalette();
}

void XmlCodeView::followPalette() {
  highlighter_->setDarkColors(XmlHighlighter::isDarkBase(palette().color(QPalette::Base)));
}
