// In-memory stand-in for the codec plug-in: answers the five queries from a table
// description the way the plug-in answers from its file (key array of 300 entries,
// -1 for unset keys, -32768 matching anything), with failures to inject.
#pragma once

#include <map>

#include "tools/fixtures/table_writer/model_description.h"

namespace fake_plugin {

// Binds the Call_FT* pointers to the fake, answering from model.
void install(const dravix::fixtures::ModelDescription* model);
void uninstall();

// A category query of this number answers with this negative code.
void failCategory(int category, int code);
// FTGetTable answers null.
void failTables(bool fail);

}  // namespace fake_plugin
