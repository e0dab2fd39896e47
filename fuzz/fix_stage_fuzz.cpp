// The whole fixes stage on a made-up module and made-up block files in a
// working folder of its own: the module keeps its length, no byte outside
// the replacement windows changes, no file appears that the stage has no
// reason to create, and the log and the module are the ones the model of
// the stage (tests/support/fix_stage_oracle.hpp) works out apart from the
// program.
//
// Input: presence byte (bit i: block file i+1 exists, bit 6: original.tmp
// exists), six blocks (a length byte, then the bytes), a count byte of
// block copies to put into the module, each (block and guard byte, offset
// as 2 bytes), then the module.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/io/output.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_input.hpp"
#include "korvane/io/file_access.hpp"
#include "tests/support/fix_stage_oracle.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<ByteString>;

// Each row's search and replacement file, in that order.
constexpr std::size_t block_count = stage_block_count;
using Blocks = std::array<std::optional<ByteString>, block_count>;

ByteString block_name(std::size_t block) { return ByteString(stage_block_name(block)); }

// A byte that keeps an occurrence from counting, if any row has one.
std::optional<unsigned char> some_guard() {
    for (const FixDefinition& row : FixTable)
        if (row.guard) return row.guard;
    return std::nullopt;
}

StageFile as_stage_file(const std::optional<ByteString>& bytes) {
    return bytes ? plain_file(*bytes) : StageFile{};
}

ByteString contents_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteString((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const ByteString& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                  static_cast<std::streamsize>(bytes.size()));
}

// One working folder for the whole fuzzing run, emptied before each input.
struct WorkingFolder {
    fs::path path;
    WorkingFolder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("korvane-fix-fuzz-" + std::to_string(random()));
        fs::create_directories(path);
        fs::current_path(path);
    }
    ~WorkingFolder() {
        std::error_code ignored;
        fs::current_path(path.parent_path(), ignored);
        fs::remove_all(path, ignored);
    }
    void empty() {
        for (const auto& entry : fs::directory_iterator(path)) fs::remove_all(entry.path());
    }
};

ByteString log_text(const Lines& lines) {
    ByteString text;
    for (const ByteString& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static WorkingFolder folder;
    folder.empty();

    FuzzInput input{{reinterpret_cast<const char*>(bytes), size}};
    const unsigned presence = input.byte();
    Blocks blocks;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ByteString block(input.bytes(input.byte()));
        if (presence & (1u << i)) blocks[i] = std::move(block);
    }
    const bool module_exists = (presence & 0x40) != 0;
    struct Copy {
        unsigned which;
        std::uint16_t offset;
    };
    std::vector<Copy> copies(input.byte() % 8);
    for (Copy& copy : copies) {
        copy.which = input.byte();
        copy.offset = input.u16();
    }
    ByteString module(input.rest);
    // Occurrences where the input asks for them, after a guard byte if asked.
    static const std::optional<unsigned char> guard = some_guard();
    for (const Copy& copy : copies) {
        const ByteString block = blocks[copy.which % block_count].value_or("");
        if (module.empty()) break;
        const std::size_t at = copy.offset % module.size();
        module.replace(at, std::min(block.size(), module.size() - at), block.substr(0, module.size() - at));
        if ((copy.which & 0x80) && at > 0 && guard) module[at - 1] = static_cast<char>(*guard);
    }

    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i]) put(block_name(i), *blocks[i]);
    if (module_exists) put("original.tmp", module);
    StageInput stage;
    if (module_exists) stage.module = plain_file(module);
    for (std::size_t i = 0; i < blocks.size(); ++i) stage.blocks[i] = as_stage_file(blocks[i]);
    const StageExpectation expected = expected_fix_stage(stage);

    open_run_log();
    fix_system_bios();
    close_all_files();

    const ByteString patched = contents_of("original.tmp");
    expect(patched.size() == (module_exists ? module.size() : 0), "the module keeps its length");
    for (std::size_t at = 0; at < patched.size(); ++at) {
        bool in_window = false;
        for (const StageWrite& write : expected.writes)
            in_window |= static_cast<std::int64_t>(at) + 1 >= write.position &&
                         static_cast<std::int64_t>(at) + 1 < write.position + static_cast<std::int64_t>(write.bytes.size());
        expect(in_window || patched[at] == module[at], "no byte outside a replacement window changes");
    }
    expect(patched == expected.module(), "the module is patched as predicted");
    expect(contents_of("VRXLOG.TXT") == log_text(expected.lines), "the log is the predicted one");

    std::set<ByteString> names;
    for (const auto& entry : fs::directory_iterator(folder.path)) names.insert(entry.path().filename().string());
    std::set<ByteString> wanted{"VRXLOG.TXT"};
    if (module_exists) wanted.insert("original.tmp");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) continue;
        wanted.insert(block_name(i));
        expect(contents_of(block_name(i)) == *blocks[i], "a block file is never changed");
    }
    expect(names == wanted, "the stage creates no file it has no reason to");
    return 0;
}
