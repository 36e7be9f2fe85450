/*
 * An empty one-column item model to which the hooks panel appends rows.
 */
#include "monitor/HooksModel.h"

HooksModel::HooksModel(QObject* parent) : QStandardItemModel(0, 1, parent) {}
