#pragma once
#include <QString>

// One model row of the node-model palette: the model's name, its category and its marks.
struct PaletteEntry {
  QString name;
  QString category;
  bool builtin = false;
  bool editable = false;
};
