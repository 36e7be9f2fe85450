#pragma once
#include <QProxyStyle>

// Makes a left click on a slider's groove jump the handle to the clicked value instead of paging.
// Proxies the application's style.
class SliderSetPositionStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};
