// The vxa test fixture: running the program and making its input files.
#include "vxa_fixture.h"

#include <sys/stat.h>
#include <utime.h>

namespace vxtest {

RunResult VxaTool::vxa(const std::vector<std::string> &args, const std::string &cwd, int timeLimit) {
    ChildOptions options;
    options.argv = {program.empty() ? BinPath("vxa") : program};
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

void WriteRawArchive(const std::string &path, const std::vector<PackageRecipe> &packages) {
    ArchiveRecipe recipe;
    recipe.packages = packages;
    std::string error;
    ASSERT_TRUE(WriteArchive(path, recipe, &error)) << error;
}

std::vector<InputFile> BaseTree() {
    return {{"base/readme.txt", "Read me first.\n"},
            {"base/docs/Guide.txt", Compressible(3000, 1)},
            {"base/docs/big.bin", Compressible(300000, 2)}, // several 0x6000-byte chunks
            {"base/empty", ""}};
}

} // namespace vxtest
