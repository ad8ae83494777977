// The summary every benchmark program prints after its runs: one row per path with
// our figure, the peer's (when the peer is built in), their ratio and the goal.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_table {

// A path of the table. `ours` and `peer` are benchmark names as reported (peer may be
// empty); `metric` is the counter compared ("Mpx/s", "bytes_per_second",
// "items_per_second"). A goal is either a ratio to the peer or, with `absolute`, a
// figure of the metric.
struct Row {
  std::string path, ours, peer, peerName, metric;
  double goal = 0;  // 0: none
  bool absolute = false;
};

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto& m = values_[r.benchmark_name()];
      for (const auto& [name, counter] : r.counters) m[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The metric of a run, or a negative number when it did not run.
  double Value(const std::string& run, const std::string& metric) const {
    auto r = values_.find(run);
    if (r == values_.end()) return -1;
    auto v = r->second.find(metric);
    return v == r->second.end() ? -1 : v->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> values_;
};

inline std::string Figure(double v, const std::string& metric) {
  char b[64];
  if (v < 0) return "-";
  if (metric == "bytes_per_second") std::snprintf(b, sizeof b, "%.2f GB/s", v / 1e9);
  else if (metric == "items_per_second") std::snprintf(b, sizeof b, "%.1f M/s", v / 1e6);
  else std::snprintf(b, sizeof b, "%.1f %s", v, metric.c_str());
  return b;
}

inline void Print(const Collector& c, const std::vector<Row>& rows) {
  std::printf("\n%-44s %14s %14s %8s  %-22s %s\n", "path", "ours", "peer", "ratio", "goal", "");
  for (const Row& r : rows) {
    const double ours = c.Value(r.ours, r.metric), peer = r.peer.empty() ? -1 : c.Value(r.peer, r.metric);
    if (ours < 0) continue;  // filtered out
    char ratio[32] = "-", goal[64] = "-";
    if (peer > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / peer);
    const char* verdict = "";
    if (r.goal > 0) {
      if (r.absolute) {
        std::snprintf(goal, sizeof goal, ">= %s", Figure(r.goal, r.metric).c_str());
        verdict = ours >= r.goal ? "met" : "missed";
      } else {
        std::snprintf(goal, sizeof goal, ">= %.2f x %s", r.goal, r.peerName.c_str());
        verdict = peer <= 0 ? "(peer not built)" : ours / peer >= r.goal ? "met" : "missed";
      }
    }
    std::printf("%-44s %14s %14s %8s  %-22s %s\n", r.path.c_str(), Figure(ours, r.metric).c_str(),
                Figure(peer, r.metric).c_str(), ratio, goal, verdict);
  }
}

// Runs the registered benchmarks, then prints the table.
inline int Main(int argc, char** argv, const std::vector<Row>& rows) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  Print(c, rows);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_table
