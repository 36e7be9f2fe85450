#pragma once
#include <QFileInfo>
#include <QStringList>
#include <QWidget>
#include <memory>

class QTableWidgetItem;

namespace Ui {
class IncludeFilesWidget;
}

// The include list of one tree file, under the project panel's view: shows each path (as written,
// absolute or relative to the file's folder) red unless it names an existing ".xml" file, and lets
// the user add, remove, type and browse paths and open an include. Every change is published at
// once; the panel never reads or writes a tree file.
class IncludeFilesWidget : public QWidget {
  Q_OBJECT
 public:
  explicit IncludeFilesWidget(const QString& filePath, QWidget* parent = nullptr);
  ~IncludeFilesWidget() override;

  // Fills a fresh panel; called once, right after construction.
  void setIncludes(const QStringList& includes);

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The texts of all rows in row order (an empty row is an empty string).
  void includesUpdated(QStringList includes);
  void openIncludeRequested(QString absolutePath);

 private slots:
  void on_toolButtonAdd_clicked();
  void on_toolButtonRemove_clicked();
  void on_toolButtonImport_clicked();
  void on_toolButtonOpen_clicked();

 private:
  int appendRow();
  void fitHeight();
  void publishIncludes();
  void validateItem(QTableWidgetItem* item);
  QFileInfo resolvePath(const QString& text) const;
  void updateButtons();

  std::unique_ptr<Ui::IncludeFilesWidget> ui;
  QString filePath;
};
