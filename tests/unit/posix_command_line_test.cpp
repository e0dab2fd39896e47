#include <gtest/gtest.h>

#include "korvane/io/command_line.hpp"
#include "platform/system.hpp"

namespace {

// argv is joined back into one command line that the tail rules read as
// the caller meant it.
TEST(PosixCommandLine, QuotesEmptyAndSpacedArgumentsOnly) {
    std::vector<std::string> args{"/opt/my tools/korvane", "my bios.rom", "", "plain", "a\"b"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    const ByteString line = platform::process_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line, "\"/opt/my tools/korvane\" \"my bios.rom\" \"\" plain a\"b");
    EXPECT_EQ(first_parameter_of(tail_of_command_line(line)), "my bios.rom");
}

TEST(PosixCommandLine, AnEmptyFirstArgumentStillTakesTheWorkingPath) {
    std::vector<std::string> args{"korvane", ""};
    std::vector<char*> argv{args[0].data(), args[1].data()};
    const ByteString line = platform::process_command_line(2, argv.data());
    EXPECT_EQ(tail_of_command_line(line), "\"\"");
    EXPECT_EQ(first_parameter_of(tail_of_command_line(line)), "");
}

}  // namespace
