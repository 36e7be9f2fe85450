#pragma once
// The window the selector and executor benchmarks run on: 5,000 widgets below it, in 50 groups of
// 99 children, labels alternating with widgets of one kind, every tenth child named
// "w<group>_<index>". Made once per kind of widget, never shown.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <memory>

namespace pantomatbench {

inline constexpr int kGroups = 50;
inline constexpr int kPerGroup = 99;  // with its group: 50 x 100 = 5,000 widgets below the window

// The last named widget of the kind.
inline const QString kTarget = QString("w%1_%2").arg(kGroups - 1).arg(90);

template <typename Widget>
QWidget& groupedWindow(const QString& text) {
  static std::unique_ptr<QWidget> top = [&text] {
    auto w = std::make_unique<QWidget>();
    w->setObjectName("bench");
    for (int g = 0; g < kGroups; ++g) {
      auto* group = new QWidget(w.get());
      group->setObjectName(QString("group%1").arg(g));
      for (int i = 0; i < kPerGroup; ++i) {
        QWidget* child = i % 2 ? static_cast<QWidget*>(new QLabel("label", group)) : new Widget(text, group);
        if (i % 10 == 0) child->setObjectName(QString("w%1_%2").arg(g).arg(i));
      }
    }
    return w;
  }();
  return *top;
}

}  // namespace pantomatbench
