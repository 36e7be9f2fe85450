#pragma once
// With a display: answers the plain message boxes that the program shows directly (not through
// the questions seam) with their default button, while it lives.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace kxtest {

class DefaultButtonCloser {
 public:
  DefaultButtonCloser() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (box->defaultButton()) box->defaultButton()->click();
    });
    timer.start();
  }

 private:
  QTimer timer;
};

}  // namespace kxtest
