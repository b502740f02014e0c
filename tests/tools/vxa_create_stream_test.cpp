// vxa create -j streams large files through the block-parallel codec: the archive is the same
// for every thread count, bzip2 itself and the stub's extraction read its entries, and a file
// bzip2 does not make smaller is stored in place of its compressed form.
#include "vxa_fixture.h"

#include "archive/vxarchive.h"
#include "testsupport/small_disk.h"

#include <errno.h>
#include <string.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

class CreateStream : public vxtest::VxaTool {
protected:
    // Large files (streamed) and small ones (compressed whole), the random one last, so that
    // its stored data, shorter than the compressed try, end the archive.
    void SetUp() override {
        inputs = {{"in/text.bin", vxtest::Compressible((5 << 20) + 7, 1)},
                  {"in/small.txt", "small file"},
                  {"in/empty", ""},
                  {"in/mid.bin", vxtest::Compressible(300000, 2)},
                  {"in/random.bin", vxtest::Incompressible((3 << 20) + 5, 3)}};
        writeInputs(inputs);
    }
    std::vector<std::string> createArgs(const std::string &archive, const char *jobs) {
        std::vector<std::string> args = {"create", "-q", "-j", jobs, archive, "--package", "1"};
        for (const vxtest::InputFile &f : inputs) args.push_back(f.path);
        return args;
    }

    std::vector<vxtest::InputFile> inputs;
};

TEST_F(CreateStream, TheArchiveIsTheSameForEveryThreadCountAndEveryReaderTakesIt) {
    std::string first;
    for (const char *jobs : {"1", "2", "7"}) {
        SCOPED_TRACE(jobs);
        std::string name = std::string("a") + jobs + ".vxa";
        vxtest::RunResult r = vxa(createArgs(name, jobs));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string bytes = ReadFile(at(name));
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "archive differs from -j 1";
    }
    JsonValue package = listJson("a1.vxa")["packages"][0];
    std::vector<long long> methods;
    long long pos = package["offset"].integer();
    for (const JsonValue &file : package["files"].items) {
        long long compSize = file["compSize"].integer();
        methods.push_back(file["method"].integer());
        if (file["method"].integer() == 1 && compSize > 0) {
            std::string data = first.substr(size_t(pos + 285), size_t(compSize));
            vxtest::RunResult t = vxtest::Run({"/bin/bzip2", "-t"}, {}, {}, "", data);
            EXPECT_EQ(t.exitCode, 0) << file["name"].text << ": " << t.err;
        }
        pos += 285 + compSize;
    }
    EXPECT_EQ(methods, (std::vector<long long>{1, 0, 0, 1, 0})); // random.bin stored, nothing behind it
    EXPECT_EQ(pos, (long long)first.size());
    vxtest::RunResult test = vxa({"test", "-j", "1", "a1.vxa"});
    EXPECT_EQ(test.exitCode, 0) << test.err;
    // The stub's own extraction.
    vxtest::MakeDirs(dir / "out");
    VXArchive archive;
    ASSERT_EQ(archive.open(at("a1.vxa").c_str()), 0u);
    EXPECT_EQ(archive.extractPackageTo(archive.findPackage(1), (dir / "out/").c_str(), nullptr, nullptr), 0u);
    archive.close();
    for (const vxtest::InputFile &f : inputs)
        EXPECT_TRUE(ReadFile(at("out/" + f.path.substr(3))) == f.data) << f.path;
}

TEST_F(CreateStream, StoreStreamsLargeFilesAsTheyAre) {
    std::vector<std::string> args = createArgs("s.vxa", "3");
    args.insert(args.begin() + 1, "--store");
    vxtest::RunResult r = vxa(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    JsonValue list = listJson("s.vxa"); // held: a range-for would not keep the temporary alive
    for (const JsonValue &file : list["packages"][0]["files"].items)
        EXPECT_EQ(file["method"].integer(), 0) << file["name"].text;
    vxtest::RunResult x = vxa({"extract", "-q", "-C", "out", "s.vxa"});
    EXPECT_EQ(x.exitCode, 0) << x.err;
    for (const vxtest::InputFile &f : inputs)
        EXPECT_TRUE(ReadFile(at("out/" + f.path.substr(3))) == f.data) << f.path;
}

// Files that bzip2 does not shrink, of sizes about the pieces their stored copy is cut into
// (2 MiB) and the codec's (about 900 kB), stored after their first try or with --store: the
// same archive for every -j, with the output's size reserved or not, and the files come back.
TEST_F(CreateStream, StoredCopiesAreTheSameForEveryThreadCount) {
    const size_t MIB = 1 << 20;
    inputs.clear();
    for (size_t size : {2 * MIB - 1, 2 * MIB, 2 * MIB + 1, 4 * MIB + 1, 6 * MIB + 3})
        inputs.push_back({"in/r" + std::to_string(size), vxtest::Incompressible(size, unsigned(size % 89))});
    inputs.push_back({"in/small.txt", "small file"});
    writeInputs(inputs);
    for (bool store : {false, true}) {
        for (bool reserved : {true, false}) {
            SCOPED_TRACE(std::string(store ? "--store" : "bzip2") + (reserved ? ", reserved" : ", not reserved"));
            vxtest::ScopedEnv reserve("VXA_NO_FALLOCATE", reserved ? nullptr : "1");
            std::string first;
            for (const char *jobs : {"1", "2", "7"}) {
                SCOPED_TRACE(jobs);
                std::vector<std::string> args = createArgs("r.vxa", jobs);
                if (store) args.insert(args.begin() + 1, "--store");
                vxtest::RunResult r = vxa(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                std::string bytes = ReadFile(at("r.vxa"));
                if (first.empty()) first = bytes;
                EXPECT_TRUE(bytes == first) << "archive differs from -j 1";
            }
            JsonValue list = listJson("r.vxa");
            for (const JsonValue &file : list["packages"][0]["files"].items)
                EXPECT_EQ(file["method"].integer(), 0) << file["name"].text;
            std::string out = std::string("out-") + (store ? "s" : "b") + (reserved ? "r" : "n");
            vxtest::RunResult x = vxa({"extract", "-q", "-C", out, "r.vxa"});
            EXPECT_EQ(x.exitCode, 0) << x.err;
            for (const vxtest::InputFile &f : inputs)
                EXPECT_TRUE(ReadFile(at(out + "/" + f.path.substr(3))) == f.data) << f.path;
        }
    }
}

// A disk too small for a large stored file, found by the reservation or by a write, at any -j:
// named as full, and no temporary file stays.
TEST_F(CreateStream, AFullDiskWhileStoringLeavesNothing) {
    vxtest::MakeDirs(at("full"));
    vxtest::SmallDisk disk(at("full"), "3m");
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    for (bool store : {false, true}) {
        for (bool reserved : {true, false}) {
            vxtest::ScopedEnv reserve("VXA_NO_FALLOCATE", reserved ? nullptr : "1");
            for (const char *jobs : {"1", "2", "7"}) {
                SCOPED_TRACE(std::string(store ? "--store" : "bzip2") + (reserved ? ", reserved" : ", not reserved") +
                             ", -j " + jobs);
                std::vector<std::string> args = {"create", "-q", "-j", jobs, "full/a.vxa", "--package", "30000",
                                                  "in/random.bin", "in/small.txt"};
                if (store) args.insert(args.begin() + 1, "--store");
                vxtest::RunResult r = vxa(args);
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "vxa: full/a.vxa: no space left on device\n");
                EXPECT_TRUE(vxtest::ListDir(at("full")).empty()) << "no temporary file left";
            }
        }
    }
}

} // namespace
