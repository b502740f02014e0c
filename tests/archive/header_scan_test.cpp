// The block-wise header scan against the per-offset search: same code, offset, header bytes
// and file position, for magics near block edges, the scan limit and the end of the file.
#include "archive/header_search.h"
#include "testsupport/sandbox.h"
#include "support/errors.h"

#include <gtest/gtest.h>
#include <io.h>
#include <string.h>

namespace {

// All that a caller can observe of a scan, so that two scans can be compared field by field.
struct ScanOutcome {
    uint32_t code;
    uint32_t offset;
    long position;
    std::string header;
};

// Opens the file anew for each scan, so both start at position 0. The two functions share one
// signature and can be passed in here.
ScanOutcome RunScan(const std::string &path, uint32_t (*scan)(int, VXArchiveHeader *, uint32_t *)) {
    int handle = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    EXPECT_NE(handle, -1);
    VXArchiveHeader header;
    // Fills the header with a pattern first: if a scan fails after writing part of it, the
    // comparison shows whether both wrote the same bytes.
    memset(&header, 0xAA, sizeof header);
    uint32_t offset = 12345;
    ScanOutcome out;
    out.code = scan(handle, &header, &offset);
    // The offset has a meaning only after success; otherwise 0 stands in, so leftover values are
    // not compared.
    out.offset = out.code == 0 ? offset : 0;
    out.position = _tell(handle);
    out.header.assign(reinterpret_cast<char *>(&header), sizeof header);
    _close(handle);
    return out;
}

// A magic too close to the end is cut there: with length 102 and position 99, three of its four
// bytes are written.
std::string MagicAt(size_t length, std::vector<size_t> positions, char fill = 'x') {
    std::string data(length, fill);
    for (size_t p : positions)
        for (size_t i = 0; i < 4 && p + i < length; i++) data[p + i] = char(VX_ARCHIVE_MAGIC[i]);
    return data;
}

struct ScanCase {
    const char *what;
    std::string data;
};

} // namespace

TEST(HeaderScan, AgreesWithThePerOffsetSearch) {
    // An offset of block - 4 is 65532, the last at which all four magic bytes lie in the first 64
    // KiB; from block - 3 on, at least one falls behind the edge.
    const size_t block = 64 * 1024;
    std::vector<ScanCase> cases = {
        {"empty file", ""},
        {"three bytes", "abc"},
        {"magic at 0", MagicAt(1000, {0})},
        {"magic at 0 of a file of 4 bytes", MagicAt(4, {0})},
        {"magic cut by the end of the file", MagicAt(102, {99})},
        {"short file without magic", std::string(5000, 'x')},
        {"magic straddling the first block edge", MagicAt(300000, {block - 2})},
        {"magic just inside the first block", MagicAt(300000, {block - 4})},
        {"magic at the second block start", MagicAt(300000, {block - 3})},
        {"first of two magics wins", MagicAt(300000, {150000, 70000})},
        {"first byte alone does not count", MagicAt(300000, {90000}) .replace(80000, 1, "\x77")},
        {"magic at the last scanned offset", MagicAt(300000, {199999})},
        {"magic at the scan limit", MagicAt(300000, {200000})},
        {"magic at the limit in a file ending there", MagicAt(200004, {200000})},
        {"long file without magic", std::string(400000, 'x')},
        {"file ending at the limit", std::string(200000, 'x')},
        {"file ending just past the limit", std::string(200002, 'x')},
        {"file ending inside the last header", std::string(200100, 'x')},
        {"file ending just before the limit", std::string(199998, 'x')},
        {"magic at the last offset, file ends in it", MagicAt(200001, {199999})},
        {"magic whose header is cut by the end", MagicAt(1000, {900})},
    };
    vxtest::ScratchDir dir;
    for (const ScanCase &c : cases) {
        std::string path = dir / "scan.bin";
        vxtest::WriteFile(path, c.data);
        ScanOutcome fast = RunScan(path, VXScanArchiveHeader);
        // The plain search is the reference: the cases state no expected values, only that both
        // must agree.
        ScanOutcome slow = RunScan(path, VXScanArchiveHeaderPerOffset);
        EXPECT_EQ(fast.code, slow.code) << c.what;
        EXPECT_EQ(fast.offset, slow.offset) << c.what;
        EXPECT_EQ(fast.position, slow.position) << c.what;
        EXPECT_EQ(fast.header, slow.header) << c.what;
    }
}

TEST(HeaderScan, ReportsWhereTheHeaderStands) {
    vxtest::ScratchDir dir;
    std::string path = dir / "a.bin";
    vxtest::WriteFile(path, MagicAt(150000, {123457}));
    ScanOutcome fast = RunScan(path, VXScanArchiveHeader);
    EXPECT_EQ(fast.code, 0u);
    EXPECT_EQ(fast.offset, 123457u);
    // A successful scan leaves the file position behind the 532 bytes of the header, at 123989
    // here, so reading can go on from there.
    EXPECT_EQ(fast.position, 123457 + 532);
    vxtest::WriteFile(path, std::string(500, 'x'));
    EXPECT_EQ(RunScan(path, VXScanArchiveHeader).code, uint32_t(SFXERR_NO_ARCHIVE));
}

TEST(HeaderProbe, FindsAHeaderOnlyAtTheProbePosition) {
    // The probe position is the file size less 572, rounded down to a multiple of 512: 1083 leaves
    // 511 and gives 0, while 1084 leaves 512 and gives 512.
    EXPECT_EQ(VXProbePosition(572), 0u);
    EXPECT_EQ(VXProbePosition(1083), 0u);
    EXPECT_EQ(VXProbePosition(1084), 512u);
    vxtest::ScratchDir dir;
    std::string path = dir / "p.bin";
    // 300000 % 512 is 480, so the magic stands at 299520, the probe position for this file size.
    vxtest::WriteFile(path, MagicAt(300000 + 572, {300000 - (300000 % 512)}));
    int handle = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    VXArchiveHeader header;
    uint32_t offset = 0;
    EXPECT_TRUE(VXProbeArchiveHeader(handle, &header, &offset));
    EXPECT_EQ(offset, uint32_t(300000 - (300000 % 512)));
    _close(handle);
    vxtest::WriteFile(path, MagicAt(571, {0}));
    handle = _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
    EXPECT_FALSE(VXProbeArchiveHeader(handle, &header, &offset)) << "files under 572 bytes are not probed";
    _close(handle);
}
