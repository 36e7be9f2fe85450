#pragma once
// A main window stand-in for editor tests: the view controller's split view beside the editor's
// own side panel, as the main window holds them, with the editor current.
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ProjectWidget.h"
#include "project_panel_fixtures.h"
#include "views/GraphicsWidget.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace kxtest {

struct EditorWindow {
  DataController data;
  QWidget window;
  ViewController* views;
  EditorMode* editor;
  QSignalSpy states;

  EditorWindow()
      : views(new ViewController(&data, &window)),
        editor(new EditorMode(&data, views, &window)),
        states(views, &ViewController::stateChanged) {
    data.setFormat(BT::BTFormat::V4);
    views->setModeFlags(editor->flags);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(editor->sideWidget());
    layout->addWidget(views->splitWidget(), 1);
    window.resize(1200, 700);
    editor->activate();
  }

  ProjectWidget& project() { return *editor->projectPanel(); }
  QStringList children(const QStringList& texts) {
    return kxtest::shownChildren(project(), kxtest::viewRow(project(), texts));
  }
  GraphicsWidget* viewOf(const TreeID& id) { return views->splitWidget()->graphicsWidgetsOfTree(id).value(0); }
  QPushButton* button(const char* name) { return editor->sideWidget()->findChild<QPushButton*>(name); }
};

}  // namespace kxtest
