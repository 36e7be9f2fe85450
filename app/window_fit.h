#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QStringView>

class QByteArray;
class QScreen;
class QWidget;

// Windows and dialogs kept whole on the screen they are shown on.

// A window's frame `outer` fitted inside `area` (a screen's available geometry): a side longer than
// the area is cut to it, never below `least` (the least size of the frame), and a frame reaching
// past an edge is moved in; a frame that fits stays exactly as it is. A frame that cannot shrink
// enough keeps its top-left corner (title bar, first buttons) in the area.
QRect FitFrame(const QRect& area, QRect outer, QSize least = {});

// The outer rectangle of a window's frame at start, on `area`: the window is `wanted` large inside
// its frame and the frame centred on the area, then fitted into it (FitFrame, never below
// `minimum` inside the frame).
QRect StartFrame(const QRect& area, QSize wanted, const QMargins& frame, QSize minimum = {});

// Whether someone sees the screens of the platform: not on "offscreen" and "minimal", whose
// placeholder screen says nothing of where the windows would be looked at.
bool ScreensSeen(QStringView platformName);

// Keeps the window whole on the screen it opens on at each show (FitFrame on that screen's
// available area, the window's least size counted). A window manager frames the window only once
// it is shown: when that frame then reaches past the area, the window is fitted once more with the
// frame it really has. Nothing changes where no one sees the screens (ScreensSeen).
void KeepOnScreen(QWidget& window);

// Restores a geometry saved by QWidget::saveGeometry (bytes that hold none change nothing) and
// keeps the window whole on its screen (KeepOnScreen): a size remembered on a larger screen is cut
// to this one, a default size too large for it as well.
void RestoreGeometry(QWidget& window, const QByteArray& geometry);

// Moves the widget so its frame is centred on the screen's available area (and inside it).
void CentreOnScreen(QWidget& widget, const QScreen* screen);

// Gives the window its size and place at start: `wanted` large and centred on the screen's
// available area where that has room, else cut to fit (StartFrame). Where no one sees the screens
// it is `wanted` large whatever the screen's size, centred on it.
void PlaceOnScreen(QWidget& window, const QScreen* screen, QSize wanted);
