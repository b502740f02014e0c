// vxa create -j streams large files through the block-parallel codec: the archive is the same
// for every thread count, bzip2 itself and the stub's extraction read its entries, and a file
// bzip2 does not make smaller is stored in place of its compressed form.
#include "vxa_fixture.h"

#include "archive/vxarchive.h"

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

} // namespace
