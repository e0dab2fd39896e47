#pragma once

#include "korvane/io/file_access.hpp"

// The whole file as the fixes stage loads it, copied for comparing.
ByteString load_whole_file(FileNumber number, const ByteString& name);
