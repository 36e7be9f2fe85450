#pragma once
// With a display: answers the plain message boxes that the program shows directly (not through
// the questions seam) with their default button, while it lives.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace kxtest {

class DefaultButtonCloser {
 public:
  DefaultButtonCloser() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->defaultButton()) return;
      closed << box->windowTitle() + u'|' + box->text();
      box->defaultButton()->click();
    });
    timer.start();
  }

  QStringList closed;  // "title|text" of each box answered

 private:
  QTimer timer;
};

}  // namespace kxtest
