// Pastes and drops from other programs into the editable text fields: the canvas's port fields
// and every field of the node dialog. An empty clipboard, an owner gone before it hands the data
// over, a text too large to lay out and a plain text, each pasted with the keys, the middle
// button (the primary selection) or dropped. On an X display (the .xvfb entry) another program
// owns the clipboard; offscreen the clipboard holds data objects that behave alike.
#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>

#include "app/message_boxes.h"
#include "kx_clipboard_offer.h"
#include "kx_default_button_closer.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "panels/XmlCodeView.h"
#include "tutorial_session.h"
#include "views/GuardedTextEditor.h"

namespace {

using kxtest::Offer;
using tutorialview::open;
using tutorialview::Session;

constexpr qsizetype kLimit = guarded_paste::kMaxFieldChars;
const QString kServed = QStringLiteral("42");
// A text whose every character a port field keeps as it is.
const QString kServedWhole = QString("4") + QChar(0xA0) + "2" + QChar(0x2028) + "3" + QChar(0x2029) + "4";
// A line of a megabyte, far beyond what a field takes.
const QString kHuge(1024 * 1024, u'x');

enum class Gesture { CtrlV, ShiftInsert, Middle, Drop };

// The widget that takes a field's mouse and drop events.
QWidget* surface(QWidget* field) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(field)) return area->viewport();
  return field;
}

QString textOf(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
  if (auto* port = qobject_cast<PortEdit*>(field)) return port->wholeText();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->toPlainText();
  if (auto* edit = qobject_cast<QTextEdit*>(field)) return edit->toPlainText();
  return {};
}

// A drag from another program that enters the widget at the point and is dropped there when the
// widget takes it.
void drop(QWidget* target, QPoint at, const QMimeData& data) {
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &move);
  if (!enter.isAccepted() || !move.isAccepted()) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    return;
  }
  QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &dropped);
}

// Pastes or drops the offer into a focused field; at is where the mouse acts, on target.
void perform(Gesture gesture, Offer offer, const QString& text, QWidget* field, QWidget* target, QPoint at) {
  switch (gesture) {
    case Gesture::CtrlV:
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
      return;
    case Gesture::ShiftInsert:
      QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
      return;
    case Gesture::Middle:
      QTest::mouseClick(target, Qt::MiddleButton, {}, at);
      return;
    case Gesture::Drop:
      drop(target, at, *kxtest::offeredData(offer, text));
      return;
  }
}

// The message boxes asked while it lives, shown (and answered) or logged headless.
struct Boxes {
  kxtest::LogCapture log;
  kxtest::DefaultButtonCloser closer;
  quint64 before = MessageBoxesAsked();

  quint64 count() const { return MessageBoxesAsked() - before; }
  bool told(const QString& text) const {
    for (const QString& line : log.texts() + closer.closed)
      if (line.contains(text)) return true;
    return false;
  }
};

// The field of the node dialog: "name", a reserved attribute ("_skipIf" …), "description" or
// "port" (the first value in the ports list).
QWidget* dialogField(QDialog& dialog, const QString& which) {
  if (which == "name") return dialog.findChild<QLineEdit*>("lineEditInstanceName");
  if (which == "description") return dialog.findChild<QPlainTextEdit*>("textDescription");
  if (which == "port") {
    auto* table = dialog.findChild<QTableWidget*>("tablePorts");
    table->editItem(table->item(0, 1));
    return QApplication::focusWidget();
  }
  for (const char* name : {"gridLayoutPre", "gridLayoutPost"}) {
    const auto* grid = dialog.findChild<QGridLayout*>(name);
    for (int row = 0; row < grid->rowCount(); ++row) {
      const QLayoutItem* label = grid->itemAtPosition(row, 0);
      if (label && qobject_cast<QLabel*>(label->widget()) && static_cast<QLabel*>(label->widget())->text() == which)
        return grid->itemAtPosition(row, 1)->widget();
    }
  }
  return nullptr;
}

// Shows the dialog's tab that holds the field.
void showTabOf(QDialog& dialog, QWidget* field) {
  auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->isAncestorOf(field)) tabs->setCurrentIndex(i);
}

const char* gestureName(Gesture gesture) {
  static const char* const names[] = {"Ctrl+V", "Shift+Insert", "middle click", "drop"};
  return names[int(gesture)];
}

const char* offerName(Offer offer, bool huge) {
  static const char* const names[] = {"nothing offered", "owner gone before the data", "owner gone abruptly", "text"};
  return huge ? "a megabyte line" : names[int(offer)];
}

}  // namespace

class FieldPasteTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }
  // A row that failed may have left its editor in any state.
  void cleanup() {
    if (QTest::currentTestFailed()) session.reset();
  }
  void cleanupTestCase() { session.reset(); }

  // Each field with each offer and each way to paste or drop. Nothing offered, or an owner gone
  // before the data (cleanly or abruptly): the field and the tree stay as they were and no step is
  // recorded. A line too long: the text fields refuse it and say so; the line fields cut it where
  // Qt cuts every line field's text, and the cut value is one step. A text: it goes in where the
  // field takes it, and is one "Edit node" step once the field is left or the dialog accepted. The
  // canvas takes no drops and gives its fields no middle click, so its port field is left alone by
  // either.
  void pasteIntoField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("offer");
    QTest::addColumn<bool>("huge");
    QTest::addColumn<QString>("served");  // the text offered
    const QStringList fields{"canvas port", "name",       "_skipIf",   "_successIf", "_failureIf",  "_while",
                             "_onSuccess",  "_onFailure", "_onHalted", "_post",      "description", "port"};
    for (const QString& field : fields)
      for (Gesture gesture : {Gesture::CtrlV, Gesture::ShiftInsert, Gesture::Middle, Gesture::Drop})
        for (auto [offer, huge] : {std::pair{Offer::Nothing, false}, std::pair{Offer::Vanishing, false},
                                   std::pair{Offer::Text, true}, std::pair{Offer::Text, false}}) {
          const QString row = field + ", " + gestureName(gesture) + ", " + offerName(offer, huge);
          QTest::newRow(qPrintable(row)) << field << int(gesture) << int(offer) << huge << kServed;
        }
    // Port fields keep an NBSP, a U+2028 and a U+2029 as they are.
    for (const char* field : {"canvas port", "port"})
      for (Gesture gesture : {Gesture::CtrlV, Gesture::ShiftInsert, Gesture::Middle, Gesture::Drop})
        QTest::newRow(qPrintable(QString(field) + ", " + gestureName(gesture) + ", text with NBSP, U+2028 and U+2029"))
            << QString(field) << int(gesture) << int(Offer::Text) << false << kServedWhole;
    // An owner that leaves as a crashing program does: Qt may wait its own few seconds for an
    // answer that never comes, so a few rows only.
    for (auto [field, gesture] :
         {std::pair{"canvas port", Gesture::CtrlV}, std::pair{"canvas port", Gesture::ShiftInsert},
          std::pair{"description", Gesture::CtrlV}, std::pair{"_skipIf", Gesture::ShiftInsert}})
      QTest::newRow(qPrintable(QString(field) + ", " + gestureName(gesture) + ", " + offerName(Offer::Abrupt, false)))
          << QString(field) << int(gesture) << int(Offer::Abrupt) << false << kServed;
  }
  void pasteIntoField() {
    QFETCH(QString, field);
    QFETCH(int, gesture);
    QFETCH(int, offer);
    QFETCH(bool, huge);
    QFETCH(QString, served);
    const auto how = Gesture(gesture);
    const auto what = Offer(offer);
    if (how == Gesture::Middle && !QGuiApplication::clipboard()->supportsSelection())
      QSKIP("no primary selection on this platform");
    if (what == Offer::Abrupt && !kxtest::onXDisplay()) QSKIP("only another program leaves abruptly");
    const bool onCanvas = field == "canvas port";
    const bool lineField = field == "name" || field == "port";
    const QString text = huge ? kHuge : served;
    // The canvas hands its fields neither drops nor the release of a middle click.
    const bool takes = !(onCanvas && (how == Gesture::Drop || how == Gesture::Middle));

    // One editor serves the rows of a tree; each row leaves the tree as it found it.
    const bool subtree = field == "port";
    const QString tree = subtree ? "UseIncludedSubtree" : "FirstSequence";
    if (!session || sessionTree != tree) {
      session.reset();
      session = std::make_unique<Session>();
      sessionTree = tree;
      QVERIFY(open(*session, kxtest::copyTutorials("fieldpaste"),
                   subtree ? "06_included_subtree.xml" : "01_first_sequence.xml", tree, session->w.editor->flags));
    }
    Session& s = *session;
    const QString node = subtree ? "RefillTank" : "look_around";
    kxtest::ScriptedQuestionsScope questions;
    Boxes boxes;
    const int from = s.stack().index();
    const QJsonDocument before = s.graph();

    // The clipboard's offer is in place before the field is entered; a drop brings its own.
    std::unique_ptr<kxtest::ClipboardOffer> offered;
    if (how != Gesture::Drop) {
      offered = std::make_unique<kxtest::ClipboardOffer>(
          what, text, how == Gesture::Middle ? QClipboard::Selection : QClipboard::Clipboard);
      QVERIFY(offered->ready());
    }

    QString shown;      // the field's text before the paste
    QString pasted;     // and after it
    bool done = false;  // the gesture was made and its effect awaited
    const auto pasteInto = [&](QWidget* fieldWidget, QWidget* target, QPoint at) {
      shown = textOf(fieldWidget);
      perform(how, what, text, fieldWidget, target, at);
      if ((what == Offer::Vanishing || what == Offer::Abrupt) && offered && takes) QVERIFY(offered->ownerEnded());
      if (huge && takes && !lineField)
        QTRY_VERIFY_WITH_TIMEOUT(boxes.told("too large to paste here"), kxtest::kStateWaitMs);
      pasted = textOf(fieldWidget);
      done = true;
    };

    if (onCanvas) {
      // A message box of an earlier row may have taken the activation with it: without a window
      // manager nobody gives it back to the window when the box closes.
      s.w.window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&s.w.window));
      PortEdit* edit = s.field(node);
      s.click(s.fieldPoint(node));
      QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), kxtest::kStateWaitMs);
      s.key(Qt::Key_End);
      pasteInto(edit, s.viewport(), s.fieldPoint(node));
      QVERIFY(done);
      s.click(*s.emptyPoint());
      QTRY_VERIFY_WITH_TIMEOUT(!edit->hasFocus(), kxtest::kStateWaitMs);
    } else {
      questions->onDialog = [&](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
          [&] {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QWidget* fieldWidget = dialogField(dialog, field);
            QVERIFY(fieldWidget);
            showTabOf(dialog, fieldWidget);
            QWidget* target = surface(fieldWidget);
            if (field != "port") QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            QTRY_VERIFY_WITH_TIMEOUT(fieldWidget->hasFocus(), kxtest::kStateWaitMs);
            QTest::keyClick(fieldWidget, Qt::Key_End, lineField ? Qt::NoModifier : Qt::ControlModifier);
            pasteInto(fieldWidget, target, target->rect().center());
            if (field == "port") QTest::keyClick(fieldWidget, Qt::Key_Tab);  // the cell takes the value
          }();
          // Accepted as it stands, whatever the checks above found.
          dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
          if (dialog.isVisible()) dialog.reject();
        });
        return dialog.exec();
      };
      s.doubleClickName(node);
      QTRY_COMPARE_WITH_TIMEOUT(questions->dialogCount, 1, kxtest::kStateWaitMs);
      QVERIFY(done);
    }
    s.w.views->flushPendingEdits();

    // What the field took.
    if (what == Offer::Text && !huge && takes) {
      QCOMPARE(pasted.size(), shown.size() + served.size());
      QVERIFY2(pasted.contains(served), qPrintable(pasted));
      QCOMPARE(QString(pasted).remove(pasted.indexOf(served), served.size()), shown);
    } else if (huge && lineField) {
      QCOMPARE(pasted.size(), kLimit);  // cut where Qt cuts a line field
      QVERIFY(pasted.startsWith(shown));
    } else {
      QCOMPARE(pasted, shown);
    }
    const bool refused = huge && takes && !lineField;
    QCOMPARE(boxes.count(), refused ? 1u : 0u);

    // What the tree and its history hold.
    const bool changes = takes && what == Offer::Text && (!huge || lineField);
    QCOMPARE(s.texts(from), changes ? QStringList{"Edit node"} : QStringList{});
    if (!changes) {
      QCOMPARE(s.graph(), before);
      return;
    }
    const kestrix::NodeInstance& instance = *s.node(field == "name" ? pasted : node).instance;
    if (onCanvas || field == "port") {
      QCOMPARE(instance.portValues.at(0), pasted.trimmed().toStdString());
    } else if (field == "name") {
      QCOMPARE(QString::fromStdString(instance.name), pasted);
    } else {
      std::optional<SpecialAttribute> attribute;
      for (int a = 0; a <= int(SpecialAttribute::Post); ++a)
        if (field == (a == 0 ? "description" : toStr(SpecialAttribute(a)))) attribute = SpecialAttribute(a);
      QVERIFY(attribute);
      QCOMPARE(QString::fromStdString(instance.specialAttributes.at(*attribute)), pasted);
    }
    // The step takes it all back.
    s.view->undoAction()->trigger();
    s.w.views->flushPendingEdits();
    QCOMPARE(s.graph(), before);
  }

  // Views that show text without editing it take no paste and no drop of any offer.
  void readOnlyViews_data() {
    QTest::addColumn<int>("gesture");
    QTest::addColumn<int>("offer");
    for (Gesture gesture : {Gesture::CtrlV, Gesture::ShiftInsert, Gesture::Middle, Gesture::Drop})
      for (Offer offer : {Offer::Nothing, Offer::Vanishing, Offer::Text})
        QTest::newRow(qPrintable(QString(gestureName(gesture)) + ", " + offerName(offer, false)))
            << int(gesture) << int(offer);
  }
  void readOnlyViews() {
    QFETCH(int, gesture);
    QFETCH(int, offer);
    const auto how = Gesture(gesture);
    if (how == Gesture::Middle && !QGuiApplication::clipboard()->supportsSelection())
      QSKIP("no primary selection on this platform");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* code = new XmlCodeView;
    code->setText("<root/>");
    auto* browser = new QTextBrowser;  // as the model comparison dialog shows its warning
    browser->setPlainText("warning");
    layout->addWidget(code);
    layout->addWidget(browser);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (QAbstractScrollArea* view : std::initializer_list<QAbstractScrollArea*>{code, browser}) {
      kxtest::ClipboardOffer offered(Offer(offer), kServed,
                                     how == Gesture::Middle ? QClipboard::Selection : QClipboard::Clipboard);
      QVERIFY(offered.ready());
      view->setFocus();
      QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), kxtest::kStateWaitMs);
      const QString shown = textOf(view);
      perform(how, Offer(offer), kServed, view, view->viewport(), view->viewport()->rect().center());
      QCOMPARE(textOf(view), shown);
    }
  }

 private:
  std::unique_ptr<Session> session;
  QString sessionTree;
};

KX_TEST(FieldPasteTest)
#include "tst_field_paste.moc"
