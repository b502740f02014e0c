// DosMove: a new name on the same drive, never over a name that exists.
#include "testsupport/drive_sandbox.h"

using vxtest::FileExists;
using vxtest::ReadFile;

namespace {

// Checks DosMove on a small tree, reading the host files afterwards to see that content arrived
// under the new name or stayed put after a refusal.
class DosMoves : public DriveSandbox {
protected:
    void SetUp() override {
        DriveSandbox::SetUp();
        Lay({{"C:Dir/Sub/"}, {"C:Dir/old.txt", "moved"}, {"C:Dir/taken.txt", "kept"}});
    }
};

TEST_F(DosMoves, GivesAFileOrADirectoryANewName) {
    ASSERT_EQ(DosMove("C:\\dir\\OLD.TXT", "C:\\Dir\\Sub\\New.txt"), NO_ERROR);
    EXPECT_FALSE(FileExists(C("Dir/old.txt")));
    EXPECT_EQ(ReadFile(C("Dir/Sub/New.txt")), "moved");
    // Sub already holds the file moved above, so finding it under Moved shows that a directory
    // takes its content along.
    ASSERT_EQ(DosMove("C:\\Dir\\Sub", "C:\\Moved"), NO_ERROR);
    EXPECT_EQ(ReadFile(C("Moved/New.txt")), "moved");
}

TEST_F(DosMoves, RefusesWhatItCannotDo) {
    // The target differs from taken.txt only in case, which still counts as taken.
    EXPECT_EQ(DosMove("C:\\Dir\\old.txt", "C:\\Dir\\TAKEN.TXT"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(C("Dir/taken.txt")), "kept");
    EXPECT_EQ(DosMove("C:\\Dir\\old.txt", "D:\\old.txt"), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(DosMove("C:\\Dir\\gone.txt", "C:\\Dir\\new.txt"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosMove("C:\\Dir\\old.txt", "C:\\Nowhere\\new.txt"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReadFile(C("Dir/old.txt")), "moved");
}

} // namespace
