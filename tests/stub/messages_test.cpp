// Message composition and the argument buffer.
#include "stub/launch.h"
#include "stub/selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The message starts as a null pointer and is passed by address, so each append can replace it.
// The caller owns the result and releases it with free().
TEST(AppendMessage, StartsFromNothingAndKeepsEveryPieceInOrder) {
    char *message = nullptr;
    AppendMessage(&message, "");
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "");
    AppendMessage(&message, "one ");
    AppendMessage(&message, "\"");
    AppendMessage(&message, "two");
    AppendDownloadHint(&message);
    EXPECT_STREQ(message, "one \"twoThe latest Vornix can be obtained from https://vornix.example.org/. ");
    free(message);
}

// A refused append must leave both the text and the end offset as they were.
TEST(AppendArgument, FillsUpToTheBufferAndRefusesWhatWouldOverrun) {
    char buffer[8];
    size_t end = 0;
    EXPECT_TRUE(AppendArgument(buffer, sizeof buffer, &end, "-I "));
    EXPECT_TRUE(AppendArgument(buffer, sizeof buffer, &end, ""));
    EXPECT_TRUE(AppendArgument(buffer, sizeof buffer, &end, "abcd")); // 7 characters and the zero
    EXPECT_EQ(end, 7u);
    EXPECT_STREQ(buffer, "-I abcd");
    EXPECT_FALSE(AppendArgument(buffer, sizeof buffer, &end, "x"));
    EXPECT_EQ(end, 7u);
    EXPECT_STREQ(buffer, "-I abcd");

    char big[LAUNCH_BUFFER_SIZE];
    end = 0;
    // 519 characters and the zero fit where 520 do not, which pins LAUNCH_BUFFER_SIZE at 520
    // bytes.
    EXPECT_TRUE(AppendArgument(big, sizeof big, &end, std::string(519, 'a').c_str()));
    end = 0;
    EXPECT_FALSE(AppendArgument(big, sizeof big, &end, std::string(520, 'a').c_str()));
}

} // namespace
