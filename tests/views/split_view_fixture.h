#pragma once
// A main window stand-in holding the split view of a view controller, over a data controller
// with a few small trees in two files and a compiled-in template.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <initializer_list>
#include <memory>

#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "tests/graph/graph_model_fixture.h"
#include "views/GraphicsWidget.h"
#include "views/SplitTabWidget.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace viewstest {

using graphtest::tree;

inline const QString kFileA = QStringLiteral("/p/a.xml");
inline const QString kFileB = QStringLiteral("/p/b.xml");
inline const QString kTemplate = QStringLiteral(":/x.xml");

inline const TreeID kMainA(kFileA, "Main");
inline const TreeID kOtherA(kFileA, "Other");
inline const TreeID kBadA(kFileA, "Bad");  // made invalid once shown
inline const TreeID kMainB(kFileB, "Main");
inline const TreeID kUntitled(kTemplate, "Untitled");
inline const TreeID kDocking(kFileA, "Docking");  // the subtree of kOtherA and kBerthing
inline const TreeID kBerthing(kFileB, "Berthing");

struct Views {
  DataController dc;
  QWidget window;
  ViewController* vc;

  explicit Views(int flags = graphtest::kEditorFlags) {
    dc.setFormat(BT::BTFormat::V4);
    graphtest::addTrees(dc, kFileA,
                        tree("Main", "<Sequence name=\"seq\"><Say name=\"hello\" text=\"hi\"/>"
                                     "<Move name=\"go\" goal=\"home\"/></Sequence>") +
                            tree("Other", "<Sequence name=\"other\"><Say name=\"bye\" text=\"ciao\"/>"
                                          "<Docking name=\"dock\"/></Sequence>") +
                            tree("Bad", "<Sequence name=\"lonely\"><Say name=\"cut\" text=\"off\"/></Sequence>") +
                            tree("Docking", "<Say name=\"docked\" text=\"z\"/>"));
    graphtest::addTrees(dc, kFileB,
                        tree("Main", "<Fallback name=\"fb\"><Say name=\"hello\" text=\"b\"/></Fallback>") +
                            tree("Berthing", "<Sequence name=\"berth\"><Docking name=\"dock2\"/></Sequence>"));
    graphtest::addTrees(dc, kTemplate, tree("Untitled", "<Say name=\"only\" text=\"x\"/>"));
    vc = new ViewController(&dc, &window);
    vc->setModeFlags(flags);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(vc->splitWidget());
    window.resize(1200, 700);
  }

  SplitWidget* split() const { return vc->splitWidget(); }
  SplitTabWidget* pane(int i) const { return split()->tabWidgets().value(i); }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  // Shows the tree and returns its view (the first one, when there are two).
  GraphicsWidget* open(const TreeID& id) {
    vc->onTreeShowRequested(id);
    const QList<GraphicsWidget*> views = split()->graphicsWidgetsOfTree(id);
    return views.value(0);
  }
  // Shows the tree and cuts a connection in its graph, so that its view reports it invalid.
  GraphicsWidget* openBroken(const TreeID& id) {
    GraphicsWidget* view = open(id);
    BehaviorTreeInstanceGraphModel* model = view->model();
    for (const BtGraphics::ConnectionId& c : model->allConnectionIds()) {
      if (c.outNodeId != model->rootId()) {
        model->deleteConnection(c);
        break;
      }
    }
    model->updateValidity();
    return view;
  }
  // Opens the trees in order; kBadA is broken once shown.
  void openAll(std::initializer_list<TreeID> ids) {
    for (const TreeID& id : ids) id == kBadA ? openBroken(id) : open(id);
  }
  bool showWith(std::initializer_list<TreeID> ids) {
    if (!show()) return false;
    openAll(ids);
    return true;
  }
  // With duplicates allowed, a second view of a shown tree in a new right pane, which is current.
  GraphicsWidget* secondView(const TreeID& id) {
    split()->setDuplicatesAllowed(true);
    split()->splitButton()->click();
    split()->setCurrentTabWidget(pane(1));
    vc->onTreeShowRequested(id);
    return vc->currentGraphicsWidget();
  }
  QStringList texts(int paneIndex) const {
    QStringList out;
    if (SplitTabWidget* p = pane(paneIndex))
      for (int i = 0; i < p->count(); ++i) out << p->tabText(i);
    return out;
  }
  // Lets deferred deletions (a merged pane, its splitter) happen.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
};

// Hands an event straight to the widget's handlers. The application's dispatch drops drag events
// that no drag loop of its own is running for.
inline void deliver(QWidget* widget, QEvent* event) {
  static_cast<QObject*>(widget)->event(event);
}

// A drag of a tab as the pane starts it, but with synthesised events instead of a drag loop.
struct TabDrag {
  std::unique_ptr<QMimeData> data;
  TabDrag(const SplitTabWidget* source, int index) : data(source->makeTabDragData(index)) {}
  explicit TabDrag(QMimeData* raw) : data(raw) {}

  void moveOver(SplitTabWidget* pane, QPoint pos) {
    QDragMoveEvent move(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(pane, &move);
  }
  void dropOn(SplitTabWidget* pane, QPoint pos) {
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(pane, &drop);
  }
  void leave(SplitTabWidget* pane) {
    QDragLeaveEvent leave;
    deliver(pane, &leave);
  }
};

}  // namespace viewstest
