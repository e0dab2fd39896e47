#pragma once

#include <string_view>
#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "bios_image/image_chain.hpp"
#include "programs/readd/image_rules.hpp"
#include "programs/readd/readd_report.hpp"

// readd IMAGE [OUTPUT]: puts original.tmp of the working folder back into
// IMAGE as a new image file. Refusals are one line on stderr and exit code
// 1; success reports what changed and returns 0.
int run_readd(const std::vector<ByteString>& arguments);

// What readd does between reading its two files and writing OUTPUT, in
// memory: the new image for the patched module and the report readd prints
// for it, its files named as given; or why it refuses. chain and original
// are image's, walked and decoded (without refusal).
struct ReaddImage {
    ByteString image;
    ByteString module;  // what its system member decodes to, as readd verified: the patch, balanced
    RunReport report;
    MaybeRefusal refusal;
};

ReaddImage readd_image(const ByteString& image_name, std::string_view image, const ImageChain& chain,
                       const DecodedModule& original, std::string_view patched, const ByteString& output_name,
                       lzh::DecodeMemo* memo = nullptr);

// The report as readd prints it on its standard output.
ByteString report_text(const RunReport& report);
