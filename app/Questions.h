#pragma once
#include <QString>
#include <memory>
#include <optional>

#include "model/NodeModel.h"

class QAbstractButton;
class QColor;
class QAction;
class QDialog;
class QFileDialog;
class QMenu;
class QMessageBox;
class QPoint;
class QWidget;

// Every question to the user that is not one of the four message boxes goes through the
// installed Questions object: file dialogs, text prompts, boxes built by their callers and the
// model dialogs. The default shows the real widget; tests install scripted answers so that no
// modal widget ever blocks them.
class Questions {
 public:
  // Answer of the model comparison dialog.
  enum class ModelChoice { Rejected, KeepCurrent, TakeNew };

  virtual ~Questions() = default;

  // The standard file dialogs; an empty text when cancelled.
  virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                               QString* selectedFilter);
  virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
  virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& folder);
  // The save dialog of a tree picture: Qt's own save dialog with exactly these arguments, no
  // selected-filter answer and no options; an empty text when cancelled (always when headless).
  virtual QString saveImageFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter);

  // Runs a prepared file dialog modally; true when it was accepted.
  virtual bool execFileDialog(QFileDialog& dialog);

  // A one-line text prompt; no value when cancelled.
  virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                      const QString& initial);

  // A colour dialog on the initial colour; an invalid colour when cancelled (always when headless).
  virtual QColor color(QWidget* parent, const QColor& initial, const QString& title);

  // Runs a prepared dialog modally; returns its result code (QDialog::Accepted, QDialog::Rejected …).
  virtual int execDialog(QDialog& dialog);

  // Runs a box that its caller built; returns the button that closed it (null when closed otherwise).
  virtual QAbstractButton* execBox(QMessageBox& box);

  // Runs a popup menu that its caller built at a global position; returns the action chosen
  // (already triggered), null when the menu closed otherwise. Headless the menu is not shown.
  virtual QAction* execMenu(QMenu& menu, const QPoint& globalPos);

  // Compares a stored model with a new definition of the same ID in the comparison dialog; users
  // lists the trees that use the model, one per line (empty: no list). Headless the answer is
  // KeepCurrent, the dialog's initial choice.
  virtual ModelChoice compareModels(QWidget* parent, const kestrix::NodeModel& current,
                                    const kestrix::NodeModel& proposed, const QString& users);

  // Asks before a stored model is overwritten by a new definition that trees use (listed in users):
  // the comparison dialog without its choice. True when accepted; headless the answer is no, so
  // nothing is overwritten without asking.
  virtual bool confirmModelUpdate(QWidget* parent, const kestrix::NodeModel& current,
                                  const kestrix::NodeModel& proposed, const QString& users);

  // Proposes a model for the XML text of an element whose model is missing in the model wizard;
  // null when rejected, and always null when headless.
  virtual kestrix::NodeModel::Ptr modelWizard(QWidget* parent, const QString& elementText);

  // The installed object (the default one until something else is installed).
  static Questions& current();
  // Installs a replacement and returns the previous object; null restores the default.
  static std::unique_ptr<Questions> install(std::unique_ptr<Questions> questions);
};
