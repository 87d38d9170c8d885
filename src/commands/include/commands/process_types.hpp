#pragma once
// Process metrics and listening ports of a pane's process tree: the records
// of the process library, under the command layer's names.

#include "process/records.hpp"

namespace quorvane::commands {

using process::AggregateMetrics;
using process::PortInfo;
using process::ProcessMetrics;

}  // namespace quorvane::commands
