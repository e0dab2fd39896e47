#pragma once

#include <vector>

#include "base/byte_string.hpp"

// Every line the program prints goes through these four.
void ConsoleLine(const ByteString& line);
void LogLine(const ByteString& line);
void EchoLine(const ByteString& line);
void EchoBlock(const std::vector<ByteString>& lines);

// Replaces VRXLOG.TXT with an empty one, held open as file number 3.
void open_run_log();

// Waits for one key press on the console and swallows it.
void wait_for_key();
