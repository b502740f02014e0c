// The vxa test fixture: running the program and making its input files.
#include "vxa_fixture.h"

#include "archive/writer.h"

#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

namespace vxtest {

RunResult VxaTool::vxa(const std::vector<std::string> &args, const std::string &cwd, int timeLimit) {
    ChildOptions options;
    options.argv = {BinPath("vxa")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // vxa maps drive C to the host root itself; the rest keeps it away from the user's files.
    options.env = {{"OS2_USER_INI", dir / "OS2.INI"}, {"OS2_PM", "headless"}, {"OS2_TRACE", dir / "trace"}};
    options.unset = {"OS2_LX_LOADER"};
    options.cwd = cwd.empty() ? dir.path() : cwd;
    return vxtest::Run(options, timeLimit > 0 ? timeLimit * 1000 : -1);
}

void VxaTool::writeInputs(const std::vector<InputFile> &files) {
    for (const InputFile &f : files) {
        std::string path = dir / f.path;
        size_t slash = path.find_last_of('/');
        MakeDirs(path.substr(0, slash));
        WriteFile(path, f.data);
        struct utimbuf times = {time_t(INPUT_TIME), time_t(INPUT_TIME)};
        ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
    }
}

JsonValue VxaTool::listJson(const std::string &file) {
    RunResult r = vxa({"list", "--json", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    JsonValue json = ParseJson(r.out);
    EXPECT_EQ(json.kind, JsonValue::OBJECT) << r.out;
    return json;
}

void WriteRawArchive(const std::string &path, const std::vector<RawPackage> &packages) {
    int handle = _sopen(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, 0);
    ASSERT_NE(handle, -1) << path;
    VXArchiveWriter writer;
    VXWriterOptions options;
    ASSERT_EQ(writer.begin(handle, options, int(packages.size())), 0u);
    for (const RawPackage &package : packages) {
        ASSERT_EQ(writer.beginPackage(package.number, ""), 0u);
        for (const InputFile &f : package.entries) {
            VXWriterEntry entry;
            char *owned = nullptr;
            entry.name = f.path.c_str();
            ASSERT_EQ(VXPrepareEntry(f.data.data(), f.data.size(), false, 9, &entry, &owned), 0u);
            ASSERT_EQ(writer.addEntry(entry), 0u);
            free(owned);
        }
    }
    ASSERT_EQ(writer.finish(), 0u);
    _close(handle);
}

std::string Incompressible(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return bytes;
}

std::string Compressible(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = (x >> 16) % 5 == 0 ? char(x >> 24) : char('a' + (i / 7) % 20);
    }
    return out;
}

std::vector<InputFile> BaseTree() {
    return {{"base/readme.txt", "Read me first.\n"},
            {"base/docs/Guide.txt", Compressible(3000, 1)},
            {"base/docs/big.bin", Compressible(300000, 2)}, // several 0x6000-byte chunks
            {"base/empty", ""}};
}

} // namespace vxtest
