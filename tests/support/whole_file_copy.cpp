#include "tests/support/whole_file_copy.hpp"

ByteString load_whole_file(FileNumber number, const ByteString& name) {
    return ByteString(load_whole_file_in_place(number, name).view());
}
