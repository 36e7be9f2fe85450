/*
 * Tests the query builder panel and the query and statistics files it reads and writes. Tests
 * drive the widgets by object name, script the answers to its file and colour dialogs, and read
 * its warning boxes back from captured log lines. The panel itself just emits a request for each
 * new query; a test that needs the query listed connects that signal back to addQuery, as the
 * replay mode would. File tests compare exact bytes, including a streamed statistics file against
 * the same data built as one JSON document. The palette test must run first, because its colour
 * counter is shared by all panels in the process.
 */
#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/settings_table.h"
#include "kx_file_size_limit.h"
#include "kx_growth.h"
#include "kx_log_capture.h"
#include "kx_named_pipe.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "replay/QueriesModel.h"
#include "replay/QueryBuilderWidget.h"
#include "replay/TimelineWidget.h"
#include "replay/query_files.h"

using kestrix::LogQuery;
using S = BT::NodeStatus;

namespace {

// The log line of a headless warning box.
QString headless(const QString& title, const QString& text) {
  // Going through QDebug gives the expected line the same quoting and escaping as the real one:
  // strings are put in quotes and a line break becomes \n. The trailing space that QDebug may
  // leave is trimmed.
  QString line;
  QDebug(&line) << "[headless]" << title << ":" << text;
  return line.trimmed();
}

// Keeps just the warning boxes, in the order they appeared, so other log output cannot upset a
// comparison of the whole list.
QStringList headlessLines(const kxtest::LogCapture& log) {
  QStringList lines;
  for (const QString& text : log.texts())
    if (text.startsWith(QStringLiteral("[headless]"))) lines << text;
  return lines;
}

const QString kFiltering = QStringLiteral("Error in filtering...");
const QString kNotValid = QStringLiteral("The filter is not valid, can't create a query.");
const QString kEmpty = QStringLiteral("The filter is empty, can't create a query.");
const QString kNoQueries =
    QStringLiteral("The file does not contain any queries.\nMake sure this is a Behavior Tree queries file!.");

// An empty colour means that none is chosen yet: the panel assigns one from its palette when the
// query is listed.
LogQuery::Ptr query(const char* filter, LogQuery::QueryType type, const char* color, bool visible = true) {
  auto q = LogQuery::create();
  q->filter = filter;
  q->type = type;
  q->color = color;
  q->visible = visible;
  return q;
}

// Replaces any earlier file of that name; the folder must already exist. A failure ends the
// process, since the tests that follow would be checking the wrong input.
QString writeFile(const QString& name, const QByteArray& bytes) {
  const QString path = kxtest::tempDir() + "/" + name;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
  return path;
}

// A path whose folder is a regular file: nothing can be written there.
QString unwritablePath(const QString& name) {
  // A plain file stands where the folder would be, so opening the path fails whatever rights the
  // user running the tests has. Taking away write permission would not stop an administrator.
  const QString blocker = writeFile(QStringLiteral("plain-file"), "x");
  return blocker + "/" + name;
}

// A file that cannot be opened gives a null string, so a comparison with expected content fails
// instead of passing unnoticed.
QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The boxes a load shows for its warnings (title|text each): one as it is, more in one summary.
QStringList boxesOf(const QString& fileName, const QStringList& warnings) {
  // A single warning keeps its own title and text, and no warning gives an empty list.
  if (warnings.size() <= 1) {
    QStringList boxes;
    // The second section call takes all that follows the first bar, so a bar inside the text would
    // be kept.
    for (const QString& warning : warnings) boxes << headless(warning.section('|', 0, 0), warning.section('|', 1));
    return boxes;
  }
  // The summary takes the title of the first warning. Three warnings for load.btquery start with
  // "3 entries of load.btquery were skipped.", then a blank line and one dash line for each.
  const QString title = warnings.first().section('|', 0, 0);
  QString text = QStringLiteral("%1 entries of %2 were skipped.").arg(warnings.size()).arg(fileName);
  if (warnings.size() > 5) text += QStringLiteral(" The first 5:");
  text += "\n";
  for (const QString& warning : warnings.mid(0, 5)) {
    text += "\n- ";
    // A warning whose title differs from the box's title carries it in front of its text, so that
    // the kind of problem is not lost.
    if (warning.section('|', 0, 0) != title) text += warning.section('|', 0, 0) + ": ";
    text += warning.section('|', 1);
  }
  return {headless(title, text + "\n\nThe program's log lists every one.")};
}

// Stands in for Log-replay mode: lists every requested query.
void listEveryRequest(QueryBuilderWidget& panel) {
  // The panel is also the context object, so the connection ends with it and the captured
  // reference cannot outlive it.
  QObject::connect(&panel, &QueryBuilderWidget::queryRequested, &panel,
                   [&panel](const LogQuery::Ptr& q) { panel.addQuery(q); });
}

// Saved under $KX_GRAB_DIR when that is set, so a person can look.
void keep(const QImage& image, const QString& fileName) {
  // Without the variable nothing is written, so an ordinary run leaves no pictures behind.
  if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty()) image.save(QDir(dir).filePath(fileName));
}

// Gives for example "1|Move*||shown" for an instance query without a colour. Id and order are left
// out, so queries loaded into another panel can be compared with the saved ones. The three strings
// go into one arg call, which replaces them in a single pass: a percent sign in a filter is not
// taken for a placeholder.
QString describe(const LogQuery& q) {
  return QStringLiteral("%1|%2|%3|%4")
      .arg(int(q.type))
      .arg(QString::fromStdString(q.filter), QString::fromStdString(q.color), q.visible ? "shown" : "hidden");
}

// The statistics file built as one JSON document: what the streamed writer must write byte for byte.
QByteArray statisticsDocument(const std::vector<LogQuery::Ptr>& queries) {
  using Json = nlohmann::json;
  // A default Json is null and turns into an object at the first query, so no queries give the
  // text "null".
  Json document;
  for (const auto& q : queries) {
    // The library sorts object keys, so the output is alphabetical whatever the order here. The
    // "transitions" key is added in the loop below and is therefore absent for a query without
    // events, while the count is still written as 0.
    Json statistics{{"failure_count", q->results.failureCount},
                    {"running_duration_ms", q->results.runningTime / 1000},
                    {"success_count", q->results.successCount},
                    {"transitions_count", q->results.events.size()}};
    for (const QueryEvent& e : q->results.events) {
      // A status without a text is written as JSON null. Building a Json string from a null
      // pointer has to be avoided, hence the check below.
      const char* status = toStr(e.transition.status);
      // Times are divided as integers, which cuts towards zero: 1999 becomes 1 and -1500 becomes
      // -1.
      statistics["transitions"].push_back(Json{{"duration_ms", e.duration / 1000},
                                               {"transition",
                                                {{"node_uid", e.transition.uid},
                                                 {"status", status ? Json(status) : Json()},
                                                 {"timestamp_ms_epoch", e.transition.timestamp / 1000}}}});
    }
    const char* type = q->type == LogQuery::NodeType       ? "NodeType"
                       : q->type == LogQuery::InstanceName ? "InstanceName"
                                                           : "Unknown";
    document["Queries"].push_back(
        Json{{"info", {{"color", q->color}, {"filter", q->filter}, {"type", type}, {"visible", q->visible}}},
             {"statistics", statistics}});
  }
  // Two spaces of indent, non-ASCII characters kept as they are, and invalid UTF-8 replaced. The
  // default error handler would throw on such bytes.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

// A failed write returns a text that no statistics document can equal, so the comparison in the
// test fails and shows the reason.
QByteArray streamed(const std::vector<LogQuery::Ptr>& queries) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  if (!kestrix::writeStatistics(buffer, queries)) return "write failed";
  return buffer.data();
}

}  // namespace

// Each test builds its own panels, but the palette counter, the settings and the temporary folder
// are shared within the process. Tests that depend on them either run first or use file names of
// their own.
class QueryBuilderWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  // First in its process: the palette counter is process-wide and starts here at 0.
  void paletteAcrossPanels() {
    QueryBuilderWidget first;
    QueryBuilderWidget second;
    QStringList colors;
    // The two panels take turns unevenly on purpose: the colours still follow one sequence, which
    // proves that the counter is shared. The sixth query gets the first colour again, as the
    // palette has five.
    for (QueryBuilderWidget* panel : {&first, &second, &first, &second, &second, &first}) {
      auto q = query("Sequence", LogQuery::NodeType, "");
      panel->addQuery(q);
      colors << QString::fromStdString(q->color);
    }
    QCOMPARE(colors, (QStringList{"#ef2929", "#8ae234", "#729fcf", "#ad7fa8", "#fcaf3e", "#ef2929"}));
    // A query with a colour keeps it and does not advance the palette; removals do not rewind it.
    auto own = query("Fallback", LogQuery::NodeType, "#123456");
    first.addQuery(own);
    QCOMPARE(own->color, std::string("#123456"));
    first.clear();
    auto next = query("Fallback", LogQuery::NodeType, "");
    second.addQuery(next);
    // The sixth query took the first colour and "#123456" did not count, so the second colour is
    // next. Clearing the first panel changed nothing.
    QCOMPARE(next->color, std::string("#8ae234"));
  }

  void form() {
    QueryBuilderWidget panel;
    QCOMPARE(panel.objectName(), QStringLiteral("QueryBuilderWidget"));
    QCOMPARE(panel.size(), QSize(300, 253));
    for (const char* name : {"verticalLayout", "horizontalLayoutType", "horizontalLayoutFilter",
                             "horizontalLayoutActions", "label", "rbType", "rbName", "lineEditFilter", "tableView"})
      QVERIFY2(panel.findChild<QObject*>(name), name);
    // The name is the widget's object name, the icon is the resource's file name without its
    // suffix, and the flag tells whether the button is usable while nothing is typed or selected.
    struct Button {
      const char* name;
      const char* icon;
      bool enabled;
    };
    for (const Button& b : {Button{"buttonAddFilter", "plus", false}, Button{"buttonRemoveFilter", "delete_bin", false},
                            Button{"buttonMoveDown", "arrow_down", false}, Button{"buttonMoveUp", "arrow_up", false},
                            Button{"buttonLoadQueries", "folder_open", true}, Button{"buttonSaveQueries", "save", true},
                            Button{"buttonExportStatistics", "file-text", true}}) {
      auto* button = panel.findChild<QPushButton*>(b.name);
      QVERIFY2(button, b.name);
      QCOMPARE(button->isEnabled(), b.enabled);
      QVERIFY(button->isFlat());
      QVERIFY(button->text().isEmpty());
      QCOMPARE(button->minimumSize(), QSize(24, 24));
      QCOMPARE(button->maximumSize(), QSize(24, 24));
      QCOMPARE(button->iconSize(), QSize(20, 20));
      QVERIFY2(!button->icon().isNull(), b.icon);
      // A QIcon made from a missing file need not be null, so the resource itself is looked up as
      // well.
      QVERIFY2(QFile::exists(QStringLiteral(":/resources/icons_svg/%1.svg").arg(b.icon)), b.icon);
    }
    QVERIFY(panel.findChild<QRadioButton*>("rbType")->isChecked());
    auto* line = panel.findChild<QLineEdit*>("lineEditFilter");
    QCOMPARE(line->placeholderText(), QStringLiteral("Query filter"));
    QVERIFY(line->isClearButtonEnabled());
    auto* table = panel.findChild<QTableView*>("tableView");
    QCOMPARE(table->model(), panel.model());
    QVERIFY(table->horizontalHeader()->isHidden());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->dragDropMode(), QAbstractItemView::InternalMove);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->font().pointSize(), 10);
    // The check box, letter and colour columns keep 20 pixels each, and the filter text in column
    // 2 takes the rest of the width.
    for (int column : {0, 1, 3}) {
      QCOMPARE(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Fixed);
      QCOMPARE(table->horizontalHeader()->sectionSize(column), 20);
    }
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
  }

  // Adding takes two steps: the button emits a request holding a new query, and the filter line
  // stays as it is until addQuery lists that query. A listener that refuses the request thus
  // leaves the user's text in place.
  void addFromTheFilterLine() {
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    auto* line = panel.findChild<QLineEdit*>("lineEditFilter");
    auto* add = panel.findChild<QPushButton*>("buttonAddFilter");
    QSignalSpy requested(&panel, &QueryBuilderWidget::queryRequested);
    line->setText(QStringLiteral("Move*"));
    QVERIFY(add->isEnabled());
    panel.findChild<QRadioButton*>("rbName")->setChecked(true);
    add->click();
    QCOMPARE(requested.size(), 1);
    const auto asked = requested[0][0].value<LogQuery::Ptr>();
    // Type 1 comes from the name button. The colour is still empty, because the palette is applied
    // when the query is listed.
    QCOMPARE(describe(*asked), QStringLiteral("1|Move*||shown"));
    // The order -1 marks a query that is in no table yet.
    QCOMPARE(asked->order, -1);
    QCOMPARE(line->text(), QStringLiteral("Move*"));  // kept until the query is listed

    panel.findChild<QRadioButton*>("rbType")->setChecked(true);
    line->setText(QStringLiteral("Sequence"));
    add->click();
    QCOMPARE(requested[1][0].value<LogQuery::Ptr>()->type, LogQuery::NodeType);
    QVERIFY(requested[1][0].value<LogQuery::Ptr>()->id > asked->id);

    // The line holds "Sequence" by now while the listed query is "Move*". Listing clears the line
    // whatever it holds, and that disables the add button again.
    panel.addQuery(asked);
    QVERIFY(line->text().isEmpty());
    QVERIFY(!add->isEnabled());

    kxtest::LogCapture log;
    // Called directly, because the add button is disabled for an empty line and a click on it
    // would do nothing. The slot has to refuse the empty filter itself.
    panel.onQueryAddRequested();  // an empty line
    QCOMPARE(requested.size(), 2);
    QCOMPARE(headlessLines(log), QStringList{headless(kFiltering, kEmpty)});
  }

  // The panel as the side panel shows it: three listed queries (one hidden), the second selected.
  void grabbed() {
    QueryBuilderWidget panel;
    panel.addQuery(query("Sequence", LogQuery::NodeType, "#ef2929"));
    panel.addQuery(query("MainTree/Move*", LogQuery::InstanceName, "#8ae234", false));
    panel.addQuery(query("Grasp", LogQuery::NodeType, "#729fcf"));
    panel.findChild<QLineEdit*>("lineEditFilter")->setText(QStringLiteral("Arm/Release*"));
    panel.findChild<QRadioButton*>("rbName")->setChecked(true);
    panel.show();
    // The widget has to be on screen before the grab, so that the table has laid out its rows and
    // their colour buttons.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.findChild<QTableView*>("tableView")->selectRow(1);
    const QImage image = panel.grab().toImage();
    keep(image, QStringLiteral("query_builder.png"));
    // A grab has device pixels: on a screen with ratio 2 the panel of 300 by 253 gives an image of
    // 600 by 506.
    QCOMPARE(image.size(), QSize(300, 253) * image.devicePixelRatio());
    // The colour buttons show their colours.
    QSet<QRgb> colors;
    // Every pixel's colour goes into a set, so the check does not depend on where the buttons are
    // drawn.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) colors.insert(image.pixel(x, y));
    for (const char* color : {"#ef2929", "#8ae234", "#729fcf"}) QVERIFY2(colors.contains(QColor(color).rgb()), color);
  }

  // The first argument is the instance name and the second the node type. The checked radio button
  // decides which of them fills the line, and the type button is checked at the start.
  void setFilterFromNode() {
    QueryBuilderWidget panel;
    auto* line = panel.findChild<QLineEdit*>("lineEditFilter");
    panel.setFilterFromNode(QStringLiteral("MainTree/Fallback"), QStringLiteral("Fallback"));
    QCOMPARE(line->text(), QStringLiteral("Fallback"));
    panel.findChild<QRadioButton*>("rbName")->setChecked(true);
    panel.setFilterFromNode(QStringLiteral("MainTree/Fallback"), QStringLiteral("Fallback"));
    QCOMPARE(line->text(), QStringLiteral("MainTree/Fallback"));
  }

  // A name read from a log longer than a line field takes by default fills the filter whole: a
  // query on a cut name would find nothing.
  void longNameFillsTheFilterWhole() {
    QueryBuilderWidget panel;
    auto* line = panel.findChild<QLineEdit*>("lineEditFilter");
    panel.findChild<QRadioButton*>("rbName")->setChecked(true);
    // 40,009 characters in all. A QLineEdit takes 32,767 by default and cuts off the rest, so the
    // panel has to raise that limit.
    const QString name = "MainTree/" + QString(40000, u'n');
    panel.setFilterFromNode(name, QStringLiteral("Fallback"));
    QCOMPARE(line->text(), name);
  }

  void colorButtons() {
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    QSignalSpy changed(&panel, &QueryBuilderWidget::changed);
    auto q = query("Sequence", LogQuery::NodeType, "#abcdef");
    panel.addQuery(q);
    // The spy was connected before the query was listed, so it counts the signal from the listing
    // itself.
    QCOMPARE(changed.size(), 1);  // the new colour button
    auto* table = panel.findChild<QTableView*>("tableView");
    // The colour button sits inside a holder widget that the table keeps for column 3, so it is
    // reached by way of the index widget.
    QWidget* holder = table->indexWidget(panel.model()->index(0, 3));
    QVERIFY(holder);
    auto* button = holder->findChild<QPushButton*>();
    QVERIFY(button);
    QCOMPARE(button->styleSheet(), QStringLiteral("QPushButton{background-color:#abcdef;border:none}"));
    QCOMPARE(button->toolTip(), QStringLiteral("Click to choose another color"));
    QVERIFY(button->isFlat());
    QCOMPARE(button->maximumHeight(), 20);

    button->click();  // cancelled
    // No colour answer is scripted yet, which stands for a cancelled dialog. The dialog must still
    // have been opened with the query's present colour.
    QCOMPARE(questions->colorsAsked, QList<QColor>{QColor("#abcdef")});
    QCOMPARE(q->color, std::string("#abcdef"));
    QCOMPARE(changed.size(), 1);

    questions->colorAnswers.push_back(QColor(255, 0, 16));
    button->click();
    // 255, 0 and 16 are ff, 00 and 10 in hexadecimal. The query and the button must change
    // together, with one more changed signal.
    QCOMPARE(q->color, std::string("#ff0010"));
    QCOMPARE(button->styleSheet(), QStringLiteral("QPushButton{background-color:#ff0010;border:none}"));
    QCOMPARE(changed.size(), 2);
  }

  void removeAndMove() {
    QueryBuilderWidget panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* table = panel.findChild<QTableView*>("tableView");
    auto* remove = panel.findChild<QPushButton*>("buttonRemoveFilter");
    auto* down = panel.findChild<QPushButton*>("buttonMoveDown");
    auto* up = panel.findChild<QPushButton*>("buttonMoveUp");
    std::vector<LogQuery::Ptr> added;
    for (const char* color : {"#000001", "#000002", "#000003"}) {
      added.push_back(query(color, LogQuery::NodeType, color));
      panel.addQuery(added.back());
    }
    // Reads the colour from the button's style sheet: the part between the first and second colon
    // is "#000002;border", and what stands before the semicolon is the colour. A row without a
    // button gives an empty string, which fails the comparison.
    const auto colorAt = [&](int row) {
      QWidget* holder = table->indexWidget(panel.model()->index(row, 3));
      return holder ? holder->findChild<QPushButton*>()->styleSheet().section(':', 1, 1).section(';', 0, 0) : QString();
    };
    // Listing a query emits changed too, so the spies start after the three additions.
    QSignalSpy changed(&panel, &QueryBuilderWidget::changed);
    QSignalSpy removed(&panel, &QueryBuilderWidget::queryRemoved);

    table->selectRow(0);
    // All three buttons are enabled by the selection alone, even in the first row, where moving up
    // has no effect.
    QVERIFY(remove->isEnabled() && down->isEnabled() && up->isEnabled());
    up->click();  // the first row stays
    QCOMPARE(changed.size(), 0);
    down->click();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(panel.queries(), (std::vector<LogQuery::Ptr>{added[1], added[0], added[2]}));
    // The selection has to stay on the moved query. Otherwise the next click on the button would
    // move a different one.
    QCOMPARE(table->selectionModel()->selectedRows().first().row(), 1);  // the selection follows
    down->click();
    down->click();  // the last row stays
    // Of these two clicks the first moves the query from row 1 to row 2 and the second finds it at
    // the bottom. With the earlier move that makes two signals.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(panel.queries(), (std::vector<LogQuery::Ptr>{added[1], added[2], added[0]}));
    up->click();
    QCOMPARE(panel.queries(), (std::vector<LogQuery::Ptr>{added[1], added[0], added[2]}));
    // The buttons belong to the view and not to the model's data, so a move in the model has to
    // bring them along. The filters equal the colours here, which makes a mix-up easy to see.
    QCOMPARE(colorAt(0), QStringLiteral("#000002"));  // the colour buttons move with their rows
    QCOMPARE(colorAt(1), QStringLiteral("#000001"));

    table->selectRow(1);
    remove->click();
    QCOMPARE(removed.size(), 1);
    // Listeners find the query by its id: once it is removed, its old row belongs to another
    // query.
    QCOMPARE(removed[0][0].toInt(), added[0]->id);  // the id, not the row
    QCOMPARE(panel.queries(), (std::vector<LogQuery::Ptr>{added[1], added[2]}));
    QCOMPARE(colorAt(1), QStringLiteral("#000003"));  // the row below moved up with its button

    // Unchecking a row's box is a change too.
    changed.clear();
    // Sets the state through the model, as the check box does. The panel must pass the model's own
    // signal on as changed.
    panel.model()->setData(panel.model()->index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!added[1]->visible);

    table->clearSelection();
    QVERIFY(!remove->isEnabled() && !down->isEnabled() && !up->isEnabled());
  }

  // Listing a file's queries and laying them out cost in proportion to their number: four times
  // the queries, about four times the time. The table is shown, as on screen: a table that lays
  // out every row for each row added, or that lays out a widget of every row for each row,
  // costs the square of the rows.
  void loadAndLayoutGrowLinearly() {
    const auto measure = [](int rows) {
      // Builds one entry per row, with a comma before each but the first. The file name carries
      // the row count, so the two sizes do not overwrite each other.
      QByteArray text = "{\"Queries\": [";
      for (int row = 0; row < rows; ++row) text += QByteArray(row ? "," : "") + "{\"type\":0,\"filter\":\"MoveBase\"}";
      const QString path = writeFile(QString("layout-%1.btquery").arg(rows), text + "]}");
      QueryBuilderWidget panel;
      // Without this connection the load would just emit requests and no row would ever be laid
      // out.
      listEveryRequest(panel);
      panel.resize(300, 600);
      panel.show();
      // Deals with the events of showing the empty panel first, so that their cost is not part of
      // the measured time.
      QCoreApplication::processEvents();
      const double time = kxtest::milliseconds([&] {
        panel.loadQueries(path);
        // Layout work is queued as events, so they are processed inside the timed part. Scrolling
        // to the bottom then makes the last rows need their widgets, and the second pass lays
        // those out.
        QCoreApplication::processEvents();
        panel.findChild<QTableView*>("tableView")->scrollToBottom();
        QCoreApplication::processEvents();
      });
      const auto* table = panel.findChild<QTableView*>("tableView");
      // Guards the measurement itself: if the last row got no button, the time would leave out the
      // work that is being tested.
      if (!table->indexWidget(panel.model()->index(rows - 1, 3))) qFatal("the last row in view has no colour button");
      return time;
    };
    // 8,000 rows are four times 2,000, so work that grows with the square of the rows would show a
    // ratio near 16 instead of 4.
    const kxtest::Growth growth = kxtest::measureTimedGrowth(2000, 8000, measure);
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }

  void clearEmitsNothing() {
    QueryBuilderWidget panel;
    panel.addQuery(query("a", LogQuery::NodeType, "#111111"));
    panel.findChild<QLineEdit*>("lineEditFilter")->setText(QStringLiteral("b"));
    // Created after the query was added, since that emits changed. Clearing is silent, so whoever
    // calls it must refresh the timeline or other users of the queries.
    QSignalSpy changed(&panel, &QueryBuilderWidget::changed);
    QSignalSpy removed(&panel, &QueryBuilderWidget::queryRemoved);
    panel.clear();
    QVERIFY(panel.queries().empty());
    QVERIFY(panel.findChild<QLineEdit*>("lineEditFilter")->text().isEmpty());
    QCOMPARE(changed.size() + removed.size(), 0);
  }

  void saveQueryFile() {
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    panel.addQuery(query("Sequence", LogQuery::NodeType, "#ef2929"));
    panel.addQuery(query("Main*/Move*", LogQuery::InstanceName, "#8ae234", false));
    const QString folder = kxtest::tempDir() + "/queries";
    QDir().mkpath(folder);
    // The answer has no suffix, and the panel adds ".btquery" before it writes.
    questions->fileAnswers = {folder + "/two"};
    panel.onSaveRequested();
    // The dialog starts in the current folder as long as the settings hold none. This needs a
    // process in which no earlier test saved through the dialog.
    QCOMPARE(questions->foldersSeen, QStringList{QDir::currentPath()});  // no folder remembered yet
    // The folder is remembered, not the file, so the next dialog opens where the last file was
    // saved.
    QCOMPARE(QSettings().value(kestrix::settings::kQueryBuilderQueries).toString(), folder);
    QCOMPARE(readFile(folder + "/two.btquery"),
             QStringLiteral(
                 "{\n  \"Queries\": [\n    {\n      \"color\": \"#ef2929\",\n      \"filter\": \"Sequence\",\n"
                 "      \"type\": 0,\n      \"visible\": true\n    },\n    {\n      \"color\": \"#8ae234\",\n"
                 "      \"filter\": \"Main*/Move*\",\n      \"type\": 1,\n      \"visible\": false\n    }\n  ]\n}"));
    // An empty list of answers makes the dialog return without a choice.
    questions->fileAnswers = {};
    panel.onSaveRequested();  // cancelled: nothing
  }

  void queryFileBytes_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("expected");
    // The literal is split after \x9f because the next letter, e, is itself a hexadecimal digit
    // and would be read as part of the escape. The same applies wherever these bytes are followed
    // by a digit or a letter from a to f.
    QTest::newRow("UTF-8 as it is") << u"Grüße/Ångström_*"_qs
                                    << QByteArray(
                                           "{\n  \"Queries\": [\n    {\n      \"color\": \"red\",\n      \"filter\": "
                                           "\"Gr\xc3\xbc\xc3\x9f"
                                           "e/\xc3\x85ngstr\xc3\xb6m_*\",\n      \"type\": 0,\n"
                                           "      \"visible\": true\n    }\n  ]\n}");
    // The filter is a"b\c, a tab and d. JSON needs the quote, the backslash and the tab escaped,
    // so each of them takes two characters in the file.
    QTest::newRow("quotes and a tab escaped") << u"a\"b\\c\td"_qs
                                              << QByteArray(
                                                     "{\n  \"Queries\": [\n    {\n      \"color\": \"red\",\n"
                                                     "      \"filter\": \"a\\\"b\\\\c\\td\",\n      \"type\": 0,\n"
                                                     "      \"visible\": true\n    }\n  ]\n}");
  }
  void queryFileBytes() {
    QFETCH(QString, filter);
    QFETCH(QByteArray, expected);
    auto q = query("", LogQuery::NodeType, "red");
    q->filter = filter.toStdString();
    QCOMPARE(kestrix::queryFileBytes({q}), expected);
    // No queries give "null", not an object with an empty list. Readers of the file have to allow
    // for that.
    QCOMPARE(kestrix::queryFileBytes({}), QByteArray("null"));
  }

  void saveEmptyTable() {
    QueryBuilderWidget panel;
    const QString path = kxtest::tempDir() + "/empty.btquery";
    // Saving an empty table succeeds, yet the file cannot be loaded again: its null root holds no
    // queries, so the load reports false and shows the box.
    QVERIFY(panel.saveQueries(path));
    QCOMPARE(readFile(path), QStringLiteral("null"));
    kxtest::LogCapture log;
    QVERIFY(!panel.loadQueries(path));  // no queries in it
    QCOMPARE(headlessLines(log), QStringList{headless(kFiltering, kNoQueries)});
  }

  // Each row gives a file's content, the requests it must produce and the warnings it must show.
  // An unusable entry costs one warning and does not stop the entries after it, while an unusable
  // root gives a single warning for the whole file.
  void loadQueryFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("requested");  // type|filter|color|visibility of each request
    QTest::addColumn<QStringList>("warnings");   // title|text of each warning
    const QString notValid = kFiltering + "|" + kNotValid;
    const QString empty = kFiltering + "|" + kEmpty;
    const QString none = kFiltering + "|" + kNoQueries;
    // Wraps a list of entries in the root object that a query file needs, so the rows below show
    // just what varies.
    const auto entries = [](const QByteArray& list) { return "{\"Queries\": [" + list + "]}"; };
    QTest::newRow("saved file")
        << entries(
               "{\"color\":\"#ef2929\",\"filter\":\"Sequence\",\"type\":0,\"visible\":true},"
               "{\"color\":\"#8ae234\",\"filter\":\"Main*/Move*\",\"type\":1,\"visible\":false}")
        << QStringList{"0|Sequence|#ef2929|shown", "1|Main*/Move*|#8ae234|hidden"} << QStringList{};
    QTest::newRow("only type and filter")
        << entries("{\"type\":1,\"filter\":\"x\"}") << QStringList{"1|x||shown"} << QStringList{};
    // The entry in the middle is skipped with a warning, and the ones before and after it are
    // still requested in file order.
    QTest::newRow("second lacks its filter")
        << entries("{\"type\":0,\"filter\":\"a\"},{\"type\":0},{\"type\":1,\"filter\":\"c\"}")
        << QStringList{"0|a||shown", "1|c||shown"} << QStringList{notValid};
    QTest::newRow("without type") << entries("{\"filter\":\"a\"}") << QStringList{} << QStringList{notValid};
    QTest::newRow("entry not an object") << entries("[1],\"a\",{\"type\":0,\"filter\":\"b\"}")
                                         << QStringList{"0|b||shown"} << QStringList{notValid, notValid};
    QTest::newRow("filter not a string") << entries("{\"type\":0,\"filter\":7},{\"type\":0,\"filter\":null}")
                                         << QStringList{} << QStringList{notValid, notValid};
    // A number inside a string, a null and an array are all refused. The text "0" is not converted
    // to 0.
    QTest::newRow("type of another kind")
        << entries("{\"type\":\"0\",\"filter\":\"a\"},{\"type\":null,\"filter\":\"a\"},{\"type\":[0],\"filter\":\"a\"}")
        << QStringList{} << QStringList{notValid, notValid, notValid};
    // The first two lie just one step outside the range of a signed 32-bit integer. The last is
    // the largest unsigned 64-bit number, which would become -1 if it were simply cast.
    QTest::newRow("type outside 32 bits")
        << entries(
               "{\"type\":2147483648,\"filter\":\"a\"},{\"type\":-2147483649,\"filter\":\"b\"},"
               "{\"type\":1e300,\"filter\":\"c\"},{\"type\":18446744073709551615,\"filter\":\"d\"}")
        << QStringList{} << QStringList{notValid, notValid, notValid, notValid};
    // Both ends of the range are accepted although neither is a known type: the check is about
    // fitting into the integer, not about meaning.
    QTest::newRow("type ends of 32 bits")
        << entries("{\"type\":2147483647,\"filter\":\"a\"},{\"type\":-2147483648,\"filter\":\"b\"}")
        << QStringList{"2147483647|a||shown", "-2147483648|b||shown"} << QStringList{};
    // Booleans count as 1 and 0, and fractions are cut towards zero, so 1.9 becomes 1 and -0.5
    // becomes 0. The unknown type 7 is passed on unchanged.
    QTest::newRow("booleans and fractions")
        << entries(
               "{\"type\":true,\"filter\":\"a\"},{\"type\":false,\"filter\":\"b\"},{\"type\":1.9,\"filter\":\"c\"},"
               "{\"type\":-0.5,\"filter\":\"d\"},{\"type\":7,\"filter\":\"e\"}")
        << QStringList{"1|a||shown", "0|b||shown", "1|c||shown", "0|d||shown", "7|e||shown"} << QStringList{};
    // An empty filter has a warning of its own, different from the one for a missing filter or one
    // of the wrong kind.
    QTest::newRow("empty filter") << entries("{\"type\":0,\"filter\":\"\"},{\"type\":0,\"filter\":\"b\"}")
                                  << QStringList{"0|b||shown"} << QStringList{empty};
    // A bad colour does not cost the query: it is requested without a colour and without a
    // warning. "red;}" matters most, since the colour goes into the button's style sheet, where
    // the semicolon and brace would end the rule early. "#12345" has five digits, which is no
    // valid length.
    QTest::newRow("colours")
        << entries(
               "{\"type\":0,\"filter\":\"a\",\"color\":\"red\"},{\"type\":0,\"filter\":\"b\",\"color\":\"#80FF0000\"},"
               "{\"type\":0,\"filter\":\"c\",\"color\":\"red;}\"},{\"type\":0,\"filter\":\"d\",\"color\":5},"
               "{\"type\":0,\"filter\":\"e\",\"color\":\"\"},{\"type\":0,\"filter\":\"f\",\"color\":\"#12345\"}")
        << QStringList{"0|a|red|shown", "0|b|#80FF0000|shown", "0|c||shown", "0|d||shown", "0|e||shown", "0|f||shown"}
        << QStringList{};
    // Anything but a JSON boolean counts as missing, so both 0 and the text "false" leave the
    // query shown.
    QTest::newRow("visible not a boolean")
        << entries("{\"type\":0,\"filter\":\"a\",\"visible\":0},{\"type\":0,\"filter\":\"b\",\"visible\":\"false\"}")
        << QStringList{"0|a||shown", "0|b||shown"} << QStringList{};
    QTest::newRow("non-ASCII filter") << entries(
                                             "{\"type\":1,\"filter\":\"Gr\xc3\xbc\xc3\x9f"
                                             "e/*\"}")
                                      << QStringList{u"1|Grüße/*||shown"_qs} << QStringList{};
    QTest::newRow("null root") << QByteArray("null") << QStringList{} << QStringList{none};
    QTest::newRow("array root") << QByteArray("[{\"type\":0,\"filter\":\"a\"}]") << QStringList{} << QStringList{none};
    QTest::newRow("string root") << QByteArray("\"Queries\"") << QStringList{} << QStringList{none};
    QTest::newRow("number root") << QByteArray("12") << QStringList{} << QStringList{none};
    QTest::newRow("boolean root") << QByteArray("true") << QStringList{} << QStringList{none};
    // Member names are case-sensitive, so "queries" is not found and the file counts as having
    // none.
    QTest::newRow("no Queries member") << QByteArray("{\"queries\": []}") << QStringList{} << QStringList{none};
    QTest::newRow("Queries not an array")
        << QByteArray("{\"Queries\": {\"type\":0,\"filter\":\"a\"}}") << QStringList{} << QStringList{none};
    QTest::newRow("Queries empty") << QByteArray("{\"Queries\": []}") << QStringList{} << QStringList{none};
    // Code that calls itself once per level could run out of stack at this depth. The file is
    // valid JSON with an array as its root, so it must end in the ordinary box for a file without
    // queries.
    QByteArray nested(100'000, '[');
    nested += QByteArray(100'000, ']');
    QTest::newRow("100,000 nested arrays") << nested << QStringList{} << QStringList{none};
  }
  void loadQueryFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, requested);
    QFETCH(QStringList, warnings);
    QueryBuilderWidget panel;
    QStringList got;
    // Records the requests in the order they arrive. Nothing lists them, so each one still has the
    // order -1 of a query outside a table.
    connect(&panel, &QueryBuilderWidget::queryRequested, this, [&got](const LogQuery::Ptr& q) {
      QCOMPARE(q->order, -1);
      got << describe(*q);
    });
    const QString path = writeFile(QStringLiteral("load.btquery"), content);
    kxtest::LogCapture log;
    panel.loadQueries(path);
    QCOMPARE(got, requested);
    QCOMPARE(headlessLines(log), boxesOf("load.btquery", warnings));
    QVERIFY(panel.queries().empty());  // listing is Log-replay mode's
  }

  // The expected text is just a beginning, because the rest comes from the JSON parser. The values
  // "(pipe)" and "(folder)" and an empty content are markers that loadErrors() turns into special
  // files.
  void loadErrors_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("textStart");
    QTest::newRow("not JSON") << QByteArray("Queries: yes") << "Error parsing file"
                              << "Not a valid file:\n[json.exception";
    QTest::newRow("truncated") << QByteArray("{\"Queries\": [{\"type\":0,") << "Error parsing file"
                               << "Not a valid file:\n[json.exception";
    QTest::newRow("comments refused") << QByteArray("// queries\n{\"Queries\": [{\"type\":0,\"filter\":\"a\"}]}")
                                      << "Error parsing file"
                                      << "Not a valid file:\n";
    QTest::newRow("too large") << QByteArray() << "Error reading file"
                               << "The file is too large.";
    // Opening it would block until something writes to it.
    QTest::newRow("named pipe") << QByteArray("(pipe)") << "Error reading file"
                                << "not a regular file";
    QTest::newRow("folder") << QByteArray("(folder)") << "Error reading file"
                            << "not a regular file";
  }
  void loadErrors() {
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, textStart);
    const QString special = kxtest::tempDir() + "/special.btquery";
    // A data row before this one may have left a pipe or a folder at this path. Removing a file
    // does not remove a folder, so both calls are made, and the one that does not apply just
    // fails.
    QFile::remove(special);
    QDir(special).removeRecursively();
    // Kept outside the if statement, so that the pipe object lives until the test has finished
    // reading.
    std::optional<kxtest::NamedPipe> pipe;
    if (content == "(pipe)") QVERIFY(pipe.emplace(special).created());
    if (content == "(folder)") QVERIFY(QDir().mkpath(special));
    QString path = pipe || content == "(folder)" ? special : writeFile(QStringLiteral("bad.btquery"), content);
    // One byte more than the limit. The empty file is stretched by resizing, so the test does not
    // have to write the bytes.
    if (content.isEmpty()) QVERIFY(QFile::resize(path, kestrix::kMaxQueryFileSize + 1));  // sparse: no disk used
    QueryBuilderWidget panel;
    QSignalSpy requested(&panel, &QueryBuilderWidget::queryRequested);
    // The reader is tried alone first, and its error then serves as the expected text of the
    // panel's box. This shows that the panel passes on title and text unchanged.
    const auto read = kestrix::readQueryFile(path);
    QVERIFY(!read);
    QCOMPARE(read.error().title, title);
    QVERIFY2(read.error().text.startsWith(textStart), qPrintable(read.error().text));
    kxtest::LogCapture log;
    QVERIFY(!panel.loadQueries(path));
    QCOMPARE(headlessLines(log), QStringList{headless(title, read.error().text)});
    QCOMPARE(requested.size(), 0);
  }

  void loadMissingFile() {
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    questions->fileAnswers = {kxtest::tempDir() + "/no-such.btquery"};
    kxtest::LogCapture log;
    panel.onLoadRequested();
    const QStringList lines = headlessLines(log);
    QCOMPARE(lines.size(), 1);
    // The line for an empty text ends in two quotes. Cutting them off leaves the part up to the
    // start of the text, which every box with this title shares.
    QVERIFY2(lines.first().startsWith(headless("Error reading file", "").chopped(2)), qPrintable(lines.first()));
    // A longer line than the one for an empty text means that a reason was given. Its wording
    // comes from the system, so it is not compared.
    QVERIFY(lines.first().size() > headless("Error reading file", "").size());  // the file's error text
  }

  // A valid entry, one without "filter" and one whose colour would break the style sheet.
  void loadThreeEntries() {
    QueryBuilderWidget panel;
    listEveryRequest(panel);
    QSignalSpy requested(&panel, &QueryBuilderWidget::queryRequested);
    const QString path = writeFile(QStringLiteral("three.btquery"),
                                   "{\"Queries\": [{\"type\":0,\"filter\":\"Sequence\",\"color\":\"#00ff00\"},"
                                   "{\"type\":0,\"color\":\"#0000ff\"},"
                                   "{\"type\":1,\"filter\":\"Main*\",\"color\":\"red;}\",\"visible\":false}]}");
    kxtest::LogCapture log;
    QVERIFY(panel.loadQueries(path));
    QCOMPARE(requested.size(), 2);
    QCOMPARE(headlessLines(log), QStringList{headless(kFiltering, kNotValid)});
    const auto listed = panel.queries();
    QCOMPARE(listed.size(), std::size_t(2));
    QCOMPARE(listed[0]->color, std::string("#00ff00"));
    // The third entry of the file is the second in the table, as the one without a filter was
    // skipped.
    const QString third = QString::fromStdString(listed[1]->color);
    // Which palette colour it gets depends on how many queries earlier tests have listed, so any
    // of the five will do.
    QVERIFY2(QStringList({"#ef2929", "#8ae234", "#729fcf", "#ad7fa8", "#fcaf3e"}).contains(third), qPrintable(third));
    QVERIFY(!listed[1]->visible);
    QCOMPARE(panel.model()->data(panel.model()->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  }

  void saveAndLoadAgain() {
    QueryBuilderWidget panel;
    // A colour name and a colour with an alpha part both have to come back exactly as written, not
    // turned into another notation.
    panel.addQuery(query("Grüße", LogQuery::InstanceName, "darkorange", false));
    panel.addQuery(query("Sequence", LogQuery::NodeType, "#80ff0000"));
    const QString path = kxtest::tempDir() + "/again.btquery";
    QVERIFY(panel.saveQueries(path));
    // A second panel does the loading, so the queries it shows can only come from the file.
    QueryBuilderWidget other;
    listEveryRequest(other);
    QVERIFY(other.loadQueries(path));
    QStringList before;
    QStringList after;
    for (const auto& q : panel.queries()) before << describe(*q);
    for (const auto& q : other.queries()) after << describe(*q);
    QCOMPARE(after, before);
  }

  void writesThatFail() {
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    panel.addQuery(query("Sequence", LogQuery::NodeType, "#ef2929"));
    const QString path = unwritablePath(QStringLiteral("q.btquery"));
    {
      // The capture lives in a block of its own, so the boxes of the export below are counted
      // apart from this one.
      kxtest::LogCapture log;
      QVERIFY(!panel.saveQueries(path));
      const QStringList lines = headlessLines(log);
      QCOMPARE(lines.size(), 1);
      QVERIFY2(lines.first().startsWith(QStringLiteral("[headless] \"Error writing file\" : \"")),
               qPrintable(lines.first()));
      QVERIFY(lines.first() != headless("Error writing file", ""));  // with the file's error text
      QVERIFY(!QFile::exists(path));
    }
    {
      TimelineWidget timeline;  // wired as Log-replay mode wires it
      // If the export asked for a picture after all, this would try to write it, and the checks on
      // both files below would be put to real use.
      connect(&panel, &QueryBuilderWidget::queryStatisticsExportRequested, &timeline,
              [&timeline](const QString& p) { QVERIFY(timeline.exportSvg(p)); });
      QSignalSpy exported(&panel, &QueryBuilderWidget::queryStatisticsExportRequested);
      const QString stats = unwritablePath(QStringLiteral("s"));
      questions->fileAnswers = {stats};
      kxtest::LogCapture log;
      panel.onExportStatisticsRequested();
      const QStringList lines = headlessLines(log);
      QCOMPARE(lines.size(), 1);
      QVERIFY2(lines.first().startsWith(QStringLiteral("[headless] \"Error writing file\" : \"")),
               qPrintable(lines.first()));
      // The picture is requested only after the statistics were written. After a failed write no
      // listener may hear of the path.
      QCOMPARE(exported.size(), 0);
      QVERIFY(!QFile::exists(stats + ".btstats"));
      QVERIFY(!QFile::exists(stats + ".btstats.svg"));
    }
  }

  // Each replay file written over an earlier one on a disk that fills up (a file-size limit in a
  // child process): the earlier file stays, the box gives the system's reason, and no picture is
  // asked for beside statistics that were not written.
  void writesOnFullDisk_data() {
    // The four rows differ in which file is written and how much goes into it. A short text may
    // sit in a buffer and fail when it is flushed, while megabytes fail in the middle of writing,
    // and both have to be noticed.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("events");  // of the one query
    QTest::newRow("query file") << "query" << 0;
    QTest::newRow("statistics, a few hundred bytes") << "statistics" << 2;
    QTest::newRow("statistics, megabytes") << "statistics" << 30'000;
    QTest::newRow("statistics picture") << "picture" << 2;
  }
  void writesOnFullDisk() {
    KX_RUN_WITH_FILE_SIZE_LIMIT(16);
    QFETCH(QString, file);
    QFETCH(int, events);
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    auto running = query("Move*", LogQuery::InstanceName, "#ef2929");
    // The events lie 1000 time units, that is one millisecond, apart and alternate between RUNNING
    // for even and SUCCESS for odd numbers. Their count sets the size of the file.
    for (int i = 0; i < events; ++i)
      running->results.events.push_back(QueryEvent{{1000 * i, 7, i % 2 ? S::SUCCESS : S::RUNNING}, 500});
    panel.addQuery(running);
    TimelineWidget timeline;
    timeline.resize(200, 20);
    timeline.addQuery(running);
    QSignalSpy exported(&panel, &QueryBuilderWidget::queryStatisticsExportRequested);
    // Each data row gets a folder of its own, so the listing at the end shows what this row left
    // there and nothing else.
    const QString sub = QString("full-") + QTest::currentDataTag();
    QVERIFY(QDir(kxtest::tempDir()).mkpath(sub));
    const QString name = file == "query" ? "q.btquery" : "s.btstats";
    const QString path = kxtest::tempDir() + "/" + sub + "/" + name;
    // The earlier file is written before the limit object exists. In the picture case it is
    // "s.btstats.svg", because the timeline adds ".svg" to the path it is given.
    const QString written = writeFile(sub + "/" + (file == "picture" ? name + ".svg" : name), "earlier bytes");
    questions->fileAnswers = {path};

    kxtest::LogCapture log;
    QStringList seen;
    {
      // The limit object lives just in this block, so reading the log and the files afterwards is
      // outside its scope.
      kxtest::ChildFileSizeLimit limit;
      if (file == "query") panel.saveQueries(path);
      if (file == "statistics") panel.onExportStatisticsRequested();
      if (file == "picture")
        if (const auto svg = timeline.exportSvg(path); !svg) seen << "picture: " + svg.error();
    }
    seen << headlessLines(log);
    // EFBIG is the system's error for a write beyond the file-size limit. The text is taken from
    // the system rather than spelled out, so it matches on machines with other wording.
    QCOMPARE(seen, QStringList{file == "picture" ? "picture: " + qt_error_string(EFBIG)
                                                 : headless("Error writing file", qt_error_string(EFBIG))});
    QCOMPARE(exported.size(), 0);
    // The old content must survive, so the new file may not replace it until all of it has been
    // written.
    QCOMPARE(readFile(written), QStringLiteral("earlier bytes"));
    // Hidden files are listed too, as a temporary file left over from the failed write might be
    // one.
    QCOMPARE(QFileInfo(written).dir().entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(written).fileName()});
  }

  void exportStatistics() {
    kxtest::ScriptedQuestionsScope questions;
    QueryBuilderWidget panel;
    auto running = query("Move*", LogQuery::InstanceName, "#ef2929");
    // Times are in microseconds and exported in whole milliseconds: 999 becomes 0, 2499 becomes 2
    // and the duration 1500 becomes 1.
    running->results.events = {QueryEvent{{999, 7, S::RUNNING}, 1500}, QueryEvent{{2499, 7, S::SUCCESS}, 0}};
    running->results.runningTime = 1500;
    running->results.successCount = 1;
    panel.addQuery(running);
    panel.addQuery(query("Sequence", LogQuery::NodeType, "#8ae234", false));  // no events

    TimelineWidget timeline;
    timeline.resize(200, 20);
    // Wired as in the replay mode: the panel writes the statistics and then hands the path to the
    // timeline, which puts the picture beside them.
    connect(&panel, &QueryBuilderWidget::queryStatisticsExportRequested, &timeline,
            [&timeline](const QString& p) { QVERIFY(timeline.exportSvg(p)); });
    QSignalSpy exported(&panel, &QueryBuilderWidget::queryStatisticsExportRequested);
    const QString folder = kxtest::tempDir() + "/stats";
    QDir().mkpath(folder);
    questions->fileAnswers = {folder + "/run.json"};
    panel.onExportStatisticsRequested();
    QCOMPARE(exported.size(), 1);
    QCOMPARE(exported[0][0].toString(), folder + "/run.json.btstats");  // the suffix is not "btstats"
    QCOMPARE(QSettings().value(kestrix::settings::kQueryBuilderQueriesExport).toString(), folder);
    QVERIFY(QFile::exists(folder + "/run.json.btstats.svg"));
    // The second query has no events, so its statistics have a count of 0 and no "transitions"
    // list at all. The keys are in alphabetical order, as in the document form.
    QCOMPARE(readFile(folder + "/run.json.btstats"),
             QStringLiteral(
                 "{\n  \"Queries\": [\n    {\n      \"info\": {\n        \"color\": \"#ef2929\",\n"
                 "        \"filter\": \"Move*\",\n        \"type\": \"InstanceName\",\n        \"visible\": true\n"
                 "      },\n      \"statistics\": {\n        \"failure_count\": 0,\n"
                 "        \"running_duration_ms\": 1,\n        \"success_count\": 1,\n        \"transitions\": [\n"
                 "          {\n            \"duration_ms\": 1,\n            \"transition\": {\n"
                 "              \"node_uid\": 7,\n              \"status\": \"RUNNING\",\n"
                 "              \"timestamp_ms_epoch\": 0\n            }\n          },\n          {\n"
                 "            \"duration_ms\": 0,\n            \"transition\": {\n              \"node_uid\": 7,\n"
                 "              \"status\": \"SUCCESS\",\n              \"timestamp_ms_epoch\": 2\n            }\n"
                 "          }\n        ],\n        \"transitions_count\": 2\n      }\n    },\n    {\n"
                 "      \"info\": {\n        \"color\": \"#8ae234\",\n        \"filter\": \"Sequence\",\n"
                 "        \"type\": \"NodeType\",\n        \"visible\": false\n      },\n"
                 "      \"statistics\": {\n        \"failure_count\": 0,\n        \"running_duration_ms\": 0,\n"
                 "        \"success_count\": 0,\n        \"transitions_count\": 0\n      }\n    }\n  ]\n}"));
    // An empty table exports null, and still asks for the picture.
    panel.clear();
    // This name already ends in ".btstats", so nothing is added to it.
    questions->fileAnswers = {folder + "/empty.btstats"};
    panel.onExportStatisticsRequested();
    QCOMPARE(exported.size(), 2);
    QCOMPARE(readFile(folder + "/empty.btstats"), QStringLiteral("null"));
  }

  // The streamed statistics file equals the document form, byte for byte.
  void statisticsLikeTheDocument_data() {
    // The number selects which queries are built. Every shape but 0 starts with a query without
    // events, and shape 4 also includes the query made for shape 2.
    QTest::addColumn<int>("shape");
    QTest::newRow("no query") << 0;
    QTest::newRow("query without events") << 1;
    QTest::newRow("every status, negative and large times") << 2;
    QTest::newRow("strings to escape, unknown type") << 3;
    QTest::newRow("several queries") << 4;
  }
  void statisticsLikeTheDocument() {
    QFETCH(int, shape);
    std::vector<LogQuery::Ptr> queries;
    if (shape >= 1) queries.push_back(query("Sequence", LogQuery::NodeType, "#ef2929"));
    if (shape == 2 || shape == 4) {
      auto q = query("Main/Grüße*", LogQuery::InstanceName, "#8ae234", false);
      // S(12) is made by a cast instead of being named, so that a status given just as a number
      // goes through both writers as well.
      for (S status : {S::RUNNING, S::SUCCESS, S::FAILURE, S::IDLE, S::SKIPPED, S(12)})
        q->results.events.push_back(QueryEvent{{1'700'000'000'123'456, 65535, status}, 1999});
      // Cutting towards zero turns -1999 and -1500 both into -1. Rounding down would give -2, so
      // the two writers have to divide in the same way.
      q->results.events.push_back(QueryEvent{{-1999, 0, S::RUNNING}, -1500});
      // One above the smallest 64-bit number. Divided by 1000 it is -9223372036854775, which must
      // be written in full and not as a rounded floating-point number.
      q->results.runningTime = -9'223'372'036'854'775'807LL;
      q->results.successCount = 2'147'483'647;
      q->results.failureCount = -1;
      queries.push_back(q);
    }
    if (shape == 3) {
      // Covers a quote, a backslash, a line break, a tab, a control character and the delete
      // character. The colour starts with two bytes that are not UTF-8, which both writers must
      // replace in the same way. Type 9 is written as "Unknown".
      auto q = query("a\"b\\c\n\t\x01/\x7f", LogQuery::QueryType(9), "\xff\xfe bad UTF-8");
      q->results.events.push_back(QueryEvent{{5, 1, S::FAILURE}, 0});
      queries.push_back(q);
    }
    // Three more plain queries after the long one make five in all, which tests the commas between
    // entries with and without a transitions list.
    if (shape == 4)
      for (int i = 0; i < 3; ++i) queries.push_back(query("x", LogQuery::NodeType, "blue"));
    QCOMPARE(streamed(queries), statisticsDocument(queries));
  }
};

// As this class is also defined in a .cpp with Q_OBJECT, the moc output must be included after it.
KX_TEST(QueryBuilderWidgetTest)
#include "tst_query_builder.moc"
