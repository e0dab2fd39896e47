#include "programs/readd/readd_run.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "lzh/lh5_encoder.hpp"
#include "programs/readd/chain_rebuild.hpp"
#include "programs/readd/image_chain.hpp"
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

struct Refusal {
    ByteString why;
};

[[noreturn]] void refuse(ByteString why) { throw Refusal{std::move(why)}; }

ByteString read_file(const ByteString& name, const char* what) {
    std::error_code error;
    const std::filesystem::path path(name);
    if (!std::filesystem::is_regular_file(path, error)) refuse(ByteString(what) + " " + name + " is missing or not a file");
    if (std::filesystem::file_size(path, error) > largest_file)
        refuse(ByteString(what) + " " + name + " is larger than 1 MiB: not a BIOS image");
    std::ifstream in(path, std::ios::binary);
    ByteString bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) refuse("cannot read " + name);
    if (bytes.empty()) refuse(ByteString(what) + " " + name + " is empty");
    return bytes;
}

// Packed by the member's own method: -lh5- with our encoder, -lh0- stored
// (a split module's short second part may be).
ByteString packed_as(const lzh::MemberHeader& header, std::string_view data) {
    if (header.method == "-lh5-") return lzh::encode_lh5(data);
    if (header.method == "-lh0-") return ByteString(data);
    refuse("the system BIOS member's method " + header.method + " is not supported (only -lh5- and -lh0-)");
}

ByteString member_bytes(std::string_view image, const lzh::MemberHeader& header) {
    return ByteString(image.substr(header.offset, lzh::member_end(header) - header.offset));
}

// The checks made on the new image before it gets its name; each failure
// is a fault of ours, so it says so. Returns how many rules it checked.
std::size_t verify(std::string_view old_image, const ImageChain& old_chain, std::string_view new_image,
            const ByteString& expected_module) {
    const ImageChain chain = walk_chain(new_image);
    if (!chain.fault.empty()) refuse("verification failed, no file written: new chain: " + chain.fault);
    if (chain.members.size() != old_chain.members.size() || chain.segments.size() != old_chain.segments.size() ||
        chain.system != old_chain.system || chain.system_tail != old_chain.system_tail)
        refuse("verification failed, no file written: the new chain holds other members");
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        if (chain.segments[s].start != old_chain.segments[s].start)
            refuse("verification failed, no file written: a chain segment moved");
    for (std::size_t m = 0; m < chain.members.size(); ++m)
        if (m != chain.system && m != chain.system_tail &&
            member_bytes(new_image, chain.members[m]) != member_bytes(old_image, old_chain.members[m]))
            refuse("verification failed, no file written: the member at " + hex_offset(old_chain.members[m].offset) + " changed");
    DecodedModule decoded = decode_system_module(new_image, chain);
    if (!decoded.fault.empty()) refuse("verification failed, no file written: " + decoded.fault);
    if (decoded.module != expected_module)
        refuse("verification failed, no file written: the new system member does not decode to original.tmp");

    // Outside the segments only C3 and C7 may have moved.
    std::vector<bool> may_change(old_image.size(), false);
    for (std::size_t s = 0; s < chain.segments.size(); ++s)
        for (std::size_t at = chain.segments[s].start; at < std::max(chain.segments[s].end, old_chain.segments[s].end); ++at)
            may_change[at] = true;
    if (old_chain.blocks.found) may_change[old_chain.blocks.c3_place] = may_change[old_chain.blocks.c3_place + 1] = true;
    if (new_image.size() != old_image.size()) refuse("verification failed, no file written: the image size changed");
    for (std::size_t at = 0; at < old_image.size(); ++at)
        if (!may_change[at] && new_image[at] != old_image[at])
            refuse("verification failed, no file written: byte " + hex_offset(at) + " outside the chain changed");

    const std::vector<Rule> before = image_rules(old_image), after = image_rules(new_image);
    std::size_t held = 0;
    for (std::size_t r = 0; r < before.size(); ++r) {
        if (before[r].held && !after[r].held)
            refuse("verification failed, no file written: rule no longer holds: " + ByteString(before[r].name));
        held += before[r].held;
    }
    return held;
}

int readd(const ByteString& image_name, const ByteString& output) {
    if (ByteString why = output_refusal(image_name, output); !why.empty()) refuse(why);
    const ByteString image = read_file(image_name, "IMAGE");
    const ByteString patched = read_file(module_file, "the module");

    if (image.size() % flash_unit != 0)
        refuse(image_name + " is " + std::to_string(image.size()) + " bytes, not a whole number of 64 KiB: truncated?");
    const ImageChain chain = walk_chain(image);
    if (!chain.fault.empty()) refuse(image_name + ": " + chain.fault);
    const DecodedModule original = decode_system_module(image, chain);
    if (!original.fault.empty()) refuse(image_name + ": " + original.fault);
    const ModuleMatch match = match_module(original.module, patched);
    if (!match.fault.empty()) refuse(match.fault);
    const bool split = chain.system_tail != no_member;
    const Balanced balanced = balance_module(original.module, patched, split);
    if (!balanced.fault.empty()) refuse(balanced.fault);

    const std::string_view module = balanced.module;
    const lzh::MemberHeader& main_header = chain.members[chain.system];
    const std::string_view main_part = module.substr(0, original.main_size);
    const ByteString main_member = member_like(image, main_header, main_part, packed_as(main_header, main_part));
    ByteString tail_member;
    if (split) {
        const std::string_view tail_part = module.substr(original.main_size);
        const lzh::MemberHeader& tail_header = chain.members[chain.system_tail];
        tail_member = member_like(image, tail_header, tail_part, packed_as(tail_header, tail_part));
    }

    RebuiltChain rebuilt = rebuild_chain(image, chain, main_member, tail_member);
    if (!rebuilt.fault.empty()) refuse(rebuilt.fault);
    const std::vector<SetSum> sums = recompute_image_sums(rebuilt.image, chain.blocks, image_sums(image, chain.blocks));
    const std::size_t rules = verify(image, chain, rebuilt.image, balanced.module);
    if (ByteString why = write_new_file(output, rebuilt.image); !why.empty()) refuse(why);

    RunReport report;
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
    report.c1_before_at = lzh::member_end(main_header) + 1;
    report.c1 = SetSum{"C1", main_header.offset + main_member.size() + 1,
                       static_cast<unsigned char>(image[report.c1_before_at]), 0};
    report.c1.now = static_cast<unsigned char>(rebuilt.image[report.c1.at]);
    report.image_sums = sums;
    report.end_blocks = chain.blocks.found;
    report.rules = rules;
    print_report(std::cout, report);
    return 0;
}

}  // namespace

int run_readd(const std::vector<ByteString>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?")) {
        std::cout << help_text;
        return 0;
    }
    try {
        if (arguments.empty() || arguments.size() > 2)
            refuse("usage: readd IMAGE [OUTPUT] (readd --help explains)");
        if (!arguments[0].empty() && arguments[0][0] == '-') refuse("unknown option " + arguments[0] + " (readd --help explains)");
        return readd(arguments[0], arguments.size() == 2 ? arguments[1] : default_output_name(arguments[0]));
    } catch (const Refusal& refusal) {
        std::cerr << "readd: " << refusal.why << "\n";
        return 1;
    }
}
