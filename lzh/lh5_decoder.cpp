/*
 * Decodes a packed LZ77 stream block by block into a buffer sized up front to the expected output.
 * Each block opens with its token count and three code tables: the first code only serves to read
 * the literal/length code lengths, the other two decode the block's tokens. The table readers
 * return a fault text, or null when they succeed, and the first fault ends decoding with the
 * output cut to the bytes written so far. The bit reader is passed through every step, so the
 * order of reads is the format itself.
 */
#include "lzh/lh5_decoder.hpp"

#include <cstring>
#include <vector>

#include "lzh/bit_reader.hpp"
#include "lzh/huffman_table.hpp"
#include "lzh/lh5_format.hpp"

namespace lzh {

namespace {

struct BlockTables {
    HuffmanTable symbols;
    HuffmanTable distances;
};

// A length-code or distance-code length list: 3 bits each, 7 and more as
// "111", one 1 bit per step above 7, then a 0 bit.
const char* read_short_lengths(BitReader& in, unsigned kinds, unsigned count_bits, unsigned zero_skip_at,
                               HuffmanTable& table) {
    unsigned sent = read_bits(in, count_bits);
    // A count of 0 means a code with a single symbol, whose number follows in a field of the same
    // width.
    if (sent == 0) {
        unsigned symbol = read_bits(in, count_bits);
        if (symbol >= kinds) return "one-symbol code names no symbol";
        table = single_symbol_table(symbol);
        return nullptr;
    }
    if (sent > kinds) return "code table longer than its alphabet";
    std::vector<std::uint8_t> lengths(kinds, 0);
    unsigned i = 0;
    while (i < sent) {
        unsigned length = read_bits(in, 3);
        // For example, 111 then 1, 1, 0 gives 9. Nine 1 bits reach 16 and a tenth fails, which
        // also bounds this loop.
        if (length == 7)
            while (read_bits(in, 1) == 1)
                if (++length > max_code_length) return "code length above 16";
        lengths[i++] = static_cast<std::uint8_t>(length);
        // Tested after the increment, so i is at least 1 here and a zero_skip_at of 0 turns the
        // skip off, as the distance code needs.
        if (i == zero_skip_at) {
            unsigned zeros = read_bits(in, 2);
            // The skip may pass sent, which just ends the loop, but not kinds, the size of
            // lengths.
            if (i + zeros > kinds) return "zero run past the alphabet";
            i += zeros;
        }
        if (overran(in)) return "stream ends inside a code table";
    }
    if (!build_table(lengths, table)) return "code lengths oversubscribe the code";
    return nullptr;
}

const char* read_symbol_lengths(BitReader& in, const HuffmanTable& length_code, HuffmanTable& table) {
    unsigned sent = read_bits(in, symbol_count_bits);
    if (sent == 0) {
        unsigned symbol = read_bits(in, symbol_count_bits);
        if (symbol >= symbol_kinds) return "one-symbol code names no symbol";
        table = single_symbol_table(symbol);
        return nullptr;
    }
    if (sent > symbol_kinds) return "code table longer than its alphabet";
    std::vector<std::uint8_t> lengths(symbol_kinds, 0);
    unsigned i = 0;
    while (i < sent) {
        int code = decode_symbol(length_code, in);
        if (code < 0) return "bad code in a code table";
        if (code <= 2) {
            // Code 1 with extra bits 0101 skips 5 + 3 = 8 symbols; they keep the zero length the
            // vector was filled with.
            unsigned zeros = code == 0 ? 1 : code == 1 ? read_bits(in, 4) + 3 : read_bits(in, 9) + 20;
            if (i + zeros > sent) return "zero run past the code table";
            i += zeros;
        } else {
            // Codes 3 to 18 stand for lengths 1 to 16.
            lengths[i++] = static_cast<std::uint8_t>(code - 2);
        }
        if (overran(in)) return "stream ends inside a code table";
    }
    if (!build_table(lengths, table)) return "code lengths oversubscribe the code";
    return nullptr;
}

const char* read_block_tables(BitReader& in, BlockTables& tables) {
    HuffmanTable length_code;
    if (const char* fault = read_short_lengths(in, length_code_kinds, length_code_count_bits,
                                               length_code_zero_skip_at, length_code))
        return fault;
    if (const char* fault = read_symbol_lengths(in, length_code, tables.symbols)) return fault;
    return read_short_lengths(in, distance_kinds, distance_count_bits, 0, tables.distances);
}

}  // namespace

Lh5Decoded decode_lh5(std::string_view packed, std::size_t original_size) {
    Lh5Decoded result;
    // Written in place and cut to what was decoded: a byte at a time
    // through the string's own append costs a test of its room each time.
    ByteString& out = result.data;
    out.resize(original_size);
    char* const bytes = out.data();
    std::size_t size = 0;
    auto failed = [&](const char* fault) {
        result.fault = fault;
        out.resize(size);
        return result;
    };
    BitReader stream{packed};
    BlockTables tables;
    std::uint32_t left_in_block = 0;
    // The reader's place lives in a local between blocks: a store through
    // the output's char pointer may alias any memory, and would have the
    // place reloaded for every byte written.
    BitReader in = stream;
    // Stops at original_size even if the block has tokens left; a size of 0 reads nothing and
    // gives empty data without a fault.
    while (size < original_size) {
        if (left_in_block == 0) {
            left_in_block = read_bits(in, block_size_bits);
            if (left_in_block == 0) return failed(overran(in) ? "compressed data ends early" : "empty block");
            stream = in;
            if (const char* fault = read_block_tables(stream, tables)) return failed(fault);
            in = stream;
        }
        --left_in_block;
        int symbol = decode_symbol(tables.symbols, in);
        if (symbol < 0) return failed("bad literal/length code");
        if (symbol < 256) {
            bytes[size++] = static_cast<char>(symbol);
        } else {
            // Symbol 256 is length 3, and symbol 509 is length 256.
            std::size_t length = static_cast<unsigned>(symbol) - first_length_symbol + min_match;
            int distance_code = decode_symbol(tables.distances, in);
            if (distance_code < 0) return failed("bad distance code");
            unsigned extra = distance_extra_bits(static_cast<unsigned>(distance_code));
            // Class 5 has 4 extra bits: 16 plus 0 to 15, plus 1, reaches 17 to 32 bytes back.
            // Class 0 repeats the last byte written.
            std::size_t back = (distance_code <= 1 ? static_cast<std::size_t>(distance_code)
                                                   : (std::size_t{1} << extra) + read_bits(in, extra)) + 1;
            if (back > size) return failed("match reaches before the start of the data");
            // Subtracting from original_size cannot wrap, since size stays below it inside the
            // loop.
            if (length > original_size - size) return failed("match runs past the original size");
            const char* from = bytes + size - back;
            char* to = bytes + size;
            if (back >= length) {
                std::memcpy(to, from, length);
            } else {
                // Byte by byte: the match overlaps what it writes.
                for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
            }
            size += length;
        }
        // Checked once per token, after its bytes are stored; the two tests above already keep
        // those stores inside the buffer.
        if (overran(in)) return failed("compressed data ends early");
    }
    return result;
}

}  // namespace lzh
