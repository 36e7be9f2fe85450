#pragma once
#include <QFileDialog>

class QFrame;

// The non-native file dialog with room for extra widgets to the right of the file-name field.
// It reopens where it was last closed and starts in the folder remembered under the caller's
// settings key (read only; the caller stores the folder).
class QtFileDialog : public QFileDialog {
 public:
  QtFileDialog(QWidget* parent, const QString& caption, const QString& filter, const QString& settingsKey,
               const QString* selectedFilter = nullptr, const QString* startFolder = nullptr);
  ~QtFileDialog() override;

  // Appends the widget to the right of the file-name field.
  void addWidget(QWidget* widget);

 private:
  void placeFileNameFrame();

  QFrame* fileNameFrame = nullptr;
};
