// See png_writer.h. The image data is one zlib stream of stored (uncompressed) deflate blocks:
// larger than a compressed file, but a few lines instead of a compressor.
#include "png_writer.h"

#include <cstdio>

namespace x11test {
namespace {

// A stored block gives its length in 16 bits, so this is the most one can hold.
constexpr size_t kStoredBlockMax = 65535;

uint32_t Crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::string &bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        // Both sums are reduced at each byte, so neither can overflow. A single byte 97 makes both
        // 98, giving 0x00620062.
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

void PutBig32(std::string *out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers the four type letters as well.
void PutChunk(std::string *out, const char *type, const std::string &data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out->append(typed);
    PutBig32(out, Crc32(typed));
}

std::string ZlibStored(const std::string &raw) {
    std::string z = "\x78\x01";
    size_t done = 0;
    // 70000 bytes become a block of 65535 with flag 0 and one of 4465 with flag 1. Empty input
    // still gets its final block.
    do {
        size_t n = raw.size() - done < kStoredBlockMax ? raw.size() - done : kStoredBlockMax;
        bool last = done + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The length goes low byte first, then its complement: 4465 is 0x1171, written 71 11 8E
        // EE.
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, done, n);
        done += n;
    } while (done < raw.size());
    PutBig32(&z, Adler32(raw));
    return z;
}

} // namespace

bool WritePng(const std::string &path, int width, int height, const std::vector<uint32_t> &pixels) {
    // The exact count keeps the row and column index below inside pixels.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int row = 0; row < height; ++row) {
        raw.push_back(0); // filter: none
        for (int col = 0; col < width; ++col) {
            uint32_t rgb = pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
            raw.push_back(static_cast<char>((rgb >> 16) & 0xFF));
            raw.push_back(static_cast<char>((rgb >> 8) & 0xFF));
            raw.push_back(static_cast<char>(rgb & 0xFF));
        }
    }
    std::string header;
    PutBig32(&header, static_cast<uint32_t>(width));
    PutBig32(&header, static_cast<uint32_t>(height));
    // The length is given because the literal holds zero bytes, which would otherwise end it
    // early.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, truecolour, deflate, no filter, no interlace
    std::string file = "\x89PNG\r\n\x1a\n";
    PutChunk(&file, "IHDR", header);
    PutChunk(&file, "IDAT", ZlibStored(raw));
    PutChunk(&file, "IEND", "");
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first so that the file is closed after a short write too, and a failed flush
    // also returns false.
    return std::fclose(f) == 0 && ok;
}

} // namespace x11test
