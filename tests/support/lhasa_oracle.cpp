#include "tests/support/lhasa_oracle.hpp"

#include <lhasa.h>

#include <algorithm>
#include <cstring>

namespace {

struct MemoryInput {
    std::string_view bytes;
    std::size_t at = 0;
};

std::size_t take(MemoryInput& input, void* buffer, std::size_t length) {
    std::size_t count = std::min(length, input.bytes.size() - input.at);
    std::memcpy(buffer, input.bytes.data() + input.at, count);
    input.at += count;
    return count;
}

std::size_t decoder_feed(void* buffer, std::size_t length, void* input) {
    return take(*static_cast<MemoryInput*>(input), buffer, length);
}

int stream_read(void* input, void* buffer, std::size_t length) {
    return static_cast<int>(take(*static_cast<MemoryInput*>(input), buffer, length));
}

int stream_skip(void* handle, std::size_t length) {
    auto& input = *static_cast<MemoryInput*>(handle);
    if (length > input.bytes.size() - input.at) return 0;
    input.at += length;
    return 1;
}

void stream_close(void*) {}

}  // namespace

std::optional<std::string> lhasa_decode(std::string_view packed, const char* method, std::size_t original_size) {
    MemoryInput input{packed};
    std::string name(method);
    LHADecoderType* type = lha_decoder_for_name(name.data());
    if (!type) return std::nullopt;
    LHADecoder* decoder = lha_decoder_new(type, decoder_feed, &input, original_size);
    if (!decoder) return std::nullopt;
    std::string out(original_size, '\0');
    std::size_t done = 0;
    while (done < original_size) {
        std::size_t got = lha_decoder_read(decoder, reinterpret_cast<std::uint8_t*>(out.data() + done),
                                           original_size - done);
        if (got == 0) break;
        done += got;
    }
    lha_decoder_free(decoder);
    if (done != original_size) return std::nullopt;
    return out;
}

std::vector<LhasaEntry> lhasa_read_archive(std::string_view archive) {
    static const LHAInputStreamType memory_stream = {stream_read, stream_skip, stream_close};
    MemoryInput input{archive};
    std::vector<LhasaEntry> entries;
    LHAInputStream* stream = lha_input_stream_new(&memory_stream, &input);
    if (!stream) return entries;
    LHAReader* reader = lha_reader_new(stream);
    while (LHAFileHeader* header = lha_reader_next_file(reader)) {
        LhasaEntry entry;
        entry.name = header->filename ? header->filename : "";
        entry.method = header->compress_method;
        entry.length = header->length;
        entry.crc = header->crc;
        entry.data.resize(header->length);
        std::size_t done = 0;
        while (done < entry.data.size()) {
            std::size_t got = lha_reader_read(reader, entry.data.data() + done, entry.data.size() - done);
            if (got == 0) break;
            done += got;
        }
        entry.data.resize(done);
        entries.push_back(std::move(entry));
    }
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    return entries;
}
