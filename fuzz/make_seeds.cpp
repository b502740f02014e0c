// Writes the small seed corpora of the fuzz targets: make_seeds CORPUS_DIR (fuzz/corpus).
// Archives come from the project's writer; executables and profiles are built byte by byte; bzip2
// streams from libbz2 and the block encoder.
#include "codec/bzip2_blocks.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/bzip2_reference.h"
#include "testsupport/data_patterns.h"

#include <bzlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace {

using vxtest::ArchiveRecipe;
using vxtest::EntryRecipe;
using vxtest::PackageRecipe;

// Host path of the corpus, set by main before the seed functions run; seeds and temporary archives
// go below it.
std::string gRoot;

// Writes one seed as gRoot/target/name, replacing a file of that name. The result of mkdir is
// ignored because the folder usually exists; if it could not be made, fopen fails and the program
// ends with status 1.
void Put(const std::string &target, const std::string &name, const std::string &bytes) {
    std::string dir = gRoot + "/" + target;
    mkdir(dir.c_str(), 0755);
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    // fclose belongs to the check: buffered bytes may reach the disk only there, so a full disk
    // can show up as late as this.
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        perror(name.c_str());
        exit(1);
    }
}

// A file that cannot be opened gives an empty string, just as an empty file does. Callers read
// only what a writer has just reported as written.
std::string Slurp(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

// An LX executable whose first non-resident name is description; with mz behind a 128-byte DOS
// header. nameTableOffset 0: the table right behind the bare LX header. Not mklx's layout: the
// committed seeds have these bytes, and the fuzzer mutates them either way.
std::string LxImage(const std::string &description, bool mz, uint32_t nameTableOffset = 0) {
    const size_t lxAt = mz ? 0x80 : 0;
    std::string bytes(lxAt + 196, '\0');
    // Stores the low byte first, into bytes that must already exist: 0x80 becomes 80 00 00 00.
    auto putLe32 = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++) bytes[at + i] = char(value >> (8 * i));
    };
    if (mz) {
        bytes[0] = 'M', bytes[1] = 'Z', bytes[0x18] = 0x40;
        putLe32(0x3C, uint32_t(lxAt));
    }
    bytes[lxAt] = 'L', bytes[lxAt + 1] = 'X';
    // The size is taken before the name is appended, so it is the offset of the length byte that
    // follows: 196 for the bare header, 128 + 196 = 324 with mz. A nonzero nameTableOffset changes
    // only this field, not where the table lies.
    putLe32(lxAt + 0x88, nameTableOffset ? nameTableOffset : uint32_t(bytes.size()));
    // The length prefix is a single byte, so a description may have at most 255 bytes.
    bytes += char(description.size());
    bytes += description;
    // The explicit count is needed: built from the literal alone, the string would end at its
    // first zero byte and be empty.
    bytes += std::string("\x00\x00\x00", 3); // ordinal, end of table
    return bytes;
}

void ArchiveSeeds() {
    // Lies beside the target folders, not in one, so that it is no seed itself. Each recipe
    // overwrites it.
    std::string tmp = gRoot + "/.seed.vxa";
    std::string error;
    struct Seed {
        const char *name;
        ArchiveRecipe recipe;
    };
    const std::string name = "package"; // every package of the committed seeds is named so
    ArchiveRecipe stored;
    stored.revision = 3;
    stored.packages = {PackageRecipe{30000, {EntryRecipe{"vornix.exe", "MZ small"}, EntryRecipe{"readme.txt", "hi"}}, name}};
    ArchiveRecipe packed;
    packed.script = "install all\n";
    packed.extended = "EXT";
    packed.packages = {PackageRecipe{1, {EntryRecipe{"a.txt", vxtest::LetterRuns(300, 1), VX_METHOD_BZIP2}}, name},
                       PackageRecipe{30000,
                                     {EntryRecipe{"vornix.exe", vxtest::LetterRuns(200, 2), VX_METHOD_BZIP2},
                                      EntryRecipe{"..\\escape", "x"}},
                                     name}};
    ArchiveRecipe empty;
    empty.packages = {};
    const Seed seeds[] = {{"stored-r3", stored}, {"bzip2-r4", packed}, {"no-packages", empty}};
    for (const Seed &seed : seeds) {
        if (!vxtest::WriteArchive(tmp, seed.recipe, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            exit(1);
        }
        std::string bytes = Slurp(tmp);
        Put("archive", seed.name, bytes);
        Put("vxa_test", seed.name, bytes);
    }
    std::string sfx = gRoot + "/.seed.exe";
    // tmp still holds the archive of the last recipe, no-packages, so the order of seeds decides
    // which archive is passed here.
    if (!vxtest::WriteSelfInstalling(LxImage("@#Vornix:0.9.20#@stub", true), tmp, sfx, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        exit(1);
    }
    Put("archive", "self-installing", Slurp(sfx));
    Put("vxa_test", "self-installing", Slurp(sfx));
    remove(tmp.c_str());
    remove(sfx.c_str());
}

void ProbeSeeds() {
    Put("probe", "mz-lx-0.9.20", LxImage("@#Vornix Project:0.9.20#@Vornix installer", true));
    Put("probe", "lx-only-0.9.13", LxImage("@#V:0.9.13#@old", false));
    // The only colon comes after the closing #, so the text between the marks has no version.
    Put("probe", "colon-after", LxImage("@#vendor#@desc:1.2.3", false));
    Put("probe", "empty-name", LxImage("", true));
    // The image is 196 + 1 + 11 + 3 = 211 bytes long, far short of the offset in its header.
    Put("probe", "table-beyond-end", LxImage("@#V:1.0.0#@", false, 0x7FFFFFF0));
    // The offset field at 0x3C, the last four of these 64 bytes, stays zero: there is no LX header
    // to point to.
    std::string dos(64, '\0');
    dos[0] = 'M', dos[1] = 'Z', dos[0x18] = 0x1C;
    Put("probe", "dos-only", dos);
}

void ProfileSeeds() {
    // Fields as the target reads them: app, key and value each ended by "\\ ", then the text.
    Put("profile", "vornix", "Vornix\\ Path\\ C:\\\\VORNIX\\ [Vornix]\nPath=D:\\APPS\n");
    // The text holds the same names percent-encoded: A%] as A%25%5D and k=y as k%3Dy.
    Put("profile", "escapes", "A%]\\ k=y\\ v%0A\\ ; comment\r\n[A%25%5D]\r\nk%3Dy=old\r\n\r\n[Other]\nx=1");
    Put("profile", "new-app", "New\\ Key\\ value with blanks   \\ [Vornix]\nPath=C:\\\n");
}

void PathSeeds() {
    Put("hostpath", "existing", "Dir\\Sub\\inner.dat");
    Put("hostpath", "case", "\nc:/dir/SUB/Inner.DAT");
    Put("hostpath", "dots", "Dir\\Sub\n..\\..\\File.txt");
    Put("hostpath", "climb", "\nC:\\..\\..\\etc\\passwd");
    Put("hostpath", "drive-d", "D:\nData\\new.file");
    Put("hostpath", "alias-mark", "\n\\|D:\nDae"); // a new name in the alias form: refused, never made
}

void RemovalSeeds() {
    // Only '/' separates in the removal target, so ..\x is one file name. The third line puts x
    // into the directory named ..\.. that the second line made.
    Put("removal", "climbing-names", "f ..\\x\nd ..\\..\nf ..\\../x\nd a\\..\\..\nf a\\..\\../target.txt\n"
                                     "f D:\nf C:x\nd a:b\nf a:b/D:\\target.txt\nf |1\n");
    // The r and w lines follow the entries below their directories: without the write bit, a
    // process that is not root could add nothing more there. VXSFX.LCK is the name the target
    // passes to RemoveDirTree.
    Put("removal", "kinds", "p fifo\nl dangling>nothing\nl to-root>/\nl to-outside>../../outside\nh hard\n"
                            "d ro/inner\nf ro/inner/file\nr ro/inner\nr ro\nd closed/x\nw closed\nf VXSFX.LCK\n");
    // One f line is enough, since the target makes the missing parents. The second path has names
    // of 200 and 255 bytes, the latter being the longest the target keeps.
    std::string deep = "f ";
    for (int i = 0; i < 40; ++i) deep += "level/";
    Put("removal", "deep-and-long", deep + "bottom\nf " + std::string(200, 'L') + "/" + std::string(200, 'L') + "/" +
                                        std::string(200, 'L') + "/" + std::string(255, 'f') + "\n");
    // A link whose target name exceeds the usual 255-byte limit, and links that differ from a file
    // or directory only in letter case.
    Put("removal", "unreachable-links", "l too-long>" + std::string(300, 'L') + "\nl AB>x\nf ab\nd CD\nl cd>x\n");
}

std::string BlockEncode(const std::string &data, int level) {
    std::string stream;
    // One job is enough: the encode target checks that the stream is the same at every job count.
    vxcodec::Bzip2BlockEncoder encoder(level, 1, [&](const unsigned char *bytes, size_t count) {
        stream.append(reinterpret_cast<const char *>(bytes), count);
        return true;
    });
    if (encoder.write(data.data(), data.size()) != vxcodec::Bzip2Status::Ok ||
        encoder.finish() != vxcodec::Bzip2Status::Ok) {
        fprintf(stderr, "the block encoder failed\n");
        exit(1);
    }
    return stream;
}

// Streams as they are (first byte 'B', even), recipes (first byte odd; see fuzz_codec_decode.cpp), and data.
std::string Repeated(const std::string &piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += piece;
    return out;
}

void CodecSeeds() {
    Put("codec_decode", "text-level9", vxtest::Libbz2Compress(vxtest::TextLike(5000, 1), 9));
    // A level 1 block holds about 100,000 bytes, so these 250,000 need three.
    Put("codec_decode", "text-3-blocks-level1", vxtest::Libbz2Compress(Repeated(vxtest::TextLike(5000, 2), 50), 1));
    Put("codec_decode", "block-encoder-2-pieces", BlockEncode(Repeated(vxtest::TextLike(4000, 3), 30), 1));
    // bzip2 first shortens each 255 equal bytes to 5, so three million become about 59,000 and fit
    // one block.
    Put("codec_decode", "one-byte-runs-past-the-held-output", vxtest::Libbz2Compress(vxtest::Runs(3000000, 'r'), 9));
    Put("codec_decode", "empty-stream", vxtest::Libbz2Compress("", 5));
    // Recipes: four header bytes, five bytes per edit, then the data.
    Put("codec_decode", "recipe-4-blocks", std::string("\x01\x00\x10\x00", 4) + "abcdefghij0123456789");
    // The 14 bytes are the header's four and two edits of five; the count keeps the zero bytes in
    // the string.
    Put("codec_decode", "recipe-encoder-planted-signature",
        std::string("\x03\x00\x06\x02\x01\x40\x9c\x00\x00\x05\x80\x38\x01\x00", 14) + "some words and more words");
    Put("codec_decode", "recipe-expected-size-short-reads", std::string("\x85\x08\x02\x00", 4) + "xyzzy");
    // Stretches: the bits after a block signature (first byte even: phase and level), or recipes
    // (first byte odd; see fuzz_codec_stretch.cpp).
    std::string stream = vxtest::Libbz2Compress(vxtest::TextLike(3000, 6), 9);
    // Skips the 4-byte stream header and the 6-byte block signature, which the target puts back.
    // 0x10 is even and gives phase 0 and level 1 + 8 % 9 = 9, the level of the stream.
    Put("codec_stretch", "block-and-end-record", std::string("\x10", 1) + stream.substr(10));
    Put("codec_stretch", "recipe-text-level9", std::string("\x0f\x00", 2) + vxtest::TextLike(2000, 7));
    Put("codec_stretch", "recipe-randomised-level1", std::string("\x11\x00", 2) + vxtest::TextLike(1500, 8));
    // 0x25 selects level 3 and phase 1. The first edit has value 400 and cuts a longer stretch to
    // 80 + 400 = 480 bits; the second has value 528 and flips bit 80 + 528 % 400 = 208.
    Put("codec_stretch", "recipe-runs-cut-and-flipped",
        std::string("\x25\x02\x01\x90\x01\x00\x00\x00\x10\x02\x00\x00", 12) + vxtest::LetterRuns(3000, 9));
    Put("codec_encode", "text", std::string("\x08\x00\x00", 3) + vxtest::TextLike(3000, 4));
    // Second byte 3 makes writes of 3 * 97 + 1 = 292 bytes.
    Put("codec_encode", "runs-in-small-writes", std::string("\x00\x03\x00", 3) + vxtest::LetterRuns(2000, 5));
    Put("codec_encode", "two-pieces", std::string("\x00\x00\x02", 3) + "piece boundary ");
    // 0x07 repeats the digits to 3 * 0.6 = 1.8 pieces and adds noise; 0x11 makes writes of 17 * 97
    // + 1 = 1650 bytes.
    Put("codec_encode", "three-pieces-noisy", std::string("\x01\x11\x07", 3) + "0123456789");
    Put("codec_encode", "empty", "");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
        return 2;
    }
    // Maps drive C to the host's root so that host paths work, and must come before ArchiveSeeds
    // writes its archives.
    setenv("OS2_DRIVES", "C=/", 1);
    gRoot = argv[1];
    mkdir(gRoot.c_str(), 0755);
    ArchiveSeeds();
    ProbeSeeds();
    ProfileSeeds();
    PathSeeds();
    RemovalSeeds();
    CodecSeeds();
    return 0;
}
