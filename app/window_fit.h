#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QStringView>

class QScreen;
class QWidget;

// Windows and dialogs kept whole on the screen they are shown on. Qt places a window (a dialog
// centred over its parent on the parent's screen, a window where its remembered geometry says);
// the fitting only corrects what reaches past the free area of the screen it is then on.

// A window's frame `outer` fitted inside `area` (a screen's available geometry): a side longer than
// the area is cut to it, never below `least` (the least size of the frame), and a frame reaching
// past an edge is moved in; a frame that fits stays exactly as it is. A frame that cannot shrink
// enough keeps its top-left corner (title bar, first buttons) in the area.
QRect FitFrame(const QRect& area, QRect outer, QSize least = {});

// A window's frame `outer` after the available area of its screen changed from `before` to
// `after` (a panel came, went or grew): only what the change put out of reach is corrected. A
// window clear of what the area gave up stays where it is. On each axis, a window that was whole
// there is fitted there (FitFrame, never below `least`); one the user put partly past an edge moves
// away from each side that gave way by the part of it the change covered there, no further, keeping
// its top and left edges in the area if they were, and keeps what reaches past the other edges.
QRect AfterAreaChange(const QRect& before, const QRect& after, const QRect& outer, QSize least = {});

// The outer rectangle of a window's frame at start, on `area`: the window is `wanted` large inside
// its frame and the frame centred on the area, then fitted into it (FitFrame, never below
// `minimum` inside the frame).
QRect StartFrame(const QRect& area, QSize wanted, const QMargins& frame, QSize minimum = {});

// Whether someone sees the screens of the platform: not on "offscreen" and "minimal", whose
// placeholder screen says nothing of where the windows would be looked at.
bool ScreensSeen(QStringView platformName);

// Keeps every window and dialog the program shows from now on whole on a screen, Qt's own message
// boxes and file, input and colour dialogs among them: the fitting is installed on each at its
// first show. At each show, once Qt has placed the window and before it appears, its frame is
// fitted into the available area of the screen it is on (FitFrame, the window's least size
// counted); a window manager frames the window only once it is shown, so when that frame then
// reaches past the area the window is fitted once more with the frame it has. A window of fixed
// size is cut only where its screen has no room, and has its own size again at a later show where
// there is. A dialog whose least size is larger than the area shows what lies above its button box
// in a scroll area, so that the buttons stay in reach. When a screen goes away or shrinks, every
// window that reached onto it and that no screen then holds whole is brought whole onto the
// screen it stands on, at the size it had in the scale of the screen that showed it: a maximised or
// full-screen one is so again there, a minimised one is fitted when it is restored. A change of a
// screen's free area moves the windows on it by no more than it took from them (AfterAreaChange).
// Menus and other popups, tooltips, tool windows and the splash are left where Qt and the start put
// them. The fitting acts on shows and on changes of the screens, never on the user's moves. Nothing
// changes where no one sees the screens (ScreensSeen).
void KeepWindowsOnScreen();

// A window without a parent widget (the preferences, the About box) opens on the screen of
// `owner`'s window, centred there as Qt centres a dialog without a parent; without this it opens
// on the screen under the mouse pointer. Nothing changes where no one sees the screens.
void OpenOver(QWidget& window, const QWidget& owner);

// Moves the widget so its frame is centred on the screen's available area (and inside it).
void CentreOnScreen(QWidget& widget, const QScreen* screen);

// Gives the window its size and place at start: `wanted` large and centred on the screen's
// available area where that has room, else cut to fit (StartFrame). Where no one sees the screens
// it is `wanted` large whatever the screen's size, centred on it.
void PlaceOnScreen(QWidget& window, const QScreen* screen, QSize wanted);
