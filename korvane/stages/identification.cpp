#include "korvane/stages/identification.hpp"

#include "korvane/io/command_line.hpp"
#include "korvane/io/output.hpp"
#include "korvane/io/file_access.hpp"

BiosIdentification read_identification() {
    open_binary(module_file, "original.tmp");
    BiosIdentification fields;
    // The message lies before the other two in the file; this is the order they are read.
    fields.bios_string = read_field(module_file, 126066, 28);
    fields.bios_id = read_field(module_file, 126177, 8);
    fields.bios_message = read_field(module_file, 123074, 40);
    close_file(module_file);
    return fields;
}

std::vector<ByteString> identification_block(const BiosIdentification& fields,
                                             const ByteString& image_name) {
    return {"Performing checks and fixes for " + image_name,
            "",
            "BIOS String:  " + fields.bios_string,
            "BIOS ID:      " + fields.bios_id,
            "BIOS Message: " + fields.bios_message,
            ""};
}

StageResult identify_system_bios() {
    BiosIdentification fields = read_identification();
    EchoBlock(identification_block(fields, file_name_part(first_argument())));
    return StageResult::done;
}
