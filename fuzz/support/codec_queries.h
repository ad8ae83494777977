// The model-table plug-in as a driver binds it, and every query a driver makes of a
// table file: format, main information, each category's value and text rows under the
// keys the model's records carry, and each binary table.
#pragma once

#include <string>

#include "fuzz/support/fuzz_target.h"
#include "tools/fixtures/table_writer/model_description.h"

namespace dravix_fuzz {

// The fixtures' description of the table the codec targets start from.
const dravix::fixtures::ModelDescription& CodecModel();

// Runs the queries on the table file `name` in the scratch directory.
void QueryTable(const std::string& name);

}  // namespace dravix_fuzz
