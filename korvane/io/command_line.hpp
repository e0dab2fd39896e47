#pragma once

#include <string_view>

#include "base/byte_string.hpp"

// The command line is taken once at start-up; every value below is worked
// out from it afresh at each call.
void remember_command_line(const ByteString& command_line);

// The command tail: what follows the program name and the spaces after it,
// to the end of the command line, trailing spaces included.
ByteString argument_tail();

// The first parameter of the command tail, without enclosing quotation marks.
ByteString first_argument();

// Name and extension of a path: the bytes after its last folder separator.
ByteString file_name_part(const ByteString& path);

// The rules themselves, for a given command line, tail or separator.
std::string_view tail_of_command_line(std::string_view command_line);
ByteString first_parameter_of(std::string_view tail);
ByteString file_name_part_at(const ByteString& path, char separator);
