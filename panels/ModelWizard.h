#pragma once
#include <QDialog>
#include <memory>

#include "model/NodeModel.h"

namespace Ui {
class ModelWizard;
}

// Proposes a node model for a node element whose model the library lacks: the type guessed
// from the number of child elements, the attributes as ports. The user may correct the type and
// the port directions. The model ID stays what the file names, so the tree can be read again.
class ModelWizard : public QDialog {
  Q_OBJECT
 public:
  // elementText: the element's XML text as the tree reader prints it (leading blanks allowed).
  explicit ModelWizard(const QString& elementText, QWidget* parent = nullptr);
  ~ModelWizard() override;

  // The model the form describes; null when the text held no usable element.
  kestrix::NodeModel::Ptr nodeModel() const;

 private:
  std::unique_ptr<Ui::ModelWizard> ui;
  bool valid_ = false;
};
