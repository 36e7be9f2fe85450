// ProjectTreeModel::findTreeItem keeps an index of each file's trees by name; it must answer as a
// scan of the file's rows does, whatever the panel did to its rows in between.
#include <QStandardItem>
#include <random>

#include "editor/ProjectTreeModel.h"
#include "kx_test.h"

namespace {

const QStringList kNames{"A", "B", "C", "Main", "main", "Sub", "X y", ""};

// The reference: the first row of the file whose tree has the name.
QStandardItem* scan(QStandardItem* file, const QString& name) {
  for (int row = 0; row < file->rowCount(); ++row) {
    QStandardItem* child = file->child(row, 0);
    if (child && child->data(ProjectTreeModel::NameRole).toString() == name) return child;
  }
  return nullptr;
}

}  // namespace

class ProjectTreeLookupTest : public QObject {
  Q_OBJECT
 private slots:
  // Seeded random steps of every kind of change the model's rows see: files and trees added and
  // removed, trees renamed, moved to another file, replaced in place, other roles set. After each
  // step every file is asked for every name.
  void answersAsAScan() {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
      std::mt19937 random(seed);
      const auto pick = [&](int count) { return int(random() % unsigned(count)); };
      const auto name = [&] { return kNames[pick(int(kNames.size()))]; };
      ProjectTreeModel model;
      QStandardItem* project = model.item(0);
      int files = 0;
      for (int step = 0; step < 600; ++step) {
        const QList<QStandardItem*> fileItems = model.fileItems();
        QStandardItem* file = fileItems.isEmpty() ? nullptr : fileItems[pick(int(fileItems.size()))];
        QStandardItem* tree = file && file->rowCount() ? file->child(pick(file->rowCount())) : nullptr;
        switch (fileItems.isEmpty() ? 0 : pick(8)) {
          case 0:
            model.addFile(QStringLiteral("/p/f%1.xml").arg(++files), {name(), name(), name()});
            break;
          case 1:
            model.addTreeItem(file, name());
            break;
          case 2:
            if (tree) file->removeRow(tree->row());
            break;
          case 3:
            if (fileItems.size() > 2) project->removeRow(file->row());
            break;
          case 4:
            if (tree) tree->setData(name(), ProjectTreeModel::NameRole);
            break;
          case 5:
            if (tree) tree->setData(pick(2) == 0, ProjectTreeModel::HierarchyErrorRole);
            break;
          case 6:
            if (tree) fileItems[pick(int(fileItems.size()))]->appendRow(file->takeRow(tree->row()));
            break;
          case 7:
            if (tree) {
              QStandardItem* other = tree->clone();
              other->setData(name(), ProjectTreeModel::NameRole);
              file->setChild(tree->row(), 0, other);
            }
            break;
        }
        for (QStandardItem* each : model.fileItems())
          for (const QString& wanted : kNames + QStringList{"absent"})
            QVERIFY2(model.findTreeItem(each, wanted) == scan(each, wanted),
                     qPrintable(QStringLiteral("seed %1, step %2, name '%3'").arg(seed).arg(step).arg(wanted)));
      }
    }
  }
};

KX_TEST(ProjectTreeLookupTest)

#include "tst_project_tree_lookup.moc"
