#include <gtest/gtest.h>

#include "korvane/io/command_line.hpp"

namespace {

struct TailCase {
    const char* command_line;
    const char* tail;
    const char* first_argument;
};

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, TailAndFirstArgument) {
    const TailCase& c = GetParam();
    std::string_view tail = tail_of_command_line(c.command_line);
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(first_parameter_of(tail), c.first_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CommandTail,
    testing::Values(
        TailCase{"", "", ""},
        TailCase{"korvane", "", ""},
        TailCase{"korvane    ", "", ""},
        TailCase{"korvane 6BX.F2a", "6BX.F2a", "6BX.F2a"},
        TailCase{"korvane   6BX.F2a   ", "6BX.F2a   ", "6BX.F2a"},
        TailCase{"korvane \"\"", "\"\"", ""},
        TailCase{"korvane \"", "\"", ""},
        TailCase{"korvane \"my bios.rom\" more", "\"my bios.rom\" more", "my bios.rom"},
        TailCase{"korvane \"my bios.rom\"tail", "\"my bios.rom\"tail", "my bios.rom"},
        TailCase{"korvane \"\"word", "\"\"word", "word"},
        TailCase{"korvane \"\" word", "\"\" word", "word"},
        TailCase{"korvane \"\" \"\" x", "\"\" \"\" x", "x"},
        TailCase{"korvane a\"b c\"", "a\"b c\"", "a\"b"},
        TailCase{"korvane \"open to the end", "\"open to the end", "open to the end"},
        TailCase{"korvane a,b c", "a,b c", "a,b"},
        // A tab right after the name starts the tail and belongs to the word.
        TailCase{"korvane\tx.rom y", "\tx.rom y", "\tx.rom"},
        TailCase{"korvane \tx.rom", "\tx.rom", "\tx.rom"},
        // Quoted program names, glued to the argument or not.
        TailCase{"\"C:\\My Tools\\korvane.exe\"x.rom", "x.rom", "x.rom"},
        TailCase{"\"C:\\My Tools\\korvane.exe\"   x.rom", "x.rom", "x.rom"},
        TailCase{"\"never closed", "", ""},
        TailCase{"   x.rom", "x.rom", "x.rom"},
        // Bytes above 0x7F belong to an unquoted program name.
        TailCase{"korv\xE9ne x", "x", "x"},
        TailCase{"ko\"rv\"ane x", "x", "x"}));

struct NameCase {
    std::string path;
    std::string name;
};

class FileNamePart : public testing::TestWithParam<NameCase> {};

TEST_P(FileNamePart, AfterTheLastBackslash) {
    EXPECT_EQ(file_name_part_at(GetParam().path, '\\'), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FileNamePart,
    testing::Values(NameCase{"C:\\BIOS\\OLD\\6BX.F2a", "6BX.F2a"}, NameCase{"6BX.F2a", "6BX.F2a"},
                    NameCase{"C:6BX.F2a", "C:6BX.F2a"}, NameCase{"bios/old/6bx.bin", "bios/old/6bx.bin"},
                    NameCase{"C:\\BIOS\\", ""}, NameCase{"", ""},
                    NameCase{std::string(260, 'a'), std::string(260, 'a')},
                    NameCase{std::string(261, 'a'), ""},
                    NameCase{std::string(254, 'a') + "\\b.rom", "b.rom"}, NameCase{std::string(255, 'a') + "\\b.rom", ""}));

TEST(FileNamePartOnPosix, SlashPlaysTheBackslashRole) {
    EXPECT_EQ(file_name_part_at("/home/me/roms/6BX.F2a", '/'), "6BX.F2a");
    EXPECT_EQ(file_name_part_at("C:\\BIOS\\6BX.F2a", '/'), "C:\\BIOS\\6BX.F2a");
}

TEST(RememberedCommandLine, EveryCallGivesTheSameValues) {
    remember_command_line("korvane \"my bios.rom\" extra  ");
    EXPECT_EQ(argument_tail(), "\"my bios.rom\" extra  ");
    EXPECT_EQ(first_argument(), "my bios.rom");
    EXPECT_EQ(first_argument(), "my bios.rom");
}

}  // namespace
