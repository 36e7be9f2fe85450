/*
 * Checks the application's small helpers against scripted answers and captured log lines, so that
 * no real window waits for a user. File questions are fed through a ScriptedQuestionsScope,
 * message boxes take their headless path and are read back from a LogCapture, and stored folders
 * and values pass through QSettings, which the tests share and some clear first. Two tests need a
 * process of their own: the headless check starts this same executable again with a chosen
 * platform, and the failed-save check runs under a file-size limit. The last class covers how
 * several notices become one box.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <cerrno>

#include "app/QtFileDialog.h"
#include "app/file_dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "app/text_checks.h"
#include "kx_file_size_limit.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "model/settings_file.h"

using Box = QMessageBox::StandardButton;
using WrapperFn = Box (*)(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons, Box);

// Covers the headless decision and the message wrappers that rely on it. isHeadless and
// reportHeadless are two halves of one check: the first starts the second in a child process,
// because the Qt platform is fixed once the application object exists.
class HeadlessTest : public QObject {
  Q_OBJECT
 private slots:
  // Run in a child process with the platform and environment of a row; prints the answer.
  void reportHeadless() {
    // A normal run of the class reaches this slot too. Without the variable it skips, so only the
    // child started by isHeadless prints an answer.
    if (!qEnvironmentVariableIsSet("KX_REPORT_HEADLESS")) QSKIP("only run as the child of isHeadless");
    // The answer goes to stdout among the test framework's own output, which is why the parent
    // searches for the text instead of comparing the whole output.
    QFile out;
    QVERIFY(out.open(stdout, QIODevice::WriteOnly));
    out.write(IsHeadless() ? "headless=1\n" : "headless=0\n");
  }

  void isHeadless_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("envSet");
    QTest::addColumn<bool>("expected");
    QTest::newRow("offscreen") << "offscreen" << false << true;
    // With this platform the answer would be false, as the last row shows, so a true answer here
    // can come only from the variable.
    QTest::newRow("variable alone") << "minimal" << true << true;
    // The row name is also read by isHeadless, which compares the tag to choose an empty value
    // over "1". Renaming the row here alone would turn it into a copy of the row above.
    QTest::newRow("variable set empty") << "minimal" << true << true;
    QTest::newRow("other platform") << "minimal" << false << false;
  }
  void isHeadless() {
    QFETCH(QString, platform);
    QFETCH(bool, envSet);
    QFETCH(bool, expected);
    // A copy of the environment is changed, so the running test process keeps its own variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("KX_REPORT_HEADLESS", "1");
    // The parent may itself run with this variable set, and the child would inherit it. Removing
    // it first makes the rows with envSet false mean what they say.
    env.remove("KESTRIX2_INTEGRATION_TESTS");
    if (envSet)
      env.insert("KESTRIX2_INTEGRATION_TESTS", QTest::currentDataTag() == QByteArray("variable set empty") ? "" : "1");
    QProcess child;
    child.setProcessEnvironment(env);
    // The arguments name one class and one slot, so the child runs reportHeadless alone and does
    // not start further children through isHeadless.
    child.start(QCoreApplication::applicationFilePath(), {"HeadlessTest", "reportHeadless"});
    QVERIFY(child.waitForFinished(kxtest::timeLeftMs()));
    const QByteArray output = child.readAllStandardOutput();
    // Proves that the child answered at all. Otherwise a child that crashed early would print no
    // "headless=1" and pass the row that expects false.
    QVERIFY2(output.contains("headless="), output + child.readAllStandardError());
    QCOMPARE(output.contains("headless=1"), expected);
  }

  // Qt itself lowers the platform key, so the spelling is checked on the name alone.
  void platformNameIsExact() {
    const QByteArray saved = qgetenv("KESTRIX2_INTEGRATION_TESTS");
    // qgetenv gives an empty array both for an unset and for an empty variable, so whether it was
    // set is kept apart to restore the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("KESTRIX2_INTEGRATION_TESTS");
    qunsetenv("KESTRIX2_INTEGRATION_TESTS");
    QVERIFY(IsHeadless(u"offscreen"));
    QVERIFY(!IsHeadless(u"Offscreen"));
    QVERIFY(!IsHeadless(u"xcb"));
    // An empty value is enough: the presence of the variable counts, not its content. "Offscreen",
    // refused just above, is now accepted.
    qputenv("KESTRIX2_INTEGRATION_TESTS", "");
    QVERIFY(IsHeadless(u"Offscreen"));
    if (wasSet)
      qputenv("KESTRIX2_INTEGRATION_TESTS", saved);
    else
      qunsetenv("KESTRIX2_INTEGRATION_TESTS");
  }

  // The wrappers share one signature, so one test body serves them all. They travel through the
  // data table as void* and are cast back to WrapperFn before the call; a wrapper with another
  // signature must not be added here.
  void wrappers_data() {
    QTest::addColumn<void*>("wrapper");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("level");
    QTest::newRow("warning yes/no, default no")
        << reinterpret_cast<void*>(&WarningMessage) << int(QMessageBox::Yes | QMessageBox::No) << int(Box::No)
        << int(QtWarningMsg);
    // Ok is not among the offered buttons, yet it is the expected answer: the headless path
    // returns the given default without matching it against the buttons.
    QTest::newRow("critical offering only cancel, default ok")
        << reinterpret_cast<void*>(&CriticalMessage) << int(QMessageBox::Cancel) << int(Box::Ok) << int(QtCriticalMsg);
    QTest::newRow("information") << reinterpret_cast<void*>(&InformationMessage) << int(QMessageBox::Ok) << int(Box::Ok)
                                 << int(QtInfoMsg);
    QTest::newRow("question") << reinterpret_cast<void*>(&QuestionMessage) << int(QMessageBox::Yes | QMessageBox::No)
                              << int(Box::Yes) << int(QtWarningMsg);
  }
  void wrappers() {
    QFETCH(void*, wrapper);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, level);
    kxtest::LogCapture log;
    const Box answer = reinterpret_cast<WrapperFn>(wrapper)(nullptr, "Some title", "Line one\nline two",
                                                            QMessageBox::StandardButtons(buttons), Box(defaultButton));
    QCOMPARE(int(answer), defaultButton);
    const auto lines = log.lines();
    // One call leaves exactly one log line, so a wrapper that logged twice or not at all would
    // fail here.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(int(lines[0].type), level);
    // The raw string holds a backslash followed by n, not a line break: the text is logged quoted
    // and escaped, so a message of two lines stays one log line.
    QCOMPARE(lines[0].text, QString(R"([headless] "Some title" : "Line one\nline two")"));
  }
};

// Covers the functions that ask for a path. They share a pattern: the settings key names the
// stored start folder, a choice updates it and a cancel leaves it alone.
class FileDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this before each test function and each data row, so a folder stored by one test
  // does not become the start folder of the next.
  void init() { QSettings().clear(); }

  void saveSuffix_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no suffix") << "/tmp/a/theme"
                               << "/tmp/a/theme.btthm";
    // The suffix is compared with case, so ".BTTHM" does not count as ".btthm" and the suffix is
    // appended after it.
    QTest::newRow("capital suffix") << "/tmp/a/theme.BTTHM"
                                    << "/tmp/a/theme.BTTHM.btthm";
    QTest::newRow("right suffix") << "/tmp/a/theme.btthm"
                                  << "/tmp/a/theme.btthm";
    QTest::newRow("other suffix") << "/tmp/a/theme.json"
                                  << "/tmp/a/theme.json.btthm";
    // A cancel arrives as an empty path and must stay empty. Appending the suffix to it would turn
    // the cancel into a file named ".btthm".
    QTest::newRow("cancelled") << ""
                               << "";
  }
  void saveSuffix() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    kxtest::ScriptedQuestionsScope questions;
    QSettings().setValue("Test::themeDir", "/kept");
    questions->fileAnswers.push_back(chosen);
    QCOMPARE(AskSaveFile(nullptr, "Save theme", "Themes (*.btthm)", "Test::themeDir", "btthm"), expected);
    // The folder stored before the call is the one the dialog opens in.
    QCOMPARE(questions->foldersSeen, QStringList{"/kept"});
    // A choice stores its folder; a cancel keeps the previous one.
    QCOMPARE(QSettings().value("Test::themeDir").toString(), chosen.isEmpty() ? QString("/kept") : QString("/tmp/a"));
  }

  void openRemembersFolder() {
    kxtest::ScriptedQuestionsScope questions;
    // The answers are used up in call order, one for each of the three calls below; an empty one
    // stands for a cancel.
    questions->fileAnswers = {"/data/trees/one.xml", "", ""};
    QCOMPARE(AskOpenFile(nullptr, "Open", "*.xml", "Test::openDir"), QString("/data/trees/one.xml"));
    QCOMPARE(AskOpenFile(nullptr, "Open", "*.xml", "Test::openDir"), QString());  // cancelled
    AskOpenFile(nullptr, "Open", "*.xml", "Test::openDir");
    // First call: no stored folder, the current directory; then the chosen file's folder, kept after the cancel.
    QCOMPARE(questions->foldersSeen, QStringList({QDir::currentPath(), "/data/trees", "/data/trees"}));

    // A given start folder wins over the stored one.
    const QString start = "/elsewhere";
    AskOpenFile(nullptr, "Open", "*.xml", "Test::openDir", nullptr, &start);
    QCOMPARE(questions->foldersSeen.last(), start);
  }

  // For a directory the choice itself is stored, not its parent: after "/data/out" the next
  // question starts in "/data/out", while a file choice would have stored "/data". The second,
  // cancelled call shows both the new start folder and that the cancel does not overwrite it.
  void directoryStoresItself() {
    kxtest::ScriptedQuestionsScope questions;
    questions->fileAnswers = {"/data/out", ""};
    QCOMPARE(AskDirectory(nullptr, "Export to", "Test::exportDir"), QString("/data/out"));
    QCOMPARE(AskDirectory(nullptr, "Export to", "Test::exportDir"), QString());
    QCOMPARE(QSettings().value("Test::exportDir").toString(), QString("/data/out"));
    QCOMPARE(questions->foldersSeen.last(), QString("/data/out"));
  }

  void runOpenFileDialog() {
    const QString folder = kxtest::tempDir();
    // The dialog is in ExistingFile mode, so the picked file is really created on disk first.
    QFile file(folder + "/picked.xml");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    kxtest::ScriptedQuestionsScope questions;
    QtFileDialog dialog(nullptr, "Open", "Trees (*.xml)", "Test::includeDir", nullptr, &folder);
    // The callback plays the user: it gets the dialog before the answer is taken, and its result
    // says whether the dialog is accepted.
    questions->onFileDialog = [&](QFileDialog& d) {
      d.selectFile(file.fileName());
      return true;
    };
    QCOMPARE(RunOpenFileDialog(dialog), file.fileName());
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
    // The same dialog is run again and refused. The result must be empty although a file was
    // selected in the earlier run.
    questions->onFileDialog = [](QFileDialog&) { return false; };
    QCOMPARE(RunOpenFileDialog(dialog), QString());
  }
};

// Covers the dialog class itself, its added widget and what it keeps in the settings, without
// running it.
class QtFileDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void extraWidgetSitsBesideFileName() {
    QtFileDialog dialog(nullptr, "Include", "Trees (*.xml)", "Test::includeDir");
    // Widgets can be added only to Qt's own dialog; a native one has no Qt layout to put them in.
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    auto* extra = new QLineEdit("extra");
    dialog.addWidget(extra);
    QWidget* frame = extra->parentWidget();
    QVERIFY(frame && frame != &dialog);
    // The file-name field moved into the same frame, to the left of the extra widget.
    const QList<QLineEdit*> edits = frame->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
    // The two are the file-name field and the extra widget, itself a line edit. Only direct
    // children are counted, so an edit nested deeper in the frame would not blur the number.
    QCOMPARE(edits.size(), 2);
    QCOMPARE(frame->layout()->indexOf(extra), 1);
  }

  void startsInStoredFolderAndKeepsGeometry() {
    const QString folder = QDir(kxtest::tempDir()).absolutePath();
    QSettings().setValue("Test::includeDir", folder);
    QRect placed;
    {
      // The inner block ends this dialog's life before the settings are checked, so its geometry
      // must be stored by the time it is destroyed.
      QtFileDialog dialog(nullptr, "Include", "Trees (*.xml)", "Test::includeDir");
      QCOMPARE(QDir(dialog.directory()).absolutePath(), folder);
      dialog.setGeometry(120, 130, 640, 480);
      placed = dialog.geometry();
    }
    QVERIFY(QSettings().contains(kestrix::settings::kFileDialogGeometry));
    QtFileDialog again(nullptr, "Include", "Trees (*.xml)", "Test::includeDir");
    // Only the size is compared, not the position.
    QCOMPARE(again.geometry().size(), placed.size());
  }
};

// Covers checks on plain text, with no dialog, log or settings involved.
class TextChecksTest : public QObject {
  Q_OBJECT
 private slots:
  void portTypes() {
    // Comparing whole lists fixes the order as well as the content, with the empty type in front.
    QCOMPARE(KnownPortTypes(), QStringList({"", "bool", "int", "unsigned int", "double", "std::string"}));
    QVERIFY(KnownPortTypes().first().isEmpty());
  }

  // The two checks are not opposites: a text such as "yes", "01" or the empty string is neither
  // true nor false. Blanks around a word and its case are ignored, but a number must be exactly
  // "1" or "0".
  void truthWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isTrue");
    QTest::addColumn<bool>("isFalse");
    QTest::newRow("TRUE with blanks") << "  TRUE " << true << false;
    QTest::newRow("1") << "1" << true << false;
    QTest::newRow("yes") << "yes" << false << false;
    QTest::newRow("False") << "False" << false << true;
    QTest::newRow("0") << "0" << false << true;
    QTest::newRow("01") << "01" << false << false;
    QTest::newRow("empty") << "" << false << false;
  }
  void truthWords() {
    QFETCH(QString, text);
    QFETCH(bool, isTrue);
    QFETCH(bool, isFalse);
    QCOMPARE(IsTrueString(text), isTrue);
    QCOMPARE(IsFalseString(text), isFalse);
  }

  void numbers() {
    // A double reaches about 1.8e308 and a float about 3.4e38, so 1e300 separates the two checks.
    QVERIFY(IsDoubleString("1e300"));
    QVERIFY(!IsFloatString("1e300"));  // out of float range
    QVERIFY(IsFloatString("-2.5"));
    // A decimal comma is refused.
    QVERIFY(!IsDoubleString("2,5"));
  }
};

// Covers reading through the table of defaults and the path a value takes to disk, including what
// happens while the disk refuses it.
class SettingsTableTest : public QObject {
  Q_OBJECT
 private slots:
  void defaultsComeFromTheTable() {
    QSettings().clear();
    // With the settings cleared, value() has nothing stored to return and must fall back to the
    // table's default, 4. After setValue the stored 3 wins.
    QCOMPARE(kestrix::settings::defaultValue(kestrix::settings::kFormat), QVariant(4));
    QCOMPARE(kestrix::settings::value(kestrix::settings::kFormat).toInt(), 4);
    kestrix::settings::setValue(kestrix::settings::kFormat, 3);
    QCOMPARE(kestrix::settings::value(kestrix::settings::kFormat).toInt(), 3);
    // A key that is not in the table gives an invalid QVariant instead of some value that could be
    // taken for a default.
    QVERIFY(!kestrix::settings::defaultValue("No::such_key").isValid());
  }

  // Saves the disk cannot take (the row runs in a child under a file-size limit, as on a full disk
  // or past a quota) fail each with the system's reason in the log, the user is told once, and
  // the old file stays whole; the changes are still what the program reads, and the first save
  // with room again writes them all.
  void failedSaveIsToldAndWrittenLater_data() {
    QTest::addColumn<QByteArray>("old");  // the settings file before; empty: none yet
    QTest::addColumn<int>("limit");       // bytes a file may hold
    // The text is in the form QSettings writes, with "::" in keys as %3A%3A. The 200 letters make
    // the file 279 bytes long, so the last row's limit is 295: enough for the lock file, with 16
    // bytes to spare for changes.
    const QByteArray old =
        "[General]\nSettings%3A%3Anode_editor_theme=light\nZMQConnectionWidget%3A%3Ahost=" + QByteArray(200, 'h') +
        "\n";
    // A full disk: QSettings cannot even write its lock file, and stops before anything of the
    // program runs.
    QTest::newRow("disk full, old file") << old << 16;
    QTest::newRow("disk full, no file yet") << QByteArray() << 16;
    // Room for the lock file, not for the file grown by the changes.
    QTest::newRow("the new file cannot be written whole") << old << int(old.size() + 16);
  }
  void failedSaveIsToldAndWrittenLater() {
    namespace settings = kestrix::settings;
    QFETCH(QByteArray, old);
    QFETCH(int, limit);
    KX_RUN_WITH_FILE_SIZE_LIMIT(rlim_t(limit));

    const QString path = kestrix::settingsFilePath();
    const QString folder = QFileInfo(path).path();
    QVERIFY(QDir().mkpath(folder));
    if (!old.isEmpty()) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    kxtest::LogCapture log;
    {
      // The limit holds for this block only; the save after it runs with room again.
      kxtest::ChildFileSizeLimit full;
      // The second alone would fit where the first was: it fails for the first that waits.
      QVERIFY(!settings::setValue(settings::kPortLayout, 1, settings::Change::User));
      // Going from "light" to "darker" adds a single byte, which the 16 spare bytes of the last
      // row would take. Its failure there shows that the waiting port layout is written along with
      // it.
      QVERIFY(!settings::setValue(settings::kNodeEditorTheme, QStringLiteral("darker"), settings::Change::User));
      QCOMPARE(settings::value(settings::kNodeEditorTheme).toString(), QString("darker"));
      QCOMPARE(settings::value(settings::kPortLayout).toInt(), 1);
    }
    QFile file(path);
    // A failed save must not leave a new, empty or partial file where there was none.
    QCOMPARE(file.exists(), !old.isEmpty());
    if (!old.isEmpty()) {
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), old);
      file.close();
    }
    // Hidden files are listed too, so a lock file or a temporary file left behind by a failed save
    // would show up.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             old.isEmpty() ? QStringList() : QStringList{"Kestrix2.ini"});
    // EFBIG is the error a write past the file-size limit gives. Building the text with Qt's own
    // function keeps the comparison independent of the system's language.
    const QString reason = qt_error_string(EFBIG);
    QCOMPARE(log.texts().filter("Settings not saved:"),
             QStringList(2, "Settings not saved: \"" + path + "\" \"" + reason + "\""));
    const QStringList told = log.texts().filter("[headless]");
    // Two saves failed and left two log lines, but only one box was asked for.
    QCOMPARE(told.size(), 1);
    QVERIFY2(
        told[0].startsWith("[headless] \"Settings not saved\"") && told[0].contains(path) && told[0].contains(reason),
        qPrintable(told[0]));

    // Room again: a save of the program's own writes what waited, beside what was there.
    QVERIFY(settings::setValue(settings::kMonitorTimeout, 700));
    // The count is still that of the two earlier failures, so the third save added none.
    QCOMPARE(log.texts().filter("Settings not saved:").size(), 2);
    QSettings::SettingsMap saved;  // what the file holds, not what QSettings keeps of it
    QVERIFY(file.open(QIODevice::ReadOnly) && kestrix::readSettingsFile(file, saved));
    QCOMPARE(saved.value(settings::kNodeEditorTheme).toString(), QString("darker"));
    QCOMPARE(saved.value(settings::kPortLayout).toInt(), 1);
    QCOMPARE(saved.value(settings::kMonitorTimeout).toInt(), 700);
    // The host was never changed by the test; it must survive the rewrite of the file.
    if (!old.isEmpty()) QCOMPARE(saved.value(settings::kZmqConnectionHost).toString(), QString(200, 'h'));
  }
};

// Notices asked while a gathering is open make one box when it closes.
class NoticeGatheringTest : public QObject {
  Q_OBJECT

  static QStringList starting(const kxtest::LogCapture& log, const QString& prefix) {
    // Matches at the start only. QStringList::filter would also take lines that hold the prefix
    // somewhere inside.
    QStringList found;
    for (const QString& text : log.texts())
      if (text.startsWith(prefix)) found << text;
    return found;
  }

 private slots:
  void oneBoxPerGathering_data() {
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("box");  // the one headless line; empty: none
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one, shown as asked") << 1 << "[headless] \"Bad entry\" : \"Entry 1 is bad\"";
    // arg(3) fills %1, then the call with two texts fills %2 and %3 together. For three notices %2
    // is empty and %3 begins with its own line break, which gives a blank line before the list.
    // Breaks are written \\n because the log shows them escaped.
    const QString summary = "[headless] \"Bad entry\" : \"%1 entries of queries.btquery were skipped.%2\\n%3\\n\\nThe "
                            "program's log lists every one.\"";
    QTest::newRow("three, all listed")
        << 3 << summary.arg(3).arg("", "\\n- Entry 1 is bad\\n- Entry 2 is bad\\n- Entry 3 is bad");
    QTest::newRow("ten thousand, the first five")
        << 10000
        << summary.arg(10000).arg(" The first 5:", "\\n- Entry 1 is bad\\n- Entry 2 is bad\\n- Entry 3 is bad\\n- Entry 4 "
                                                   "is bad\\n- Entry 5 is bad");
  }
  void oneBoxPerGathering() {
    QFETCH(int, notices);
    QFETCH(QString, box);
    kxtest::LogCapture log;
    // The counter runs on through the whole process, so only its growth from here is compared.
    const quint64 asked = MessageBoxesAsked();
    {
      const NoticeGathering gathering(nullptr, "queries.btquery");
      for (int i = 1; i <= notices; ++i) {
        // The caller gets its answer at once, before anything is shown, so a loop over bad entries
        // is not held up.
        QCOMPARE(WarningMessage(nullptr, "Bad entry", QString("Entry %1 is bad").arg(i)), Box::Ok);
        QCOMPARE(starting(log, "[headless]"), QStringList());  // nothing shown while it is open
      }
    }
    QCOMPARE(starting(log, "[headless]"), box.isEmpty() ? QStringList() : QStringList{box});
    // The log keeps every notice of a summary, in order; a notice shown alone is its own line.
    const QStringList gathered = starting(log, "[gathered]");
    // A single notice leaves no gathered line, since its box already logs the full text; three
    // notices leave three.
    QCOMPARE(gathered.size(), notices > 1 ? notices : 0);
    if (notices > 1) {
      const QString line = QStringLiteral("[gathered] \"queries.btquery\" \"Bad entry\" : \"Entry %1 is bad\"");
      QCOMPARE(gathered.first(), line.arg(1));
      QCOMPARE(gathered.last(), line.arg(notices));
    }
    // Each gathered notice counts as asked, and so does the box shown at the end: 0 notices give
    // 0, 1 gives 2, 3 give 4 and 10000 give 10001.
    QCOMPARE(MessageBoxesAsked() - asked, quint64(notices + (notices > 0 ? 1 : 0)));
  }

  // Questions are asked at once; other titles are named in the list; the summary takes the most
  // severe kind; long texts are cut in the box, never in the log.
  void mixedNotices() {
    kxtest::LogCapture log;
    const QString longText = QString(5000, u'x');
    {
      // With an empty source the summary drops the "of ..." part and reads "2 entries were
      // skipped."
      const NoticeGathering gathering(nullptr, QString());
      InformationMessage(nullptr, "First", "plain");
      // An offer of Yes and No needs a real answer, so it is not gathered. It is logged at once
      // and is not among the 2 entries counted at the end.
      QCOMPARE(WarningMessage(nullptr, "Sure?", "Go on?", QMessageBox::Yes | QMessageBox::No, Box::No), Box::No);
      const QStringList asked{QStringLiteral("[headless] \"Sure?\" : \"Go on?\"")};
      QCOMPARE(starting(log, "[headless]"), asked);
      CriticalMessage(nullptr, "Broken", longText);
    }
    const QList<kxtest::LogCapture::Line> lines = log.lines();
    // The box shows the first kShownNoticeLength characters and three dots, so the 5000 letters of
    // the text must stay more than that limit.
    const QString cut = QString(NoticeGathering::kShownNoticeLength, u'x') + QStringLiteral("...");
    // The summary comes after the gathered lines, so it is the last line. It is critical although
    // the first notice, whose title it takes, was only information.
    QCOMPARE(lines.last().type, QtCriticalMsg);
    // "plain" stands without a title because its title is the one on the box; the other notice is
    // prefixed with "Broken: ".
    const QString summary = QStringLiteral(
        "[headless] \"First\" : \"2 entries were skipped.\\n\\n- plain\\n- Broken: %1\\n\\nThe program's log lists every "
        "one.\"");
    QCOMPARE(lines.last().text, summary.arg(cut));
    const QString logged = QStringLiteral("[gathered] \"\" \"Broken\" : \"%1\"");
    QVERIFY(log.texts().contains(logged.arg(longText)));
  }

  // The outermost gathering collects for the inner ones and names its own source.
  void nested() {
    kxtest::LogCapture log;
    {
      const NoticeGathering outer(nullptr, "robot.xml");
      for (int i = 0; i < 2; ++i) {
        const NoticeGathering inner(nullptr, "<TreeNodesModel>");
        WarningMessage(nullptr, "Error parsing file", "NodeType not recognized: Gadget");
      }
      // Both inner gatherings have closed by now, and neither may show a box while the outer one
      // is open.
      QCOMPARE(starting(log, "[headless]"), QStringList());
    }
    const QStringList boxes = starting(log, "[headless]");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains("2 entries of robot.xml were skipped."), qPrintable(boxes.first()));
    // Closed: boxes show at once again.
    WarningMessage(nullptr, "Later", "alone");
    // The summary of the closed gathering and the new notice make two, which shows that closing
    // ended the gathering state completely.
    QCOMPARE(starting(log, "[headless]").size(), 2);
  }
};

// The classes with Q_OBJECT are defined in a .cpp file, so the moc output for them has to be
// included after their definitions.
KX_TEST(HeadlessTest)
KX_TEST(FileDialogTest)
KX_TEST(QtFileDialogTest)
KX_TEST(TextChecksTest)
KX_TEST(SettingsTableTest)
KX_TEST(NoticeGatheringTest)
#include "tst_helpers.moc"
