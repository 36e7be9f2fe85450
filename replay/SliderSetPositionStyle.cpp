/*
 * Answers one style hint itself, so that a left press sets the slider's value directly; others
 * pass through.
 */
#include "replay/SliderSetPositionStyle.h"

int SliderSetPositionStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                      QStyleHintReturn* returnData) const {
  if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
