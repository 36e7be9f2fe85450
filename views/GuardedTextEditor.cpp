#include "views/GuardedTextEditor.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include "app/message_boxes.h"

namespace {

// The window the user sees the field in. A field on the canvas belongs to a node's widget, which is
// a window of its own inside the scene: a box given it as parent would open inside the canvas.
QWidget* shownWindow(QWidget* field) {
  QWidget* window = field ? field->window() : nullptr;
  while (window && window->graphicsProxyWidget()) {
    const QGraphicsScene* scene = window->graphicsProxyWidget()->scene();
    if (!scene || scene->views().isEmpty()) return nullptr;
    window = scene->views().first()->window();
  }
  return window;
}

}  // namespace

namespace guarded_paste {

bool offersText(const QMimeData* source) {
  return source && source->hasText();
}

std::optional<QString> textToInsert(const QMimeData* source, const QTextCursor& cursor, QWidget* field) {
  if (!offersText(source)) return std::nullopt;
  QString text = source->text();
  if (text.isEmpty()) return std::nullopt;

  const QTextDocument* document = cursor.document();
  const qsizetype before = document ? document->characterCount() - 1 : 0;
  const qsizetype replaced = cursor.selectionEnd() - cursor.selectionStart();
  const qsizetype after = before - replaced + text.size();
  // A field that already holds more (read from a file) may still be pasted into where that does
  // not grow it.
  if (after > kMaxFieldChars && after > before) {
    text = QString();  // handed back at once, not kept until the message is answered
    // After the paste or the drop has been handled: a modal box inside Qt's handling of either
    // would hold up the program that offered the drop, and the text control mid-event.
    QPointer<QWidget> parent = shownWindow(field);
    QTimer::singleShot(0, field, [parent] {
      WarningMessage(parent, QStringLiteral("Error"),
                     QStringLiteral("The text is too large to paste here: a text field holds at most %L1 characters.")
                         .arg(kMaxFieldChars));
    });
    return std::nullopt;
  }
  return text;
}

}  // namespace guarded_paste
