// Dialogs on this test's display, which tests/app/CMakeLists.txt makes a laptop's screen, plain and
// at 125 % scaling, a large screen at 200 %, and two screens of different scales side by side: each
// opens over its window, whole inside the available area of the window's screen with every button
// of it in reach, at the size of its form and at a size it remembers from a larger screen. At its
// form's size it stands where Qt puts a plain dialog of the size it shows; a fixed size is kept
// wherever the screen has room for it. A window that reached onto a screen that goes away comes back
// whole on the other, in any state, message boxes and file dialogs too.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

#include "app/PreferenceDialog.h"
#include "app/Questions.h"
#include "app/ShortcutsDialog.h"
#include "app/ThemeEditorWidget.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "app/window_fit.h"
#include "editor/ExportProjectDialog.h"
#include "editor/SaveProjectDialog.h"
#include "kx_test.h"
#include "model/NodeModel.h"
#include "panels/NodeModelCompareDialog.h"
#include "panels/NodeModelEditorDialog.h"

namespace {

// The bytes QWidget::saveGeometry writes (its format 3.0) for a window `inner` large in a frame
// with a title bar, saved on a screen `screenWidth` wide.
QByteArray savedGeometry(const QRect& inner, int screenWidth) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_4_0);
  const QRect frame = inner.marginsAdded(QMargins(1, 20, 1, 1));
  out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << inner << qint32(0) << quint8(0) << quint8(0)
      << qint32(screenWidth) << inner;
  return bytes;
}

QString text(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What must be in sight for the widget to be reached: the widget, or the view it scrolls in.
QRect reachedThrough(const QWidget& widget) {
  const QWidget* shown = &widget;
  for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget())
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(parent)) shown = view->viewport();
  return {shown->mapToGlobal(QPoint(0, 0)), shown->size()};
}

// The dialogs over the program's window `host`, made as the program makes them.
std::unique_ptr<QDialog> makeDialog(const QString& name, QWidget& host) {
  if (name == "model editor")
    return std::make_unique<NodeModelEditorDialog>(std::make_shared<NodeModelLibrary>(), "Action", &host);
  if (name == "export") return std::make_unique<ExportProjectDialog>(QString(), "project", &host);
  if (name == "save project") return std::make_unique<SaveProjectDialog>(QString(), "project", &host);
  if (name == "comparison") {
    kestrix::NodeModel model;
    model.registrationId = "Approach";
    model.type = BT::NodeType::Action;
    return std::make_unique<NodeModelCompareDialog>(model, model, &host);
  }
  if (name == "preferences") {
    auto dialog = std::make_unique<PreferenceDialog>();
    OpenOver(*dialog, host);
    return dialog;
  }
  if (name == "shortcuts") return std::make_unique<ShortcutsDialog>(&host);
  return nullptr;
}

// How the program asks a question in one of Qt's own dialogs over `host`; empty for the program's
// own dialogs.
std::function<void()> askedByQt(const QString& name, QWidget& host) {
  if (name == "message box")
    return [&host] {
      WarningMessage(&host, "Unsaved changes!", "Save the changes?", QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No);
    };
  if (name == "file dialog")
    return [&host] {
      Questions::current().openFileName(&host, "Load Queries", kxtest::tempDir(), "Queries (*.json)", nullptr);
    };
  if (name == "text prompt") return [&host] { Questions::current().text(&host, "Rename tree", "Name:", "MainTree"); };
  if (name == "colour dialog") return [&host] { Questions::current().color(&host, Qt::darkGreen, "Node colour"); };
  return {};
}

const char* geometryKey(const QString& name) {
  if (name == "model editor") return kestrix::settings::kNodeModelEditorDialogGeometry;
  if (name == "export") return kestrix::settings::kExportProjectDialogGeometry;
  if (name == "save project") return "SaveProjectDialog::geometry";
  if (name == "comparison") return kestrix::settings::kNodeModelCompareDialogGeometry;
  return nullptr;
}

QMargins marginsBetween(const QRect& outer, const QRect& inner) {
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

// Where Qt puts a plain dialog of the same size over the same window, with no fitting: Qt places a
// tool window as any dialog, and the fitting leaves tool windows alone.
QRect placedByQt(const QDialog& dialog) {
  QDialog plain(dialog.parentWidget(), Qt::Tool);
  plain.setFixedSize(dialog.size());
  if (!dialog.parentWidget()) {
    plain.winId();
    plain.windowHandle()->setTransientParent(dialog.windowHandle()->transientParent());
  }
  plain.show();
  if (!QTest::qWaitForWindowExposed(&plain, kxtest::kStateWaitMs)) return {};
  return plain.frameGeometry();
}

// Whether no widget around it cuts the widget off.
bool wholeInSight(const QWidget& widget) {
  QRect seen = widget.rect();
  for (const QWidget* inner = &widget; !inner->isWindow(); inner = inner->parentWidget())
    seen = seen.translated(inner->pos()) & inner->parentWidget()->rect();
  return seen.size() == widget.size();
}

// The theme editor's tables that are not whole in sight.
QStringList tablesCut(const QDialog& dialog) {
  QStringList cut;
  for (const QTableWidget* table : dialog.findChildren<QTableWidget*>())
    if (!wholeInSight(*table)) cut << table->objectName();
  return cut;
}

// The least height of the theme editor's dialog as its form makes it, the frame `frame` around it.
int themeFormHeight(const QDialog& dialog, const QMargins& frame) {
  const auto* editor = dialog.findChild<ThemeEditorWidget*>();
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  const QLayout* layout = dialog.layout();
  return frame.top() + frame.bottom() + layout->contentsMargins().top() + layout->contentsMargins().bottom() +
         editor->minimumSizeHint().height() + layout->spacing() + buttons->sizeHint().height();
}

// What a dialog run as the program runs it showed once on the screen.
struct Opened {
  bool exposed = false;
  QRect frame;
  QRect inner;
  QStringList buttons;  // the visible ones
  QStringList outOfReach;
  bool buttonBox = false;
  QRect placedByQt;
  QStringList tablesCut;
  int themeFormHeight = 0;
};

// Runs `open`, which runs a dialog modally as the program does; once the dialog is shown (or the
// wait for it is over), runs `whileShown` on it and closes it; without a dialog, nothing is run.
void whileModal(const std::function<void()>& open, const std::function<void(QWidget&)>& whileShown) {
  QTimer look;
  look.setInterval(20);
  const QDeadlineTimer deadline(kxtest::kStateWaitMs);
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    const QWindow* handle = dialog ? dialog->windowHandle() : nullptr;
    if (!(handle && handle->isExposed()) && !deadline.hasExpired()) return;
    look.stop();
    if (!dialog) return;
    whileShown(*dialog);
    if (auto* asked = qobject_cast<QDialog*>(dialog))
      asked->reject();
    else
      dialog->close();
  });
  look.start();
  open();
}

// Runs `open`, which runs a dialog modally as the program does, and looks at the dialog once it is
// shown, then closes it.
Opened run(const QRect& area, const std::function<void()>& open) {
  Opened seen;
  whileModal(open, [&](QWidget& shown) {
    auto* dialog = qobject_cast<QDialog*>(&shown);
    seen.exposed = dialog->windowHandle()->isExposed();
    seen.frame = dialog->frameGeometry();
    seen.inner = dialog->geometry();
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      if (!button->isVisible()) continue;
      const QString name = button->objectName() + " " + button->text();
      seen.buttons << name;
      const QRect global = reachedThrough(*button);
      if (!area.contains(global) || !seen.inner.contains(global)) seen.outOfReach << name + " at " + text(global);
    }
    seen.buttonBox = dialog->findChild<QDialogButtonBox*>() != nullptr;
    if (dialog->findChild<ThemeEditorWidget*>()) {
      seen.tablesCut = tablesCut(*dialog);
      seen.themeFormHeight = themeFormHeight(*dialog, marginsBetween(seen.frame, seen.inner));
    }
    seen.placedByQt = placedByQt(*dialog);
  });
  return seen;
}

bool near(const QRect& a, const QRect& b) {
  // Qt centres a dialog in whole pixels: one grown on both sides may land a pixel off.
  return a.size() == b.size() && qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1;
}

// A RandR monitor as xrandr lists it and takes it: "1366/361x768/203+1920+0".
struct Monitor {
  QString name;
  QString geometry;
};

bool operator==(const Monitor& a, const Monitor& b) {
  return a.name == b.name && a.geometry == b.geometry;
}

// The display's monitors, the primary one first.
QList<Monitor> monitors() {
  QProcess xrandr;
  xrandr.start("xrandr", {"--listmonitors"});
  xrandr.waitForFinished(kxtest::kStateWaitMs);
  QList<Monitor> found;
  static const QRegularExpression line(R"(^\s*\d+: [+]?([*]?)(\S+) (\S+))");
  for (const QString& row : QString::fromLocal8Bit(xrandr.readAllStandardOutput()).split('\n')) {
    const auto match = line.match(row);
    if (!match.hasMatch()) continue;
    const Monitor monitor{match.captured(2), match.captured(3)};
    if (match.captured(1).isEmpty())
      found.append(monitor);
    else
      found.prepend(monitor);
  }
  return found;
}

bool xrandr(const QStringList& arguments) {
  return QProcess::execute("xrandr", arguments) == 0;
}

QScreen* screenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->name() == name) return screen;
  return nullptr;
}

QString screensText() {
  QStringList screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->name() + " " + text(screen->geometry());
  return screens.join(", ");
}

}  // namespace

class DialogPlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display: runs as the .xvfb entries");
    // As the program does at start.
    KeepWindowsOnScreen();
    for (const QScreen* screen : QGuiApplication::screens())
      screensAtStart << screen->name() + " " + text(screen->geometry());
    if (QGuiApplication::screens().size() > 1) monitorsAtStart = monitors();
  }

  // A screen taken away or changed by a test comes back for the next.
  void cleanup() {
    if (monitorsAtStart.size() > 1 && monitors() != monitorsAtStart)
      for (const Monitor& monitor : monitorsAtStart.mid(1))
        QVERIFY(xrandr({"--setmonitor", monitor.name, monitor.geometry, "none"}));
    QTRY_VERIFY2_WITH_TIMEOUT(screensText() == screensAtStart.join(", "), qPrintable(screensText()),
                              kxtest::kStateWaitMs);
  }

  void opensWholeOnTheScreen_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<int>("screen");  // of the dialog's window
    for (const char* dialog : {"model editor", "export", "save project", "comparison"}) {
      QTest::addRow("%s, form size", dialog) << dialog << "nothing" << 0;
      QTest::addRow("%s, 900 x 1000 from a 1600 x 1200 screen", dialog) << dialog << "larger screen" << 0;
      QTest::addRow("%s, larger than this screen", dialog) << dialog << "this screen" << 0;
    }
    for (int screen = 0; screen < QGuiApplication::screens().size(); ++screen) {
      const QString where = screen == 0 ? "" : QString(", window on screen %1").arg(screen + 1);
      for (const char* dialog : {"preferences", "shortcuts", "customize theme", "message box", "file dialog",
                                 "text prompt", "colour dialog"})
        QTest::addRow("%s%s", dialog, qPrintable(where)) << dialog << "nothing" << screen;
      if (screen == 0) continue;
      for (const char* dialog : {"model editor", "export"})
        QTest::addRow("%s, form size%s", dialog, qPrintable(where)) << dialog << "nothing" << screen;
    }
  }
  void opensWholeOnTheScreen() {
    QFETCH(QString, dialog);
    QFETCH(QString, remembered);
    QFETCH(int, screen);
    const QScreen* windowScreen = QGuiApplication::screens().at(screen);
    const QRect area = windowScreen->availableGeometry();
    if (const char* key = geometryKey(dialog)) {
      QByteArray bytes;
      if (remembered == "larger screen") bytes = savedGeometry(QRect(350, 100, 900, 1000), 1600);
      if (remembered == "this screen")
        bytes = savedGeometry(QRect(area.topLeft() + QPoint(100, 50), area.size() + QSize(200, 300)),
                              windowScreen->geometry().width());
      kestrix::settings::setValue(key, bytes);
    }

    // The program's dialogs open over its main window; the theme editor over the preferences.
    QWidget host;
    host.setGeometry(area);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    std::unique_ptr<QDialog> shown;
    Opened seen;
    QSize fixed;
    if (dialog == "customize theme") {
      shown = makeDialog("preferences", host);
      auto* preferences = static_cast<PreferenceDialog*>(shown.get());
      preferences->show();
      QVERIFY(QTest::qWaitForWindowExposed(preferences));
      seen = run(area, [preferences] { preferences->onEditThemeRequested(); });
    } else if (const auto open = askedByQt(dialog, host)) {
      // Qt's own dialogs, as the program asks its questions.
      seen = run(area, open);
    } else {
      shown = makeDialog(dialog, host);
      QVERIFY(shown);
      if (shown->minimumSize() == shown->maximumSize()) fixed = shown->size();
      seen = run(area, [&] { Questions::current().execDialog(*shown); });
    }

    QVERIFY2(seen.exposed, "the dialog was not shown");
    QVERIFY2(area.contains(seen.frame), qPrintable("frame " + text(seen.frame) + " outside " + text(area)));
    QVERIFY2(seen.outOfReach.isEmpty(), qPrintable(seen.outOfReach.join("; ")));
    QVERIFY2(seen.buttonBox, "no buttons to press");
    QVERIFY(!seen.buttons.isEmpty());
    // Qt places, the fitting only corrects: over its window, as a plain dialog of its size.
    if (remembered == "nothing")
      QVERIFY2(near(seen.frame, seen.placedByQt),
               qPrintable("frame " + text(seen.frame) + ", Qt puts it at " + text(seen.placedByQt)));
    // A fixed size is cut only where the screen has no room for it.
    if (fixed.isValid())
      QCOMPARE(seen.inner.size(), fixed.boundedTo(area.size().shrunkBy(marginsBetween(seen.frame, seen.inner))));
    // The theme editor's tables at their heights, whole where the screen has room for its form.
    if (dialog == "customize theme" && seen.themeFormHeight <= area.height()) QCOMPARE(seen.tablesCut, QStringList());
  }

  // Qt moves the windows of a screen that goes away to another, but leaves them where they were:
  // on no screen at all. Each window that reached onto it comes back whole on the screen left, in
  // any state, Qt's own message boxes and file dialogs among them, modal or not.
  void comesBackWhenItsScreenGoes_data() {
    QTest::addColumn<QString>("shown");
    for (const char* shown :
         {"window and its dialog", "message box", "file dialog", "maximised", "minimised, then restored",
          "across both screens, centre on the one that stays", "across both screens, centre on the one that goes",
          "dialog taken for one in the other scale"})
      QTest::newRow(shown) << shown;
  }
  void comesBackWhenItsScreenGoes() {
    if (monitorsAtStart.size() < 2) QSKIP("needs a second screen");
    QFETCH(QString, shown);
    const Monitor second = monitorsAtStart.at(1);
    const QScreen* screen = screenNamed(second.name);
    QVERIFY(screen);
    const QRect area = screen->availableGeometry();
    const QRect left = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    window.setMinimumSize(300, 200);
    window.setGeometry(QRect(area.topLeft() + QPoint(area.width() / 8, area.height() / 8), area.size() * 3 / 4));
    if (shown == "maximised")
      window.showMaximized();
    else
      window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Moved by the user across the edge between the screens, with its centre on either.
    if (shown.startsWith("across both screens")) {
      const QRect across(left.right() + 1 - (shown.endsWith("stays") ? 400 : 200), left.top() + 100, 600, 400);
      window.setGeometry(across);
      QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), across, kxtest::kStateWaitMs);
      QVERIFY(!QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));
    }
    if (shown == "minimised, then restored") {
      window.showMinimized();
      QTRY_VERIFY_WITH_TIMEOUT(window.windowState() & Qt::WindowMinimized, kxtest::kStateWaitMs);
    }

    // Whole inside the screen left, and the native window as large as the widget says.
    const auto whole = [](const QWidget& widget) {
      return QGuiApplication::screens().size() == 1 &&
             QGuiApplication::primaryScreen()->availableGeometry().contains(widget.frameGeometry()) &&
             widget.windowHandle()->geometry() == widget.geometry();
    };
    const auto seen = [](const QWidget& widget) {
      const QWindow* handle = widget.windowHandle();
      return QString("%1 %2 (native %3) on %4")
          .arg(widget.metaObject()->className(), text(widget.frameGeometry()),
               handle ? text(handle->geometry()) : "none", screensText());
    };
    const auto removeSecond = [&] { return xrandr({"--delmonitor", second.name}); };

    if (shown == "message box" || shown == "file dialog") {
      // Modal over the window, as the program asks; the screen goes while it waits for an answer.
      QString found = "no dialog was shown";
      whileModal(
          [&] {
            if (shown == "message box")
              WarningMessage(&window, "Unsaved changes!", "Save the changes?", QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No);
            else
              Questions::current().openFileName(&window, "Load Queries", kxtest::tempDir(), "Queries (*.json)",
                                                nullptr);
          },
          [&](QWidget& dialog) {
            found = "the second screen could not be taken away";
            if (!removeSecond()) return;
            found = QTest::qWaitFor([&] { return whole(dialog) && whole(window); }, kxtest::kStateWaitMs)
                        ? QString()
                        : seen(dialog) + ", " + seen(window);
          });
      QVERIFY2(found.isEmpty(), qPrintable(found));
      return;
    }

    QDialog dialog(&window);
    if (shown == "window and its dialog" || shown == "dialog taken for one in the other scale") {
      dialog.resize(400, 300);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QVERIFY(area.contains(window.frameGeometry()));
    }
    if (shown == "dialog taken for one in the other scale") {
      // As Qt does now and then with a window manager: the widget takes itself for one in the scale
      // of the other screen, while the platform shows it as it was.
      if (screen->devicePixelRatio() == QGuiApplication::primaryScreen()->devicePixelRatio())
        QSKIP("needs screens of different scales");
      const QRect native = dialog.windowHandle()->geometry();
      const qreal there = screen->devicePixelRatio();
      const qreal here = QGuiApplication::primaryScreen()->devicePixelRatio();
      const QPointF origin = screen->geometry().topLeft();
      const QPointF device = origin + (QPointF(native.topLeft()) - origin) * there;
      const QRect taken((device / here).toPoint(), (QSizeF(native.size()) * there / here).toSize());
      dialog.setAttribute(Qt::WA_DontShowOnScreen);
      dialog.setGeometry(taken);
      dialog.setAttribute(Qt::WA_DontShowOnScreen, false);
      QCOMPARE(dialog.geometry(), taken);
      QCOMPARE(dialog.windowHandle()->geometry(), native);
    }
    QVERIFY(removeSecond());
    if (shown == "minimised, then restored") {
      // Restored only once the platform has moved it off the screen that went, and what that
      // change set going has run.
      QTRY_VERIFY_WITH_TIMEOUT(
          QGuiApplication::screens().size() == 1 && window.screen() == QGuiApplication::primaryScreen(),
          kxtest::kStateWaitMs);
      const kxtest::TurnWatch turn;
      QTRY_VERIFY_WITH_TIMEOUT(turn.turned, kxtest::kStateWaitMs);
      QVERIFY(window.windowState() & Qt::WindowMinimized);
      window.showNormal();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(whole(window) && (!dialog.isVisible() || whole(dialog)),
                              qPrintable(seen(window) + (dialog.isVisible() ? ", " + seen(dialog) : "")),
                              kxtest::kStateWaitMs);
    // Its own size, where the screen left has room for it.
    if (dialog.isVisible()) QCOMPARE(dialog.size(), QSize(400, 300));
    if (shown == "maximised") {
      QVERIFY(window.windowState() & Qt::WindowMaximized);
      // Without a window manager nothing lays a maximised window out: the fitting gives it the area.
      if (window.frameGeometry() == window.geometry())
        QCOMPARE(window.frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry());
    }
  }

 private:
  QStringList screensAtStart;
  QList<Monitor> monitorsAtStart;  // the primary one first
};

KX_TEST(DialogPlacementTest)

#include "tst_dialog_placement.moc"
