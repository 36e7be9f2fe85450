/*
 * Drives a NodeSearchWidget through typing, clicks, resizes and deletion, then checks the signals,
 * counter text, size policies and focus that result. NodeSearchWidgetTest works on a bar without a
 * real host and, where signals matter, reads them back as strings from SignalLog.
 * NodeSearchLifetimeTest puts the bar into a SearchHost, whose handlers answer searches and drop
 * the bar on a close request, so the deferred deletion runs with the handlers still connected.
 * Both classes reach the inner widgets by object name, so renaming one of those widgets breaks the
 * tests.
 */
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "kx_test.h"
#include "panels/NodeSearchWidget.h"

namespace {

// Records the bar's signals as "search(text,type)", "next(inverse)" and "close()".
class SignalLog : public QObject {
 public:
  // Entries stand in order of emission, so a single list comparison checks the signals, their
  // arguments and their order.
  QStringList entries;
  // The log is the context object of the connections, so they end with it. A log declared after
  // the bar is destroyed first and does not record the search the bar may emit from its
  // destructor.
  void watch(NodeSearchWidget* bar) {
    connect(bar, &NodeSearchWidget::searchRequested, this, [this](const QString& text, SearchData::Type type) {
      // The type is logged as its number, which follows the index of the kind box: "ab" with "Port
      // Name" at index 2 gives "search(ab,2)".
      entries << QString("search(%1,%2)").arg(text).arg(int(type));
    });
    connect(bar, &NodeSearchWidget::navigateNextResult, this,
            [this](bool inverse) { entries << QString("next(%1)").arg(inverse ? "true" : "false"); });
    connect(bar, &NodeSearchWidget::closeRequested, this, [this] { entries << "close()"; });
  }
};

// The lookup goes by type and object name, at any depth below the bar. A missing child ends the
// test program through qFatal, so callers use the result without a null check.
template <typename T>
T* child(QWidget& bar, const char* name) {
  T* widget = bar.findChild<T*>(name);
  if (!widget) qFatal("no child %s", name);
  return widget;
}

QString counterText(NodeSearchWidget& bar) {
  return child<QLabel>(bar, "labelResults")->text();
}

// The window's side of the bar, keeping to its removal contract: the bar goes with deleteLater()
// and is forgotten at once; the search handler answers the bar that asked.
class SearchHost : public QObject {
 public:
  // Must stay declared before footer: members are initialised in declaration order and the layout
  // is constructed on this window. The window also owns the bars added to the layout.
  QWidget window;
  QVBoxLayout* footer = new QVBoxLayout(&window);
  // Null whenever no bar is open for the host. It turns null at the close request, while the old
  // widget still exists and waits for its deletion.
  NodeSearchWidget* bar = nullptr;
  QStringList searches;

  // Reuses an open bar and only moves the cursor back to it. After a close request the member is
  // null, so the next call builds a new widget even if the old one has not been deleted yet.
  void activateSearch() {
    if (bar) {
      bar->activate();
      return;
    }
    bar = new NodeSearchWidget;
    footer->addWidget(bar);
    // The handlers capture this pointer instead of reading the member. The closing bar emits its
    // last search from its destructor, when the member is already null, and the answer must still
    // reach that sender.
    NodeSearchWidget* asking = bar;
    connect(bar, &NodeSearchWidget::searchRequested, this, [this, asking](const QString& text, SearchData::Type type) {
      searches << QString("search(%1,%2)").arg(text).arg(int(type));
      // Any text gets 4 results with the first one current, so the counter reads "1/4"; an empty
      // text gets "0/0".
      asking->setResults(text.isEmpty() ? 0 : 4, text.isEmpty() ? 0 : 1);
    });
    connect(bar, &NodeSearchWidget::navigateNextResult, this, [asking](bool) { asking->setCurrentResult(2); });
    connect(bar, &NodeSearchWidget::closeRequested, this, [this] {
      // A second close request before the deletion finds the member null and is ignored; without
      // the test it would be dereferenced.
      if (!bar) return;
      // The signal arrives from within the bar's own event handling, so a plain delete would
      // destroy an object whose code is still running.
      bar->deleteLater();
      bar = nullptr;
    });
  }
};

}  // namespace

// Each test builds its own bar, so no state passes between tests or data rows. A slot ending in
// _data fills the table that its namesake runs through row by row.
class NodeSearchWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void newBar() {
    NodeSearchWidget bar;
    QCOMPARE(counterText(bar), QString("0/0"));
    auto* kind = child<QComboBox>(bar, "comboBoxType");
    // The order of the kinds matters as much as their texts, because their index is the type
    // number expected in the searches below.
    QCOMPARE(kind->count(), 3);
    QCOMPARE(kind->itemText(0), QString("Instance Name"));
    QCOMPARE(kind->itemText(1), QString("Type"));
    QCOMPARE(kind->itemText(2), QString("Port Name"));
    QCOMPARE(kind->currentText(), QString("Instance Name"));
    auto* filter = child<QLineEdit>(bar, "lineEditFilter");
    QCOMPARE(filter->text(), QString());
    QCOMPARE(filter->placeholderText(), QString("Filter"));
    QVERIFY(filter->isClearButtonEnabled());
    QCOMPARE(child<QPushButton>(bar, "buttonPrev")->toolTip(), QString("Finds the previous result"));
    QCOMPARE(child<QPushButton>(bar, "buttonNext")->toolTip(), QString("Finds the next result"));
    QCOMPARE(child<QPushButton>(bar, "buttonSearch")->toolTip(), QString("updates search results"));
    // An auto-default button inside a dialog can be pressed by Return, a key the bar answers
    // itself. The name is the failure message, so it tells which button broke.
    for (const char* name : {"buttonSearch", "buttonPrev", "buttonNext", "buttonClose"}) {
      auto* button = child<QPushButton>(bar, name);
      QVERIFY2(button->isFlat() && !button->autoDefault() && button->text().isEmpty() && !button->icon().isNull(),
               name);
    }
  }

  void typingEmitsOneSearchPerCharacter() {
    NodeSearchWidget bar;
    SignalLog log;
    log.watch(&bar);
    QTest::keyClicks(child<QLineEdit>(bar, "lineEditFilter"), "ab");
    QCOMPARE(log.entries, (QStringList{"search(a,0)", "search(ab,0)"}));
  }

  // With "ab" typed and "Port Name" chosen, each user action gives exactly these signals.
  void userActions_data() {
    // The action is a code word decoded in userActions; those starting with "button" are the
    // object names of the buttons to click.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    // The order is part of the expectation: the search comes first, so the step after it applies
    // to results for the current text.
    QTest::newRow("Return") << "Return" << QStringList{"search(ab,2)", "next(false)"};
    QTest::newRow("keypad Enter") << "Enter" << QStringList{"search(ab,2)", "next(false)"};
    QTest::newRow("next button") << "buttonNext" << QStringList{"search(ab,2)", "next(false)"};
    QTest::newRow("previous button") << "buttonPrev" << QStringList{"search(ab,2)", "next(true)"};
    QTest::newRow("search button") << "buttonSearch" << QStringList{"search(ab,2)"};
    QTest::newRow("kind Type") << "kind1" << QStringList{"search(ab,1)"};
    QTest::newRow("clear button") << "clear" << QStringList{"search(,2)"};
    QTest::newRow("Escape in the filter") << "Escape" << QStringList{"close()"};
    QTest::newRow("Escape on the kind box") << "EscapeKind" << QStringList{"close()"};
    QTest::newRow("close button") << "buttonClose" << QStringList{"close()"};
    QTest::newRow("other key on the bar") << "F5" << QStringList{};
  }
  void userActions() {
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new NodeSearchWidget;
    layout->addWidget(bar);
    window.show();
    // QTest::mouseClick aims at the centre of a widget, so the layout must have placed the buttons
    // before they are clicked.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SignalLog log;
    log.watch(bar);
    auto* filter = child<QLineEdit>(*bar, "lineEditFilter");
    QTest::keyClicks(filter, "ab");
    child<QComboBox>(*bar, "comboBoxType")->setCurrentIndex(2);
    // The preparation itself emits three searches, two for the keys and one for the new kind. They
    // are checked and then cleared, which leaves only the signals of the action under test.
    QCOMPARE(log.entries, (QStringList{"search(a,0)", "search(ab,0)", "search(ab,2)"}));
    log.entries.clear();

    if (action == "Return") {
      QTest::keyClick(filter, Qt::Key_Return);
    } else if (action == "Enter") {
      QTest::keyClick(filter, Qt::Key_Enter, Qt::KeypadModifier);
    } else if (action.startsWith("button")) {
      QTest::mouseClick(child<QPushButton>(*bar, action.toLatin1().constData()), Qt::LeftButton);
    } else if (action == "kind1") {
      child<QComboBox>(*bar, "comboBoxType")->setCurrentIndex(1);
    } else if (action == "clear") {
      // QLineEdit creates its clear button itself, so it is found by type and not by an object
      // name of the bar.
      QToolButton* clear = filter->findChild<QToolButton*>();
      QVERIFY(clear);
      QTest::mouseClick(clear, Qt::LeftButton);
    } else if (action == "Escape") {
      QTest::keyClick(filter, Qt::Key_Escape);
    } else if (action == "EscapeKind") {
      QTest::keyClick(child<QComboBox>(*bar, "comboBoxType"), Qt::Key_Escape);
    } else if (action == "F5") {
      // The key goes to the bar itself, not to one of its children, and must pass without a
      // signal.
      QTest::keyClick(bar, Qt::Key_F5);
    }
    QCOMPARE(log.entries, expected);
  }

  void counterTexts_data() {
    QTest::addColumn<QList<quint64>>("results");  // total, current; empty: not called
    QTest::addColumn<QList<quint64>>("current");  // empty: not called
    QTest::addColumn<QString>("shown");
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    // setResults takes total before current while the label shows current first: (5, 1) reads
    // "1/5".
    QTest::newRow("results") << QList<quint64>{5, 1} << QList<quint64>{} << "1/5";
    QTest::newRow("then a step") << QList<quint64>{5, 1} << QList<quint64>{3} << "3/5";
    QTest::newRow("no results") << QList<quint64>{0, 0} << QList<quint64>{0} << "0/0";
    // The current number is not limited by the total: a step to 7 while the total is still 0 shows
    // "7/0".
    QTest::newRow("step before any results") << QList<quint64>{} << QList<quint64>{7} << "7/0";
    // The total is 2^64 - 1, so a narrower or signed conversion on the way to the label would
    // change the digits.
    QTest::newRow("64-bit values") << QList<quint64>{kMax, kMax - 1} << QList<quint64>{}
                                   << "18446744073709551614/18446744073709551615";
  }
  void counterTexts() {
    QFETCH(QList<quint64>, results);
    QFETCH(QList<quint64>, current);
    QFETCH(QString, shown);
    NodeSearchWidget bar;
    if (!results.isEmpty()) bar.setResults(results[0], results[1]);
    if (!current.isEmpty()) bar.setCurrentResult(current[0]);
    QCOMPARE(counterText(bar), shown);
  }

  void destroyingTheBarSearchesOnceMoreWithAnEmptyText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("lastSignals");
    // The last search carries an empty text although "ab" is typed, and keeps the chosen kind,
    // index 1.
    QTest::newRow("text typed") << "ab" << QStringList{"search(,1)"};
    QTest::newRow("empty filter") << "" << QStringList{};
  }
  void destroyingTheBarSearchesOnceMoreWithAnEmptyText() {
    QFETCH(QString, typed);
    QFETCH(QStringList, lastSignals);
    auto* bar = new NodeSearchWidget;
    child<QComboBox>(*bar, "comboBoxType")->setCurrentIndex(1);
    // Kind and text are set before the log is attached, so it holds only what the destructor
    // emits.
    child<QLineEdit>(*bar, "lineEditFilter")->setText(typed);
    SignalLog log;
    log.watch(bar);
    // The answer reaches the bar while it is being destroyed; its form must still be there.
    QString counterSeen;
    // Runs inside the delete below and calls back into the bar, as a host's search handler would.
    // With an empty filter it is not called and counterSeen stays unset, which is why the last
    // check is conditional.
    connect(bar, &NodeSearchWidget::searchRequested, &log, [&](const QString&, SearchData::Type) {
      bar->setResults(0, 0);
      counterSeen = counterText(*bar);
    });
    delete bar;
    QCOMPARE(log.entries, lastSignals);
    if (!lastSignals.isEmpty()) QCOMPARE(counterSeen, QString("0/0"));
  }

  // needed = text width + search button width + 50. The filter frame grows once needed reaches its
  // natural width; the results frame gives way once needed is more than half of both frames.
  void sizePolicies_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("letters");
    QTest::addColumn<QSizePolicy::Policy>("filter");
    QTest::addColumn<QSizePolicy::Policy>("results");
    QTest::newRow("short text") << 1039 << 2 << QSizePolicy::Preferred << QSizePolicy::Expanding;
    QTest::newRow("long text") << 1039 << 120 << QSizePolicy::Expanding << QSizePolicy::Preferred;
    // Without text, needed is just the button width plus 50. At a bar width of 300 that already
    // exceeds half of both frames, yet stays below the filter frame's natural width.
    QTest::newRow("empty, narrow bar") << 300 << 0 << QSizePolicy::Preferred << QSizePolicy::Preferred;
  }
  void sizePolicies() {
    QFETCH(int, width);
    QFETCH(int, letters);
    QFETCH(QSizePolicy::Policy, filter);
    QFETCH(QSizePolicy::Policy, results);
    NodeSearchWidget bar;
    bar.resize(width, 37);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    child<QLineEdit>(bar, "lineEditFilter")->setText(QString(letters, 'm'));
    QCoreApplication::processEvents();
    QCOMPARE(child<QFrame>(bar, "frameFilter")->sizePolicy().horizontalPolicy(), filter);
    QCOMPARE(child<QFrame>(bar, "frameResults")->sizePolicy().horizontalPolicy(), results);
    QCOMPARE(child<QFrame>(bar, "frameFilter")->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(child<QFrame>(bar, "frameResults")->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
  }

  // Each change of the text and each resize applies both rules again.
  void sizePoliciesFollowTextAndSize() {
    NodeSearchWidget bar;
    bar.resize(1039, 37);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto* filterFrame = child<QFrame>(bar, "frameFilter");
    auto* resultsFrame = child<QFrame>(bar, "frameResults");
    auto* filter = child<QLineEdit>(bar, "lineEditFilter");
    // The policies are compared directly after setText, so a text change must apply the rules at
    // once. After a resize they are polled for, which allows events to settle first.
    filter->setText(QString(120, 'm'));
    QCOMPARE(filterFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    filter->setText("mm");
    QCOMPARE(filterFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(resultsFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    bar.resize(250, 37);
    QTRY_COMPARE(resultsFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    bar.resize(1039, 37);
    QTRY_COMPARE(resultsFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  }

  void showingOrActivatingPutsTheCursorIntoTheFilter() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    layout->addWidget(other);
    auto* bar = new NodeSearchWidget;
    // Hidden explicitly so that showing the window leaves it hidden and the later show() is a real
    // change of visibility.
    bar->hide();
    layout->addWidget(bar);
    window.show();
    // Qt reports a focus widget only for an active window, so waiting for exposure would not be
    // enough.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    bar->show();
    QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(*bar, "lineEditFilter"));
    // Focus is moved away, and the move waited for, so that activate() has to bring it back by
    // itself.
    other->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), other);
    bar->activate();
    QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(*bar, "lineEditFilter"));
  }
};

// The bar removes itself from inside its own key handler or button click; the host keeps to the
// contract (deleteLater, forget at once, answer the bar that asked).
class NodeSearchLifetimeTest : public QObject {
  Q_OBJECT
 private slots:
  void hostRemovesTheBar_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
  }
  void hostRemovesTheBar() {
    QFETCH(bool, byEscape);
    SearchHost host;
    host.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    host.activateSearch();
    // Turns null when the widget is really destroyed, which host.bar cannot show because the host
    // clears it earlier.
    QPointer<NodeSearchWidget> bar = host.bar;
    QTest::keyClicks(child<QLineEdit>(*bar, "lineEditFilter"), "ab");
    QCOMPARE(counterText(*bar), QString("1/4"));
    host.searches.clear();

    if (byEscape)
      QTest::keyClick(child<QLineEdit>(*bar, "lineEditFilter"), Qt::Key_Escape);
    else
      QTest::mouseClick(child<QPushButton>(*bar, "buttonClose"), Qt::LeftButton);
    QCOMPARE(host.bar, nullptr);
    QVERIFY(bar);  // still alive until the event loop comes back
    // Naming the event type delivers the pending deletion here, without a running event loop. The
    // bar's destructor, and with it the last search, runs inside this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!bar);
    // The host still received the final search after forgetting the bar, and its answer went to
    // the old widget without bringing a bar back.
    QCOMPARE(host.searches, QStringList{"search(,0)"});
    QCOMPARE(host.bar, nullptr);

    // The next search action makes a new bar.
    host.activateSearch();
    QVERIFY(host.bar);
    QCOMPARE(counterText(*host.bar), QString("0/0"));
  }
};

KX_TEST(NodeSearchWidgetTest)
KX_TEST(NodeSearchLifetimeTest)
#include "tst_node_search_widget.moc"
