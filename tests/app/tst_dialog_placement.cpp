// Dialogs on this test's display, which tests/app/CMakeLists.txt makes a laptop's screen, plain and
// at 125 % scaling, and a large screen at 200 %: each opens whole inside the screen's available
// area with every button of it in reach, at the size of its form and at a size it remembers from a
// larger screen.
#include <QAbstractButton>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "app/PreferenceDialog.h"
#include "app/Questions.h"
#include "app/ShortcutsDialog.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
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

std::unique_ptr<QDialog> makeDialog(const QString& name, QWidget* parent) {
  if (name == "model editor")
    return std::make_unique<NodeModelEditorDialog>(std::make_shared<NodeModelLibrary>(), "Action", parent);
  if (name == "export") return std::make_unique<ExportProjectDialog>(QString(), "project", parent);
  if (name == "save project") return std::make_unique<SaveProjectDialog>(QString(), "project", parent);
  if (name == "comparison") {
    kestrix::NodeModel model;
    model.registrationId = "Approach";
    model.type = BT::NodeType::Action;
    return std::make_unique<NodeModelCompareDialog>(model, model, parent);
  }
  if (name == "preferences") return std::make_unique<PreferenceDialog>(parent);
  if (name == "shortcuts") return std::make_unique<ShortcutsDialog>(parent);
  return nullptr;
}

const char* geometryKey(const QString& name) {
  if (name == "model editor") return kestrix::settings::kNodeModelEditorDialogGeometry;
  if (name == "export") return kestrix::settings::kExportProjectDialogGeometry;
  if (name == "save project") return "SaveProjectDialog::geometry";
  if (name == "comparison") return kestrix::settings::kNodeModelCompareDialogGeometry;
  return nullptr;
}

// What a dialog run as the program runs it showed once on the screen.
struct Opened {
  bool exposed = false;
  QRect frame;
  QRect inner;
  QStringList buttons;  // the visible ones
  QStringList outOfReach;
};

Opened run(QDialog& dialog, const QRect& area) {
  Opened seen;
  QTimer look;
  look.setInterval(20);
  const QDeadlineTimer deadline(kxtest::kStateWaitMs);
  QObject::connect(&look, &QTimer::timeout, &dialog, [&] {
    const QWindow* handle = dialog.windowHandle();
    seen.exposed = handle && handle->isExposed();
    if (!seen.exposed && !deadline.hasExpired()) return;
    look.stop();
    seen.frame = dialog.frameGeometry();
    seen.inner = dialog.geometry();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
      if (!button->isVisible()) continue;
      const QString name = button->objectName() + " " + button->text();
      seen.buttons << name;
      const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
      if (!area.contains(global) || !seen.inner.contains(global)) seen.outOfReach << name + " at " + text(global);
    }
    dialog.reject();
  });
  look.start();
  Questions::current().execDialog(dialog);
  return seen;
}

}  // namespace

class DialogPlacementTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    if (IsHeadless()) QSKIP("needs a display: runs as the .xvfb entries");
  }

  void opensWholeOnTheScreen_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("remembered");
    for (const char* dialog : {"model editor", "export", "save project", "comparison"}) {
      QTest::addRow("%s, form size", dialog) << dialog << "nothing";
      QTest::addRow("%s, 900 x 1000 from a 1600 x 1200 screen", dialog) << dialog << "larger screen";
      QTest::addRow("%s, larger than this screen", dialog) << dialog << "this screen";
    }
    QTest::newRow("preferences") << "preferences"
                                 << "nothing";
    QTest::newRow("shortcuts, fixed size") << "shortcuts"
                                           << "nothing";
  }
  void opensWholeOnTheScreen() {
    QFETCH(QString, dialog);
    QFETCH(QString, remembered);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    if (const char* key = geometryKey(dialog)) {
      QByteArray bytes;
      if (remembered == "larger screen") bytes = savedGeometry(QRect(350, 100, 900, 1000), 1600);
      if (remembered == "this screen")
        bytes = savedGeometry(QRect(area.topLeft() + QPoint(100, 50), area.size() + QSize(200, 300)),
                              screen->geometry().width());
      kestrix::settings::setValue(key, bytes);
    }

    // The program's dialogs open over its main window.
    QWidget host;
    host.setGeometry(area);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const std::unique_ptr<QDialog> shown = makeDialog(dialog, &host);
    QVERIFY(shown);
    const Opened seen = run(*shown, area);

    QVERIFY2(seen.exposed, "the dialog was not shown");
    QVERIFY2(area.contains(seen.frame), qPrintable("frame " + text(seen.frame) + " outside " + text(area)));
    QVERIFY2(!shown->findChildren<QDialogButtonBox*>().isEmpty(), "no buttons to press");
    QVERIFY2(seen.outOfReach.isEmpty(), qPrintable(seen.outOfReach.join("; ")));
    QVERIFY(!seen.buttons.isEmpty());
  }
};

KX_TEST(DialogPlacementTest)

#include "tst_dialog_placement.moc"
