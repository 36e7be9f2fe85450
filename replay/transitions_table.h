#pragma once
#include "model/log_types.h"

class DataController;
class TransitionsModel;

namespace kestrix {

// Fills the model with one row per transition of the log, in log order, without notifying views
// (none is attached yet): the recorded status and the node's previous recorded status (0 for its
// first row; the replay's idle marking does not apply here), and the node's name. Each distinct
// uid's name is asked of the data controller once. Log-replay mode runs this on a worker thread
// while the GUI thread neither changes the project nor asks for names.
void fillTransitionsModel(TransitionsModel& model, const LogInfo& log, DataController& data);

}  // namespace kestrix
