// The settings file: the text of Qt's own INI format, read and written alike, and a save that fails
// part-way keeps the file that was there.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <cerrno>
#include <optional>

#include "kx_file_size_limit.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "model/settings_file.h"

namespace {

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

using Entries = QList<std::pair<QString, QVariant>>;

// Typed values whose brackets close before their end, as a hand edit or a damaged file leaves them.
const QByteArray kClosedEarly = "win=@Rect(10 20 30) 40)\npos=@Point(-2232 1)833)\ns=@Size(1)2)\n";

// Characters that the format escapes, quotes or encodes, among plain ones: blanks at the ends,
// separators, quotes, control characters, a leading "@", hex digits after an escape, text beyond
// Latin-1 and beyond the basic plane.
const QString kAlphabet = QString::fromUtf8("aZ09_-. \t\n\r\"\\,;=@()[]%:/xFé€\x01\x1f\x7f") + QChar(0) +
                          QString::fromUtf8("\xF0\x9D\x84\x9E");  // U+1D11E, two UTF-16 units

class Generator {
 public:
  explicit Generator(quint32 seed) : random(seed) {}

  QString text(int maxLength) {
    QString out;
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i) {
      const int at = int(random.bounded(int(kAlphabet.size())));
      // Keep surrogate pairs whole.
      if (kAlphabet.at(at).isLowSurrogate())
        out += kAlphabet.mid(at - 1, 2);
      else if (kAlphabet.at(at).isHighSurrogate())
        out += kAlphabet.mid(at, 2);
      else
        out += kAlphabet.at(at);
    }
    return out;
  }

  // A key QSettings keeps as given: no empty group, no slash at either end.
  QString key(int index) {
    QString key = text(8).remove(u'/');
    if (random.bounded(3) == 0) key = text(5).remove(u'/') + QStringLiteral("x/") + key;
    return key + QString::number(index);
  }

  QVariant value() {
    switch (random.bounded(16)) {
      case 0:
        return text(12);
      case 1:
        return QStringLiteral("@") + text(6);
      case 2: {
        QStringList list;
        for (int n = int(random.bounded(4)); n > 0; --n) list << text(6);
        return list;
      }
      case 3: {
        QByteArray bytes;
        for (int n = int(random.bounded(40)); n > 0; --n) bytes += char(random.bounded(256));
        return bytes;
      }
      case 4:
        return int(random.bounded(2000)) - 1000;
      case 5:
        return random.bounded(2) == 1;
      case 6:
        return double(random.bounded(100000)) / 64.0;
      case 7:
        return qlonglong(random.generate64() >> 2);
      case 8:
        return QRect(int(random.bounded(50)), -3, int(random.bounded(900)), 7);
      case 9:
        return QSize(int(random.bounded(900)), 600);
      case 10:
        return QPoint(-int(random.bounded(50)), 4);
      case 11:
        return QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7, 120), Qt::UTC);
      case 12:
        return QVariantList{text(3), int(random.bounded(9))};
      case 13:
        return QVariantList{QByteArray("\x01\xff", 2)};
      case 14:
        return QVariantMap{{text(4), text(4)}, {QStringLiteral("n"), 5}};
      default:
        return QVariant();
    }
  }

 private:
  QRandomGenerator random;
};

Entries generated(quint32 seed, int count) {
  Generator generate(seed);
  Entries entries;
  for (int i = 0; i < count; ++i) entries.append({generate.key(i), generate.value()});
  return entries;
}

// What a program of this kind keeps: the settings of a few weeks' use.
Entries usual(int recentFiles) {
  QStringList recent;
  for (int i = 0; i < recentFiles; ++i)
    recent << QString("/home/user/robots/cell %1/trees/pick_and_place_%1.xml").arg(i);
  return {{"Editor.recentlyLoadedDatafile", recent},
          {"MainWindow::geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00\x00\x00\x02\x80", 12)},
          {"Settings::node_editor_theme", "dark"},
          {"Settings::monitor_timeout", 500},
          {"Settings::indent_XML", true},
          {"ZMQConnectionWidget::host", "robot-7.local"},
          {"Editor::prevLoadedProject", "/home/user/robots/cell 1/cell.btproj"}};
}

void store(const QString& path, QSettings::Format format, const Entries& entries) {
  QSettings settings(path, format);
  for (const auto& [key, value] : entries) settings.setValue(key, value);
  settings.sync();
  if (settings.status() != QSettings::NoError) qFatal("cannot store %s", qPrintable(path));
}

// Every key with its value, as a format reads the file. QSettings keeps what it read of a file for
// the next QSettings of the same path, whatever its format: each reading is of a copy of its own.
QVariantMap readBack(const QString& path, QSettings::Format format) {
  static int copies = 0;
  const QString copy = path + QString(".read%1.ini").arg(++copies);
  if (!QFile::copy(path, copy)) qFatal("cannot copy %s", qPrintable(path));
  const QSettings settings(copy, format);
  QVariantMap all;
  for (const QString& key : settings.allKeys()) all.insert(key, settings.value(key));
  return all;
}

QString differences(const QVariantMap& expected, const QVariantMap& actual) {
  QString out;
  {
    QDebug debug(&out);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      if (!actual.contains(it.key()) || actual.value(it.key()) != it.value())
        debug << "\n" << it.key() << "expected" << it.value() << "got" << actual.value(it.key());
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
      if (!expected.contains(it.key())) debug << "\nunexpected" << it.key();
  }
  return out;
}

}  // namespace

class SettingsFileTest : public QObject {
  Q_OBJECT
 private slots:
  // Settings saved by earlier runs, through Qt's INI format, read as Qt reads them; and what the
  // program saves is the very text that format saves, so that either reads the other's file.
  void sameTextAsQtIni_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) QTest::addRow("seed %u", seed) << seed << 60;
    QTest::newRow("one key") << 9u << 1;
  }
  void sameTextAsQtIni() {
    QFETCH(quint32, seed);
    QFETCH(int, count);
    const Entries entries = generated(seed, count);
    const QString dir = kxtest::freshDir("same");
    store(dir + "/qt.ini", QSettings::IniFormat, entries);
    store(dir + "/ours.ini", kestrix::settingsFormat(), entries);
    const QByteArray qtText = readFile(dir + "/qt.ini");
    QCOMPARE(readFile(dir + "/ours.ini"), qtText);

    const QVariantMap qtRead = readBack(dir + "/qt.ini", QSettings::IniFormat);
    QCOMPARE(qtRead.size(), count);
    const QVariantMap ours = readBack(dir + "/qt.ini", kestrix::settingsFormat());
    QVERIFY2(ours == qtRead, qPrintable(differences(qtRead, ours)));
  }

  // Text written or edited by hand: what Qt's INI format makes of it, this format makes of it.
  void readsWhatQtReads_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("comments and blank lines")
        << QByteArray("; a comment\n\n[General]\na=1 ; after the value\n  ; indented\nb = two words \n");
    QTest::newRow("line ends") << QByteArray("\xef\xbb\xbf[G]\r\na=1\r\nb=2\rc=3\n\r[H]\nd=4");
    QTest::newRow("quotes and lists") << QByteArray(
        "a=\"x, y\" , z\nb=\" padded \"\nc=one,\nd=\"unclosed\ne=\"k=v; w\"\nf= , \n");
    QTest::newRow("escapes") << QByteArray(
        "a=\\x41\\x4a2\\101\\q\\\"\\\\\nb=tab\\t\\\n  next line\nc=end\\x\nd=\\u00e9\\\ne=blank\\ \n");
    QTest::newRow("sections") << QByteArray(
        "x=0\n[%General]\nx=1\n[general]\ny=2\n[a%2Fb]\nz=3\n[c\\d]\nw%3Aq\\r=4\n[broken\nv=5\n[]\nu=6\n");
    QTest::newRow("odd lines") << QByteArray("novalue\n=empty key\na==b\n[s]\nk=v=w\nk=again\n%U00E9%ZZ%4=7\n");
    QTest::newRow("typed values") << QByteArray(
        "a=@Rect(1 2 3 4)\nb=@Size(5)\nc=@Point(7 8)\nd=@ByteArray(\\0\\xff)\ne=@@x\nf=@String(a\\0b)\n"
        "g=@Invalid()\nh=@Unknown(1)\ni=@a, @@b\nj=@@a, @@b\nk=@Variant(garbage)\nl=@ByteArray(x\n");
    QTest::newRow("brackets closed early") << kClosedEarly;
  }
  void readsWhatQtReads() {
    QFETCH(QByteArray, text);
    const QString dir = kxtest::freshDir("reads");
    writeFile(dir + "/text.ini", text);
    const QVariantMap qtRead = readBack(dir + "/text.ini", QSettings::IniFormat);
    const QVariantMap ours = readBack(dir + "/text.ini", kestrix::settingsFormat());
    QVERIFY2(ours == qtRead, qPrintable(differences(qtRead, ours)));
  }

  // A save keeps what it read as Qt's format keeps it: the next save writes the same text.
  void writesBackWhatQtWrites_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("brackets closed early") << kClosedEarly;
    QTest::newRow("typed values") << QByteArray("a=@Rect(1 2 3 4)\nb=@Size(5 6)\nc=@Point(-7 8)\nd=@@x\n");
  }
  void writesBackWhatQtWrites() {
    QFETCH(QByteArray, text);
    const QString dir = kxtest::freshDir("writes");
    QByteArray written[2];
    QVariantMap read[2];
    const QSettings::Format formats[2] = {QSettings::IniFormat, kestrix::settingsFormat()};
    for (int i = 0; i < 2; ++i) {
      const QString path = dir + QString("/%1.ini").arg(i);
      writeFile(path, text);
      {
        QSettings settings(path, formats[i]);
        settings.setValue("added", 1);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
      }
      written[i] = readFile(path);
      read[i] = readBack(path, formats[i]);
    }
    QCOMPARE(written[1], written[0]);
    QVERIFY2(read[1] == read[0], qPrintable(differences(read[0], read[1])));
  }

  // A save that fails part-way, as on a disk that fills (here under a file-size limit in a child
  // process), keeps every byte of the old file and logs the system's reason; so does the next
  // save while the disk stays full, although QSettings already tried (and failed) to write the
  // waiting change while it was made; a later save that fits writes them all. Small files fail
  // only in the flush at the end; large ones in their last part too, where the write itself is
  // not checked either; or earlier.
  void failedSaveKeepsOldFile_data() {
    QTest::addColumn<int>("recentFiles");
    QTest::addColumn<int>("added");        // keys added by the save that fails
    QTest::addColumn<bool>("failsAtEnd");  // else a little past the old file's size
    QTest::newRow("small file") << 10 << 20 << true;
    QTest::newRow("large file, fails at its end") << 600 << 300 << true;
    QTest::newRow("large file, fails early") << 600 << 1500 << false;
  }
  void failedSaveKeepsOldFile() {
    QFETCH(int, recentFiles);
    QFETCH(int, added);
    QFETCH(bool, failsAtEnd);
    Entries more;
    for (int i = 0; i < added; ++i) more.append({QString("Extra/key %1").arg(i), QString("value number %1").arg(i)});
    // The old text and the one the save would write, to put the limit between their sizes.
    const QString measure = kxtest::freshDir("measure");
    store(measure + "/old.ini", QSettings::IniFormat, usual(recentFiles));
    store(measure + "/whole.ini", kestrix::settingsFormat(), usual(recentFiles) + more);
    const qint64 oldSize = QFileInfo(measure + "/old.ini").size();
    const qint64 wholeSize = QFileInfo(measure + "/whole.ini").size();
    const qint64 limitSize = failsAtEnd ? wholeSize - 300 : oldSize + 1000;
    QVERIFY(oldSize < limitSize && limitSize < wholeSize);
    KX_RUN_WITH_FILE_SIZE_LIMIT(rlim_t(limitSize));

    const QString dir = kxtest::freshDir("fails");
    const QString path = dir + "/Kestrix2.ini";
    store(path, QSettings::IniFormat, usual(recentFiles));  // saved by an earlier run
    const QByteArray old = readFile(path);
    kxtest::LogCapture log;
    const QString notSaved = "Settings not saved: \"" + path + "\" \"" + qt_error_string(EFBIG) + "\"";
    {
      kxtest::ChildFileSizeLimit limit;
      {
        QSettings settings(path, kestrix::settingsFormat());
        for (const auto& [key, value] : more) settings.setValue(key, value);
        const std::optional<kestrix::SettingsSaveFailure> failure = kestrix::saveSettings(settings);
        QVERIFY(failure);
        QCOMPARE(failure->path, path);
        QCOMPARE(failure->reason, qt_error_string(EFBIG));
      }
      QSettings settings(path, kestrix::settingsFormat());
      settings.setValue("Extra/meanwhile", 2);
      QVERIFY(kestrix::saveSettings(settings));
    }
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"Kestrix2.ini"});  // no leftovers
    QCOMPARE(log.texts().filter("Settings not saved:"), QStringList(2, notSaved));

    // Room again: the next save keeps the old keys beside the new, and writes the waiting ones.
    {
      QSettings settings(path, kestrix::settingsFormat());
      settings.setValue("Extra/late", 1);
      QVERIFY(!kestrix::saveSettings(settings));
    }
    const QVariantMap saved = readBack(path, QSettings::IniFormat);
    QCOMPARE(saved.value("Editor.recentlyLoadedDatafile").toStringList().size(), recentFiles);
    QCOMPARE(saved.value("Settings::node_editor_theme").toString(), QString("dark"));
    QCOMPARE(saved.value("Extra/late").toString(), QString("1"));
    QCOMPARE(saved.value("Extra/meanwhile").toString(), QString("2"));
    for (const auto& [key, value] : more) QCOMPARE(saved.value(key), value);
    QCOMPARE(log.texts().filter("Settings not saved:").size(), 2);
  }
};

KX_TEST(SettingsFileTest)
#include "tst_settings_file.moc"
