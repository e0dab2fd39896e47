#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/module_fields.hpp"
#include "base/working_folder.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "korvane/held_run.hpp"
#include "korvane/io/file_access.hpp"
#include "korvane/io/output.hpp"
#include "korvane/stages/identification.hpp"
#include "tests/support/run_log.hpp"
#include "tests/support/temp_folder.hpp"

// korvane-fix runs korvane's stage on a module held in memory: for the same
// bytes it must log, patch and end as the stage does over files.
namespace {

using Lines = std::vector<std::string>;

std::string text(std::string_view view) { return std::string(view); }

const std::string search32 = "S32search", search64a = "S64Asearch", search64b = "S64Bsearch";

// A block file's bytes; nullopt: the file is not there.
struct HeldCase {
    const char* name;
    std::string module;
    std::optional<std::string> blocks[2 * FixTable.size()];
};

std::string all_three() {
    return std::string(32, '.') + search32 + "...." + search64a + "...." + search64b + "..";
}

const HeldCase cases[] = {
    {"AllThree", all_three(), {search32, "pppppppppppppppps32", search64a, "A!", search64b, "B!"}},
    {"NoneThere", std::string(64, 'm'), {search32, "r", search64a, "A!", search64b, "B!"}},
    // The 32GB row's guard refuses an occurrence right after its byte.
    {"Guarded", std::string(20, '.') + "\x90" + "." + search32 + std::string(8, '.'),
     {search32, "pppppppppppppppps32", search64a, "A!", search64b, "B!"}},
    {"SearchMissing", all_three(), {std::nullopt, "r", search64a, "A!", search64b, "B!"}},
    {"SearchEmpty", all_three(), {"", "r", search64a, "A!", search64b, "B!"}},
    {"ReplacementMissing", all_three(), {search32, "pppppppppppppppps32", search64a, std::nullopt, search64b, "B!"}},
    {"ReplacementEmpty", all_three(), {search32, "pppppppppppppppps32", search64a, "", search64b, "B!"}},
    // A replacement that runs past the module's end is cut there.
    {"PastTheEnd", std::string(8, '.') + search64b, {search32, "r", search64a, "A!", search64b, "BBBBBBBBBBBBBBBB"}},
    {"EmptyModule", "", {search32, "r", search64a, "A!", search64b, "B!"}},
};

void PrintTo(const HeldCase& held_case, std::ostream* out) { *out << held_case.name; }

class HeldFixes : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldFixes, LogModuleAndOutcomesAreTheFileStages) {
    const HeldCase& held_case = GetParam();
    TempFolder folder;
    HeldFiles blocks;
    for (std::size_t i = 0; i < 2 * FixTable.size(); ++i) {
        if (!held_case.blocks[i]) continue;
        const std::string name = text(i % 2 == 0 ? FixTable[i / 2].search_file : FixTable[i / 2].replacement_file);
        write_file(name, *held_case.blocks[i]);
        blocks[name] = *held_case.blocks[i];
    }
    write_file(text(module_file_name), held_case.module);
    open_run_log();
    const FixOutcomes outcomes = run_fixes();
    print_summary(outcomes);
    close_all_files();

    std::string module = held_case.module;
    const HeldFixPass held = fix_held_module(module, blocks);
    EXPECT_EQ(Lines(held.lines.begin(), held.lines.end()), run_log_lines());
    EXPECT_EQ(module, read_file(text(module_file_name)));
    EXPECT_EQ(held.outcomes, outcomes);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldFixes, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// The fields as korvane reads them from original.tmp, whole or cut short.
TEST(HeldIdentification, FieldsAreReadAsFromTheFile) {
    std::string whole(130000, '\0');
    for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>('A' + i % 26);
    const std::int64_t last = IdentificationFields[0].position;  // the field that lies furthest in
    for (std::size_t size : {whole.size(), static_cast<std::size_t>(last + 3), static_cast<std::size_t>(last - 1),
                             std::size_t{100}}) {
        SCOPED_TRACE(size);
        TempFolder folder;
        const std::string module = whole.substr(0, size);
        write_file(text(module_file_name), module);
        EXPECT_EQ(identification_of(module), read_identification());
    }
}

// A row that could not be checked makes the run's exit code 1, as korvane's.
TEST(HeldRun, ExitCodeSaysWhetherEveryRowWasChecked) {
    HeldFiles blocks;
    for (const FixDefinition& row : FixTable) {
        blocks[text(row.search_file)] = "absent-block";
        blocks[text(row.replacement_file)] = "r";
    }
    const HeldRun run = run_on_held_module("folder/IMAGE.BIN", std::string(200, 'x'), blocks);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.module, std::string(200, 'x'));
    EXPECT_TRUE(run.log.ends_with("\r\n"));
    blocks.erase(text(FixTable[1].search_file));
    EXPECT_EQ(run_on_held_module("IMAGE.BIN", std::string(200, 'x'), blocks).exit_code, 1);
}

}  // namespace
