// The chunk sources: chunk records and their bytes.
#include "emit_chunks.h"

#include "literal.h"
#include "toolchain.h"

namespace hfxgen
{

namespace
{

void asm_line(std::string &out, const std::string &line)
{
    out += asm_source_line(line);
}

// The bytes of a segment: one .incbin, one label per chunk.  Every chunk but
// a file's last is a multiple of 64 bytes long, so each label stays aligned.
void emit_segment_bytes(std::string &out, const Manifest &manifest, const Segment &segment)
{
    std::string first = chunk_bytes_symbol(segment.first_chunk);
    asm_line(out, ".balign 64");
    asm_line(out, first + ":");
    asm_line(out, ".incbin " + asm_string(manifest.files[segment.file].stored_path().native()) +
                      "," + std::to_string(segment.offset) + "," + std::to_string(segment.length));
    for (uint64_t i = 1; i < segment.count; i++)
        asm_line(out, ".set " + chunk_bytes_symbol(segment.first_chunk + i) + "," + first + "+" +
                          std::to_string(i * kChunkSize));
}

// The records as data too: as C++ initialisers thousands of them cost the
// compiler more than the bytes cost the assembler.
void emit_segment_records(std::string &out, const Manifest &manifest, const Segment &segment)
{
    uint64_t file_size = manifest.files[segment.file].stored_size();
    uint64_t first_index = segment.offset / kChunkSize;
    for (uint64_t i = 0; i < segment.count; i++) {
        uint64_t number = segment.first_chunk + i;
        std::string name = "chunk" + std::to_string(number);
        asm_line(out, ".globl " + name);
        asm_line(out, name + ": .quad " + std::to_string(chunk_size(file_size, first_index + i)) +
                          ", " + chunk_bytes_symbol(number));
    }
}

}  // namespace

std::string chunk_bytes_symbol(uint64_t number)
{
    return "hfx_chunk_bytes_" + std::to_string(number);
}

std::string emit_chunk_source(const Manifest &manifest, const ChunkSource &source)
{
    std::string out = banner(manifest.file_name);
    // Nothing to include: the compiler only hands the block to the assembler
    // (metadata.cc checks the layout of the records).
    out += "__asm__(\n";
    asm_line(out, std::string(".pushsection ") + kPayloadSection + ",\"a\",@progbits");
    for (const Segment &segment : source.segments)
        emit_segment_bytes(out, manifest, segment);
    asm_line(out, ".section .data.rel.ro.hfx_chunks,\"aw\",@progbits");
    asm_line(out, ".balign 8");
    for (const Segment &segment : source.segments)
        emit_segment_records(out, manifest, segment);
    asm_line(out, ".popsection");
    out += ");\n";
    return out;
}

}  // namespace hfxgen
