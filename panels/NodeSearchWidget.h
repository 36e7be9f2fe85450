#pragma once
#include <QWidget>
#include <QtGlobal>
#include <memory>

#include "views/SearchData.h"

namespace Ui {
class NodeSearchWidget;
}

// The one-line search bar in the main window's footer. It searches nothing itself: every user
// action becomes a signal, and the window answers through setResults and setCurrentResult.
class NodeSearchWidget : public QWidget {
  Q_OBJECT
 public:
  explicit NodeSearchWidget(QWidget* parent = nullptr);
  // Clears the filter first, so a last empty search reaches the views before the bar goes.
  ~NodeSearchWidget() override;

 public slots:
  // Activates the bar's window and puts the cursor into the filter.
  void activate();
  // Stores total and shows "current/total".
  void setResults(quint64 total, quint64 current);
  // Shows "current/total" with the stored total.
  void setCurrentResult(quint64 current);
  // Lets the filter grow once its text no longer fits, and the results give way to it.
  void updateSizePolicies();

 signals:
  void searchRequested(const QString& text, SearchData::Type type);
  void navigateNextResult(bool inverse = false);
  // Emitted from inside the bar's own key handler or its close button's click, so a receiver
  // must remove the bar with deleteLater(), never delete it on the spot.
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void requestSearch();
  void showCounter(quint64 current);

  std::unique_ptr<Ui::NodeSearchWidget> ui;
  quint64 total = 0;
};
