// The scanner's ability record and its parts, as the device context holds them.
#pragma once

#include "driver/core/model_records.h"

using RESOLUTION = ResolutionPair;
