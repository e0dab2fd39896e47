#pragma once

#include <vector>

#include "base/byte_string.hpp"
#include "base/refusal.hpp"
#include "programs/fix/module_check.hpp"
#include "programs/fix/shown_fields.hpp"

// A list of set names as a reader says it: "ab", "ab or ab255", "ab, c or ab255".
ByteString set_list(const std::vector<ByteString>& names, const char* last_joint);

// "32GB bug (hangs after the memory test)": a fault as korvane-fix's lines name it.
ByteString fault_title(std::size_t row);

// One line per fault: what the module holds of it and which set fixes it.
ByteString fault_line(std::size_t row, const FaultCheck& fault);

// The same for a row whose code lies in another member than the system module.
ByteString member_fault_line(const MemberFault& fault);

// The lines --check shows for one image, the file's name first; an image
// readd cannot rebuild (rebuild_refusal) is offered no fix.
std::vector<ByteString> check_lines(const ByteString& image_name, const ShownFields& fields,
                                    const ModuleCheck& check, const MaybeRefusal& rebuild_refusal);
