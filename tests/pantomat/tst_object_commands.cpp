/*
 * Runs invoke, call, list_objects, list_custom_commands, sleep and quit in-process through a
 * PantomatClient and compares each answer, success or error, as JSON bytes. For every test the
 * fixture gives an executor pointers to two tables, the registered objects and the custom
 * commands, and then puts a client on top of it. The objects count the calls that reach them, so a
 * row can also show that a refused method never ran. The quit tests need a running event loop, so
 * they send their command from a timer inside exec() and tell by the exit code who ended the loop.
 */
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <memory>

#include "executor_test_support.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/PantomatClient.h"

using kxtest::canonical;
using kxtest::compact;
using kxtest::errorJson;
using kxtest::obj;
using kxtest::outcome;
using pantomat::CommandExecutor;
using pantomat::PantomatClient;

// Never defined: a parameter of this type is unknown to the meta-type system.
struct Opaque;

namespace {

// An object the application registered, with methods of every kind call has to tell apart.
class Calculator : public QObject {
  Q_OBJECT
 public:
  // Raised by touch() and by the private secret(), so a count of 0 proves that neither was
  // entered.
  int touched = 0;
  Q_INVOKABLE int twice(int n) { return 2 * n; }

 public slots:
  int add(int a, int b) { return a + b; }
  void touch() { ++touched; }
  QStringList names() { return {"a", "b"}; }
  // Above the 32-bit limit of 2,147,483,647, so a result squeezed through an int would come back
  // as another number.
  qint64 big() { return 5'000'000'000; }
  QVariant echo(const QVariant& value) { return value; }
  QString label(const QString& text, double factor) { return QString("%1x%2").arg(text).arg(factor); }
  // One parameter more than the ten that the classic QMetaObject::invokeMethod overload accepts.
  int sum11(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k) {
    return a + b + c + d + e + f + g + h + i + j + k;
  }
  // The same name with another parameter count, declared after: the first of the name counts.
  int add(int a, int b, int c) { return a + b + c; }

 signals:
  // Signals are public methods to the meta-object system: call can emit this one, though
  // list_objects leaves it out.
  void pinged();

 private slots:
  // Takes one int so that a call with one argument fits by count, which leaves the access level as
  // the reason for refusing it.
  void secret(int) { ++touched; }
};

// Slots that must be refused before they run, each registered as an object of its own.
class OpaqueTaker : public QObject {
  Q_OBJECT
 public:
  // Stays 0 as long as the refusal comes before the slot body.
  int entered = 0;
 public slots:
  void f(const Opaque&) { ++entered; }
};

// Its parameters are raw pointers. QObject* is a type the meta-type system knows, so the refusal
// here cannot rest on an unknown type as it does for Opaque.
class PointerTaker : public QObject {
  Q_OBJECT
 public:
  int entered = 0;
 public slots:
  void f(QObject*) { ++entered; }
  void text(const char*) { ++entered; }
};

// A window whose slot answers with a value.
class ValuedWindow : public QWidget {
  Q_OBJECT
 public slots:
  // The 42 must not turn up in the answer of invoke.
  int answer() { return 42; }
};

}  // namespace

// invoke, call, list_objects, list_custom_commands and sleep.
class ObjectCommandsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  std::unique_ptr<CommandExecutor> executor;
  std::unique_ptr<PantomatClient> client;
  std::unique_ptr<Calculator> calculator;
  std::unique_ptr<OpaqueTaker> opaque;
  std::unique_ptr<PointerTaker> pointer;
  // QPointer turns null when its object dies, while the key stays. That keeps "deleted" apart from
  // "never registered".
  QHash<QString, QPointer<QObject>> objects;
  QHash<QString, pantomat::CommandHandler> custom;

 private slots:
  // QtTest runs this before every test function and every data row, so the counters start at 0 for
  // each row.
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    calculator = std::make_unique<Calculator>();
    opaque = std::make_unique<OpaqueTaker>();
    pointer = std::make_unique<PointerTaker>();
    // Has to be alive when it goes into the table and dead before the first command: the entry
    // "gone" then exists with a null pointer.
    auto* gone = new QObject;
    objects = {{"x", calculator.get()}, {"opaque", opaque.get()}, {"pointer", pointer.get()}, {"gone", gone}};
    delete gone;
    custom = {{"one", [](const QJsonObject&) { return QJsonObject(); }},
              {"two", [](const QJsonObject&) { return QJsonObject(); }}};
    executor = std::make_unique<CommandExecutor>();
    // The executor gets the addresses of the tables, so both have to outlive it; they are members
    // for that reason.
    executor->setRegisteredObjects(&objects);
    executor->setCustomCommands(&custom);
    client = std::make_unique<PantomatClient>(executor.get());
  }
  // Goes from user to used: the client before the executor it works on, the executor before the
  // objects its table names. QtTest calls this after a failed check too.
  void cleanup() {
    client.reset();
    executor.reset();
    pointer.reset();
    opaque.reset();
    calculator.reset();
    f.reset();
  }

  // Each row is one command with its parameters and the exact answer. Success and error share the
  // expected column, because outcome() gives bytes for both.
  void table_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("touched");  // calls that reached the calculator

    // invoke passes no arguments, so a slot that needs one is found but cannot be run. The message
    // is therefore "Failed to invoke", not the "not found" of the next row.
    QTest::newRow("invoke: a slot with a parameter")
        << "invoke" << canonical(R"({"target":"@name:spinBox","method":"setValue"})")
        << errorJson("INVOCATION_FAILED", "Failed to invoke method 'setValue'") << 0;
    QTest::newRow("invoke: names are case-sensitive")
        << "invoke" << canonical(R"({"target":"@name:fixture","method":"Close"})")
        << errorJson("INVOCATION_FAILED", "Method 'Close' not found") << 0;
    QTest::newRow("invoke: no method") << "invoke" << canonical(R"({"target":"@name:spinBox"})")
                                       << errorJson("INVALID_PARAMS", "Missing 'method' parameter") << 0;
    // With target and method both missing, the target is reported, and as ELEMENT_NOT_FOUND, not
    // as the INVALID_PARAMS of a missing method.
    QTest::newRow("invoke: the target first")
        << "invoke" << QByteArray("{}") << errorJson("ELEMENT_NOT_FOUND", "Missing 'target' parameter") << 0;
    // invoke searches base classes as well, while list_objects shows only what the class itself
    // declares.
    QTest::newRow("invoke: an inherited slot")
        << "invoke" << canonical(R"({"target":"@name:spinBox","method":"selectAll"})")
        << canonical(R"({"invoked":true,"method":"selectAll"})") << 0;

    QTest::newRow("call: two arguments") << "call" << canonical(R"({"object":"x","method":"add","args":[2,3]})")
                                         << canonical(R"({"invoked":true,"method":"add","return":5})") << 0;
    // The argument count picks the overload: three arguments skip add(int,int) and give 1 + 2 + 3
    // = 6.
    QTest::newRow("call: three arguments, the overload")
        << "call" << canonical(R"({"object":"x","method":"add","args":[1,2,3]})")
        << canonical(R"({"invoked":true,"method":"add","return":6})") << 0;
    // The string "2" becomes the int 2 and 3.0 becomes 3, so the sum is 5.
    QTest::newRow("call: arguments converted to the parameter types")
        << "call" << canonical(R"({"object":"x","method":"add","args":["2",3.0]})")
        << canonical(R"({"invoked":true,"method":"add","return":5})") << 0;
    // An object cannot become an int, so 0 takes its place and 0 + 3 gives 3. The answer is a
    // success and does not tell that an argument was replaced.
    QTest::newRow("call: an argument that does not convert is the default")
        << "call" << canonical(R"({"object":"x","method":"add","args":[{"a":1},3]})")
        << canonical(R"({"invoked":true,"method":"add","return":3})") << 0;
    QTest::newRow("call: mixed types") << "call" << canonical(R"({"object":"x","method":"label","args":["w",1.5]})")
                                       << canonical(R"({"invoked":true,"method":"label","return":"wx1.5"})") << 0;
    QTest::newRow("call: a variant passes as it is")
        << "call" << canonical(R"({"object":"x","method":"echo","args":[{"k":[1,"two"]}]})")
        << canonical(R"({"invoked":true,"method":"echo","return":{"k":[1,"two"]}})") << 0;
    // Neither overload takes one argument. The message names 2, the count of the add declared
    // first, not the 3 of the later one.
    QTest::newRow("call: too few arguments")
        << "call" << canonical(R"({"object":"x","method":"add","args":[2]})")
        << errorJson("INVOCATION_FAILED", "Method 'add' found but parameter count mismatch (got 1 args, expected 2)")
        << 0;
    // The counts agree, 1 and 1, yet the answer is still the mismatch message: the name was found,
    // but no method that call may use.
    QTest::newRow("call: a private slot")
        << "call" << canonical(R"({"object":"x","method":"secret","args":[1]})")
        << errorJson("INVOCATION_FAILED", "Method 'secret' found but parameter count mismatch (got 1 args, expected 1)")
        << 0;
    // The "return" member is absent for void, not null.
    QTest::newRow("call: a void method has no return") << "call" << canonical(R"({"object":"x","method":"touch"})")
                                                       << canonical(R"({"invoked":true,"method":"touch"})") << 1;
    // The 5 is dropped without an error and touch() runs with no arguments, hence the count of 1.
    QTest::newRow("call: args that are no array count as none")
        << "call" << canonical(R"({"object":"x","method":"touch","args":5})")
        << canonical(R"({"invoked":true,"method":"touch"})") << 1;
    QTest::newRow("call: a string list without arguments")
        << "call" << canonical(R"({"object":"x","method":"names"})")
        << canonical(R"({"invoked":true,"method":"names","return":["a","b"]})") << 0;
    QTest::newRow("call: a 64-bit result stays whole")
        << "call" << canonical(R"({"object":"x","method":"big","args":[]})")
        << canonical(R"({"invoked":true,"method":"big","return":5000000000})") << 0;
    // 1 + 2 + ... + 11 = 66; losing the last argument would give 55.
    QTest::newRow("call: eleven parameters")
        << "call" << canonical(R"({"object":"x","method":"sum11","args":[1,2,3,4,5,6,7,8,9,10,11]})")
        << canonical(R"({"invoked":true,"method":"sum11","return":66})") << 0;
    QTest::newRow("call: an invokable method") << "call" << canonical(R"({"object":"x","method":"twice","args":[21]})")
                                               << canonical(R"({"invoked":true,"method":"twice","return":42})") << 0;
    QTest::newRow("call: no such method") << "call" << canonical(R"({"object":"x","method":"nothing"})")
                                          << errorJson("INVOCATION_FAILED", "Method 'nothing' not found") << 0;
    QTest::newRow("call: no object") << "call" << canonical(R"({"method":"add"})")
                                     << errorJson("INVALID_PARAMS", "Missing 'object' parameter") << 0;
    QTest::newRow("call: no method") << "call" << canonical(R"({"object":"x"})")
                                     << errorJson("INVALID_PARAMS", "Missing 'method' parameter") << 0;
    // The key is not in the table at all. In the next row the key is there but its pointer is
    // null, which has a message of its own.
    QTest::newRow("call: unknown object") << "call" << canonical(R"({"object":"y","method":"add"})")
                                          << errorJson("ELEMENT_NOT_FOUND", "Registered object 'y' not found") << 0;
    QTest::newRow("call: destroyed object")
        << "call" << canonical(R"({"object":"gone","method":"add"})")
        << errorJson("ELEMENT_NOT_FOUND", "Registered object 'gone' has been deleted") << 0;
    // Refused before anything runs; that nothing was entered is checked by the test.
    QTest::newRow("call: a parameter of an unregistered type")
        << "call" << canonical(R"({"object":"opaque","method":"f","args":[1]})")
        << errorJson("INVOCATION_FAILED", "Failed to invoke method 'f'") << 0;
    // Even null is not accepted for a pointer parameter.
    QTest::newRow("call: a pointer parameter")
        << "call" << canonical(R"({"object":"pointer","method":"f","args":[null]})")
        << errorJson("INVOCATION_FAILED", "Failed to invoke method 'f'") << 0;
    QTest::newRow("call: a text pointer parameter")
        << "call" << canonical(R"({"object":"pointer","method":"text","args":["abc"]})")
        << errorJson("INVOCATION_FAILED", "Failed to invoke method 'text'") << 0;

    QTest::newRow("list_custom_commands")
        << "list_custom_commands" << QByteArray("{}") << canonical(R"({"commands":["one","two"],"count":2})") << 0;
    // An explicit 0 is kept and not replaced by the default of 1000 ms that a missing "ms" gets.
    QTest::newRow("sleep: none") << "sleep" << canonical(R"({"ms":0})") << canonical(R"({"slept":true,"ms":0})") << 0;
  }
  void table() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    QFETCH(int, touched);
    QByteArray got = outcome(client->executeQuery(command, obj(params)));
    if (command == "list_custom_commands") {  // a hash: in any order
      QJsonObject answer = obj(got);
      QStringList names;
      for (const QJsonValue& name : answer.value("commands").toArray()) names << name.toString();
      // Sorting gives "one", "two", the order in the expected row. The answer is then written
      // again in compact form so that the bytes can be compared.
      names.sort();
      answer.insert("commands", QJsonArray::fromStringList(names));
      got = compact(answer);
    }
    QCOMPARE(got, expected);
    // Looks past the answer: a method that ran although an error was reported would show here.
    QCOMPARE(calculator->touched, touched);
    // Both counters only go up, so a sum of 0 means that each of them is 0.
    QCOMPARE(opaque->entered + pointer->entered, 0);
  }

  // QWidget::close() returns a bool, which the answer does not carry either.
  void invokeClosesAWindow() {
    QCOMPARE(outcome(client->executeQuery("invoke", obj(R"({"target":"@name:fixture","method":"close"})"))),
             canonical(R"({"invoked":true,"method":"close"})"));
    QVERIFY(!f->isVisible());
  }

  // invoke discards what the method returns.
  void invokeReturnsNothing() {
    // Lives on the stack, so the window and its name are gone before the next test looks for
    // widgets.
    ValuedWindow window;
    window.setObjectName("valued");
    window.show();
    QCOMPARE(outcome(client->executeQuery("invoke", obj(R"({"target":"@name:valued","method":"answer"})"))),
             canonical(R"({"invoked":true,"method":"answer"})"));
    // A signal is found like a slot, and fails the same way when it takes an argument.
    QCOMPARE(outcome(client->invoke("@name:valued", "objectNameChanged")),
             errorJson("INVOCATION_FAILED", "Failed to invoke method 'objectNameChanged'"));
  }

  void callEmitsAPublicSignal() {
    // Has to be listening before the call, since a spy records only what is emitted after it was
    // made.
    QSignalSpy pinged(calculator.get(), &Calculator::pinged);
    QCOMPARE(outcome(client->call("x", "pinged")), canonical(R"({"invoked":true,"method":"pinged"})"));
    QCOMPARE(pinged.count(), 1);
  }

  void listObjects() {
    QJsonArray entries = client->listObjects().value().value("objects").toArray();
    QCOMPARE(entries.size(), 4);
    // The objects come out of a hash in no fixed order, so they are looked up by name and not by
    // position.
    QHash<QString, QJsonObject> byName;
    for (const QJsonValue& entry : entries) byName.insert(entry.toObject().value("name").toString(), entry.toObject());

    // A destroyed object is still listed, with the class "null" and no methods, and counts among
    // the four.
    QCOMPARE(byName.value("gone"), obj(R"({"name":"gone","class":"null","methods":[]})"));
    QCOMPARE(byName.value("pointer").value("class").toString(), QString("PointerTaker"));

    // The calculator's own public slots and methods: no signal, no private slot, nothing inherited.
    const QJsonObject calc = byName.value("x");
    QCOMPARE(calc.value("class").toString(), QString("Calculator"));
    QStringList signatures;
    for (const QJsonValue& method : calc.value("methods").toArray())
      signatures << method.toObject().value("signature").toString();
    // moc places slots before other invokable methods, so twice(int) comes last though the class
    // declares it first. Signatures are normalized: const QVariant& reads QVariant. Both overloads
    // of add appear.
    QCOMPARE(signatures,
             QStringList({"add(int,int)", "touch()", "names()", "big()", "echo(QVariant)", "label(QString,double)",
                          "sum11(int,int,int,int,int,int,int,int,int,int,int)", "add(int,int,int)", "twice(int)"}));
    QCOMPARE(calc.value("methods").toArray().at(0).toObject(),
             obj(R"#({"name":"add","signature":"add(int,int)","returnType":"int","parameterTypes":["int","int"]})#"));
    QCOMPARE(calc.value("methods").toArray().at(1).toObject().value("returnType").toString(), QString("void"));
  }

  // An executor nobody gave the tables finds neither.
  void withoutTables() {
    // Made without an executor, so it works on one of its own that has no tables.
    PantomatClient own;
    // The same answer as for an unknown name: a missing table is treated like an empty one, and
    // the two lists below succeed with a count of 0.
    QCOMPARE(outcome(own.call("x", "add", {2, 3})), errorJson("ELEMENT_NOT_FOUND", "Registered object 'x' not found"));
    QCOMPARE(outcome(own.listObjects()), canonical(R"({"objects":[],"count":0})"));
    QCOMPARE(outcome(own.listCustomCommands()), canonical(R"({"commands":[],"count":0})"));
  }

  void sleepDefaultsToOneSecond() {
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(outcome(client->executeQuery("sleep")), canonical(R"({"slept":true,"ms":1000})"));
    // Only a lower bound, since a busy machine may take longer.
    QVERIFY2(timer.elapsed() >= 1000, qPrintable(QString::number(timer.elapsed())));
  }

  // Nothing else runs on the GUI thread meanwhile, not even a timer that was due.
  void sleepHoldsTheGuiThread() {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QCOMPARE(outcome(client->executeQuery("sleep", obj(R"({"ms":150})"))), canonical(R"({"slept":true,"ms":150})"));
    // The timer was due from the start, so it would have fired if sleep had processed events.
    QVERIFY(!fired);
    // Now the event loop runs and the timer fires, which shows that it was armed and only held
    // back.
    QTRY_VERIFY(fired);
  }
};

// A window that may refuse to close, as one that asks first and is told no.
class Stubborn : public QWidget {
 public:
  explicit Stubborn(bool refuses) : refuses(refuses) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // A close event arrives accepted, so doing nothing lets the window close; ignoring it keeps
    // the window open.
    if (refuses) event->ignore();
  }

 private:
  bool refuses;
};

// quit ends the application's event loop shortly after its answer.
class QuitCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void quitsAfterItsAnswer() {
    PantomatClient client;
    QByteArray answer;
    QElapsedTimer sinceAnswer;
    // Queued before exec() so that quit arrives while the loop runs. Ending a loop that has not
    // started would have no effect.
    QTimer::singleShot(0, [&] {
      answer = outcome(client.executeQuery("quit"));
      sinceAnswer.start();
    });
    QTimer watchdog;  // a quit that never comes fails instead of hanging
    watchdog.setSingleShot(true);
    // Exit code 7 marks the watchdog, as a regular quit ends the loop with 0.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(5000);
    const int code = QCoreApplication::exec();
    QCOMPARE(code, 0);
    QCOMPARE(answer, canonical(R"({"quitting":true})"));
    // The loop went on for at least 90 ms after the answer was ready, which leaves time to deliver
    // it before the program ends.
    QVERIFY2(sinceAnswer.elapsed() >= 90, qPrintable(QString::number(sinceAnswer.elapsed())));
  }
  // quit succeeds only when the program ends: a window that stays open, or a guard that says why
  // the program must go on, makes it fail, and the program runs on.
  void refused_data() {
    QTest::addColumn<bool>("windowRefuses");
    QTest::addColumn<QString>("guard");  // what the guard answers
    QTest::addColumn<QString>("message");
    QTest::newRow("a window stays open") << true << ""
                                         << "The program keeps running: the window 'Stubborn' stayed open";
    // This window would agree to close, so the refusal comes from the guard alone. That it is
    // still visible afterwards shows that a refusing guard leaves the windows open.
    QTest::newRow("the guard says no") << false << "asked \"Really?\", answered no"
                                       << "asked \"Really?\", answered no";
  }
  void refused() {
    QFETCH(bool, windowRefuses);
    QFETCH(QString, guard);
    QFETCH(QString, message);
    Stubborn window(windowRefuses);
    window.setWindowTitle("Stubborn");
    window.show();
    PantomatClient client;
    // What the guard returns becomes the error message word for word.
    client.executor()->setQuitGuard([guard] { return guard; });
    QByteArray answer;
    QTimer::singleShot(0, [&] {
      answer = outcome(client.executeQuery("quit"));
      // Waits 300 ms before ending the loop, to give a quit that was wrongly scheduled time to
      // act. Such a quit would end exec() with 0 and not 7.
      QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    });
    QCOMPARE(QCoreApplication::exec(), 7);
    QCOMPARE(answer, errorJson("INVOCATION_FAILED", message));
    QVERIFY(window.isVisible());
  }
};

// The Q_OBJECT classes live in a .cpp, so the moc output has to be included here, after their
// definitions.
KX_TEST(ObjectCommandsTest)
KX_TEST(QuitCommandTest)
#include "tst_object_commands.moc"
