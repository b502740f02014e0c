// vxa extract never writes over the archive it reads, whatever the case of the entry's name.
#include "vxa_fixture.h"

namespace {

class SelfOverwrite : public vxtest::VxaTool {};

TEST_F(SelfOverwrite, AnEntryNamedLikeTheArchiveStopsTheExtractionBeforeAnythingIsWritten) {
    writeInputs({{"in/first.txt", "first"}, {"in/PKG.VXA", "an entry named like the archive"}});
    ASSERT_EQ(vxa({"create", "pkg.vxa", "--package", "1", "in/first.txt", "in/PKG.VXA"}).exitCode, 0);
    std::string before = vxtest::ReadFile(at("pkg.vxa"));

    auto run = vxa({"extract", "pkg.vxa"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("vxa: pkg.vxa: PKG.VXA: would overwrite the archive itself"), std::string::npos)
        << run.err;
    EXPECT_EQ(vxtest::ReadFile(at("pkg.vxa")), before);
    EXPECT_FALSE(vxtest::FileExists(at("first.txt")));

    // Elsewhere the same archive extracts as usual.
    EXPECT_EQ(vxa({"extract", "-C", "out", "pkg.vxa"}).exitCode, 0);
    EXPECT_EQ(vxtest::ReadFile(at("out/PKG.VXA")), "an entry named like the archive");
}

// The archive deep in the tree, its entry behind entries of directories that are not there yet,
// at the top and below an existing one: the look that passes over those still finds it.
TEST_F(SelfOverwrite, AnEntryThatIsTheArchiveBelowNewDirectoriesIsFoundAllTheSame) {
    writeInputs({{"src/new/a.txt", "a"}, {"src/sub/other/b.txt", "b"}, {"src/sub/deeper/pkg.vxa", "entry"}});
    vxtest::MakeDirs(at("sub/deeper"));
    ASSERT_EQ(vxa({"create", "sub/deeper/pkg.vxa", "--package", "1", "src/new=new", "src/sub/other=sub/other",
                   "src/sub/deeper=sub/deeper"})
                  .exitCode,
              0);
    std::string before = vxtest::ReadFile(at("sub/deeper/pkg.vxa"));

    auto run = vxa({"extract", "sub/deeper/pkg.vxa"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("would overwrite the archive itself"), std::string::npos) << run.err;
    EXPECT_EQ(vxtest::ReadFile(at("sub/deeper/pkg.vxa")), before);
    EXPECT_FALSE(vxtest::FileExists(at("new")));
    EXPECT_FALSE(vxtest::FileExists(at("sub/other")));
}

} // namespace
