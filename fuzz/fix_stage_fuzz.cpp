// The whole fixes stage on a made-up module and made-up block files in a
// working folder of its own: the module keeps its length, no byte outside
// the replacement windows changes, no file appears that the stage has no
// reason to create, and the log is the one predicted below from the plain
// scan, the fix table's rows and the rules of the fixes, worked out apart
// from the program.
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

#include "base/hex_digits.hpp"
#include "korvane/io/output.hpp"
#include "korvane/fixes/fix_table.hpp"
#include "korvane/fixes/run_fixes.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/fuzz_input.hpp"
#include "korvane/io/file_access.hpp"
#include "tests/support/naive_scan.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<ByteString>;

ByteString to_bytes(std::string_view view) { return ByteString(view); }

// Each row's search and replacement file, in that order.
constexpr std::size_t block_count = 2 * FixTable.size();
using BlockNames = std::array<ByteString, block_count>;
using Blocks = std::array<std::optional<ByteString>, block_count>;

BlockNames block_files() {
    BlockNames names;
    for (std::size_t r = 0; r < FixTable.size(); ++r) {
        names[2 * r] = to_bytes(FixTable[r].search_file);
        names[2 * r + 1] = to_bytes(FixTable[r].replacement_file);
    }
    return names;
}

const BlockNames block_names = block_files();

// A byte that keeps an occurrence from counting, if any row has one.
std::optional<unsigned char> some_guard() {
    for (const FixDefinition& row : FixTable)
        if (row.guard) return row.guard;
    return std::nullopt;
}

struct Window {
    std::int64_t first;  // 1-based, inclusive
    std::int64_t last;
};

struct Prediction {
    Lines log;
    ByteString module;
    std::vector<Window> windows;
};

// "NAME is missing." or "NAME is empty.", for a file the stage cannot use.
ByteString unusable(const ByteString& name, const std::optional<ByteString>& bytes) {
    return name + (bytes ? " is empty." : " is missing.");
}

// What the stage must do, from the rules and the rows' texts and numbers:
// each row finds the last occurrence among start positions 1 to N-M of the
// module as the earlier rows left it; a row refuses one right after its
// guard byte and one whose write position would fall before the module's
// first byte. A missing or empty module or search block is not checked, a
// missing or empty replacement not fixed, each said so; nothing is created.
Prediction predict(ByteString module, const Blocks& blocks,
                   bool module_exists) {
    Prediction out;
    const std::optional<ByteString> module_file =
        module_exists ? std::optional<ByteString>(module) : std::nullopt;
    std::array<bool, FixTable.size()> performed{};
    for (std::size_t r = 0; r < FixTable.size(); ++r) {
        const FixDefinition& row = FixTable[r];
        out.log.push_back(to_bytes(row.heading));
        const ByteString search = blocks[2 * r].value_or("");
        const ByteString replacement = blocks[2 * r + 1].value_or("");
        if (module.empty() || search.empty()) {
            out.log.push_back("Not checked: " + (module.empty()
                                                     ? unusable("original.tmp", module_file)
                                                     : unusable(block_names[2 * r], blocks[2 * r])));
            if (r + 1 < FixTable.size()) out.log.push_back("");
            continue;
        }
        const ScanPosition match = naive_find_last_block(module, search);
        bool applies = match != 0 && std::int64_t{match} + row.write_offset >= 1;
        if (applies && row.guard && match >= 2 &&
            static_cast<unsigned char>(module[static_cast<std::size_t>(match - 2)]) == *row.guard)
            applies = false;
        if (!applies) {
            out.log.push_back(to_bytes(row.not_found_message));
        } else if (replacement.empty()) {
            out.log.push_back(to_bytes(row.located_prefix) + hex_digits(static_cast<std::uint32_t>(match)));
            out.log.push_back(to_bytes(row.fixing_message));
            out.log.push_back("Not fixed: " + unusable(block_names[2 * r + 1], blocks[2 * r + 1]));
            out.log.push_back("");
        } else {
            performed[r] = true;
            out.log.push_back(to_bytes(row.located_prefix) + hex_digits(static_cast<std::uint32_t>(match)));
            out.log.push_back(to_bytes(row.fixing_message));
            const std::int64_t write = std::int64_t{match} + row.write_offset;
            ByteString report;
            for (std::size_t i = 0; i < replacement.size(); ++i) {
                const std::int64_t target = write + static_cast<std::int64_t>(i);
                if (target >= 1 && target <= static_cast<std::int64_t>(module.size()))
                    module[static_cast<std::size_t>(target - 1)] = replacement[i];
                const auto value = static_cast<unsigned char>(replacement[i]);
                report += hex_digits(value, 2) + " ";
            }
            out.windows.push_back({write, write + static_cast<std::int64_t>(replacement.size()) - 1});
            out.log.push_back("Wrote " + report + " to " + hex_digits(static_cast<std::uint32_t>(write)));
            out.log.push_back("");
        }
        if (r + 1 < FixTable.size()) out.log.push_back("");
    }
    out.log.insert(out.log.end(), {"", "--", "SUMMARY:", ""});
    for (std::size_t r = 0; r < FixTable.size(); ++r)
        if (performed[r]) out.log.push_back(to_bytes(FixTable[r].summary_line));
    if (performed == std::array<bool, FixTable.size()>{}) out.log.push_back("No fixes performed.");
    out.module = std::move(module);
    return out;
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
        if (blocks[i]) put(block_names[i], *blocks[i]);
    if (module_exists) put("original.tmp", module);
    const Prediction expected = predict(module_exists ? module : ByteString(), blocks, module_exists);

    open_run_log();
    fix_system_bios();
    close_all_files();

    const ByteString patched = contents_of("original.tmp");
    expect(patched.size() == (module_exists ? module.size() : 0), "the module keeps its length");
    for (std::size_t at = 0; at < patched.size(); ++at) {
        bool in_window = false;
        for (const Window& window : expected.windows)
            in_window |= static_cast<std::int64_t>(at) + 1 >= window.first &&
                         static_cast<std::int64_t>(at) + 1 <= window.last;
        expect(in_window || patched[at] == module[at], "no byte outside a replacement window changes");
    }
    expect(patched == expected.module, "the module is patched as predicted");
    expect(contents_of("VRXLOG.TXT") == log_text(expected.log), "the log is the predicted one");

    std::set<ByteString> names;
    for (const auto& entry : fs::directory_iterator(folder.path)) names.insert(entry.path().filename().string());
    std::set<ByteString> wanted{"VRXLOG.TXT"};
    if (module_exists) wanted.insert("original.tmp");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) continue;
        wanted.insert(block_names[i]);
        expect(contents_of(block_names[i]) == *blocks[i], "a block file is never changed");
    }
    expect(names == wanted, "the stage creates no file it has no reason to");
    return 0;
}
