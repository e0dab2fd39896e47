// The fixes stage as a run makes it: the three fix passes and the summary on
// the sample module, in a working folder with the block files and the run
// log, original.tmp put back before every pass. The console is never set up,
// so console lines cost nothing here; the run log gets every line.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "korvane/io/output.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "korvane/io/file_access.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

void fixes_stage_on_sample(benchmark::State& state) {
    const std::string sample = read_file(KORVANE_SAMPLE);
    if (sample.empty()) {
        state.SkipWithError("no sample module: build the sample target");
        return;
    }
    TempFolder folder;
    for (int n = 1; n <= 6; ++n) {
        const std::string name = "block" + std::to_string(n) + ".bin";
        std::filesystem::copy_file(std::filesystem::path(KORVANE_DATA_DIR) / name, name);
    }
    open_run_log();
    for (auto _ : state) {
        state.PauseTiming();
        write_file("original.tmp", sample);
        state.ResumeTiming();
        print_summary(run_fixes());
    }
    close_all_files();
    if (read_file("original.tmp") == sample) state.SkipWithError("no fix was applied");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(sample.size()));
}

BENCHMARK(fixes_stage_on_sample)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
