#include "korvane/held_run.hpp"

#include <vector>

#include "korvane/io/command_line.hpp"
#include "korvane/run_texts.hpp"
#include "korvane/stages/identification.hpp"

HeldRun run_on_held_module(const ByteString& image_name, ByteString module, const HeldFiles& blocks) {
    HeldRun run;
    std::vector<ByteString> lines{ByteString(banner), "", "", ByteString(extraction_notice)};
    for (const ByteString& line : identification_block(identification_of(module), file_name_part(image_name)))
        lines.push_back(line);
    const HeldFixPass pass = fix_held_module(module, blocks);
    lines.insert(lines.end(), pass.lines.begin(), pass.lines.end());
    lines.insert(lines.end(), {"", ByteString(done_notice)});
    for (const ByteString& line : lines) run.log += line + "\r\n";
    if (any_row_failed(pass.outcomes)) run.exit_code = 1;
    run.module = std::move(module);
    return run;
}
