#include "programs/readd/readd_run.hpp"

#include "korvane_version.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "base/hex_digits.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"
#include "lzh/lh5_encoder.hpp"
#include "programs/readd/chain_rebuild.hpp"
#include "programs/readd/image_rules.hpp"
#include "programs/readd/module_balance.hpp"
#include "programs/readd/module_match.hpp"
#include "programs/readd/output_file.hpp"
#include "programs/readd/readd_report.hpp"

namespace {

constexpr std::uintmax_t largest_file = 1024 * 1024;
constexpr std::size_t flash_unit = 0x10000;  // flash chips hold whole 64 KiB units
const char* const module_file = "original.tmp";

const char* const help_text =
    "usage: readd IMAGE [OUTPUT]\n"
    "Puts original.tmp of the working folder (the module korvane patched) back\n"
    "into the BIOS image IMAGE and writes the result to OUTPUT, by default\n"
    "IMAGE's name with -fixed before its extension, in the working folder.\n"
    "IMAGE is only read; an existing OUTPUT is never replaced. The module is\n"
    "packed again, the module chain and the image checksums are rebuilt, and\n"
    "the new image is decoded and checked before it is written.\n";

// The file's bytes, or why readd refuses it.
MaybeRefusal read_file(const ByteString& name, const char* what, ByteString& bytes) {
    std::error_code error;
    const std::filesystem::path path(name);
    if (!std::filesystem::is_regular_file(path, error))
        return Refusal{ByteString(what) + " " + name + " is missing or not a file"};
    if (std::filesystem::file_size(path, error) > largest_file)
        return Refusal{ByteString(what) + " " + name + " is larger than 1 MiB: not a BIOS image"};
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return Refusal{"cannot read " + name};
    if (bytes.empty()) return Refusal{ByteString(what) + " " + name + " is empty"};
    return std::nullopt;
}

// Packed by the member's own method: -lh5- with our encoder, -lh0- stored
// (a split module's short second part may be).
MaybeRefusal pack_as(const lzh::MemberHeader& header, std::string_view data, ByteString& packed) {
    if (header.method == "-lh5-") {
        packed = lzh::encode_lh5(data);
        return std::nullopt;
    }
    if (header.method == "-lh0-") {
        packed = ByteString(data);
        return std::nullopt;
    }
    return Refusal{"the system BIOS member's method " + header.method + " is not supported (only -lh5- and -lh0-)"};
}

// The member rebuilt around the part packed again.
MaybeRefusal rebuilt_member(std::string_view image, const lzh::MemberHeader& header, std::string_view part,
                            ByteString& member) {
    ByteString packed;
    if (MaybeRefusal refusal = pack_as(header, part, packed)) return refusal;
    member = member_like(image, header, part, packed);
    return std::nullopt;
}

Refusal verification_failed(const ByteString& why) { return Refusal{"verification failed, no file written: " + why}; }

ByteString member_bytes(std::string_view image, const lzh::MemberHeader& header) {
    return ByteString(image.substr(header.offset, lzh::member_end(header) - header.offset));
}

// The checks made on the new image before it gets its name; each failure
// is a fault of ours, so it says so. Counts in `held` the rules it checked.
MaybeRefusal verify(std::string_view old_image, const ImageChain& old_chain, std::string_view new_image,
                    const ByteString& expected_module, std::size_t& held) {
    const ImageChain chain = walk_chain(new_image);
    if (chain.refusal) return verification_failed("new chain: " + chain.refusal->why);
    if (chain.members.size() != old_chain.members.size() || chain.segments.size() != old_chain.segments.size() ||
        chain.system != old_chain.system || chain.system_tail != old_chain.system_tail)
        return verification_failed("the new chain holds other members");
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        if (chain.segments[s].start != old_chain.segments[s].start)
            return verification_failed("a chain segment moved");
    for (std::size_t m = 0; m < chain.members.size(); ++m)
        if (m != chain.system && m != chain.system_tail &&
            member_bytes(new_image, chain.members[m]) != member_bytes(old_image, old_chain.members[m]))
            return verification_failed("the member at " + hex_offset(old_chain.members[m].offset) + " changed");
    DecodedModule decoded = decode_system_module(new_image, chain);
    if (decoded.refusal) return verification_failed(decoded.refusal->why);
    if (decoded.module != expected_module)
        return verification_failed("the new system member does not decode to original.tmp");

    // Outside the segments only C3 and C7 may have moved.
    std::vector<bool> may_change(old_image.size(), false);
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        for (std::size_t at = chain.segments[s].start; at < std::max(chain.segments[s].end, old_chain.segments[s].end); ++at)
            may_change[at] = true;
    if (old_chain.blocks.found) may_change[old_chain.blocks.c3_place] = may_change[old_chain.blocks.c3_place + 1] = true;
    if (new_image.size() != old_image.size()) return verification_failed("the image size changed");
    for (std::size_t at = 0; at < old_image.size(); ++at)
        if (!may_change[at] && new_image[at] != old_image[at])
            return verification_failed("byte " + hex_offset(at) + " outside the chain changed");

    const std::vector<Rule> before = image_rules(old_image), after = image_rules(new_image);
    held = 0;
    for (std::size_t r = 0; r < before.size(); ++r) {
        if (before[r].held && !after[r].held)
            return verification_failed("rule no longer holds: " + ByteString(before[r].name));
        held += before[r].held;
    }
    return std::nullopt;
}

// Rebuilds IMAGE with the module and writes OUTPUT; fills the report on success.
MaybeRefusal readd(const ByteString& image_name, const ByteString& output, RunReport& report) {
    if (MaybeRefusal refusal = output_refusal(image_name, output)) return refusal;
    ByteString image, patched;
    if (MaybeRefusal refusal = read_file(image_name, "IMAGE", image)) return refusal;
    if (MaybeRefusal refusal = read_file(module_file, "the module", patched)) return refusal;

    if (image.size() % flash_unit != 0)
        return Refusal{image_name + " is " + std::to_string(image.size()) +
                       " bytes, not a whole number of 64 KiB: truncated?"};
    const ImageChain chain = walk_chain(image);
    if (chain.refusal) return Refusal{image_name + ": " + chain.refusal->why};
    const DecodedModule original = decode_system_module(image, chain);
    if (original.refusal) return Refusal{image_name + ": " + original.refusal->why};
    const ModuleMatch match = match_module(original.module, patched);
    if (match.refusal) return match.refusal;
    const bool split = chain.system_tail != no_member;
    const Balanced balanced = balance_module(original.module, patched, split);
    if (balanced.refusal) return balanced.refusal;

    const std::string_view module = balanced.module;
    const lzh::MemberHeader& main_header = chain.members[chain.system];
    ByteString main_member, tail_member;
    if (MaybeRefusal refusal = rebuilt_member(image, main_header, module.substr(0, original.main_size), main_member))
        return refusal;
    if (split) {
        const lzh::MemberHeader& tail_header = chain.members[chain.system_tail];
        if (MaybeRefusal refusal = rebuilt_member(image, tail_header, module.substr(original.main_size), tail_member))
            return refusal;
    }

    RebuiltChain rebuilt = rebuild_chain(image, chain, main_member, tail_member);
    if (rebuilt.refusal) return rebuilt.refusal;
    const std::vector<SetSum> sums = recompute_image_sums(rebuilt.image, chain.blocks, image_sums(image, chain.blocks));
    std::size_t rules = 0;
    if (MaybeRefusal refusal = verify(image, chain, rebuilt.image, balanced.module, rules)) return refusal;
    if (MaybeRefusal refusal = write_output(output, rebuilt.image)) return refusal;

    report.image = image_name;
    report.module = module_file;
    report.output = output;
    report.changed = match.changed;
    report.balanced = balanced.set;
    report.packed.push_back({"system member", main_header.packed_size, main_member.size() - main_header.header_size});
    if (split) {
        const lzh::MemberHeader& tail_header = chain.members[chain.system_tail];
        report.packed.push_back({"its second part", tail_header.packed_size, tail_member.size() - tail_header.header_size});
    }
    report.chain_end_before = chain.segments.back().end;
    report.chain_end_after = rebuilt.segment_ends.back();
    report.room_end = chain.room_end;
    report.c1_before_at = c1_place(main_header);
    report.c1 = SetSum{"C1", main_header.offset + main_member.size() + 1,
                       static_cast<unsigned char>(image[report.c1_before_at]), 0};
    report.c1.now = static_cast<unsigned char>(rebuilt.image[report.c1.at]);
    report.image_sums = sums;
    report.end_blocks = chain.blocks.found;
    report.rules = rules;
    return std::nullopt;
}

// The refusals before any file is read.
MaybeRefusal arguments_refusal(const std::vector<ByteString>& arguments) {
    if (arguments.empty() || arguments.size() > 2) return Refusal{"usage: readd IMAGE [OUTPUT] (readd --help explains)"};
    if (!arguments[0].empty() && arguments[0][0] == '-')
        return Refusal{"unknown option " + arguments[0] + " (readd --help explains)"};
    return std::nullopt;
}

}  // namespace

int run_readd(const std::vector<ByteString>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "readd " << korvane_version << "\n";
        return 0;
    }
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?")) {
        std::cout << help_text;
        return 0;
    }
    if (MaybeRefusal refusal = arguments_refusal(arguments)) return show_refusal(std::cerr, "readd", *refusal);
    const ByteString output = arguments.size() == 2 ? arguments[1] : default_output_name(arguments[0]);
    RunReport report;
    if (MaybeRefusal refusal = readd(arguments[0], output, report)) return show_refusal(std::cerr, "readd", *refusal);
    print_report(std::cout, report);
    return 0;
}
