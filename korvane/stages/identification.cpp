#include "korvane/stages/identification.hpp"

#include "korvane/io/command_line.hpp"
#include "korvane/io/file_access.hpp"
#include "base/working_folder.hpp"
#include "korvane/io/output.hpp"

BiosIdentification read_identification() {
    open_binary(module_file, ByteString(module_file_name));
    BiosIdentification fields;
    for (std::size_t i = 0; i < IdentificationFields.size(); ++i)
        fields[i] = read_field(module_file, IdentificationFields[i].position,
                               IdentificationFields[i].length);
    close_file(module_file);
    return fields;
}

BiosIdentification identification_of(std::string_view module) {
    BiosIdentification fields;
    for (std::size_t i = 0; i < IdentificationFields.size(); ++i) {
        const IdentificationField& field = IdentificationFields[i];
        fields[i] = ByteString(field.length, '\0');
        const std::size_t at = static_cast<std::size_t>(field.position - 1);
        if (at < module.size()) module.substr(at, field.length).copy(fields[i].data(), field.length);
    }
    return fields;
}

std::vector<ByteString> identification_block(const BiosIdentification& fields,
                                             const ByteString& image_name) {
    std::vector<ByteString> block = {"Performing checks and fixes for " + image_name, ""};
    for (std::size_t i = 0; i < IdentificationFields.size(); ++i)
        block.push_back(ByteString(IdentificationFields[i].line_start) + fields[i]);
    block.push_back("");
    return block;
}

StageResult identify_system_bios() {
    BiosIdentification fields = read_identification();
    EchoBlock(identification_block(fields, file_name_part(first_argument())));
    return StageResult::done;
}
