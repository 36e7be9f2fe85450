// Opening a file of many trees costs in proportion to them: four times the trees in one file at
// most about six times the time.
#include "editor_mode_fixtures.h"
#include "editor_window_fixture.h"
#include "kx_growth.h"
#include "kx_test.h"

using kxtest::tree;
using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

// One file holding `count` trees of one node each.
QString manyTreesFile(const QString& dir, int count) {
  QByteArray body;
  for (int i = 0; i < count; ++i) body += tree("T" + QByteArray::number(i), "<AlwaysSuccess/>");
  return writeFile(QStringLiteral("%1/trees_%2.xml").arg(dir).arg(count), treeDocument(body));
}

}  // namespace

class EditorLoadGrowthTest : public QObject {
  Q_OBJECT
 private slots:
  // Opened in the editor with its real panels and views. The project panel looked each tree of
  // the file up by a scan of the file's rows.
  void manyTreesInOneFile() {
    const QString dir = kxtest::freshDir("growth");
    const QString small = manyTreesFile(dir, 2'000);
    const QString large = manyTreesFile(dir, 8'000);
    const auto open = [&](int size) {
      kxtest::EditorWindow window;
      QVERIFY(window.editor->openFile(size == 1 ? small : large));
      QCOMPARE(int(window.data.trees().size()), 2'000 * size);
    };
    const kxtest::Growth growth = kxtest::measureGrowth(1, 4, open);
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }
};

KX_TEST(EditorLoadGrowthTest)

#include "tst_editor_load_growth.moc"
