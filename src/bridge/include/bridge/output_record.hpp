#pragma once
// The JSON form of a terminal's output record, {"type":"Output","data":[...]},
// for front ends that carry channel messages as JSON text only.

#include <cstdint>
#include <span>
#include <string>

namespace quorvane::bridge {

// Appends the record for `bytes` to `out`. The hot path of terminal output:
// no intermediate JSON value.
void append_output_record(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace quorvane::bridge
