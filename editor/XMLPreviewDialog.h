#pragma once
#include <QMainWindow>
#include <QString>

class QCloseEvent;
class QLabel;
class XmlCodeView;

// A live, read-only window showing what saving one tree file would write. The editor keeps it
// up to date and closes it when the file leaves the editor.
class XMLPreviewDialog : public QMainWindow {
  Q_OBJECT
 public:
  XMLPreviewDialog(QString filePath, QWidget* parent = nullptr);
  ~XMLPreviewDialog() override;

  QString path() const { return filePath; }
  XmlCodeView* codeView() const { return editor; }

 public slots:
  // Replaces the text; the reader keeps the place they scrolled to.
  void onSetXML(const QString& xml);

 signals:
  void closedEvent();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString filePath;
  QString shownXml;  // the text last set, for the cheap comparison of a refresh
  QLabel* label;
  XmlCodeView* editor;
};
