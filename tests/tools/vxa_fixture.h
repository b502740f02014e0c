// Runs the real vxa from build/bin in a scratch directory of its own, and builds the input
// files the tests archive.
#pragma once

#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/sandbox.h"
#include "json_value.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace vxtest {

// One input file: its path below the scratch directory and its bytes.
struct InputFile {
    std::string path;
    std::string data;
};

// Every input file gets this modification time, so archives of the same input are the same.
static const uint32_t INPUT_TIME = 1600000000;

class VxaTool : public ::testing::Test {
protected:
    // vxa ARGS..., run in the scratch directory with a profile, trace and display of its own.
    // A time limit in seconds kills a run that takes longer (exit code 124).
    RunResult vxa(const std::vector<std::string> &args, const std::string &cwd = "", int timeLimit = 0);

    // Writes the files under the scratch directory with INPUT_TIME.
    void writeInputs(const std::vector<InputFile> &files);

    // vxa list --json FILE, parsed; fails the test when it is not one JSON object.
    JsonValue listJson(const std::string &file);

    std::string at(const std::string &name) const { return dir / name; }

    ScratchDir dir;
    // The program vxa() runs; empty: build/bin/vxa.
    std::string program;
};

// An archive written by the library's writer directly, for what vxa create refuses to make
// (unsafe names, two packages of one number). Entries are stored.
void WriteRawArchive(const std::string &path, const std::vector<PackageRecipe> &packages);

// A package tree: base/readme.txt, base/docs/Guide.txt, base/docs/big.bin, base/empty.
std::vector<InputFile> BaseTree();

} // namespace vxtest
