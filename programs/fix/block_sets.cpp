#include "programs/fix/block_sets.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "korvane/fixes/fix_table.hpp"

namespace {

// Block files are small; anything larger is not one of ours.
constexpr std::uintmax_t largest_block = 64 * 1024;

bool holds_set(const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / ByteString(name) / block_file_name(0), error);
}

MaybeRefusal load_block(const std::filesystem::path& file, ByteString& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return Refusal{"block file " + file.string() + " is missing"};
    if (std::filesystem::file_size(file, error) > largest_block)
        return Refusal{"block file " + file.string() + " is larger than 64 KiB: not a block file"};
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Refusal{"cannot read block file " + file.string()};
    return std::nullopt;
}

}  // namespace

ByteString block_file_name(std::size_t index) {
    const FixDefinition& row = FixTable[index / 2];
    return ByteString(index % 2 == 0 ? row.search_file : row.replacement_file);
}

std::vector<std::filesystem::path> sets_folder_candidates(const std::filesystem::path& program_folder) {
    return {program_folder / "sets", program_folder.parent_path() / "share" / "korvane" / "sets"};
}

MaybeRefusal find_sets_folder(const std::filesystem::path& program_folder, std::filesystem::path& folder) {
    const auto candidates = sets_folder_candidates(program_folder);
    for (const auto& candidate : candidates)
        if (holds_set(candidate, set_names[0])) {
            folder = candidate;
            return std::nullopt;
        }
    return Refusal{"no block sets found: looked in " + candidates[0].string() + " and " + candidates[1].string()};
}

MaybeRefusal load_block_sets(const std::filesystem::path& sets_folder, std::vector<BlockSet>& sets) {
    sets.clear();
    for (std::string_view name : set_names) {
        if (!holds_set(sets_folder, name)) continue;
        BlockSet set{ByteString(name), {}};
        for (std::size_t i = 0; i < set.blocks.size(); ++i) {
            const std::filesystem::path file = sets_folder / set.name / block_file_name(i);
            if (MaybeRefusal refusal = load_block(file, set.blocks[i])) return refusal;
            if (i % 2 == 0 && set.blocks[i].empty()) return Refusal{"block file " + file.string() + " is empty"};
        }
        sets.push_back(std::move(set));
    }
    return std::nullopt;
}

MaybeRefusal load_our_sets(const std::filesystem::path& program_folder, std::vector<BlockSet>& sets) {
    std::filesystem::path folder;
    if (MaybeRefusal refusal = find_sets_folder(program_folder, folder)) return refusal;
    return load_block_sets(folder, sets);
}

const BlockSet* find_set(const std::vector<BlockSet>& sets, std::string_view name) {
    for (const BlockSet& set : sets)
        if (set.name == name) return &set;
    return nullptr;
}
