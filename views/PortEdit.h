#pragma once
#include <QCompleter>
#include <QPointer>
#include <QRect>
#include <QTextEdit>
#include <utility>
#include <vector>

#include "views/GuardedTextEditor.h"
#include "views/PortEditErrorToolTip.h"

// One-line editor of a port value inside a node: blackboard-key completion, the "{=}" shorthand,
// per-source error messages in a tool tip, and the dynamic properties "isSelected", "highlighted"
// and "hasInvalidValue" that the embedded style sheet draws. Pastes and drops go in as plain text,
// bounded.
class PortEdit : public GuardedTextEditor<QTextEdit> {
  Q_OBJECT
 public:
  explicit PortEdit(QWidget* parent = nullptr);
  ~PortEdit() override;

  // The text with every character as it was typed, pasted or set (text_fields.h): an NBSP, a
  // U+2028 and each line break as it was. Text goes in through setWholeText, typing and pastes.
  QString wholeText() const;
  void setWholeText(const QString& text);

  // The value to highlight and match against blackboard keys: trimmed, without line feeds,
  // "{=}" standing for the key named after the port ("portName" property).
  QString portValue() const;
  // The text trimmed and without line feeds.
  QString plainValue() const;
  // The text trimmed; what the node stores.
  QString trimmedText() const;

  void setCompleter(QCompleter* completer);
  QCompleter* completer() const { return completer_; }

  // Error messages per source (0 value check, 1 blackboard type check).
  void setError(unsigned source, const QString& message);
  void clearError(unsigned source);
  QString errorText() const;
  // The error tool tip this editor opened last, while it is alive and not yet forgotten.
  PortEditErrorToolTip* errorToolTip() const { return errorToolTip_; }

  // Marks the editor when its value is exactly the blackboard reference key; returns the new state.
  bool updateHighlight(const QString& key);

  // Ends the editing of text typed since the last end, as Return does, keeping the focus: a save
  // pressed while the user is still typing must hold what was typed. Nothing when nothing was typed.
  void finishEditing();

 signals:
  void selectNodeRequested(bool keepCurrentSelection);
  void highlightPortsRequested(QString text);
  void editingFinished();
  void showCompleter(QRect rect);

 public slots:
  void insertCompletion(const QString& completion);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertPasted(const QString& text) override;
  QMimeData* createMimeDataFromSelection() const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private slots:
  void onTextChanged();
  void refocusAfterToolTip();

 private:
  void repolish();
  void endEditingKeepingCursor();
  // Types the text in at the cursor, every character kept.
  void insertWhole(const QString& text);
  bool popupVisible() const;
  void hidePopup();

  QPointer<QCompleter> completer_;
  QPointer<PortEditErrorToolTip> errorToolTip_;
  // Messages per source, in the order their sources were first stored (the tool tip's order).
  std::vector<std::pair<unsigned, QString>> errors_;
  bool ownsRefocus_ = false;
};
