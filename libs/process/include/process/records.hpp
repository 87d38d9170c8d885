/*
 * Value types for the CPU and memory of a process tree and for its listening ports, each paired
 * with a Record specialization that ties member names to the struct's fields. The names and tuples
 * are compile-time constants kept apart from the structs, so a field added to a struct stays out
 * of its Record until it is listed there too.
 */
#pragma once
// Process metrics and listening ports of a pane's process tree, as they
// travel to the interface.

#include <cstdint>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace quorvane::process {

struct ProcessMetrics {
  std::uint32_t pid = 0;
  // Percent of one processor: a process that keeps two cores busy reads about 200.
  float cpu_usage = 0;
  std::uint64_t memory_bytes = 0;
};

struct AggregateMetrics {
  float total_cpu = 0;
  // Sum of resident sets, so a page shared by two processes counts twice.
  std::uint64_t total_memory_bytes = 0;
  std::vector<ProcessMetrics> processes;
};

struct PortInfo {
  std::uint16_t port = 0;
  std::uint32_t pid = 0;
  // The whole local endpoint, port included, such as "[::]:5173".
  std::string address;
};

}  // namespace quorvane::process

namespace quorvane::json {

template <>
struct Record<process::ProcessMetrics> {
  using T = process::ProcessMetrics;
  static constexpr std::string_view name = "ProcessMetrics";
  static constexpr auto fields =
      std::tuple{Field{"pid", &T::pid}, Field{"cpu_usage", &T::cpu_usage},
                 Field{"memory_bytes", &T::memory_bytes}};
};

template <>
struct Record<process::AggregateMetrics> {
  using T = process::AggregateMetrics;
  static constexpr std::string_view name = "AggregateMetrics";
  static constexpr auto fields = std::tuple{Field{"total_cpu", &T::total_cpu},
                                            Field{"total_memory_bytes", &T::total_memory_bytes},
                                            Field{"processes", &T::processes}};
};

template <>
struct Record<process::PortInfo> {
  using T = process::PortInfo;
  static constexpr std::string_view name = "PortInfo";
  static constexpr auto fields =
      std::tuple{Field{"port", &T::port}, Field{"pid", &T::pid}, Field{"address", &T::address}};
};

}  // namespace quorvane::json
