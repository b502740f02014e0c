// vxa create, then list, test, extract and script on what it wrote: revisions 3 and 4, stored
// and bzip2, several packages; and the same archive for every -j.
#include "archive/checksum.h"
#include "archive/vxarchive.h"
#include "vxa_fixture.h"

#include <algorithm>
#include <sys/stat.h>

using vxtest::InputFile;
using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

// The list test looks entries up by position, not by name, so their order in Expected() counts as
// much as their values.
struct ExpectedFile {
    std::string name; // entry name, backslashes
    std::string data;
    bool shrinks; // bzip2 makes it smaller, so create compresses it unless told to store
};

struct ExpectedPackage {
    long long number;
    std::string name;
    std::vector<ExpectedFile> files;
};

// Packages stand in the order in which create() passes them (1, 30000, 2), not by number. Files
// under a directory argument keep their path below it, so base/docs/big.bin becomes docs\big.bin;
// a file named directly keeps only its last part, so more/second.txt becomes second.txt. A change
// to the packages in create() or to the inputs in SetUp() needs the matching change here.
std::vector<ExpectedPackage> Expected() {
    std::vector<InputFile> base = vxtest::BaseTree();
    auto data = [&](const std::string &path) {
        for (const InputFile &f : base)
            if (f.path == path) return f.data;
        // A path that BaseTree() does not hold gives empty data here, not an error; the size and
        // content checks of the tests then fail for that entry.
        return std::string();
    };
    // The entries of package 1 are in byte order: the capital G of Guide.txt comes before the b of
    // big.bin.
    return {{1,
             "Base",
             {{"docs\\Guide.txt", data("base/docs/Guide.txt"), true},
              {"docs\\big.bin", data("base/docs/big.bin"), true},
              {"empty", "", false},
              {"readme.txt", data("base/readme.txt"), false}}},
            {30000, "Installer", {{"vornix.exe", "MZ pretend installer", false}}},
            {2, "", {{"extra.txt", "extra", false}, {"second.txt", vxtest::Compressible(700, 3), true}}}};
}

std::string HostName(const std::string &entryName) {
    std::string name = entryName;
    for (char &c : name)
        if (c == '\\') c = '/';
    return name;
}

// The parameter pairs a revision with the store flag; both shape the arguments of create() and
// what the tests expect of the listing.
class RoundTrip : public vxtest::VxaTool, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        std::vector<InputFile> inputs = vxtest::BaseTree();
        inputs.push_back({"tools/vornix.exe", "MZ pretend installer"});
        inputs.push_back({"extra.txt", "extra"});
        inputs.push_back({"more/second.txt", vxtest::Compressible(700, 3)});
        // 22 bytes with the final newline, the number the list test expects as scriptSize.
        inputs.push_back({"install.scr", "install to \\Apps\\Demo\n"});
        // The length is given because the data begin with a zero byte, where a conversion from a
        // plain literal would stop and leave an empty string. Three bytes and the six of "opaque"
        // make 9.
        inputs.push_back({"ext.bin", std::string("\x00\x01\x02opaque", 9)});
        writeInputs(inputs);
    }
    int revision() const { return std::get<0>(GetParam()); }
    bool store() const { return std::get<1>(GetParam()); }

    // Hands back the result unchecked, so a test has to assert the exit code before it reads
    // a.vxa. Paths belong to the --package in front of them; package 2 is given no "=name" and is
    // expected to have an empty one.
    vxtest::RunResult create() {
        std::vector<std::string> args = {"create", "--revision", std::to_string(revision()), "--default-path",
                                         "Apps\\Demo\\", "--script", "install.scr", "--extended", "ext.bin",
                                         "--creator", "round trip", "--vendor", "Vendor Inc.", "--web",
                                         "https://vendor.example/", "a.vxa", "--package", "1=Base", "base",
                                         "--package", "30000=Installer", "tools/vornix.exe", "--package", "2",
                                         "extra.txt", "more/second.txt"};
        if (store()) args.push_back("--store"); // options may follow the paths
        return vxa(args);
    }
};

TEST_P(RoundTrip, ListShowsEveryFieldOfWhatCreateWrote) {
    vxtest::RunResult made = create();
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // rfind from position 0 can match only at the start, so this is a prefix test. The 7 files are
    // 4 + 1 + 2 from the three packages.
    EXPECT_EQ(made.err.rfind("vxa: create: 7 files, ", 0), 0u) << made.err;
    EXPECT_EQ(std::count(made.err.begin(), made.err.end(), '\n'), 1)
        << "only the summary when standard error is not a terminal: " << made.err;
    JsonValue list = listJson("a.vxa");
    // Comparing vectors pins the order of the keys as well: a field added to the JSON or moved in
    // it fails here.
    EXPECT_EQ(list.keys(), (std::vector<std::string>{"revision", "headerOffset", "defaultPath", "creator", "vendor",
                                                      "web", "scriptSize", "scriptCompSize", "extendedSize",
                                                      "packages"}));
    EXPECT_EQ(list["revision"].integer(), revision());
    EXPECT_EQ(list["headerOffset"].integer(), 0);
    EXPECT_EQ(list["defaultPath"].text, "Apps\\Demo\\");
    EXPECT_EQ(list["creator"].text, "round trip");
    EXPECT_EQ(list["vendor"].text, "Vendor Inc.");
    EXPECT_EQ(list["web"].text, "https://vendor.example/");
    EXPECT_EQ(list["scriptSize"].integer(), 22);
    EXPECT_GT(list["scriptCompSize"].integer(), 0);
    EXPECT_EQ(list["extendedSize"].integer(), 9);

    std::vector<ExpectedPackage> expected = Expected();
    const JsonValue &packages = list["packages"];
    // The loop below indexes by position, so a wrong count has to end the test here.
    ASSERT_EQ(packages.items.size(), expected.size());
    long long fileEnd = 0; // entries follow one another from the package's offset
    for (size_t p = 0; p < expected.size(); p++) {
        const JsonValue &package = packages[p];
        SCOPED_TRACE("package " + std::to_string(expected[p].number));
        EXPECT_EQ(package.keys(), (std::vector<std::string>{"number", "name", "fileCount", "offset", "size",
                                                             "compSize", "files"}));
        EXPECT_EQ(package["number"].integer(), expected[p].number);
        EXPECT_EQ(package["name"].text, expected[p].name);
        ASSERT_EQ(package["fileCount"].integer(), (long long)expected[p].files.size());
        // The first offset is taken as the listing gives it, since the length of what comes before
        // it is not computed here; each later package must start where the one before it ended.
        if (p > 0) {
            EXPECT_EQ(package["offset"].integer(), fileEnd);
        }
        fileEnd = package["offset"].integer();
        long long size = 0, compSize = 0;
        for (size_t f = 0; f < expected[p].files.size(); f++) {
            const ExpectedFile &want = expected[p].files[f];
            const JsonValue &file = package["files"][f];
            EXPECT_EQ(file.keys(), (std::vector<std::string>{"name", "method", "methodName", "package", "size",
                                                              "compSize", "crc", "time"}));
            EXPECT_EQ(file["name"].text, want.name);
            // Without --store, bzip2 for the files it makes smaller; the others are stored.
            EXPECT_EQ(file["method"].integer(), store() || !want.shrinks ? 0 : 1) << want.name;
            EXPECT_EQ(file["methodName"].text, store() || !want.shrinks ? "stored" : "bzip2") << want.name;
            EXPECT_EQ(file["package"].integer(), expected[p].number);
            EXPECT_EQ(file["size"].integer(), (long long)want.data.size());
            // The packed size is known beforehand only for stored data; for bzip2 it enters just
            // the sums and offsets.
            if (store()) {
                EXPECT_EQ(file["compSize"].integer(), (long long)want.data.size());
            }
            // Computed over the original data, so the same value is due whether the entry is
            // stored or compressed.
            EXPECT_EQ((uint32_t)file["crc"].integer(), VXChecksum(want.data.data(), want.data.size())) << want.name;
            EXPECT_EQ(file["time"].integer(), vxtest::INPUT_TIME);
            size += file["size"].integer();
            compSize += file["compSize"].integer();
            // An entry takes 285 bytes besides its packed data. With --store, the 20 bytes of
            // vornix.exe take 285 + 20 = 305, so package 2 has to start 305 bytes behind package
            // 30000. An empty file still takes its 285.
            fileEnd += 285 + file["compSize"].integer();
        }
        EXPECT_EQ(package["size"].integer(), size);
        EXPECT_EQ(package["compSize"].integer(), compSize);
    }
    // The last entry ends the file, so the script and the extended data have to lie before the
    // first package.
    EXPECT_EQ(fileEnd, (long long)ReadFile(at("a.vxa")).size());

    vxtest::RunResult text = vxa({"list", "a.vxa"});
    EXPECT_EQ(text.exitCode, 0);
    for (const char *word : {"revision", "Vendor Inc.", "Installer", "docs\\big.bin", "vornix.exe", "second.txt"})
        EXPECT_NE(text.out.find(word), std::string::npos) << word;
}

TEST_P(RoundTrip, TestExtractAndScriptGiveBackTheInput) {
    ASSERT_EQ(create().exitCode, 0);
    vxtest::RunResult tested = vxa({"test", "a.vxa"});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_EQ(tested.out, "a.vxa: 7 entries OK\n");

    vxtest::RunResult extracted = vxa({"extract", "-C", "out/all", "a.vxa"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // The mask can be read only by setting it: the first call returns it and leaves 0, the second
    // puts it back. A file created between the two would get its mode unmasked.
    mode_t mask = umask(0);
    umask(mask);
    for (const ExpectedPackage &package : Expected())
        for (const ExpectedFile &file : package.files) {
            std::string path = at("out/all/" + HostName(file.name));
            EXPECT_EQ(ReadFile(path), file.data) << file.name;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
            // With a mask of 022 this expects 0666 & ~022 = 0644.
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << file.name << ": the usual mode, not the stub's 0600";
        }
    // All three packages land in one directory, and the exact listing shows that nothing else was
    // left at its top level.
    EXPECT_EQ(vxtest::ListDir(at("out/all")),
              (std::vector<std::string>{"docs", "empty", "extra.txt", "readme.txt", "second.txt", "vornix.exe"}));

    // Only the packages named, and the current directory when -C is absent.
    vxtest::MakeDirs(at("out/some"));
    // The command runs in out/some, where a bare "a.vxa" would not be found, hence the path from
    // at().
    extracted = vxa({"extract", "-p", "30000", "-p", "2", at("a.vxa")}, at("out/some"));
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(vxtest::ListDir(at("out/some")), (std::vector<std::string>{"extra.txt", "second.txt", "vornix.exe"}));

    vxtest::RunResult script = vxa({"script", "a.vxa"});
    EXPECT_EQ(script.exitCode, 0);
    EXPECT_EQ(script.out, "install to \\Apps\\Demo\n");
}

// Reads the archive with VXArchive inside this process, so what create wrote is checked without
// the tool's own list and extract commands.
TEST_P(RoundTrip, TheStubsReaderOpensItAndExtractsThePackage) {
    ASSERT_EQ(create().exitCode, 0);
    VXArchive archive;
    ASSERT_EQ(archive.open(at("a.vxa").c_str()), 0u);
    EXPECT_STREQ(archive.archiveHeader.defaultPath, "Apps\\Demo\\");
    ASSERT_NE(archive.script, nullptr);
    EXPECT_STREQ(archive.script, "install to \\Apps\\Demo\n");
    ASSERT_NE(archive.extendedData, nullptr);
    // Compared by length, since a C string comparison would end at the first byte, which is zero.
    EXPECT_EQ(std::string(archive.extendedData, 9), std::string("\x00\x01\x02opaque", 9));
    const VXPackHeader *installer = archive.findPackage(30000);
    ASSERT_NE(installer, nullptr);
    vxtest::MakeDirs(at("stub"));
    std::string prefix = at("stub/");
    EXPECT_EQ(archive.extractPackageTo(installer, prefix.c_str(), nullptr, nullptr), 0u);
    archive.close();
    EXPECT_EQ(ReadFile(at("stub/vornix.exe")), "MZ pretend installer");
}

INSTANTIATE_TEST_SUITE_P(RevisionsAndMethods, RoundTrip,
                         ::testing::Combine(::testing::Values(3, 4), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>> &info) {
                             // GoogleTest wants names of letters, digits and underscores, so the
                             // parts are joined directly, as in Revision3Bzip2.
                             return "Revision" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "Stored" : "Bzip2");
                         });

class Threads : public vxtest::VxaTool {};

TEST_F(Threads, ArchiveIsByteIdenticalForEveryJ) {
    std::vector<InputFile> inputs;
    for (int i = 0; i < 40; i++) // sizes from empty to several chunks, so the threads finish out of order
        inputs.push_back({"tree/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
                          vxtest::Compressible(size_t(i * i * 97), uint32_t(i))});
    writeInputs(inputs);
    std::vector<std::string> archives;
    for (const char *jobs : {"1", "8", ""}) {
        std::string name = std::string("j") + jobs + ".vxa";
        // Package 8 packs the 13 files of tree/d1 a second time, so the same input occurs in two
        // packages of one run.
        std::vector<std::string> args = {"create", name, "--package", "7=Tree", "tree", "--package", "8", "tree/d1"};
        if (*jobs) args.insert(args.begin() + 1, {"-j", jobs}); // "": the machine's cores
        vxtest::RunResult r = vxa(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        archives.push_back(ReadFile(at(name)));
    }
    // Without this, three empty strings would pass the comparisons below.
    ASSERT_FALSE(archives[0].empty());
    // EXPECT_TRUE on the comparison keeps the bytes of both archives out of the failure text,
    // where EXPECT_EQ would print them.
    EXPECT_TRUE(archives[0] == archives[1]) << "-j 1 and -j 8 differ";
    EXPECT_TRUE(archives[0] == archives[2]) << "-j 1 and the default differ";
    EXPECT_EQ(vxa({"test", "j8.vxa"}).exitCode, 0);
}

} // namespace

namespace {

class Duplicates : public vxtest::VxaTool {};

TEST_F(Duplicates, ExtractOfANumberTakesItsFirstPackageAsTheInstallerDoes) {
    // Number 5 occurs twice, with a different file in each package, so the listings tell which one
    // was taken: -p 5 gives the first alone, while extraction without -p goes through both.
    vxtest::WriteRawArchive(at("twice.vxa"), {{5, {{"first.txt", "1"}}}, {5, {{"second.txt", "2"}}}});
    ASSERT_EQ(vxa({"extract", "-p", "5", "-C", "one", "twice.vxa"}).exitCode, 0);
    EXPECT_EQ(vxtest::ListDir(at("one")), (std::vector<std::string>{"first.txt"}));
    ASSERT_EQ(vxa({"extract", "-C", "all", "twice.vxa"}).exitCode, 0);
    EXPECT_EQ(vxtest::ListDir(at("all")), (std::vector<std::string>{"first.txt", "second.txt"}));
}

} // namespace
