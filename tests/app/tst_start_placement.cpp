// The program started on this test's display, which tests/app/CMakeLists.txt makes a laptop's
// screen, plain and at 125 % scaling, and a large one, plain, at 150 % and at 200 %: the window
// opens whole inside the screen's available area, 1600 x 800 and centred where that has room, with
// every mode button in it, and the splash opens centred inside it.
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>

#include "app/message_boxes.h"
#include "app/startup.h"
#include "kx_kestrix_process.h"
#include "kx_test.h"

namespace {

QRect rectOf(const QJsonValue& json) {
  const QJsonObject o = json.toObject();
  return {o.value("x").toInt(), o.value("y").toInt(), o.value("width").toInt(), o.value("height").toInt()};
}

// A property's value in the list that "list_properties" answers (it gives rectangles whole).
QJsonValue propertyOf(const QJsonArray& properties, const QString& name) {
  for (const QJsonValue& property : properties)
    if (property.toObject().value("name").toString() == name) return property.toObject().value("value");
  return {};
}

QString text(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QMargins marginsBetween(const QRect& outer, const QRect& inner) {
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QRect centredOn(const QRect& area, QSize size) {
  QRect r(QPoint(0, 0), size);
  r.moveCenter(area.center());
  return r;
}

// The mode buttons of the window that are hidden or not whole inside the area.
QStringList buttonsOutside(kxtest::AutomationClient& client, const QRect& area) {
  QStringList outside;
  for (const char* name : {"toolButtonEditMode", "toolButtonMonitorMode", "toolButtonLogMode", "toolButtonHelp",
                           "toolButtonPreferences"}) {
    const auto described = client.describe(QString("@name:") + name);
    if (!described) {
      outside << QString(name) + " not found";
      continue;
    }
    const QJsonObject button = described.value();
    const QRect global(QPoint(button.value("globalPosition").toObject().value("x").toInt(),
                              button.value("globalPosition").toObject().value("y").toInt()),
                       rectOf(button.value("geometry")).size());
    if (!button.value("visible").toBool() || !area.contains(global)) outside << QString(name) + " at " + text(global);
  }
  return outside;
}

}  // namespace

class StartPlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display: runs as the .xvfb entries");
  }

  void windowOpensWholeOnTheScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    kxtest::KestrixProcess program;
    program.setPlatform(QGuiApplication::platformName());
    QVERIFY2(program.start(), qPrintable(program.failure()));
    kxtest::AutomationClient& client = program.client();

    // The automation server starts before the window is shown; a window manager frames it later.
    QRect frame;
    QRect inner;
    const QDeadlineTimer deadline(kxtest::kStateWaitMs);
    while (true) {
      const auto visible = client.getProperty("mainWindow", "visible");
      if (!visible) QFAIL(qPrintable(visible.error().message));
      if (visible.value().toBool()) {
        const auto properties = client.listProperties("mainWindow");
        if (!properties) QFAIL(qPrintable(properties.error().message));
        frame = rectOf(propertyOf(properties.value(), "frameGeometry"));
        inner = rectOf(propertyOf(properties.value(), "geometry"));
        if (area.contains(frame) || deadline.hasExpired()) break;
      }
      QVERIFY2(!deadline.hasExpired(), "the window was not shown");
      QTest::qWait(50);
    }
    QVERIFY2(area.contains(frame), qPrintable("frame " + text(frame) + " outside " + text(area)));

    QCOMPARE(buttonsOutside(client, area), QStringList());
    const QMargins margins = marginsBetween(frame, inner);
    const QSize room = area.size().shrunkBy(margins);
    if (room.width() >= 1600 && room.height() >= 800) {
      // As it always was: 1600 x 800, placed centred before any window manager framed it.
      QCOMPARE(inner.size(), QSize(1600, 800));
      QCOMPARE(frame.topLeft(), centredOn(area, QSize(1600, 800)).topLeft());
    } else if (margins.isNull()) {
      // Without a window manager (as in the suite): each side cut to the area, centred on it.
      QCOMPARE(inner.size(), QSize(1600, 800).boundedTo(room));
      QCOMPARE(frame, centredOn(area, frame.size()));
    }

    // Each mode brings its own panels; none makes the window reach past the screen.
    for (const char* mode : {"Monitor", "Replay", "Editor"}) {
      const auto switched = client.request("switch_mode", QJsonObject{{"mode", mode}});
      QVERIFY2(switched && switched->value("result").toObject().value("success").toBool(), mode);
      const auto properties = client.listProperties("mainWindow");
      if (!properties) QFAIL(qPrintable(properties.error().message));
      frame = rectOf(propertyOf(properties.value(), "frameGeometry"));
      QVERIFY2(area.contains(frame), qPrintable(QString(mode) + ": frame " + text(frame) + " outside " + text(area)));
      QCOMPARE(buttonsOutside(client, area), QStringList());
    }

    QVERIFY2(program.quit(), qPrintable(program.failure()));
  }

  void splashCentredInside() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    QRect shown;
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, [timer, &shown] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* splash = qobject_cast<QSplashScreen*>(widget); splash && splash->isVisible()) {
          timer->stop();
          shown = splash->frameGeometry();
          QTest::mouseClick(splash, Qt::LeftButton);  // ends the wait
        }
      }
    });
    timer->start();
    ShowSplash(screen);
    delete timer;
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.size(), QSize(600, 340));
    QCOMPARE(shown, centredOn(area, shown.size()));
    QVERIFY(area.contains(shown));
  }
};

KX_TEST(StartPlacementTest)

#include "tst_start_placement.moc"
