// What the node dialog holds reaches the saved file as XML any parser reads, and whole: a name read
// from a file keeps every character after OK, however long, and a text pasted from another
// program loses only the characters XML cannot hold. On an X display (the .xvfb entry) another
// program owns the clipboard; offscreen the clipboard holds a data object that behaves alike.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QXmlStreamReader>

#include "app/message_boxes.h"
#include "kx_clipboard_offer.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "tutorial_session.h"
#include "model/xml_printer.h"

namespace {

using tutorialview::Session;

const QString kTree = QStringLiteral("FirstSequence");
const QString kFile = QStringLiteral("01_first_sequence.xml");

// The attribute of the tutorial's "Sleep" node in a file, read by a strict XML reader; an error
// says what the reader refused.
struct SleepNode {
  QString error;
  QString name;
  QString description;
};
SleepNode readStrictly(const QString& path) {
  SleepNode node;
  QXmlStreamReader xml(kxtest::readFile(path));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Sleep") continue;
    node.name = xml.attributes().value("name").toString();
    node.description = xml.attributes().value("_description").toString();
  }
  if (xml.hasError()) node.error = xml.errorString();
  return node;
}

// Saves the shown tree's file as the user does, with Ctrl+S.
void saveWithKeys(Session& s) {
  QAction* save = s.w.editor->findChild<QAction*>("actionSaveCurrentFile");
  QVERIFY(save);
  s.w.window.addAction(save);
  s.w.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&s.w.window));
  QTest::keyClick(s.viewport(), Qt::Key_S, Qt::ControlModifier);
  s.w.window.removeAction(save);
}

}  // namespace

class NodeDialogSaveTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // A name longer than a line field takes by default, read from a file: OK without a touch keeps
  // it, and so does the save; also when the line field's default length would end inside a
  // character.
  void longNameKeptWhole_data() {
    QTest::addColumn<QString>("name");
    QString long40k;
    for (int i = 0; long40k.size() < 40000; ++i) long40k += QString::number(i % 10);
    QTest::newRow("40,000 characters") << long40k;
    QTest::newRow("32,767th unit the first half of an emoji")
        << QString(32766, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail";
  }
  void longNameKeptWhole() {
    QFETCH(QString, name);
    const QString project = kxtest::copyTutorials("longname");
    const QString file = QFileInfo(project).absolutePath() + "/" + kFile;
    QByteArray text = kxtest::readFile(file);
    QVERIFY(text.contains("name=\"look_around\""));
    // The comment after the root goes with the first save.
    kxtest::writeFile(
        file, text.replace("name=\"look_around\"", "name=\"" + name.toUtf8() + "\"") + "<!-- not saved yet -->\n");

    Session s;
    QVERIFY(tutorialview::open(s, project, kFile, kTree, s.w.editor->flags));
    kxtest::ScriptedQuestionsScope questions;
    QString shown;
    questions->onDialog = [&](QDialog& dialog) {
      QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.findChild<QLineEdit*>("lineEditInstanceName")->text();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      });
      return dialog.exec();
    };
    // The name shows cut, on a node far wider than the view: the double click goes to its start.
    NodeWidget* widget = s.node(name).widget.get();
    const auto* label = widget->findChild<QLabel*>("embeddedNameLabel");
    const QPointF start =
        widget->graphicsProxyWidget()->mapToScene(label->mapTo(widget, QPoint(8, label->height() / 2)));
    kxtest::canvasOf(s.view)->centerOn(start);
    const QPoint at = kxtest::canvasOf(s.view)->mapFromScene(start);
    QTest::mouseDClick(s.w.window.windowHandle(), Qt::LeftButton, {}, s.viewport()->mapTo(&s.w.window, at));
    QTRY_COMPARE_WITH_TIMEOUT(questions->dialogCount, 1, kxtest::kStateWaitMs);
    QCOMPARE(shown.size(), name.size());
    QCOMPARE(QString::fromStdString(s.node(name).instance->name), name);

    saveWithKeys(s);
    QTRY_VERIFY_WITH_TIMEOUT(!kxtest::readFile(file).contains("not saved yet"), kxtest::kStateWaitMs);
    const SleepNode saved = readStrictly(file);
    QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
    QCOMPARE(saved.name.size(), name.size());
    QCOMPARE(saved.name, name);
  }

  // Text copied from a terminal or another program, pasted into the description with Ctrl+V: the
  // field takes it as it is, and the saved file leaves out what XML cannot hold, all else kept,
  // with one line in the program's log that names the file.
  void pastedDescriptionSaved_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("saved");
    QTest::newRow("control characters") << QString(
                                               "a\x01"
                                               "b\x1B[1mc")
                                        << "ab[1mc";
    QTest::newRow("a NUL") << QString("before") + QChar(0) + "after"
                           << "beforeafter";
    QTest::newRow("control characters, a NUL, tab and line feed kept") << QString("x\ty") + QChar(0) + "\x07z\nw"
                                                                       << "x\tyz\nw";
  }
  void pastedDescriptionSaved() {
    QFETCH(QString, pasted);
    QFETCH(QString, saved);
    const QString project = kxtest::copyTutorials("pasteddescription");
    const QString file = QFileInfo(project).absolutePath() + "/" + kFile;
    Session s;
    QVERIFY(tutorialview::open(s, project, kFile, kTree, s.w.editor->flags));

    kxtest::ClipboardOffer offered(kxtest::Offer::Text, pasted);
    QVERIFY(offered.ready());
    kxtest::ScriptedQuestionsScope questions;
    QString taken;  // what the field held after the paste
    questions->onDialog = [&](QDialog& dialog) {
      QTimer::singleShot(0, &dialog, [&] {
        [&] {
          QVERIFY(QTest::qWaitForWindowActive(&dialog));
          dialog.findChild<QTabWidget*>("tabWidget")->setCurrentWidget(dialog.findChild<QWidget*>("tabDescription"));
          auto* field = dialog.findChild<QPlainTextEdit*>("textDescription");
          QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, field->viewport()->rect().center());
          QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), kxtest::kStateWaitMs);
          QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
          taken = field->toPlainText();
        }();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        if (dialog.isVisible()) dialog.reject();
      });
      return dialog.exec();
    };
    s.doubleClickName("look_around");
    QTRY_COMPARE_WITH_TIMEOUT(questions->dialogCount, 1, kxtest::kStateWaitMs);
    QCOMPARE(taken, pasted);

    const quint64 boxes = MessageBoxesAsked();
    kxtest::LogCapture log;
    saveWithKeys(s);
    QTRY_VERIFY_WITH_TIMEOUT(!s.w.editor->projectRecord().isFileModified(file), kxtest::kStateWaitMs);
    const SleepNode node = readStrictly(file);
    QVERIFY2(node.error.isEmpty(), qPrintable(node.error));
    QCOMPARE(node.description, saved);
    QCOMPARE(MessageBoxesAsked(), boxes);
    const std::size_t leftOut = std::size_t(pasted.size() - saved.size());
    QCOMPARE(log.texts(QtWarningMsg),
             QStringList{QString::fromStdString(kestrix::LeftOutMessage(file.toStdString(), leftOut))});
  }
};

KX_TEST(NodeDialogSaveTest)
#include "tst_node_dialog_save.moc"
