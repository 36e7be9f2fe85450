// A Control node with very many children costs the graph in proportion to them: every connection
// asks the connection rule whether the parent's port has room, and that question must not cost
// the number of children already there.
#include <QJsonDocument>
#include <memory>

#include "graph_model_fixture.h"
#include "kx_growth.h"
#include "kx_test.h"

using graphtest::Graph;
using graphtest::tree;

namespace {

// A Sequence of `children` actions.
QByteArray wideSequence(int children) {
  QByteArray body = "<Sequence name=\"wide\">";
  for (int i = 0; i < children; ++i) body += "<Say name=\"s" + QByteArray::number(i) + "\" text=\"x\"/>";
  return body + "</Sequence>";
}

enum class Path { Load, Expand, Snapshot };

}  // namespace

class WideNodeGrowthTest : public QObject {
  Q_OBJECT
 private slots:
  // Every road by which a graph gets its connections: loading the tree, expanding a SubTree node
  // that shows the wide tree, and reading a whole-graph snapshot back (as undo does).
  void children_data() {
    QTest::addColumn<int>("path");
    QTest::newRow("loaded") << int(Path::Load);
    QTest::newRow("expanded as a subtree") << int(Path::Expand);
    QTest::newRow("snapshot read back") << int(Path::Snapshot);
  }
  void children() {
    QFETCH(int, path);
    const auto build = [path](int children) {
      const QByteArray wide = wideSequence(children);
      if (Path(path) != Path::Expand) {
        Graph g(tree("Main", wide));
        g.load();
        if (Path(path) == Path::Snapshot)
          g.model->restoreSnapshot(std::make_shared<QJsonDocument>(g.model->currentSnapshot()));
        QCOMPARE(int(g.model->allNodeIds().size()), children + 2);  // and the "Root" node
        return;
      }
      Graph g(tree("Main", "<SubTree ID=\"Docking\" name=\"dock\"/>") + tree("Docking", wide));
      g.load();
      emit g.node("dock").widget->expandRequested(true);
      graphtest::runQueued();
      QCOMPARE(int(g.model->allNodeIds().size()), children + 3);
    };
    const kxtest::Growth growth = kxtest::measureGrowth(4'000, 16'000, build);
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }
};

KX_TEST(WideNodeGrowthTest)

#include "tst_graph_wide_nodes.moc"
