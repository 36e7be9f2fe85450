#pragma once
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QWidget>
#include <memory>

class ColorSelectorWidget;
class QTableWidget;

namespace Ui {
class ThemeEditorWidget;
}

// Recolours a theme document: 25 colour cells in five tables, a few colours derived from them,
// resets to the built-in themes, and import and export of ".btthm" files. Every change the user
// makes is announced with the whole document as JSON text. Keys the editor does not know, at any
// level, are carried through unchanged.
class ThemeEditorWidget : public QWidget {
  Q_OBJECT
 public:
  // Starts from the built-in theme of that name, or for "custom" from the stored custom theme.
  explicit ThemeEditorWidget(const QString& baseTheme, QWidget* parent = nullptr);
  ~ThemeEditorWidget() override;

  // Writes the cells into the document and returns it as indented JSON text.
  QString themeJson();
  // Replaces the document and refreshes every cell; announces nothing. Text that is not a JSON
  // object gives an empty document.
  void loadTheme(const QString& json);

 signals:
  void changed(const QString& themeJson);
  // A theme file was loaded; its changed follows.
  void imported();

 public slots:
  void onColorChanged();
  // Reloads the built-in theme that matches the current base (dark or light).
  void onResetRequested();
  void onExportRequested();
  void onImportRequested();

 private slots:
  void on_buttonResetDark_clicked();
  void on_buttonResetDarker_clicked();
  void on_buttonResetLight_clicked();

 private:
  void buildTables();
  void addColorCell(QTableWidget* table, int row, int column, const QString& key);
  void updateSelectors();
  void updateDocument();
  void resetTo(const QString& builtinTheme);
  QColor cellColor(const char* key) const;

  std::unique_ptr<Ui::ThemeEditorWidget> ui;
  QJsonObject document;
  bool darkBase = true;  // decides the "theme" written and what the fill gradient is mixed toward
  bool updating = true;  // cells are being set from the document: nothing is announced
  QMap<QString, ColorSelectorWidget*> selectors;
};
