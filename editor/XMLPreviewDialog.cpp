#include "editor/XMLPreviewDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "app/settings_table.h"
#include "panels/XmlCodeView.h"

namespace settings = kestrix::settings;

XMLPreviewDialog::XMLPreviewDialog(QString path, QWidget* parent) : QMainWindow(parent), filePath(std::move(path)) {
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  setCentralWidget(central);
  setWindowTitle(tr("XML preview"));
  setWindowFlag(Qt::WindowStaysOnTopHint);

  label = new QLabel(filePath);
  label->setObjectName(QStringLiteral("labelFilePath"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // a path is shown as it is, never read as markup
  editor = new XmlCodeView;
  editor->setObjectName(QStringLiteral("xmlView"));
  editor->setWordWrap(true);
  editor->setWordWrapMode(QTextOption::WordWrap);  // lines break between words only, never inside a value
  layout->addWidget(label);
  layout->addWidget(editor);

  restoreGeometry(settings::value(settings::kXmlPreviewDialogGeometry).toByteArray());
  setAttribute(Qt::WA_DeleteOnClose);
}

XMLPreviewDialog::~XMLPreviewDialog() {
  settings::setValue(settings::kXmlPreviewDialogGeometry, saveGeometry());
}

void XMLPreviewDialog::onSetXML(const QString& xml) {
  // Every port edit refreshes the text; the same text again changes nothing.
  if (xml == shownXml && !shownXml.isNull()) return;
  QScrollBar* bar = editor->verticalScrollBar();
  const int place = bar->value();
  shownXml = xml;
  editor->setText(xml);
  bar->setValue(place);  // clamped to the new text's range
}

void XMLPreviewDialog::closeEvent(QCloseEvent* event) {
  emit closedEvent();
  QMainWindow::closeEvent(event);
}
