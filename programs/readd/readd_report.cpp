#include "programs/readd/readd_report.hpp"

#include "base/hex_digits.hpp"

namespace {

constexpr std::size_t offsets_shown = 8;

ByteString byte_text(unsigned value) { return hex_digits(value & 0xFF, 2) + "h"; }

ByteString difference(std::size_t before, std::size_t after) {
    if (after == before) return "the same";
    return after < before ? "-" + std::to_string(before - after) : "+" + std::to_string(after - before);
}

}  // namespace

void print_report(std::ostream& out, const RunReport& r) {
    out << "readd: " << r.image << " with " << r.module << " -> " << r.output << "\n";
    out << "module: " << r.changed.size() << (r.changed.size() == 1 ? " byte" : " bytes") << " changed";
    for (std::size_t k = 0; k < r.changed.size() && k < offsets_shown; ++k) out << (k ? ", " : " at ") << hex_offset(r.changed[k]);
    out << (r.changed.size() > offsets_shown ? ", ...\n" : "\n");
    if (r.balanced.empty()) out << "balancing: none needed\n";
    for (const BalancedByte& set : r.balanced)
        out << "balancing: module byte " << hex_offset(set.at) << " set to " << byte_text(set.now) << " (was "
            << byte_text(set.was) << ") so that " << set.sums << " sum to zero again\n";
    for (const PackedSizes& sizes : r.packed)
        out << sizes.member << ": packed " << sizes.before << " bytes before, " << sizes.after << " after ("
            << difference(sizes.before, sizes.after) << ")\n";
    out << "chain: ends at " << hex_offset(r.chain_end_after) << " (was " << hex_offset(r.chain_end_before)
        << "), room up to " << hex_offset(r.room_end) << "\n";
    out << "checksums recomputed: C1 at " << hex_offset(r.c1.at) << " = " << byte_text(r.c1.now) << " (was "
        << byte_text(r.c1.was) << " at " << hex_offset(r.c1_before_at) << ")";
    for (const SetSum& sum : r.image_sums)
        out << ", " << sum.name << " at " << hex_offset(sum.at) << " = " << byte_text(sum.now) << " (was " << byte_text(sum.was) << ")";
    if (!r.end_blocks) out << " (no decompression block: no C3 or C7 to set)";
    out << "\n";
    out << "verified: the new system member decodes to " << r.module << (r.balanced.empty() ? "" : " (with the balancing above)")
        << ", every other member is unchanged, and all " << r.rules << " rules that held on " << r.image << " hold on "
        << r.output << "\n";
    out << "wrote " << r.output << "\n";
}
