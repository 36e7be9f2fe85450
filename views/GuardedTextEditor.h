#pragma once
// Every editable multi-line text field of the program is one of these: it takes pastes, middle
// clicks and drops from any program, as plain text, through one guard.
//
// What another program hands over is read once and only here. Qt's text control is never given
// the clipboard's own data object: on X11 it may hold no formats at all (nobody owns the
// clipboard) or lose them while it is read (its owner exits between announcing its formats and
// handing over the data), and the text control of some Qt versions reads the first format without
// checking that one exists. And a field is never grown beyond a bound by a paste: laying out
// megabytes of text takes a text field minutes and gigabytes.
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <optional>

namespace guarded_paste {

// At most this many characters in a field after a paste or a drop: what every line field of Qt
// takes, far more than a port value, a condition or a description needs, and little enough to
// lay out at once.
inline constexpr qsizetype kMaxFieldChars = 32767;

// Whether the data says it holds text; reads none of it.
bool offersText(const QMimeData* source);

// The text that a paste or a drop into the field inserts in place of the cursor's selection, read
// once from the source. Nothing when the source holds no text (an empty clipboard, an owner gone
// before handing it over), or when the field would grow beyond kMaxFieldChars; the latter is
// told to the user once the event that pasted has been handled.
std::optional<QString> textToInsert(const QMimeData* source, const QTextCursor& cursor, QWidget* field);

}  // namespace guarded_paste

// A QTextEdit or a QPlainTextEdit that takes plain text only, through the guard above. It adds no
// meta-object of its own, so the field is still known by its Qt class name.
template <class Editor>
class GuardedTextEditor : public Editor {
 public:
  using Editor::Editor;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override { return guarded_paste::offersText(source); }

  void insertFromMimeData(const QMimeData* source) override {
    if (this->isReadOnly()) return;
    const std::optional<QString> text = guarded_paste::textToInsert(source, this->textCursor(), this);
    if (!text) return;
    insertPasted(*text);
  }

  // Puts the text read from a paste or a drop in at the cursor.
  virtual void insertPasted(const QString& text) {
    // Qt inserts from a copy of our own, which holds exactly the text read.
    QMimeData plain;
    plain.setText(text);
    Editor::insertFromMimeData(&plain);
  }
};

using GuardedPlainTextEdit = GuardedTextEditor<QPlainTextEdit>;
