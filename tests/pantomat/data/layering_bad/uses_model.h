#pragma once
// Breaks the layering rule on purpose: the layering check must name this file.
#include <QString>
#include "model/NodeModel.h"
