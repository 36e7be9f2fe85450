#include "views/PortEdit.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

#include "views/PortEditErrorToolTip.h"
#include "views/text_fields.h"

namespace {

// Shared by every editor (GUI thread only). Opening the error tool tip may take the window
// activation for a moment; the focus loss that follows must not end the editing.
bool g_toolTipShowing = false;  // set while a tool tip is being opened, cleared by a 0 ms timer
bool g_refocusPending = false;  // set while an editor takes its focus back from a tool tip

constexpr Qt::KeyboardModifiers kHeldModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isReturn(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

PortEdit::PortEdit(QWidget* parent) : GuardedTextEditor(parent) {
  setObjectName("embeddedPortLineEdit");
  setProperty("isSelected", false);
  setMinimumHeight(26);
  setWordWrapMode(QTextOption::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setContentsMargins(0, 0, 0, 0);
  document()->setDocumentMargin(2.0);
  setContextMenuPolicy(Qt::NoContextMenu);
  // A pasted value is text; formatting from elsewhere would fight the theme's colours.
  setAcceptRichText(false);
  setAttribute(Qt::WA_MouseTracking);
  connect(this, &QTextEdit::textChanged, this, &PortEdit::onTextChanged);
}

PortEdit::~PortEdit() {
  // The refocus timer dies with this editor; do not leave the shared flag set for the others.
  if (ownsRefocus_) g_refocusPending = false;
}

QString PortEdit::wholeText() const {
  return text_fields::wholeText(*document());
}

void PortEdit::setWholeText(const QString& text) {
  // Qt keeps every character but those it makes block breaks of.
  if (!text_fields::breaksBlocks(text)) return setPlainText(text);
  // As setPlainText does: one change, no undo step, the cursor at the start.
  const bool undo = document()->isUndoRedoEnabled();
  document()->setUndoRedoEnabled(false);
  QTextCursor cursor(document());
  cursor.select(QTextCursor::Document);
  text_fields::insertWhole(cursor, text);
  document()->setUndoRedoEnabled(undo);
  document()->setModified(false);
  setTextCursor(QTextCursor(document()));
}

void PortEdit::insertWhole(const QString& text) {
  QTextCursor cursor = textCursor();
  text_fields::insertWhole(cursor, text);
  setTextCursor(cursor);
  ensureCursorVisible();
}

void PortEdit::insertPasted(const QString& text) {
  insertWhole(text);
}

QMimeData* PortEdit::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  auto* data = new QMimeData;
  data->setText(text_fields::wholeText(*document(), cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

QString PortEdit::plainValue() const {
  return wholeText().trimmed().remove(u'\n');
}

QString PortEdit::trimmedText() const {
  return wholeText().trimmed();
}

QString PortEdit::portValue() const {
  const QString value = plainValue();
  const QString portName = property("portName").toString();
  if (value == u"{=}" && !portName.isEmpty()) return QStringLiteral("{%1}").arg(portName);
  return value;
}

void PortEdit::setCompleter(QCompleter* completer) {
  if (completer_) disconnect(completer_, nullptr, this, nullptr);
  completer_ = completer;
  if (!completer_) return;
  completer_->setWidget(this);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, &PortEdit::insertCompletion);
}

void PortEdit::insertCompletion(const QString& completion) {
  if (!completer_ || completer_->widget() != this) return;
  // The prefix is the whole text; keep what was typed and append the rest of the entry.
  const qsizetype extra = completion.size() - completer_->completionPrefix().size();
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  if (extra > 0) cursor.insertText(completion.right(extra));
  setTextCursor(cursor);
}

bool PortEdit::popupVisible() const {
  return completer_ && completer_->popup() && completer_->popup()->isVisible();
}

void PortEdit::hidePopup() {
  if (completer_ && completer_->popup()) completer_->popup()->hide();
}

void PortEdit::endEditingKeepingCursor() {
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
  const QString beforeCursor = cursor.selectedText();
  document()->setModified(false);
  emit editingFinished();
  // The receiver may have replaced the text with its trimmed form.
  QTextCursor after(document());
  after.setPosition(std::min<int>(beforeCursor.trimmed().size(), document()->characterCount() - 1));
  setTextCursor(after);
}

void PortEdit::finishEditing() {
  if (document()->isModified()) endEditingKeepingCursor();
}

void PortEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);

  if (isReturn(key) && shift) {  // Shift+Return puts a line break in, a line feed as the value holds it
    if (!isReadOnly()) insertWhole(QStringLiteral("\n"));
    return;
  }
  if (popupVisible() && (key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab || isReturn(key))) {
    event->ignore();  // the popup acts on them
    return;
  }
  if (isReturn(key)) {
    endEditingKeepingCursor();
    event->ignore();
    return;
  }

  const bool isShortcut = completer_ && key == Qt::Key_E && event->modifiers().testFlag(Qt::ControlModifier);
  if (!isShortcut) {
    // Text Qt would type in (it starts with a printable character) that holds one the document
    // would make a block break of, U+2029, goes in as it is.
    const QString text = event->text();
    if (!isReadOnly() && !text.isEmpty() && text.front().isPrint() && text_fields::breaksBlocks(text))
      insertWhole(text);
    else
      QTextEdit::keyPressEvent(event);
  }
  if (!completer_) return;

  const Qt::KeyboardModifiers modifiers = event->modifiers() & kHeldModifiers;
  const bool noText = event->text().isEmpty();
  if (!isShortcut && modifiers != Qt::NoModifier && noText) return;

  const QString prefix = plainValue();
  if (!isShortcut) {
    const bool otherThanShift = modifiers != Qt::NoModifier && !modifiers.testFlag(Qt::ShiftModifier);
    if (otherThanShift || noText || prefix.size() < 3) {
      hidePopup();
      return;
    }
  }
  if (!isEnabled()) {
    hidePopup();
    return;
  }
  QAbstractItemView* popup = completer_->popup();
  if (prefix != completer_->completionPrefix()) {
    completer_->setCompletionPrefix(prefix);
    popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
  }
  QRect rect = cursorRect();
  rect.moveBottomLeft(rect.bottomRight() + QPoint(20, 0));
  rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
  emit showCompleter(rect);
  setFocus(Qt::OtherFocusReason);
}

void PortEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  if (isReadOnly() || !text_fields::breaksBlocks(commit)) return QTextEdit::inputMethodEvent(event);
  // What an input method commits goes in as typed; Qt shows the rest (the text being composed).
  QTextCursor cursor = textCursor();
  if (event->replacementLength() > 0) {
    cursor.setPosition(cursor.position() + event->replacementStart());
    cursor.setPosition(cursor.position() + event->replacementLength(), QTextCursor::KeepAnchor);
  }
  text_fields::insertWhole(cursor, commit);
  setTextCursor(cursor);
  QInputMethodEvent rest(event->preeditString(), event->attributes());
  QTextEdit::inputMethodEvent(&rest);
  event->accept();
}

void PortEdit::mousePressEvent(QMouseEvent* event) {
  emit selectNodeRequested(event->modifiers().testFlag(Qt::ControlModifier));
  emit highlightPortsRequested(portValue());
  QTextEdit::mousePressEvent(event);
}

void PortEdit::mouseMoveEvent(QMouseEvent* event) {
  // Moves reach us from the viewport; Qt may not have sent the editor its enter yet.
  const QPoint pos = viewport()->mapTo(this, event->position().toPoint());
  if (rect().contains(pos) && !underMouse()) {
    QEnterEvent enter(QPointF(pos), mapTo(window(), QPointF(pos)), mapToGlobal(QPointF(pos)),
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(this, &enter);
  }
  QTextEdit::mouseMoveEvent(event);
}

void PortEdit::onTextChanged() {
  if (hasFocus()) emit highlightPortsRequested(portValue());
}

void PortEdit::focusInEvent(QFocusEvent* event) {
  if (completer_) completer_->setWidget(this);
  if (!isReadOnly()) {
    setProperty("isSelected", true);
    setStyleSheet(QString());
    repolish();
  }
  QTextEdit::focusInEvent(event);
}

void PortEdit::focusOutEvent(QFocusEvent* event) {
  if (event->reason() == Qt::ActiveWindowFocusReason && (g_toolTipShowing || g_refocusPending)) {
    // The error tool tip took the activation: take the focus back and keep editing.
    g_refocusPending = true;
    ownsRefocus_ = true;
    QTimer::singleShot(0, this, &PortEdit::refocusAfterToolTip);
    return;
  }
  setProperty("isSelected", false);
  repolish();
  emit highlightPortsRequested(QString());
  document()->setModified(false);
  emit editingFinished();
  QTextEdit::focusOutEvent(event);
}

void PortEdit::refocusAfterToolTip() {
  setFocus(Qt::OtherFocusReason);
  g_refocusPending = false;
  ownsRefocus_ = false;
}

void PortEdit::enterEvent(QEnterEvent* event) {
  QTextEdit::enterEvent(event);
  const QString text = errorText();
  if (text.isEmpty() || errorToolTip_) return;
  g_toolTipShowing = true;
  errorToolTip_ = new PortEditErrorToolTip(text, this, window());
  errorToolTip_->show();
  QTimer::singleShot(0, [] { g_toolTipShowing = false; });
}

void PortEdit::leaveEvent(QEvent* event) {
  QTextEdit::leaveEvent(event);
}

void PortEdit::setError(unsigned source, const QString& message) {
  auto it = std::ranges::find(errors_, source, &std::pair<unsigned, QString>::first);
  if (it != errors_.end()) {
    if (it->second == message) return;
    it->second = message;
  } else {
    errors_.emplace_back(source, message);
    // An empty message shows nothing: when the look already fits, no restyle. Graphs clear every
    // port's error after each edit, and restyling each would cost much in a big graph.
    if (message.isEmpty() && property("hasInvalidValue") == QVariant(!errorText().isEmpty())) return;
  }
  errorToolTip_.clear();  // the open window closes by its own rules; the next enter shows the new text
  setProperty("hasInvalidValue", !errorText().isEmpty());
  repolish();
}

void PortEdit::clearError(unsigned source) {
  auto it = std::ranges::find(errors_, source, &std::pair<unsigned, QString>::first);
  if (it == errors_.end()) return;
  errors_.erase(it);
  setProperty("hasInvalidValue", !errorText().isEmpty());
  repolish();
}

QString PortEdit::errorText() const {
  if (errors_.empty()) return {};
  if (errors_.size() == 1) return errors_.front().second;
  QStringList messages;
  for (const auto& [source, message] : errors_) {
    if (!message.isEmpty()) messages << message;
  }
  return messages.join("\n\n");
}

bool PortEdit::updateHighlight(const QString& key) {
  const QString value = portValue();
  const bool state = !key.isEmpty() && value.startsWith(u'{') && value.endsWith(u'}') && value == key;
  const QVariant previous = property("highlighted");
  setProperty("highlighted", state);
  // The first set counts as a change too: rules that test for false match only once it exists.
  if (!previous.isValid() || previous.toBool() != state) repolish();
  return state;
}

void PortEdit::repolish() {
  style()->unpolish(this);
  style()->polish(this);
  update();
}
