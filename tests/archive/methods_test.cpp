// The method table: the format's own methods and what each allows, lookups by number and by
// name, the hook that adds a method for tests, and the writer making entries of any method
// that has an encoder.
#include "archive/methods.h"
#include "archive/vxarchive.h"
#include "archive/writer.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/runs_method.h"
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Looks up each built-in method by number and by name, then checks table positions and some keys
// that must find nothing. Index 2 stays unchecked, because it holds "runs" once another test in
// the same process has added it.
TEST(MethodTable, HoldsTheFormatsMethodsFirstAndNoOtherNumber) {
    struct Row {
        uint16_t number;
        const char *name;
        unsigned traits;
        bool encodes;
    } rows[] = {
        {VX_METHOD_STORED, "stored", VX_METHOD_AS_IS, true},
        {VX_METHOD_BZIP2, "bzip2", VX_METHOD_BZIP2_BLOCKS, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const VXMethod *method = VXFindMethod(row.number);
        ASSERT_NE(method, nullptr);
        EXPECT_STREQ(method->name, row.name);
        // Compares pointers: both lookups must lead to the same table entry, not just to equal
        // contents.
        EXPECT_EQ(VXFindMethodByName(row.name), method);
        EXPECT_TRUE(method->stubUnpacks);
        EXPECT_EQ(method->traits, row.traits);
        EXPECT_EQ(VXMethodCanEncode(*method), row.encodes);
    }
    EXPECT_EQ(VXMethodAt(0), VXFindMethod(VX_METHOD_STORED));
    EXPECT_EQ(VXMethodAt(1), VXFindMethod(VX_METHOD_BZIP2));
    // 0x7E02 has to stay free, since the next test offers it as an unused number for a method
    // whose name is taken.
    for (uint16_t number : {2, 3, 0x7E02, 0xFFFF}) {
        EXPECT_EQ(VXFindMethod(number), nullptr) << number;
        EXPECT_FALSE(VXMethodIsKnown(number)) << number;
    }
    // Names match exactly: "Stored" differs from "stored" only in case, and "bzip" is just the
    // start of "bzip2".
    for (const char *name : {"unknown", "Stored", "", "bzip"}) EXPECT_EQ(VXFindMethodByName(name), nullptr) << name;
}

// What these add stays in the table for the rest of the process: only "runs", behind the
// format's own methods.
TEST(MethodTableForTests, AddsAMethodOnceAndRefusesOneWhoseNumberOrNameIsTaken) {
    ASSERT_TRUE(vxtest::AddRunsMethod());
    // Adding "runs" again reports success but must not make a second entry; the null at index 3
    // below shows that.
    ASSERT_TRUE(vxtest::AddRunsMethod()); // there already
    const VXMethod *runs = VXFindMethod(vxtest::RUNS_METHOD);
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(VXFindMethodByName("runs"), runs);
    EXPECT_FALSE(runs->stubUnpacks);
    EXPECT_EQ(VXMethodAt(2), runs);
    EXPECT_EQ(VXMethodAt(3), nullptr);

    // A decoder that does nothing is enough, as it is never run. It keeps the first two methods
    // from being refused for lacking one.
    auto decode = [](int, uint32_t, uint32_t, VXSink) -> VXCopyResult { return VX_COPY_OK; };
    // Each of the three breaks a single rule: this one pairs a taken number with a free name, the
    // next a free number with a taken name, and the last has both free but no decoder.
    const VXMethod sameNumber = {VX_METHOD_BZIP2, "other", false, decode, nullptr, 0};
    const VXMethod sameName = {0x7E02, "stored", false, decode, nullptr, 0};
    const VXMethod noDecoder = {0x7E03, "none", false, nullptr, nullptr, 0};
    EXPECT_FALSE(VXAddMethodForTests(&sameNumber));
    EXPECT_FALSE(VXAddMethodForTests(&sameName));
    EXPECT_FALSE(VXAddMethodForTests(&noDecoder));
    EXPECT_FALSE(VXAddMethodForTests(nullptr));
    // None of the refused calls may have grown the table or, as the next line checks, replaced the
    // bzip2 entry.
    EXPECT_EQ(VXMethodAt(3), nullptr);
    EXPECT_STREQ(VXFindMethod(VX_METHOD_BZIP2)->name, "bzip2");
}

// The writer makes an entry of each method that has an encoder, and the reader gives back the
// content from each; a method without one is refused.
TEST(MethodTableForTests, TheWriterMakesEntriesOfEveryMethodWithAnEncoder) {
    // Repeated here so that the test also passes when run alone; it must come before the archive
    // is written, because the third entry uses this method.
    ASSERT_TRUE(vxtest::AddRunsMethod());
    const std::string content = vxtest::LetterRuns(50000, 7);
    vxtest::ArchiveRecipe recipe;
    recipe.packages = {vxtest::PackageRecipe{1, {vxtest::EntryRecipe{"s", content, VX_METHOD_STORED},
                                                 vxtest::EntryRecipe{"b", content, VX_METHOD_BZIP2},
                                                 vxtest::EntryRecipe{"r", content, vxtest::RUNS_METHOD}}}};
    vxtest::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(vxtest::WriteArchive(dir / "a.vxa", recipe, &error)) << error;

    VXArchive archive;
    ASSERT_EQ(archive.open((dir / "a.vxa").c_str()), 0u);
    VXEntryIterator it = archive.entries(archive.findPackage(1));
    std::vector<uint16_t> methods;
    while (it.next()) {
        methods.push_back(it.header().method);
        std::string decoded;
        // The lambda captures nothing, so it can serve as a plain callback; the string travels
        // through context. Returning size reports the whole piece as taken. Since decoded is
        // created anew for each entry, pieces of different entries don't mix.
        auto keep = [](void *context, const void *data, unsigned long size) {
            static_cast<std::string *>(context)->append(static_cast<const char *>(data), size);
            return long(size);
        };
        EXPECT_EQ(it.decode(VXSink{keep, &decoded}), VX_COPY_OK) << it.header().name;
        EXPECT_EQ(decoded, content) << it.header().name;
        // Equal content alone would not show that the entry was really encoded, so its packed size
        // is compared with the length of the encoded runs.
        if (it.header().method == vxtest::RUNS_METHOD) {
            EXPECT_EQ(it.header().compSize, vxtest::RunsOf(content).size());
        }
    }
    // The loop ends both after the last entry and on an error; a result of 0 tells the two apart.
    EXPECT_EQ(it.result(), 0u);
    // Also catches entries that were never visited, for which the checks inside the loop would not
    // have run.
    EXPECT_EQ(methods, (std::vector<uint16_t>{VX_METHOD_STORED, VX_METHOD_BZIP2, vxtest::RUNS_METHOD}));
    archive.close();

    auto decode = [](int, uint32_t, uint32_t, VXSink) -> VXCopyResult { return VX_COPY_OK; };
    // Has a decoder but no encoder, so it could be read but not written. It is passed directly and
    // never added to the table.
    const VXMethod readOnly = {0x7E04, "read-only", false, decode, nullptr, 0};
    VXWriterEntry entry;
    char *owned = nullptr;
    EXPECT_EQ(VXPrepareEntryAs(readOnly, content.data(), content.size(), 9, &entry, &owned),
              VX_WRITE_BAD_ARGUMENT);
    // A refused call leaves no buffer behind for the caller to free.
    EXPECT_EQ(owned, nullptr);
    // No method has number 2, so changing just the first entry must make the whole write fail.
    recipe.packages[0].files[0].method = 2;
    EXPECT_FALSE(vxtest::WriteArchive(dir / "b.vxa", recipe, &error));
}

} // namespace
