// CommandExecutor's check, wait and capture commands: assertions, waits for a condition, for idle and
// for a signal, and screenshots.

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCborValue>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <compare>
#include <optional>

#include "pantomat/CommandExecutor.h"
#include "pantomat/command_executor_support.h"
#include "pantomat/json_values.h"
#include "pantomat/limits.h"
#include "pantomat/widget_tree.h"

namespace pantomat {

using detail::kTarget;
using detail::wholeNumber;

namespace {

// A millisecond parameter inside [0, limit], its default when absent or no whole number; `error`
// set when outside.
int boundedMilliseconds(const QJsonObject& params, const QString& key, int fallback, int limit, QString& error) {
  const std::optional<double> whole = wholeNumber(params.value(key));
  if (!whole) return fallback;
  // The range is tested while the number is still a double, because casting a double outside int's
  // range is undefined. Both ends are allowed: 0 and `limit` pass.
  if (*whole < 0 || *whole > limit) {
    error = QStringLiteral("Parameter '%1' must be between 0 and %2").arg(key).arg(limit);
    // The value returned beside an error is only a filler; callers have to look at `error` before
    // they use it.
    return fallback;
  }
  return int(*whole);
}

// "timeout_ms": refused above the limit; 0 or less stays a wait that has no time at all.
int waitTimeout(const QJsonObject& params, QString& error) {
  const QString key = QStringLiteral("timeout_ms");
  const std::optional<double> whole = wholeNumber(params.value(key));
  // An absent or non-whole timeout waits five seconds and counts as no error.
  if (!whole) return 5000;
  if (*whole > kWaitTimeoutLimitMs) {
    error = QStringLiteral("Parameter '%1' must not exceed %2").arg(key).arg(kWaitTimeoutLimitMs);
    return 0;
  }
  // Negative values collapse to 0, so -5 and 0 ask for the same wait. The upper bound was checked
  // above, before the cast.
  return *whole <= 0 ? 0 : int(*whole);
}

// A property value as assert compares it: null for none, booleans and numbers as themselves
// (64-bit integers whole), anything else, unsigned integers included, as its text.
QJsonValue assertedValue(const QVariant& value) {
  // QObject::property() gives an invalid variant for a name the object does not have, so an
  // unknown property reaches the comparison as null.
  if (!value.isValid()) return QJsonValue::Null;
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
      return value.toInt();
    case QMetaType::LongLong:
      return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    default:
      // Texts come from QVariant's own conversion: an opaque red QColor, for example, compares as
      // "#ff0000".
      return value.toString();
  }
}

// A number compared exactly as an integer when both sides are whole, else as a double.
struct Number {
  std::optional<qint64> whole;
  // Filled even when `whole` is set, because a single side without a whole sends both sides to the
  // double comparison.
  double value = 0;
};

// Goes through CBOR because that type can tell an integer from a double, while QJsonValue calls
// both Double. 3 and 3.0 come out whole, 2.5 does not.
Number numberOf(const QJsonValue& json) {
  const QCborValue cbor = QCborValue::fromJsonValue(json);
  if (cbor.isInteger()) return {cbor.toInteger(), double(cbor.toInteger())};
  return {std::nullopt, json.toDouble()};
}

// The expected side of a numeric comparison: a JSON number, or a text read as one (0 when it is none).
Number expectedNumber(const QJsonValue& expected) {
  // A text never sets `whole`, so "12" becomes 12.0 and is compared as a double. A boolean or a
  // missing value reads as the empty text and so counts as 0.
  if (expected.isDouble()) return numberOf(expected);
  bool ok = false;
  const double parsed = expected.toString().toDouble(&ok);
  return {std::nullopt, ok ? parsed : 0.0};
}

std::partial_ordering compare(const Number& actual, const Number& expected) {
  // Doubles hold integers exactly only up to 2^53: 9007199254740993 and 9007199254740992 differ
  // here but would be equal as doubles. The result type is partial because of the doubles: an
  // expected text "nan" is unordered, so every relation fails and only "!=" holds.
  if (actual.whole && expected.whole) return *actual.whole <=> *expected.whole;
  return actual.value <=> expected.value;
}

// The type of the actual value picks the comparison, and the expected value is converted to suit
// it. For a boolean property, true and the text "true" in any letter case mean true; whatever else
// is sent means false. A numeric 5 equals 5, "5" and "5.0".
bool assertEquals(const QJsonValue& actual, const QJsonValue& expected) {
  if (actual.isBool()) {
    const bool wanted = expected.isBool() ? expected.toBool() : expected.toString().toLower() == QLatin1String("true");
    return actual.toBool() == wanted;
  }
  if (actual.isDouble()) return compare(numberOf(actual), expectedNumber(expected)) == 0;
  // Texts only: a number as "value" reads as the empty text.
  return actual.toString() == expected.toString();
}

// An operator that matches none of the words falls through to false, so it shows up as a check
// that did not pass, not as an error. The words are case-sensitive.
bool assertHolds(const QString& op, const QJsonValue& actual, const QJsonValue& expected) {
  if (op == QLatin1String("==") || op == QLatin1String("equals")) return assertEquals(actual, expected);
  if (op == QLatin1String("!=") || op == QLatin1String("not_equals")) return !assertEquals(actual, expected);
  // Ordering works on numbers only, and an actual value of another type takes part as 0: the text
  // "7" against "gt" 5 compares 0 with 5 and does not hold.
  const Number left = actual.isDouble() ? numberOf(actual) : Number{0, 0.0};
  const std::partial_ordering order = compare(left, expectedNumber(expected));
  if (op == QLatin1String(">") || op == QLatin1String("gt")) return order > 0;
  if (op == QLatin1String(">=") || op == QLatin1String("gte")) return order >= 0;
  if (op == QLatin1String("<") || op == QLatin1String("lt")) return order < 0;
  if (op == QLatin1String("<=") || op == QLatin1String("lte")) return order <= 0;
  // Case-sensitive search in the actual text. A number or boolean reads as the empty text here,
  // and an empty expected text is contained in every text.
  if (op == QLatin1String("contains")) return actual.toString().contains(expected.toString());
  return false;
}

// Keyed by the role words that m_inspector.role() returns. A role without an entry still gets a
// frame, in the shared fallback colour.
QColor annotationColour(const QString& role) {
  static const QHash<QString, QColor> colours = {
      {QStringLiteral("button"), QColor(52, 152, 219)},      {QStringLiteral("textfield"), QColor(46, 204, 113)},
      {QStringLiteral("textarea"), QColor(46, 204, 113)},    {QStringLiteral("checkbox"), QColor(155, 89, 182)},
      {QStringLiteral("radio"), QColor(155, 89, 182)},       {QStringLiteral("combobox"), QColor(230, 126, 34)},
      {QStringLiteral("spinbox"), QColor(230, 126, 34)},     {QStringLiteral("slider"), QColor(241, 196, 15)},
      {QStringLiteral("progressbar"), QColor(241, 196, 15)}, {QStringLiteral("label"), QColor(149, 165, 166)},
  };
  return colours.value(role, QColor(52, 73, 94));
}

}  // namespace

// Needs a resolved widget, since it is dereferenced unchecked. The property value is first reduced
// to JSON, and that same JSON is both compared and sent back as "actual", so the client sees
// exactly what was tested.
QJsonObject CommandExecutor::cmdAssert(QWidget* widget, const QJsonObject& params) {
  const QString property = params.value(QStringLiteral("property")).toString();
  const QString op = params.value(QStringLiteral("operator")).toString(QStringLiteral("=="));
  const QJsonValue expected = params.value(QStringLiteral("value"));
  // The temporary UTF-8 array lives until the end of the full expression, which keeps the pointer
  // valid during the property() call.
  const QJsonValue actual = assertedValue(widget->property(property.toUtf8().constData()));
  // A comparison that fails is a successful command whose "passed" is false.
  QJsonObject answer{{QStringLiteral("passed"), assertHolds(op, actual, expected)},
                     {QStringLiteral("property"), property},
                     {QStringLiteral("operator"), op},
                     {QStringLiteral("actual"), actual}};
  // Without a "value" the comparison still runs, against an undefined value, and the answer
  // carries no "expected".
  if (params.contains(QStringLiteral("value"))) answer.insert(QStringLiteral("expected"), expected);
  return answer;
}

// Checks the parameters first and answers a bad one at once, before any waiting starts. With
// Waiting::Block the answer is given before this returns; otherwise the waiter is handed the same
// callback, so both modes give replies of the same form.
void CommandExecutor::cmdWait(const QJsonObject& params, Waiting waiting, const Reply& reply) {
  WaitCondition condition;
  condition.target = params.value(kTarget).toString();  // not resolved here: polled until it holds
  QString error;
  condition.timeoutMs = waitTimeout(params, error);
  // Each further parameter is read only while no error is set, so the first bad one is reported:
  // with a too large "timeout_ms" and a "poll_interval_ms" of -1, the message names "timeout_ms".
  if (error.isEmpty())
    condition.pollIntervalMs =
        boundedMilliseconds(params, QStringLiteral("poll_interval_ms"), 50, kPollIntervalLimitMs, error);
  if (error.isEmpty())
    condition.stabilityMs = boundedMilliseconds(params, QStringLiteral("stability_ms"), 200, kStabilityLimitMs, error);
  if (!error.isEmpty()) return reply(errorObject(error_code::kInvalidParams, error));
  condition.type =
      ConditionWaiter::parseCondition(params.value(QStringLiteral("condition")).toString(QStringLiteral("exists")),
                                      condition.propertyName, condition.expectedValue);
  // Captures `reply` by value: it is a reference parameter, and an asynchronous wait calls back
  // after this function has returned.
  const auto answer = [reply](const WaitResult& result) {
    reply(result.success
              ? QJsonObject{{QStringLiteral("waited"), true}, {QStringLiteral("elapsed_ms"), result.elapsedMs}}
              : errorObject(error_code::kTimeout, result.error));
  };
  if (waiting == Waiting::Block) return answer(m_waiter.waitFor(condition));
  m_waiter.waitForAsync(condition, this, answer);
}

void CommandExecutor::cmdWaitIdle(const QJsonObject& params, Waiting waiting, const Reply& reply) {
  QString error;
  const int timeout = waitTimeout(params, error);
  if (!error.isEmpty()) return reply(errorObject(error_code::kInvalidParams, error));
  const auto answer = [reply](const WaitResult& result) {
    reply(result.success ? QJsonObject{{QStringLiteral("idle"), true}, {QStringLiteral("elapsed_ms"), result.elapsedMs}}
                         : errorObject(error_code::kTimeout, result.error));
  };
  if (waiting == Waiting::Block) return answer(m_waiter.waitForIdle(timeout));
  m_waiter.waitForIdleAsync(timeout, this, answer);
}

// Needs a resolved widget. Normalizing the signature drops spacing and const references, so
// "2textChanged( const QString & )" becomes "2textChanged(QString)", the form Qt's meta-object
// lookup uses.
void CommandExecutor::cmdWaitSignal(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply) {
  QString error;
  const int timeout = waitTimeout(params, error);
  if (!error.isEmpty()) return reply(errorObject(error_code::kInvalidParams, error));
  // Used as SIGNAL() would write it, so the client sends the signal code too ("2clicked()").
  const QByteArray signal =
      QMetaObject::normalizedSignature(params.value(QStringLiteral("signal")).toString().toUtf8().constData());
  const auto answer = [reply](const WaitResult& result) {
    reply(result.success
              ? QJsonObject{{QStringLiteral("signal_received"), true}, {QStringLiteral("elapsed_ms"), result.elapsedMs}}
              : errorObject(error_code::kTimeout, result.error));
  };
  if (waiting == Waiting::Block) return answer(m_waiter.waitForSignal(widget, signal.constData(), timeout));
  m_waiter.waitForSignalAsync(widget, signal.constData(), timeout, this, answer);
}

// Picks the widget, checks the format, grabs the pixels, draws the optional annotations onto that
// pixmap and encodes it last, so the frames are part of the picture sent. The widget itself is not
// changed.
QJsonObject CommandExecutor::cmdScreenshot(const QJsonObject& params) {
  QWidget* widget = nullptr;
  // A "target" takes precedence: "active_window" is read only without one, and a target that
  // cannot be resolved is an error, with no fallback to a window.
  if (params.contains(kTarget)) {
    QString error;
    widget = resolveTarget(params, error);  // the target itself, not its window
    if (!widget) return errorObject(error_code::kElementNotFound, error);
  } else {
    if (params.value(QStringLiteral("active_window")).toBool(false)) widget = QApplication::activeWindow();
    // activeWindow() is null while no window of the application has the focus, so that request
    // also ends up here.
    if (!widget) widget = firstVisibleWindow();
    if (!widget) return errorObject(error_code::kScreenshotFailed, QStringLiteral("No visible widget to capture"));
  }
  // Lower-cased to match the names Qt lists, so "PNG" is accepted; the answer returns the
  // lower-case form.
  const QString format = params.value(QStringLiteral("format")).toString(QStringLiteral("png")).toLower();
  // Checked before anything is drawn: a format no writer handles would give an empty picture.
  if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
    return errorObject(error_code::kScreenshotFailed, QStringLiteral("Unsupported image format '%1'").arg(format));

  QPixmap pixmap = widget->grab();
  // Grabbing a widget of zero size gives a null pixmap.
  if (pixmap.isNull())
    return errorObject(error_code::kScreenshotFailed, QStringLiteral("Failed to capture screenshot"));

  const bool annotate = params.value(QStringLiteral("annotate")).toBool(false);
  QJsonArray annotations;
  if (annotate) {
    // The painter lives only inside this block, so drawing has ended before the pixmap is encoded
    // below.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPointSize(9);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const QList<QWidget*> descendants = descendantWidgets(widget);
    // Counts annotated widgets only. Of three children whose second is a container, the others get
    // 0 and 1, so the number in the picture is also the position in "annotations".
    int index = 0;
    for (QWidget* child : descendants) {
      // isVisible() is false as well for a child whose ancestor is hidden.
      if (!child->isVisible()) continue;
      // Not in the picture: a widget of another window (a dialog the captured window owns), or
      // one scrolled out of sight.
      const std::optional<QRect> place = rectIn(child, widget);
      if (!place || !place->intersects(widget->rect())) continue;
      const QString role = m_inspector.role(child);
      if (role == QLatin1String("container") || role == QLatin1String("widget") || role == QLatin1String("window"))
        continue;
      const QColor colour = annotationColour(role);
      const QRect frame = *place;
      // Set anew for each child, because drawing the previous label left the pen white.
      painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(frame);

      const QString name = child->objectName();
      QString shown;
      if (auto* button = qobject_cast<QAbstractButton*>(child))
        shown = button->text();
      else if (auto* label = qobject_cast<QLabel*>(child))
        shown = label->text();
      // The label prefers the object name, then a short text, then the role. At index 3, an
      // unnamed button "Save" gives "[3] Save", while one with a text of 25 characters gives "[3]
      // button".
      QString text;
      if (!name.isEmpty())
        text = QStringLiteral("[%1] #%2").arg(index).arg(name);
      else if (!shown.isEmpty() && shown.size() <= 20)
        text = QStringLiteral("[%1] %2").arg(index).arg(shown);
      else
        text = QStringLiteral("[%1] %2").arg(index).arg(role);
      // Above the frame, or inside it when there is no room above.
      QRect box = metrics.boundingRect(text).adjusted(-2, -1, 2, 1);
      // boundingRect() is relative to the text's baseline, so the box has to be moved into place.
      // One pixel to the left lines it up with the outer edge of the frame, whose pen of width 2
      // reaches one pixel outside the rectangle.
      box.moveTopLeft(QPoint(frame.left() - 1, frame.top() - box.height()));
      // With a box 16 high, a frame at y 40 gets its label at 24; a frame at y 10 would get it at
      // -6, so the label goes to 12 instead.
      if (box.top() < 0) box.moveTop(frame.top() + 2);
      painter.fillRect(box, colour);
      painter.setPen(Qt::white);
      painter.drawText(box, Qt::AlignCenter, text);

      // Also serves as the selector of a widget without a name: an unnamed QPushButton gets
      // ".QPushButton", one named "ok" gets "#ok". Several widgets can share a selector; the index
      // tells them apart.
      const QString className = classNameOf(child);
      QJsonObject record{{QStringLiteral("index"), index},
                         {QStringLiteral("role"), role},
                         {QStringLiteral("objectName"), name},
                         {QStringLiteral("class"), className},
                         {QStringLiteral("bounds"), rectJson(frame)},
                         {QStringLiteral("selector"), name.isEmpty() ? u'.' + className : u'#' + name}};
      // Here the text goes out in full, whatever its length, even when the drawn label fell back
      // to the role.
      if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child)) {
        record.insert(QStringLiteral("text"), shown);
      } else if (auto* line = qobject_cast<QLineEdit*>(child)) {
        record.insert(QStringLiteral("value"), line->text());
        record.insert(QStringLiteral("placeholder"), line->placeholderText());
      } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
        record.insert(QStringLiteral("currentText"), combo->currentText());
      }
      annotations.append(record);
      ++index;
    }
  }

  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  // The image is encoded in memory, with no file involved; a writer that fails gives the same
  // error as an empty grab.
  if (!pixmap.save(&buffer, format.toLatin1().constData()))
    return errorObject(error_code::kScreenshotFailed, QStringLiteral("Failed to capture screenshot"));
  // Width and height count the pixmap's own pixels. On a screen with a device pixel ratio of 2, a
  // widget 400 wide gives 800, while the annotation bounds stay in widget coordinates.
  QJsonObject answer{{QStringLiteral("screenshot"), QString::fromLatin1(encoded.toBase64())},
                     {QStringLiteral("format"), format},
                     {QStringLiteral("width"), pixmap.width()},
                     {QStringLiteral("height"), pixmap.height()}};
  // Present whenever annotation was asked for, as an empty array if nothing qualified.
  if (annotate) answer.insert(QStringLiteral("annotations"), annotations);
  return answer;
}

}  // namespace pantomat
