#pragma once
// One window with a widget of each kind the automation library tells apart, and two dialogs, for
// the automation tests. Built in code so that the widget tree, and with it every path and search
// order, is exactly what the tests expect:
//
//   fixture (QMainWindow)
//     central: labelOk "&OK", labelName "&Name:" (buddy of lineEditName), lineEditName,
//              buttonSubmit, buttonToggle (checkable),
//              buttonRow: nestedBox { buttonNested }, three unnamed push buttons "One" "Two" "Three",
//              spinBox, doubleSpinBox, comboEditable, comboPlain,
//              listWidget, treeWidget, tableWidget, tableView (no model),
//              groupBox "Options" (checkable) { checkOption }, slider (accessible name "Volume"),
//              scrollArea { scrollContent }, dateEdit, timeEdit, hiddenChild (a hidden label)
//     modalDialog "Modal dialog":       modalButtons   Ok, Cancel
//     modelessDialog "Modeless dialog": modelessButtons "Sure" (YesRole), "Proceed" (AcceptRole), Close
//
// Only the main window is shown by the constructor; the dialogs are shown by the tests that need them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kxtest {

class AutomationFixture : public QMainWindow {
 public:
  QWidget* central;
  QLabel* labelOk;
  QLabel* labelName;
  QLineEdit* lineEditName;
  QPushButton* buttonSubmit;
  QPushButton* buttonToggle;
  QWidget* buttonRow;
  QWidget* nestedBox;
  QPushButton* buttonNested;
  QPushButton* unnamed[3];
  QSpinBox* spinBox;
  QDoubleSpinBox* doubleSpinBox;
  QComboBox* comboEditable;
  QComboBox* comboPlain;
  QListWidget* listWidget;
  QTreeWidget* treeWidget;
  QTableWidget* tableWidget;
  QTableView* tableView;
  QGroupBox* groupBox;
  QCheckBox* checkOption;
  QSlider* slider;
  QScrollArea* scrollArea;
  QWidget* scrollContent;
  QDateEdit* dateEdit;
  QTimeEdit* timeEdit;
  QLabel* hiddenChild;

  QDialog* modalDialog;
  QDialogButtonBox* modalButtons;
  QDialog* modelessDialog;
  QDialogButtonBox* modelessButtons;
  QPushButton* buttonSure;
  QPushButton* buttonProceed;

  AutomationFixture() {
    setObjectName("fixture");
    setWindowTitle("Automation fixture");
    central = named<QWidget>(this, "central");
    setCentralWidget(central);
    auto* grid = new QGridLayout(central);

    labelOk = named<QLabel>(central, "labelOk");
    labelOk->setText("&OK");
    labelName = named<QLabel>(central, "labelName");
    labelName->setText("&Name:");
    lineEditName = named<QLineEdit>(central, "lineEditName");
    lineEditName->setPlaceholderText("Your name");
    labelName->setBuddy(lineEditName);
    grid->addWidget(labelOk, 0, 0);
    grid->addWidget(labelName, 1, 0);
    grid->addWidget(lineEditName, 1, 1);

    buttonSubmit = named<QPushButton>(central, "buttonSubmit");
    buttonSubmit->setText("Submit");
    buttonSubmit->setToolTip("Send the form");
    buttonToggle = named<QPushButton>(central, "buttonToggle");
    buttonToggle->setText("Toggle");
    buttonToggle->setCheckable(true);
    grid->addWidget(buttonSubmit, 2, 0);
    grid->addWidget(buttonToggle, 2, 1);

    // A named button one level down comes before the three unnamed ones in pre-order, so a path
    // index counted over direct children and one counted over all descendants differ.
    buttonRow = named<QWidget>(central, "buttonRow");
    auto* row = new QHBoxLayout(buttonRow);
    nestedBox = named<QWidget>(buttonRow, "nestedBox");
    auto* nested = new QVBoxLayout(nestedBox);
    buttonNested = named<QPushButton>(nestedBox, "buttonNested");
    buttonNested->setText("Nested");
    nested->addWidget(buttonNested);
    row->addWidget(nestedBox);
    const char* texts[] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
      unnamed[i] = new QPushButton(texts[i], buttonRow);
      row->addWidget(unnamed[i]);
    }
    grid->addWidget(buttonRow, 3, 0, 1, 2);

    spinBox = named<QSpinBox>(central, "spinBox");
    spinBox->setValue(7);
    doubleSpinBox = named<QDoubleSpinBox>(central, "doubleSpinBox");
    doubleSpinBox->setValue(2.5);
    comboEditable = named<QComboBox>(central, "comboEditable");
    comboEditable->setEditable(true);
    comboEditable->addItems({"alpha", "beta", "gamma"});
    comboPlain = named<QComboBox>(central, "comboPlain");
    comboPlain->addItems({"first", "second"});
    comboPlain->setCurrentIndex(1);
    grid->addWidget(spinBox, 4, 0);
    grid->addWidget(doubleSpinBox, 4, 1);
    grid->addWidget(comboEditable, 5, 0);
    grid->addWidget(comboPlain, 5, 1);

    listWidget = named<QListWidget>(central, "listWidget");
    listWidget->addItems({"apple", "pear"});
    treeWidget = named<QTreeWidget>(central, "treeWidget");
    treeWidget->setHeaderLabels({"Name"});
    new QTreeWidgetItem(treeWidget, QStringList{"root item"});
    tableWidget = named<QTableWidget>(central, "tableWidget");
    tableWidget->setRowCount(2);
    tableWidget->setColumnCount(2);
    tableWidget->setItem(0, 0, new QTableWidgetItem("cell"));
    tableView = named<QTableView>(central, "tableView");
    grid->addWidget(listWidget, 6, 0);
    grid->addWidget(treeWidget, 6, 1);
    grid->addWidget(tableWidget, 7, 0);
    grid->addWidget(tableView, 7, 1);

    groupBox = named<QGroupBox>(central, "groupBox");
    groupBox->setTitle("Options");
    groupBox->setCheckable(true);
    auto* groupLayout = new QVBoxLayout(groupBox);
    checkOption = named<QCheckBox>(groupBox, "checkOption");
    checkOption->setText("Verbose");
    groupLayout->addWidget(checkOption);
    slider = named<QSlider>(central, "slider");
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(25);
    slider->setAccessibleName("Volume");
    grid->addWidget(groupBox, 8, 0);
    grid->addWidget(slider, 8, 1);

    scrollArea = named<QScrollArea>(central, "scrollArea");
    scrollContent = new QWidget;
    scrollContent->setObjectName("scrollContent");
    scrollContent->setMinimumSize(400, 400);
    scrollArea->setWidget(scrollContent);
    dateEdit = named<QDateEdit>(central, "dateEdit");
    dateEdit->setDate(QDate(2024, 5, 17));
    timeEdit = named<QTimeEdit>(central, "timeEdit");
    timeEdit->setTime(QTime(13, 45));
    grid->addWidget(scrollArea, 9, 0, 1, 2);
    grid->addWidget(dateEdit, 10, 0);
    grid->addWidget(timeEdit, 10, 1);

    hiddenChild = named<QLabel>(central, "hiddenChild");
    hiddenChild->setText("Hidden");
    grid->addWidget(hiddenChild, 11, 0);
    hiddenChild->hide();

    modalDialog = named<QDialog>(this, "modalDialog");
    modalDialog->setWindowTitle("Modal dialog");
    modalDialog->setModal(true);
    modalButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, modalDialog);
    modalButtons->setObjectName("modalButtons");
    (new QVBoxLayout(modalDialog))->addWidget(modalButtons);

    modelessDialog = named<QDialog>(this, "modelessDialog");
    modelessDialog->setWindowTitle("Modeless dialog");
    modelessButtons = new QDialogButtonBox(modelessDialog);
    modelessButtons->setObjectName("modelessButtons");
    buttonSure = modelessButtons->addButton("Sure", QDialogButtonBox::YesRole);
    buttonProceed = modelessButtons->addButton("Proceed", QDialogButtonBox::AcceptRole);
    modelessButtons->addButton(QDialogButtonBox::Close);
    (new QVBoxLayout(modelessDialog))->addWidget(modelessButtons);

    resize(640, 820);
    show();
  }

  // Shows a dialog and makes it the active window (QApplication::activeWindow()).
  void activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
  }

 private:
  template <typename W>
  static W* named(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(name);
    return widget;
  }
};

}  // namespace kxtest
