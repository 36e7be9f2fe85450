#include <stdexcept>
#include <utility>

#include "editor/EditorMode.h"
#include "editor/EditorPanelAdapter.h"
#include "editor/ViewControllerAdapter.h"
#include "editor/XMLPreviewDialog.h"

// ---- XML preview ----

QString EditorMode::previewText(const QString& filePath) const {
  const auto xml = buildTreeXml(filePath);
  return xml ? QString::fromUtf8(*xml) : QString::fromStdString(xml.error());
}

void EditorMode::onShowPreviewXML(QString filePath) {
  if (previewDialogs.contains(filePath) || !panelWidget) return;
  views().flushPendingEdits();
  auto* window = new XMLPreviewDialog(filePath, panelWidget);
  window->onSetXML(previewText(filePath));
  window->show();
  previewDialogs[filePath] = window;

  connect(window, &XMLPreviewDialog::closedEvent, this, [this, filePath, window] { forgetPreview(filePath, window); });
  // Destroyed without a close when the panel goes first. A closed window no longer reaches this
  // (forgetPreview), so the entry is still this window's; it is erased without being read, as the
  // window is half destroyed by now and no longer a XMLPreviewDialog.
  connect(window, &QObject::destroyed, this, [this, filePath] { previewDialogs.erase(filePath); });
  connect(projectWidget, &ProjectWidget::fileRemoved, window, [window](const QString& file) {
    if (file == window->path()) window->close();
  });
}

void EditorMode::markPreviewStale(const QString& filePath) {
  if (filePath.isEmpty()) {
    for (const auto& [path, window] : previewDialogs) stalePreviews.insert(path);
  } else if (previewDialogs.contains(filePath)) {
    stalePreviews.insert(filePath);
  }
  if (stalePreviews.empty() || std::exchange(previewRefreshPosted, true)) return;
  QMetaObject::invokeMethod(this, &EditorMode::refreshStalePreviews, Qt::QueuedConnection);
}

void EditorMode::refreshStalePreviews() {
  // No flush here: a waiting write-back announces its tree when it runs, and the preview follows
  // then; flushing at every refresh would undo the throttle of a drag.
  previewRefreshPosted = false;
  for (const QString& path : std::exchange(stalePreviews, {})) {
    const auto entry = previewDialogs.find(path);
    if (entry == previewDialogs.end() || !entry->second) continue;
    try {
      entry->second->onSetXML(previewText(path));
    } catch (const std::exception& error) {
      qWarning() << "XML preview of" << path << "not refreshed:" << error.what();
    }
  }
}

void EditorMode::forgetPreview(const QString& filePath, XMLPreviewDialog* window) {
  // The window lives on until its deferred deletion, after a new preview of the file may have
  // taken its place.
  disconnect(window, &QObject::destroyed, this, nullptr);
  const auto entry = previewDialogs.find(filePath);
  if (entry != previewDialogs.end() && (entry->second.isNull() || entry->second.data() == window))
    previewDialogs.erase(entry);
}

void EditorMode::closePreviews() {
  const auto windows = previewDialogs;  // each close erases its entry
  for (const auto& [path, window] : windows)
    if (window) window->close();
  // A window that stayed open is forgotten all the same.
  for (const auto& [path, window] : std::exchange(previewDialogs, {}))
    if (window) disconnect(window, &QObject::destroyed, this, nullptr);
}
