#include "base/refusal.hpp"

int show_refusal(std::ostream& out, std::string_view program, const Refusal& refusal) {
    out << program << ": " << refusal.why << '\n';
    return 1;
}
