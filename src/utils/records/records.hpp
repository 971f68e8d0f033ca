#pragma once

// Everything a model header needs to declare records and value sets, and everything a command,
// a service or a LAN route needs to read and write them.
#include "utils/records/arguments.hpp"
#include "utils/records/bindings.hpp"
#include "utils/records/bounded.hpp"
#include "utils/records/json.hpp"
#include "utils/records/record.hpp"
#include "utils/records/row.hpp"
