#pragma once

class QStringListModel;

// The blackboard keys offered for completion in every port editor of the program. One model for
// the whole process, made on first use; the editor refills it, the node widgets only read it.
QStringListModel* blackboardKeysModel();
