// Opening a file to read: only regular files open, and nothing blocks on the way.
#include <QDir>
#include <QFile>

#include "kx_named_pipe.h"
#include "kx_test.h"
#include "model/regular_file.h"

// Each row builds the same set of files, links and a pipe, then tries to open just one path among
// them.
class RegularFileTest : public QObject {
  Q_OBJECT
 private slots:
  // The kind selects the path, and for the two links it is also the name of the link on disk. A
  // kind that matches no case, such as /dev/zero or the empty one, is used as the path unchanged.
  void refusedBeforeOpening_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");  // empty: it opens
    QTest::newRow("regular file") << "file" << "";
    QTest::newRow("link to a regular file") << "link to file" << "";
    QTest::newRow("named pipe") << "pipe" << "not a regular file";
    QTest::newRow("link to a named pipe") << "link to pipe" << "not a regular file";
    QTest::newRow("folder") << "folder" << "not a regular file";
    QTest::newRow("device") << "/dev/zero" << "not a regular file";
    QTest::newRow("missing") << "missing" << "No such file or directory";
    QTest::newRow("no name") << "" << "No file name specified";
  }
  void refusedBeforeOpening() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    // The row's name gives each row its own folder. QFile::link fails when the link name is
    // already taken, so rows sharing a folder would break each other.
    const QString dir = kxtest::tempDir() + "/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + "/plain.txt";
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("content") == 7);
    plain.close();
    const kxtest::NamedPipe pipe(dir + "/pipe");
    QVERIFY(pipe.created());
    QVERIFY(QFile::link(file, dir + "/link to file"));
    QVERIFY(QFile::link(dir + "/pipe", dir + "/link to pipe"));

    QString path = kind;
    if (kind == "file") path = file;
    if (kind == "pipe" || kind.startsWith("link")) path = dir + "/" + kind;
    if (kind == "folder") path = dir;
    if (kind == "missing") path = dir + "/missing.txt";

    // Should the pipe be opened after all, its writer ends the wait and the test fails instead of hanging.
    QFile opened;
    // An empty result means the file is open, otherwise it holds the reason for the refusal.
    const std::optional<QString> refused = kestrix::openRegularFile(opened, path, QIODevice::Unbuffered);
    if (error.isEmpty()) {
      QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
      QVERIFY(opened.isOpen());
      // The caller passes only Unbuffered, and ReadOnly is added by the function. The exact
      // comparison also rules out further flags.
      QCOMPARE(opened.openMode(), QIODevice::ReadOnly | QIODevice::Unbuffered);
      QCOMPARE(opened.readAll(), QByteArray("content"));
    } else {
      // The placeholder makes a failure readable when a path that should be refused was opened.
      QCOMPARE(refused.value_or(QString("(opened)")), error);
      QVERIFY(!opened.isOpen());
    }
  }
};

KX_TEST(RegularFileTest)
#include "tst_regular_file.moc"
