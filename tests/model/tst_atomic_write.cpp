// The one way the program writes a file: whole or not at all, and a failure is told.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "kx_file_size_limit.h"
#include "kx_test.h"
#include "model/atomic_write.h"

namespace {

QString writeOld(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
  return path;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QByteArray text(int size) {
  QByteArray bytes(size, 'x');
  for (int i = 0; i < size; i += 97) bytes[i] = char('a' + i % 26);
  return bytes;
}

// Writes the text by the given form: all at once, or piece by piece through the device.
kestrix::Result<void> write(const QString& form, const QString& path, const QByteArray& bytes) {
  if (form == "bytes") return kestrix::writeFileAtomically(path, bytes);
  return kestrix::writeFileAtomically(path, [&](QIODevice& device) {
    constexpr qsizetype kPiece = 1000;
    for (qsizetype at = 0; at < bytes.size(); at += kPiece)
      if (!kestrix::writeAll(device, QByteArrayView(bytes).sliced(at, std::min(kPiece, bytes.size() - at))))
        return false;
    return true;
  });
}

}  // namespace

// Both forms, with texts below and above what Qt holds back before it writes.
void addForms() {
  QTest::addColumn<QString>("form");
  QTest::addColumn<int>("size");
  for (const char* form : {"bytes", "pieces"}) {
    QTest::addRow("%s, small", form) << form << 300;
    QTest::addRow("%s, large", form) << form << 3'000'000;
  }
}

class AtomicWriteTest : public QObject {
  Q_OBJECT
 private slots:
  void replaces_data() { addForms(); }
  void replaces() {
    QFETCH(QString, form);
    QFETCH(int, size);
    const QString dir = kxtest::freshDir("replaces");
    const QString path = writeOld(dir + "/f.xml", "old");
    const auto written = write(form, path, text(size));
    QVERIFY2(written, written ? "" : written.error().c_str());
    QCOMPARE(readFile(path), text(size));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"f.xml"});  // no leftovers
  }

  // A write that fails part-way (the disk full, here a file-size limit in a child process) leaves
  // the old bytes in place and gives the system's text, also when the text is small enough that Qt
  // would hold it back until the commit.
  void failedWriteKeepsOldBytes_data() { addForms(); }
  void failedWriteKeepsOldBytes() {
    KX_RUN_WITH_FILE_SIZE_LIMIT(16);
    QFETCH(QString, form);
    QFETCH(int, size);
    const QString dir = kxtest::freshDir("fails");
    const QString path = writeOld(dir + "/f.xml", "old bytes");
    kestrix::Result<void> written;
    {
      kxtest::ChildFileSizeLimit limit;
      written = write(form, path, text(size));
    }
    QVERIFY(!written);
    QCOMPARE(QString::fromStdString(written.error()), qt_error_string(EFBIG));
    QCOMPARE(readFile(path), QByteArray("old bytes"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"f.xml"});
  }

  // A writer that gives up on its own: nothing replaced, and a text all the same.
  void writerGivesUp() {
    const QString dir = kxtest::freshDir("givesup");
    const QString path = writeOld(dir + "/f.xml", "old bytes");
    const auto written = kestrix::writeFileAtomically(path, [](QIODevice& device) {
      device.write("half of it");
      return false;
    });
    QVERIFY(!written);
    QVERIFY(!written.error().empty());
    QCOMPARE(readFile(path), QByteArray("old bytes"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"f.xml"});
  }

  void cannotOpen_data() {
    QTest::addColumn<QString>("openError");  // empty: the file's own text is given
    QTest::newRow("the file's own text") << QString();
    QTest::newRow("the caller's text") << QString("Specified file can not be opened");
  }
  void cannotOpen() {
    QFETCH(QString, openError);
    const QString dir = kxtest::freshDir("cannotopen");
    const QString blocker = writeOld(dir + "/file", "x");
    const auto written = kestrix::writeFileAtomically(blocker + "/f.xml", "text", openError);  // a file is no folder
    QVERIFY(!written);
    if (openError.isEmpty())
      QVERIFY(!written.error().empty());
    else
      QCOMPARE(QString::fromStdString(written.error()), openError);
    QCOMPARE(readFile(blocker), QByteArray("x"));
  }
};

KX_TEST(AtomicWriteTest)
#include "tst_atomic_write.moc"
