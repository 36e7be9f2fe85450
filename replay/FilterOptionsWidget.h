#pragma once
#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class FilterOptionsWidget;
}

// Edits a transition filter text as two fields, the words a name must have and the words it must
// not have. Lives while its popup is open.
class FilterOptionsWidget : public QWidget {
  Q_OBJECT
 public:
  explicit FilterOptionsWidget(QWidget* parent = nullptr);
  ~FilterOptionsWidget() override;

  // Included words go to the first field, excluded words (without "-") to the second.
  void setFilterText(const QString& text);
  // The included words, then " -" and each excluded word; so interleaved words come back grouped.
  QString filterText() const;

 signals:
  void accepted();
  void rejected();

 private:
  std::unique_ptr<Ui::FilterOptionsWidget> ui;
};
