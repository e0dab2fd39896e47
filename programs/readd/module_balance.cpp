#include "programs/readd/module_balance.hpp"

#include "base/byte_sum.hpp"
#include "base/hex_digits.hpp"
#include "bios_image/image_layout.hpp"
#include "bios_image/image_sums.hpp"

namespace {

struct ZeroSum {
    const char* sums;
    bool (*holds)(std::string_view);
    std::size_t from, to, balance;
};

// M2 first: its byte lies in M1's range too, so one byte restores both.
constexpr ZeroSum zero_sums[] = {{"M2 and M1", m2_holds, m2_from, m2_to, m2_balance},
                                 {"M1", m1_holds, m1_from, m1_to, m1_balance}};

}  // namespace

Balanced balance_module(std::string_view original, std::string_view patched) {
    Balanced result;
    result.module = ByteString(patched);
    for (const ZeroSum& zero : zero_sums) {
        if (!zero.holds(original) || zero.holds(result.module)) continue;
        if (patched[zero.balance] != original[zero.balance]) {
            result.refusal = Refusal{ByteString(zero.sums) +
                                     " no longer sum to zero, and the change touched their balancing byte " +
                                     hex_offset(zero.balance) + " itself"};
            return result;
        }
        unsigned was = static_cast<unsigned char>(result.module[zero.balance]);
        unsigned now = (was - sum8(result.module, zero.from, zero.to)) & 0xFF;
        result.module[zero.balance] = static_cast<char>(now);
        result.set.push_back(BalancedByte{zero.sums, zero.balance, was, now});
    }
    return result;
}
