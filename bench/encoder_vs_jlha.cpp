// Our -lh5- encoder against Debian's jlha-utils (`lha` in Java) on the
// system modules of the real images of ../shared/roms: total packed size
// and total time, and their ratios.
//
// The modules come from the images, decoded by our own code: the system
// member found by bios_image (it must stand where MANIFEST.tsv says), its
// data decoded by lzh and checked against the manifest's SHA-256.
//
// Ours: lzh::encode_lh5 on each module in turn in this process, the sum of
// the encode times (steady clock); then each result decoded and compared.
// jlha: one run of `java ... JLHAFrontEnd -a1o5 archive.lzh <all modules>`
// (1: header level 1, o5: method -lh5-), its wall time, JVM start
// included; its archive is walked member by member, each member decoded by
// our decoder and compared, and the packed sizes (data only, no headers)
// summed.
//
// jlha is looked for in $KORVANE_JLHA, else /tmp/jlha: a folder into which
// Debian's jlha-utils and libjlha-java packages were extracted
// (usr/share/java/jlhafrontend.jar and jlha.jar). Java is $JAVA, else `java`
// on the PATH. Without them, or without the images, it says why and exits
// with 77 (ctest counts that as skipped).
//
//   encoder_vs_jlha [--quick] [--keep FOLDER]
//
// --quick: the first 4 modules only (seconds; no figure is checked).
// --keep FOLDER: also write the modules there (to run jlha by hand).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bios_image/system_member.hpp"
#include "lzh/lh5_decoder.hpp"
#include "lzh/lh5_encoder.hpp"
#include "lzh/lzh_member.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/real_images.hpp"
#include "tests/support/sha256.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

constexpr int skipped = 77;
constexpr std::size_t quick_modules = 4;
constexpr std::size_t largest_module = 1 << 20;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string find_java() {
    std::string java = environment("JAVA");
    if (!java.empty()) return std::filesystem::exists(java) ? java : "";
    std::string path = environment("PATH");
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find(':', from);
        if (to == std::string::npos) to = path.size();
        std::filesystem::path candidate = std::filesystem::path(path.substr(from, to - from)) / "java";
        if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        from = to + 1;
    }
    return "";
}

// The file name module m is given ("m" + number, built so as not to trip
// GCC 12's false -Wrestrict warning on string concatenation at -O3).
std::string module_file(std::size_t m) {
    std::string name = "m";
    name += std::to_string(m);
    name += ".bin";
    return name;
}

struct Module {
    std::string name;  // the image's file name
    std::string data;
};

// The system module of each image, or a message saying what is wrong.
std::string load_modules(std::vector<Module>& modules, std::size_t most) {
    for (const RealImage& real : real_images()) {
        if (modules.size() == most) break;
        const std::string image = load_bytes(real.path);
        SystemMemberSearch search = find_system_member(image);
        if (!search.system) return real.file + ": no system member";
        if (search.system->offset != real.module_header_offset)
            return real.file + ": the system member is not where MANIFEST.tsv says";
        lzh::DecodedMember decoded = lzh::decode_member(image, *search.system, largest_module);
        if (!decoded.fault.empty()) return real.file + ": " + decoded.fault;
        if (decoded.data.size() != real.module_size || sha256_hex(decoded.data) != real.module_sha256)
            return real.file + ": the module differs from MANIFEST.tsv";
        modules.push_back({real.file, std::move(decoded.data)});
    }
    return "";
}

struct Totals {
    std::size_t packed = 0;
    double seconds = 0;
};

// Our encoder on every module, one after the other as jlha takes them,
// then each result decoded; false when one does not decode back.
bool run_ours(const std::vector<Module>& modules, Totals& totals) {
    std::vector<std::string> packed(modules.size());
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const Clock::time_point start = Clock::now();
        packed[m] = lzh::encode_lh5(modules[m].data);
        totals.seconds += seconds_since(start);
        totals.packed += packed[m].size();
    }
    for (std::size_t m = 0; m < modules.size(); ++m) {
        lzh::Lh5Decoded back = lzh::decode_lh5(packed[m], modules[m].data.size());
        if (!back.fault.empty() || back.data != modules[m].data) {
            std::printf("%s: our encoding does not decode back\n", modules[m].name.c_str());
            return false;
        }
    }
    return true;
}

// jlha on all modules in one run; false (with a message) when it fails or
// its archive does not hold the modules as -lh5- members.
bool run_jlha(const std::string& java, const std::filesystem::path& jars, const std::vector<Module>& modules,
              Totals& totals) {
    TempFolder folder;
    std::vector<std::string> words{"-cp", (jars / "jlhafrontend.jar").string() + ":" + (jars / "jlha.jar").string(),
                                   "org.jlhafrontend.JLHAFrontEnd", "-a1o5", "jlha.lzh"};
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const std::string name = module_file(m);
        write_file(name, modules[m].data);
        words.push_back(name);
    }
    const Clock::time_point start = Clock::now();
    ProgramRun run = run_program(java, words);
    totals.seconds = seconds_since(start);
    if (run.exit_code != 0) {
        std::printf("jlha failed (exit code %d): %s\n", run.exit_code, run.error_output.c_str());
        return false;
    }
    const std::string archive = read_file("jlha.lzh");
    std::size_t offset = 0;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        lzh::ParsedMember parsed = lzh::parse_member(archive, offset);
        if (!parsed.fault.empty()) {
            std::printf("jlha's member %zu: %s\n", m, parsed.fault.c_str());
            return false;
        }
        const std::string name = module_file(m);
        if (parsed.header.method != "-lh5-" || parsed.header.name != name) {
            std::printf("jlha's member %zu is %s %s, not -lh5- %s\n", m, parsed.header.method.c_str(),
                        parsed.header.name.c_str(), name.c_str());
            return false;
        }
        lzh::DecodedMember decoded = lzh::decode_member(archive, parsed.header, largest_module);
        if (!decoded.fault.empty() || decoded.data != modules[m].data) {
            std::printf("jlha's member %zu does not decode to its module\n", m);
            return false;
        }
        totals.packed += lzh::data_size(parsed.header);
        offset = lzh::member_end(parsed.header);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string keep;
    for (int a = 1; a < argc; ++a) {
        const std::string word = argv[a];
        if (word == "--quick") {
            quick = true;
        } else if (word == "--keep" && a + 1 < argc) {
            keep = argv[++a];
        } else {
            std::printf("usage: encoder_vs_jlha [--quick] [--keep FOLDER]\n");
            return 2;
        }
    }

    std::vector<Module> modules;
    const std::string problem = load_modules(modules, quick ? quick_modules : static_cast<std::size_t>(-1));
    if (!problem.empty()) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    if (modules.empty()) {
        std::printf("skipped: no real images at %s\n", KORVANE_ROMS_FOLDER);
        return skipped;
    }
    if (!keep.empty()) {
        std::filesystem::create_directories(keep);
        for (std::size_t m = 0; m < modules.size(); ++m)
            write_file(std::filesystem::path(keep) / module_file(m), modules[m].data);
    }

    std::string folder = environment("KORVANE_JLHA");
    if (folder.empty()) folder = "/tmp/jlha";
    const std::filesystem::path jars = std::filesystem::path(folder) / "usr/share/java";
    const std::string java = find_java();
    std::string missing;
    if (!std::filesystem::exists(jars / "jlhafrontend.jar") || !std::filesystem::exists(jars / "jlha.jar"))
        missing = "no jlha at " + jars.string() +
                  " (extract Debian's jlha-utils and libjlha-java there with dpkg-deb -x, or set KORVANE_JLHA)";
    else if (java.empty())
        missing = "no Java runtime (set JAVA or put java on the PATH; Debian: default-jre-headless)";

    Totals ours;
    if (!run_ours(modules, ours)) return 1;
    std::size_t original = 0;
    for (const Module& module : modules) original += module.data.size();
    std::printf("%zu modules, %zu bytes%s\n", modules.size(), original, quick ? " (quick mode)" : "");
    std::printf("ours: %zu bytes packed, %.3f s encoding\n", ours.packed, ours.seconds);
    if (!missing.empty()) {
        std::printf("skipped the comparison: %s\n", missing.c_str());
        return skipped;
    }
    Totals jlha;
    if (!run_jlha(java, jars, modules, jlha)) return 1;
    std::printf("jlha: %zu bytes packed, %.3f s wall (one run, JVM start included)\n", jlha.packed, jlha.seconds);
    std::printf("ours / jlha: size %.4f, time %.3f\n", static_cast<double>(ours.packed) / static_cast<double>(jlha.packed),
                ours.seconds / jlha.seconds);
    return 0;
}
