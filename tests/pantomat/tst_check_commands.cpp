/*
 * Runs the assert, wait, sleep and screenshot commands through a PantomatClient against widgets
 * living in the same process, and compares the answers. outcome() turns a result into JSON whether
 * it succeeded or failed, so one comparison with canonical() or errorJson() text covers both
 * cases. The assert and wait classes build a new fixture and then a client for each test and drop
 * them in the reverse order; the screenshot class takes both from its base class. Because commands
 * and widgets share one thread, timers set by a test fire only while a command turns the event
 * loop.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <memory>

#include "executor_test_support.h"
#include "fixture_test.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/PantomatClient.h"

using kxtest::canonical;
using kxtest::compact;
using kxtest::errorJson;
using kxtest::obj;
using kxtest::outcome;
using pantomat::PantomatClient;

// assert compares one property with an expected value; a comparison that fails is still a
// successful command.
class AssertCommandTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  // Declared after the fixture, so that it is also destroyed before it when the test object goes.
  std::unique_ptr<PantomatClient> client;

 private slots:
  // Sets the values that the table's "actual" column expects. The 7 of spinBox and the 2.5 of
  // doubleSpinBox are not set here: they are the fixture's own.
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    f->buttonToggle->setChecked(true);
    f->lineEditName->setText("Ada Lovelace");
    f->labelOk->setText("5");
    // QSpinBox has no such properties, so these become dynamic ones that keep the type given: a
    // signed 64-bit and an unsigned 32-bit integer, which the command shows differently.
    f->spinBox->setProperty("bigCount", qlonglong(5'000'000'000));
    f->spinBox->setProperty("unsignedCount", 7u);
    client = std::make_unique<PantomatClient>();
  }
  void cleanup() {
    client.reset();
    f.reset();
  }

  void table_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QByteArray>("rest");  // "operator" and "value" as JSON members, or ""
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QByteArray>("actual");  // JSON
    QTest::addColumn<QString>("shownOperator");

    // The last argument is the operator that the answer shows: the word exactly as it was sent, so
    // "gt" stays "gt", and "==" when the row sends none.
    const auto row = [](const char* name, const char* target, const char* property, const char* rest, bool passed,
                        const char* actual, const char* op = "==") {
      QTest::newRow(name) << QString(target) << QString(property) << QByteArray(rest) << passed << QByteArray(actual)
                          << QString(op);
    };
    // A boolean: a JSON boolean, or a text that reads "true" in any case; never a number.
    row("bool == true", "@name:buttonToggle", "checked", R"("value":true)", true, "true");
    // The text is compared without regard to case, unlike the operator words and the texts further
    // down.
    row("bool == TRUE", "@name:buttonToggle", "checked", R"("value":"TRUE")", true, "true");
    // The answer's "actual" stays true although the comparison fails: a JSON 1 does not stand for
    // true.
    row("bool == 1", "@name:buttonToggle", "checked", R"("value":1)", false, "true");
    row("bool == false", "@name:buttonToggle", "checked", R"("value":false)", false, "true");
    row("bool != false", "@name:buttonToggle", "checked", R"("operator":"!=","value":false)", true, "true", "!=");
    row("bool != true", "@name:buttonToggle", "checked", R"("operator":"not_equals","value":true)", false, "true",
        "not_equals");
    // A number: a JSON number, or a text read as one.
    row("number == 7", "@name:spinBox", "value", R"("value":7)", true, "7");
    row("number == \"7\"", "@name:spinBox", "value", R"("value":"7")", true, "7");
    row("number == 7.0", "@name:spinBox", "value", R"("operator":"equals","value":7.0)", true, "7", "equals");
    // "x" is no number and reads as 0, so this compares 7 with 0.
    row("number == \"x\" is 0", "@name:spinBox", "value", R"("value":"x")", false, "7");
    row("number > 6", "@name:spinBox", "value", R"("operator":">","value":6)", true, "7", ">");
    row("number gt 7", "@name:spinBox", "value", R"("operator":"gt","value":7)", false, "7", "gt");
    row("number >= 7", "@name:spinBox", "value", R"("operator":">=","value":7)", true, "7", ">=");
    row("number gte \"8\"", "@name:spinBox", "value", R"("operator":"gte","value":"8")", false, "7", "gte");
    row("number < 7", "@name:spinBox", "value", R"("operator":"<","value":7)", false, "7", "<");
    // The expected value is not cut to a whole number: 7 < 7.5 holds, where 7 < 7 would not.
    row("number lt 7.5", "@name:spinBox", "value", R"("operator":"lt","value":7.5)", true, "7", "lt");
    row("number <= \"7\"", "@name:spinBox", "value", R"("operator":"<=","value":"7")", true, "7", "<=");
    row("number lte 6", "@name:spinBox", "value", R"("operator":"lte","value":6)", false, "7", "lte");
    row("double == 2.5", "@name:doubleSpinBox", "value", R"("value":2.5)", true, "2.5");
    // 64-bit integers whole; unsigned ones as text.
    row("64-bit == itself", "@name:spinBox", "bigCount", R"("value":5000000000)", true, "5000000000");
    // 5000000000 - 4294967296 is 705032704, which is what would be left of the property if it
    // passed through a 32-bit integer. The comparison has to fail.
    row("64-bit != its low 32 bits", "@name:spinBox", "bigCount", R"("value":705032704)", false, "5000000000");
    // The two values differ by 1, so this fails as soon as either side loses precision, as it
    // would in a float.
    row("64-bit against the next integer", "@name:spinBox", "bigCount", R"("operator":"<","value":5000000001)", true,
        "5000000000", "<");
    // The property comes out as the text "7", and the JSON number 7 reads as the empty text when
    // compared with a text, so the two differ.
    row("unsigned is text", "@name:spinBox", "unsignedCount", R"("value":7)", false, R"("7")");
    row("unsigned is text, as text", "@name:spinBox", "unsignedCount", R"("value":"7")", true, R"("7")");
    // A text: only a JSON text compares; a number reads as the empty text.
    row("label \"5\" == 5", "@name:labelOk", "text", R"("value":5)", false, R"("5")");
    row("label \"5\" == \"5\"", "@name:labelOk", "text", R"("value":"5")", true, R"("5")");
    row("text > reads 0", "@name:labelOk", "text", R"("operator":">","value":-1)", true, R"("5")", ">");
    // This row tells the two readings apart: as a number the label's 5 would not be below 4, but a
    // text counts as 0 and 0 < 4 holds. The row before it would pass either way.
    row("text < reads 0", "@name:labelOk", "text", R"("operator":"<","value":4)", true, R"("5")", "<");
    row("contains", "@name:lineEditName", "text", R"("operator":"contains","value":"Love")", true, R"("Ada Lovelace")",
        "contains");
    row("contains is case-sensitive", "@name:lineEditName", "text", R"("operator":"contains","value":"love")", false,
        R"("Ada Lovelace")", "contains");
    row("contains the empty text", "@name:lineEditName", "text", R"("operator":"contains","value":"")", true,
        R"("Ada Lovelace")", "contains");
    // Expected and actual are the same text here, so falling back to equality would make this row
    // pass.
    row("an unknown operator never passes", "@name:lineEditName", "text", R"("operator":"=~","value":"Ada Lovelace")",
        false, R"("Ada Lovelace")", "=~");
    // 7 is greater than 1, so the row would pass if "GT" were taken for "gt".
    row("operator words are case-sensitive", "@name:spinBox", "value", R"("operator":"GT","value":1)", false, "7",
        "GT");
    // A missing property is null, which reads as the empty text.
    row("missing == \"\"", "@name:spinBox", "nosuch", R"("value":"")", true, "null");
    row("missing == \"x\"", "@name:spinBox", "nosuch", R"("value":"x")", false, "null");
    // table() leaves an empty property name out of the parameters; the answer still reports it, as
    // "".
    row("no property at all", "@name:spinBox", "", R"("value":"")", true, "null");
  }
  void table() {
    QFETCH(QString, target);
    QFETCH(QString, property);
    QFETCH(QByteArray, rest);
    QFETCH(bool, passed);
    QFETCH(QByteArray, actual);
    QFETCH(QString, shownOperator);
    // The row's members are wrapped in braces to make an object, and an empty row gives "{}".
    // Target and property are added afterwards, so the rows need not repeat them.
    QJsonObject params = obj("{" + rest + "}");
    params.insert("target", target);
    if (!property.isEmpty()) params.insert("property", property);
    // "expected" is echoed as it was sent: for "value":"7" the answer holds the text, not the
    // number it was read as. The row's actual value is wrapped in an object because obj() parses
    // objects.
    QJsonObject expected{{"passed", passed},
                         {"property", property},
                         {"operator", shownOperator},
                         {"expected", params.value("value")},
                         {"actual", obj("{\"a\":" + actual + "}").value("a")}};
    QCOMPARE(outcome(client->executeQuery("assert", params)), compact(expected));
  }

  // Without a value the answer has no "expected" member at all, and the comparison counts as
  // failed, not as an error of the command.
  void noValueHasNoExpected() {
    QCOMPARE(outcome(client->executeQuery("assert", obj(R"({"target":"@name:spinBox","property":"value"})"))),
             canonical(R"({"passed":false,"property":"value","operator":"==","actual":7})"));
  }

  // An unknown property or operator gives a plain answer, as the table shows; a target that cannot
  // be found is an error. Leaving it out has the same code and another message.
  void onlyTheTargetFails() {
    QCOMPARE(outcome(client->executeQuery("assert", obj(R"({"target":"@name:nothing","property":"value"})"))),
             errorJson("ELEMENT_NOT_FOUND", "No widget with objectName 'nothing'"));
    QCOMPARE(outcome(client->executeQuery("assert", obj(R"({"property":"value"})"))),
             errorJson("ELEMENT_NOT_FOUND", "Missing 'target' parameter"));
  }
};

// wait, wait_idle and wait_signal, and the bounds on every sleep and wait.
class WaitCommandsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  std::unique_ptr<PantomatClient> client;

  // The answer with "elapsed_ms" taken out into `elapsed`.
  QByteArray timed(const QString& command, const QByteArray& params, int& elapsed) {
    // The time varies from run to run, so it is taken out before the rest is compared as text. An
    // answer without "elapsed_ms" gives -1.
    QJsonObject answer = obj(outcome(client->executeQuery(command, obj(params))));
    elapsed = answer.take("elapsed_ms").toInt(-1);
    return compact(answer);
  }

 private slots:
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    f->activate(f.get());
    client = std::make_unique<PantomatClient>();
  }
  void cleanup() {
    client.reset();
    f.reset();
  }

  void conditions_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    // Bounds for the time measured around the call: the lower one shows that the command really
    // waited, the upper one is wide enough for a slow machine.
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    QTest::newRow("not_exists on nothing: at once")
        << canonical(R"({"target":"@name:nothing","condition":"not_exists"})") << canonical(R"({"waited":true})") << 0
        << 1000;
    QTest::newRow("exists by default") << canonical(R"({"target":"@name:spinBox"})") << canonical(R"({"waited":true})")
                                       << 0 << 1000;
    // The lower bound equals the timeout: the command may not give up before its 200 ms are over.
    QTest::newRow("exists on nothing: the timeout")
        << canonical(R"({"target":"@name:nothing","condition":"exists","timeout_ms":200})")
        << errorJson("TIMEOUT", "Timeout waiting for condition on '@name:nothing'") << 200 << 5000;
    // The widget exists, so with any time to spare this would succeed. A timeout of 0 is no way to
    // ask whether a condition holds now.
    QTest::newRow("a timeout of 0 fails at once, even when the condition holds")
        << canonical(R"({"target":"@name:spinBox","timeout_ms":0})")
        << errorJson("TIMEOUT", "Timeout waiting for condition on '@name:spinBox'") << 0 << 1000;
    // The number lies outside the range of a 32-bit integer as well, and has to end like 0 rather
    // than as an error of the parameters.
    QTest::newRow("a negative timeout too")
        << canonical(R"({"target":"@name:spinBox","timeout_ms":-5000000000})")
        << errorJson("TIMEOUT", "Timeout waiting for condition on '@name:spinBox'") << 0 << 1000;
    // This condition concerns the application, so no target is given.
    QTest::newRow("idle at once") << canonical(R"({"condition":"idle"})") << canonical(R"({"waited":true})") << 0
                                  << 1000;
    // The condition carries its own arguments: the property's name up to the equals sign, then the
    // value to wait for, which may contain spaces.
    QTest::newRow("property")
        << canonical(R"({"target":"@name:lineEditName","condition":"property:placeholderText=Your name"})")
        << canonical(R"({"waited":true})") << 0 << 1000;
    // The widget has to stay unchanged for 100 ms, so even one that never moves cannot be reported
    // sooner.
    QTest::newRow("stable")
        << canonical(R"({"target":"@name:spinBox","condition":"stable","stability_ms":100,"poll_interval_ms":10})")
        << canonical(R"({"waited":true})") << 100 << 3000;
    // The largest values accepted, all three inclusive; limits_data() has the same ones plus 1.
    // The condition holds at once, so none of these times is waited out.
    QTest::newRow("limits at their bounds")
        << canonical(R"({"condition":"idle","timeout_ms":600000,"poll_interval_ms":1000,"stability_ms":600000})")
        << canonical(R"({"waited":true})") << 0 << 1000;
  }
  void conditions() {
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    QElapsedTimer timer;
    timer.start();
    int elapsed = 0;
    QCOMPARE(timed("wait", params, elapsed), expected);
    // Read right after the command. It spans the whole call, so the time that the command reports
    // for itself cannot be longer.
    const qint64 took = timer.elapsed();
    QVERIFY2(took >= atLeastMs && took < belowMs, qPrintable(QString::number(took)));
    // The reported time is checked for successful waits alone; for errors the measured time has to
    // do.
    if (!expected.contains("error")) QVERIFY(elapsed >= atLeastMs && elapsed <= took);
  }

  // A wait follows an input to see its effect: the deferred work runs while it waits.
  void waitSeesAWidgetAppear() {
    f->hiddenChild->hide();
    // The child is also the timer's context, so the timer is dropped if the child is destroyed
    // before it fires.
    QTimer::singleShot(100, f->hiddenChild, &QWidget::show);
    QVERIFY(client->wait("@name:hiddenChild", "visible", 3000));
    // isVisible() is true only if all its parents are shown as well, so this relies on the window
    // that init() brings up.
    QVERIFY(f->hiddenChild->isVisible());
  }

  void idle() {
    int elapsed = 0;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(timed("wait_idle", "{}", elapsed), canonical(R"({"idle":true})"));
    // Idle means a stretch of quiet, not a moment: even an application with nothing to do is
    // reported after 100 ms at the earliest.
    QVERIFY2(elapsed >= 100 && timer.elapsed() >= 100, qPrintable(QString::number(elapsed)));
    // 50 ms is shorter than the quiet needed, so this times out however idle the application is.
    QCOMPARE(timed("wait_idle", R"({"timeout_ms":50})", elapsed),
             errorJson("TIMEOUT", "Timeout waiting for idle state"));
    QCOMPARE(timed("wait_idle", R"({"timeout_ms":0})", elapsed),
             errorJson("TIMEOUT", "Timeout waiting for idle state"));
  }

  void signal_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    // The leading 2 is what Qt's SIGNAL() macro puts before a signature; the command hands the
    // text on in that form.
    QTest::newRow("with the signal code") << canonical(R"#({"target":"@name:buttonSubmit","signal":"2clicked()"})#")
                                          << canonical(R"({"signal_received":true})");
    // The spaces are removed before connecting, so this names clicked(bool), the signature that
    // the button declares.
    QTest::newRow("normalised") << canonical(R"#({"target":"@name:buttonSubmit","signal":"2clicked( bool )"})#")
                                << canonical(R"({"signal_received":true})");
    QTest::newRow("a bare signature does not connect")
        << canonical(R"#({"target":"@name:buttonSubmit","signal":"clicked()"})#")
        << errorJson("TIMEOUT", "Failed to connect to signal");
    QTest::newRow("no signal") << canonical(R"({"target":"@name:buttonSubmit"})")
                               << errorJson("TIMEOUT", "Failed to connect to signal");
    // A signal that cannot be connected has the code TIMEOUT too, so the message alone tells it
    // from a wait that ran out.
    QTest::newRow("a signal the widget lacks")
        << canonical(R"#({"target":"@name:buttonSubmit","signal":"2nothing()"})#")
        << errorJson("TIMEOUT", "Failed to connect to signal");
    // The click comes after 50 ms, within the timeout, but clicking this button does not toggle
    // it, so the signal stays out.
    QTest::newRow("no emission in time")
        << canonical(R"#({"target":"@name:buttonSubmit","signal":"2toggled(bool)","timeout_ms":100})#")
        << errorJson("TIMEOUT", "Timeout waiting for signal");
    // The target first, before any bound.
    QTest::newRow("no target") << canonical(R"#({"signal":"2clicked()","timeout_ms":700000})#")
                               << errorJson("ELEMENT_NOT_FOUND", "Missing 'target' parameter");
  }
  void signal() {
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    // Set before the command, since the command blocks: the click comes while it waits, after it
    // has connected. On rows that fail at once the timer is still pending, and goes with the
    // button in cleanup().
    QTimer::singleShot(50, f->buttonSubmit, &QPushButton::click);
    int elapsed = 0;
    QCOMPARE(timed("wait_signal", params, elapsed), expected);
  }

  // Each bound answers at once, and nothing waits or sleeps.
  void limits_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("message");
    // Each message names the parameter and its range, so a change of a limit has to be made here
    // too. The timeout has no lower bound in its text, because negative values are accepted.
    const QString sleepRange = "Parameter 'ms' must be between 0 and 60000";
    const QString timeout = "Parameter 'timeout_ms' must not exceed 600000";
    const QString poll = "Parameter 'poll_interval_ms' must be between 0 and 1000";
    const QString stability = "Parameter 'stability_ms' must be between 0 and 600000";
    QTest::newRow("sleep -1") << "sleep" << canonical(R"({"ms":-1})") << sleepRange;
    // One past the longest sleep, to pin the bound exactly.
    QTest::newRow("sleep 60001") << "sleep" << canonical(R"({"ms":60001})") << sleepRange;
    QTest::newRow("sleep beyond an int") << "sleep" << canonical(R"({"ms":5000000000})") << sleepRange;
    QTest::newRow("wait timeout") << "wait" << canonical(R"({"target":"@name:nothing","timeout_ms":600001})")
                                  << timeout;
    // Cut to 32 bits, 1e12 would be -727379968, and a negative timeout is allowed. The bound
    // therefore has to be checked before the value is narrowed.
    QTest::newRow("wait timeout beyond an int") << "wait" << canonical(R"({"timeout_ms":1e12})") << timeout;
    // No target is given here, and the answer is still about the interval: wait checks its bounds
    // before it looks at the target.
    QTest::newRow("wait poll -1") << "wait" << canonical(R"({"poll_interval_ms":-1})") << poll;
    QTest::newRow("wait poll 1001") << "wait" << canonical(R"({"poll_interval_ms":1001})") << poll;
    QTest::newRow("wait stability -1") << "wait" << canonical(R"({"stability_ms":-1})") << stability;
    // One above the value that conditions_data() shows to be accepted.
    QTest::newRow("wait stability 600001")
        << "wait" << canonical(R"({"condition":"stable","stability_ms":600001})") << stability;
    QTest::newRow("wait_idle timeout") << "wait_idle" << canonical(R"({"timeout_ms":600001})") << timeout;
    // Target and signal are both valid, because wait_signal looks the target up first; with a
    // wrong one the bound would not be reached.
    QTest::newRow("wait_signal timeout")
        << "wait_signal" << canonical(R"#({"target":"@name:buttonSubmit","signal":"2clicked()","timeout_ms":600001})#")
        << timeout;
  }
  void limits() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QFETCH(QString, message);
    // Made before the command is sent, so that a turn of the event loop during the call is
    // noticed.
    const kxtest::TurnWatch watch;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(outcome(client->executeQuery(command, obj(params))), errorJson("INVALID_PARAMS", message));
    // No wait began (a wait turns the event loop), and no sleep near its limit of a minute did.
    QVERIFY(!watch.turned);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
  }

  // Values that are no whole numbers are the defaults, as for every parameter.
  void limitsReadWholeNumbersOnly() {
    // If they were read as numbers, all three would be refused: 5000.5 is above 1000, 900000 and
    // 9999999 are above 600000. Success therefore shows that they were ignored.
    int elapsed = -1;
    QCOMPARE(timed("wait",
                   R"({"condition":"idle","poll_interval_ms":5000.5,"stability_ms":"900000","timeout_ms":"9999999"})",
                   elapsed),
             QByteArray(R"({"waited":true})"));
    QVERIFY(elapsed >= 0 && elapsed < 1000);
  }
};

// screenshot: which widget, the encoding, and the annotated picture.
class ScreenshotCommandTest : public kxtest::ClientFixtureTest {
  Q_OBJECT

  static QImage decoded(const QJsonObject& answer, QByteArray* bytes = nullptr) {
    // The image format is detected from the data. Data that cannot be read gives a null image of
    // size 0 x 0, which fails the size comparisons of the callers.
    const QByteArray data = QByteArray::fromBase64(answer.value("screenshot").toString().toLatin1());
    if (bytes) *bytes = data;
    return QImage::fromData(data);
  }

 private slots:
  void withoutParameters() {
    const QJsonObject answer = client->screenshot().value();
    // QJsonObject keeps its keys sorted, so the list is alphabetical. It also shows that a plain
    // screenshot has no other members.
    QCOMPARE(answer.keys(), QStringList({"format", "height", "screenshot", "width"}));
    QCOMPARE(answer.value("format").toString(), QString("png"));
    QCOMPARE(answer.value("width").toInt(), f->width());
    QCOMPARE(answer.value("height").toInt(), f->height());
    QByteArray bytes;
    const QImage image = decoded(answer, &bytes);
    // The first four bytes of every PNG file, checked on the data itself and not on the "format"
    // that the answer claims.
    QVERIFY(bytes.startsWith("\x89PNG"));
    QCOMPARE(image.size(), f->size());
  }

  void whichWidget_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("captured");  // object name
    QTest::newRow("a target, not its window") << canonical(R"({"target":"@name:buttonSubmit"})") << "buttonSubmit";
    QTest::newRow("the active window") << canonical(R"({"active_window":true})") << "modelessDialog";
    // No widget has this name; whichWidget() takes it as the sign to look the window up itself.
    QTest::newRow("the first visible window otherwise") << canonical(R"({"active_window":false})") << "<first>";
  }
  void whichWidget() {
    QFETCH(QByteArray, params);
    QFETCH(QString, captured);
    // Makes the dialog the active window, so that "active" and "first visible" need not mean the
    // same one.
    f->activate(f->modelessDialog);
    QWidget* expected = f->findChild<QWidget*>(captured);
    // findChild() returned null for this row. The loop keeps the first visible window in the order
    // of QApplication::topLevelWidgets(), the order the command has to follow too.
    if (captured == "<first>") {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (!expected && top->isVisible()) expected = top;
    }
    QVERIFY(expected);
    const QJsonObject answer = client->executeQuery("screenshot", obj(params)).value();
    // The size is what identifies the widget here, so the widgets named by the rows must differ in
    // size from the ones they could be confused with.
    QCOMPARE(QSize(answer.value("width").toInt(), answer.value("height").toInt()), expected->size());
    QCOMPARE(decoded(answer).size(), expected->size());
  }

  void formats_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");  // the answer's "format", or its error
    // The name is accepted in any case and reported in lower case.
    QTest::newRow("JPG") << canonical(R"({"format":"JPG"})") << QByteArray("jpg");
    QTest::newRow("bmp") << canonical(R"({"format":"bmp"})") << QByteArray("bmp");
    QTest::newRow("xyz") << canonical(R"({"format":"xyz"})")
                         << errorJson("SCREENSHOT_FAILED", "Unsupported image format 'xyz'");
    QTest::newRow("XYZ, reported lower-case")
        << canonical(R"({"format":"XYZ"})") << errorJson("SCREENSHOT_FAILED", "Unsupported image format 'xyz'");
    QTest::newRow("empty") << canonical(R"({"format":""})")
                           << errorJson("SCREENSHOT_FAILED", "Unsupported image format ''");
    // A format that is not a text counts as not given, so the default applies; the empty text
    // above is a text, and is refused.
    QTest::newRow("no text is png") << canonical(R"({"format":3})") << QByteArray("png");
    // An empty target is not the same as none: it is an error, while leaving it out captures a
    // window.
    QTest::newRow("an empty target") << canonical(R"({"target":""})")
                                     << errorJson("ELEMENT_NOT_FOUND", "Missing 'target' parameter");
  }
  void formats() {
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    const pantomat::ClientResult<QJsonObject> result = client->executeQuery("screenshot", obj(params));
    // One column serves both kinds of row: an error is a JSON object and starts with a brace, a
    // format name does not.
    if (expected.startsWith('{')) {
      QCOMPARE(outcome(result), expected);
      return;
    }
    QCOMPARE(result.value().value("format").toString().toLatin1(), expected);
    QByteArray bytes;
    const QImage image = decoded(result.value(), &bytes);
    QCOMPARE(image.size(), f->size());
    QBuffer buffer(&bytes);
    // The reader recognises the format from the bytes, so a picture encoded otherwise than
    // reported is caught. Qt calls it "jpeg" where the answer says "jpg".
    QCOMPARE(QImageReader(&buffer).format(), expected == "jpg" ? QByteArray("jpeg") : expected);
  }

  // With the fixture hidden no window is left to show. Both ways of choosing one, by default and
  // by activity, have to end in the same error rather than an empty picture.
  void nothingVisible() {
    f->hide();
    QCOMPARE(outcome(client->screenshot()), errorJson("SCREENSHOT_FAILED", "No visible widget to capture"));
    QCOMPARE(outcome(client->executeQuery("screenshot", obj(R"({"active_window":true})"))),
             errorJson("SCREENSHOT_FAILED", "No visible widget to capture"));
  }

  // Frames by role, labels above the frame (or inside it at the top edge), and one record per
  // framed widget.
  void annotated() {
    // A window of its own, with fixed geometry and a plain background, makes the pixel positions
    // below predictable. It lives on the stack and owns its children, which are deleted with it.
    QWidget window;
    window.setObjectName("annotated");
    window.resize(420, 260);
    window.setStyleSheet("background: white");
    // Sets the parent first, because the geometry is relative to it. The order of the calls below
    // is the order of the indexes in the annotations.
    const auto place = [&](QWidget* w, const char* name, QRect geometry) {
      w->setParent(&window);
      w->setObjectName(name);
      w->setGeometry(geometry);
      return w;
    };
    place(new QPushButton("Go"), "goButton", QRect(20, 60, 100, 30));
    auto* edit = static_cast<QLineEdit*>(place(new QLineEdit("typed"), "nameEdit", QRect(20, 140, 120, 24)));
    edit->setPlaceholderText("Name");
    place(new QLabel("abcdefghijklmnopqrstuvwxy"), "", QRect(200, 60, 200, 20));  // 25 characters
    place(new QLabel("Short"), "", QRect(200, 140, 100, 20));
    place(new QCheckBox("Top"), "topCheck", QRect(240, 0, 170, 20));
    place(new QWidget, "plain", QRect(200, 200, 50, 20));  // role "widget": not framed
    // Hidden explicitly, so that showing the window does not show it; it must get neither a frame
    // nor a record.
    place(new QPushButton("Hidden"), "hiddenButton", QRect(20, 200, 80, 20))->hide();
    window.show();

    const QJsonObject answer = client->screenshotAnnotated("@name:annotated").value();
    // The bounds are relative to the captured window. A widget without an object name falls back
    // to its class for the selector, so both labels have ".QLabel" and differ by index. The edit
    // reports "value" and "placeholder" where the others have "text".
    QCOMPARE(answer.value("annotations").toArray(), obj(R"({"a":[
      {"index":0,"role":"button","objectName":"goButton","class":"QPushButton","selector":"#goButton","text":"Go",
       "bounds":{"x":20,"y":60,"width":100,"height":30}},
      {"index":1,"role":"textfield","objectName":"nameEdit","class":"QLineEdit","selector":"#nameEdit",
       "value":"typed","placeholder":"Name","bounds":{"x":20,"y":140,"width":120,"height":24}},
      {"index":2,"role":"label","objectName":"","class":"QLabel","selector":".QLabel",
       "text":"abcdefghijklmnopqrstuvwxy","bounds":{"x":200,"y":60,"width":200,"height":20}},
      {"index":3,"role":"label","objectName":"","class":"QLabel","selector":".QLabel","text":"Short",
       "bounds":{"x":200,"y":140,"width":100,"height":20}},
      {"index":4,"role":"checkbox","objectName":"topCheck","class":"QCheckBox","selector":"#topCheck","text":"Top",
       "bounds":{"x":240,"y":0,"width":170,"height":20}}]})")
                                                        .value("a")
                                                        .toArray());

    const QImage image = decoded(answer).convertToFormat(QImage::Format_RGB32);
    // The positions below are widget coordinates used directly as pixels, which holds only while
    // the picture is not scaled; this comparison fails first if it is.
    QCOMPARE(image.size(), window.size());
    // The middle of a frame's left edge.
    QCOMPARE(image.pixelColor(20, 75), QColor("#3498db"));
    // Left edge x = 20, and y = 140 + 24 / 2 = 152. The colour depends on the role, so this one
    // differs from the button's.
    QCOMPARE(image.pixelColor(20, 152), QColor("#2ecc71"));
    QCOMPARE(image.pixelColor(200, 70), QColor("#95a5a6"));

    // The label boxes: as wide as their texts in the bold 9-point font, plus 2 pixels each side.
    QPixmap probe(1, 1);
    // A point size turns into pixels by the resolution of the device painted on, so the font is
    // measured through a painter on a pixmap, as a picture would be drawn.
    QPainter painter(&probe);
    QFont font = painter.font();
    font.setPointSize(9);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    // Counts the pixels of one colour from the given point to the right, up to the first other
    // colour or the image's edge. The row has to be the box's top one, where no letter interrupts
    // the colour.
    const auto boxWidthAt = [&](int left, int top, const QColor& colour) {
      int width = 0;
      while (left + width < image.width() && image.pixelColor(left + width, top) == colour) ++width;
      return width;
    };
    // The box is 2 pixels higher than its text and stands directly on the frame: with a text 14
    // pixels high its top row is 60 - 16 = 44.
    const int boxHeight = metrics.boundingRect("[0] #goButton").height() + 2;
    // A long label text gives way to the role.
    QCOMPARE(boxWidthAt(199, 60 - boxHeight, QColor("#95a5a6")), metrics.boundingRect("[2] label").width() + 4);
    // The box starts one pixel left of the frame, hence 199 for a label at x = 200. "Short" is
    // brief enough to be shown itself instead of the role.
    QCOMPARE(boxWidthAt(199, 140 - boxHeight, QColor("#95a5a6")), metrics.boundingRect("[3] Short").width() + 4);
    QCOMPARE(boxWidthAt(19, 60 - boxHeight, QColor("#3498db")), metrics.boundingRect("[0] #goButton").width() + 4);
    // No room above the top edge: the box starts 2 pixels below the frame's top, inside it.
    const QColor purple("#9b59b6");
    QCOMPARE(boxWidthAt(239, 2, purple), metrics.boundingRect("[4] #topCheck").width() + 4);
    // Row 1 lies between the frame's line on row 0 and the box that starts on row 2, so this also
    // shows that the line is one pixel thick.
    QVERIFY(image.pixelColor(300, 1) != purple);
    QCOMPARE(image.pixelColor(300, 0), purple);  // the frame's top edge

    // An unannotated picture is the plain widget.
    const QJsonObject plain = client->screenshot("@name:annotated").value();
    QVERIFY(!plain.contains("annotations"));
    // Taken after the annotated picture, this also shows that the frames were drawn into that
    // picture and not left on the widget.
    QVERIFY(decoded(plain).convertToFormat(QImage::Format_RGB32).pixelColor(300, 0) != purple);
  }

  // Widgets of another window, a dialog that the captured window owns, are not in its picture.
  void otherWindowsAreNotFramed() {
    // Shown on purpose: a hidden dialog would be left out anyway, and the test would say nothing
    // about windows.
    f->modelessDialog->show();
    const QJsonArray annotations = client->screenshotAnnotated("@name:fixture").value().value("annotations").toArray();
    // With no records at all the loop below would pass without checking anything.
    QVERIFY(!annotations.isEmpty());
    // The records do not name their window, so the dialog's widgets are recognised by their texts.
    for (const QJsonValue& record : annotations)
      QVERIFY2(!QStringList({"Sure", "Proceed", "Close"}).contains(record.toObject().value("text").toString()),
               qPrintable(record.toObject().value("text").toString()));
  }
};

KX_TEST(AssertCommandTest)
KX_TEST(WaitCommandsTest)
KX_TEST(ScreenshotCommandTest)
#include "tst_check_commands.moc"
