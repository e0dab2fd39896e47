/*
 * Lays an image's member chain out again around replaced members and then sets the image sums.
 * rebuild_chain builds each segment apart and writes it into a copy of the image only once it
 * fits, so a refusal costs nothing but the copy. recompute_image_sums changes its image in place
 * and has to come after the layout, because it computes the sums from the bytes it finds there.
 */
#include "programs/readd/chain_rebuild.hpp"

#include "base/hex_digits.hpp"
#include "lzh/crc16.hpp"

ByteString member_like(std::string_view image, const lzh::MemberHeader& header, std::string_view data,
                       std::string_view packed) {
    return lzh::restamped_member(image, header, static_cast<std::uint32_t>(data.size()), lzh::crc16(data), packed);
}

RebuiltChain rebuild_chain(std::string_view image, const ImageChain& chain, const ReplacedMembers& replaced) {
    RebuiltChain rebuilt;
    rebuilt.image = ByteString(image);
    ByteString& out = rebuilt.image;
    for (std::size_t s = 0; s < chain.segments.size(); ++s) {
        const ChainSegment& segment = chain.segments[s];
        ByteString laid;
        for (std::size_t m : segment.members) {
            const lzh::MemberHeader& header = chain.members[m];
            const auto replacement = replaced.find(m);
            const std::string_view member = replacement != replaced.end()
                                                ? std::string_view(replacement->second)
                                                : image.substr(header.offset, lzh::member_end(header) - header.offset);
            // The sum is where the member would land: with the segment at 20000h and 500h bytes
            // laid, it must have stood at 20500h. A replaced member before it that packs to
            // another length shifts it.
            if (m == chain.system && segment.start + laid.size() != header.offset) {
                rebuilt.refusal = Refusal{"the system BIOS member would move from " + hex_offset(header.offset) + " to " +
                                          hex_offset(segment.start + laid.size()) + ", where the chain walk would not find it"};
                rebuilt.image.clear();
                return rebuilt;
            }
            laid += member;
            laid += chain.closing[m];
            if (m == chain.system)
                laid += replacement != replaced.end() ? static_cast<char>(c1_value(member)) : image[c1_place(header)];
        }
        const std::size_t end = segment.start + laid.size();
        if (end > segment_limit(chain, s)) {
            rebuilt.refusal = Refusal{"the new chain does not fit: the segment at " + hex_offset(segment.start) + " would end at " +
                            hex_offset(end) + ", the room ends at " + hex_offset(segment_limit(chain, s))};
            rebuilt.image.clear();
            return rebuilt;
        }
        // As many bytes go out as come in, so the image keeps its size and later offsets stay
        // valid. If the old segment ended at 5000h and the new one ends at 4F00h, the next line
        // fills 100h bytes.
        out.replace(segment.start, laid.size(), laid);
        if (end < segment.end) out.replace(end, segment.end - end, segment.end - end, '\xFF');
        rebuilt.segment_ends.push_back(end);
    }
    return rebuilt;
}

std::vector<SetSum> recompute_image_sums(ByteString& image, const EndBlocks& blocks, const ImageSums& original) {
    std::vector<SetSum> set;
    if (!blocks.found) return set;
    const std::size_t pos = blocks.c3_place;
    auto put = [&](const char* name, std::size_t at, unsigned value) {
        // The old value is recorded before the write, through unsigned char so that a byte such as
        // F0h does not turn negative.
        set.push_back(SetSum{name, at, static_cast<unsigned char>(image[at]), value});
        image[at] = static_cast<char>(value);
    };
    // C7 is computed with the new C3 already in the image. A sum the original did not keep is left
    // as it stands.
    if (original.c3) put("C3", pos, c3_value(image, blocks));
    if (original.c7_from_d)
        put("C7", pos + 1, c7_from_d_value(image, blocks));
    else if (original.c7_from_below)
        put("C7", pos + 1, c7_from_below_value(image, blocks));
    return set;
}
