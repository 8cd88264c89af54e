// dos-run: runs a DOS program headless. A host folder becomes drive C:, the
// program starts there with its arguments, and what it writes to DOS standard
// output and standard error is printed as it runs. The exit code is the
// program's (INT 21h AH=4Ch), or one of the codes of usage() when the machine
// stopped otherwise. See usage() for the options.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "machine/system.h"
#include "tools/run-common/headless_run.h"
#include "video/frame_png.h"
#include "video/output.h"
#include "video/screen_text.h"

namespace {

using headless_run::exit_failed;
using headless_run::exit_limit;
using headless_run::exit_usage;
using headless_run::parse_number;

// Prints the help text to standard error; main calls it after any failed parse, and parse calls it
// for --help just before exiting with 0.
void usage() {
    std::fputs("usage: dos-run [OPTIONS] DIR PROGRAM [ARGS...]\n"
               "  DIR          host folder mounted as drive C: (writable)\n"
               "  PROGRAM      the program on C: (an MZ executable, or a COM image), e.g. GAME.EXE\n"
               "  ARGS         the program's command tail, joined by spaces\n"
               "  --mips N     millions of instructions per emulated second (default 10, below 1000)\n"
               "  --ramkb N    guest memory in KB (default 8192, what a game description without\n"
               "               \"ramkb\" gets; above 1 MB it is expanded memory)\n"
               "  --limit S    stop after S emulated seconds (default 60); the clock is virtual, so\n"
               "               a run never depends on the host's speed\n"
               "  --video KIND the display adapter: hercules, cga, ega, vga or svga (default vga)\n"
               "  --screen     print the final text screen after the run (trailing blanks trimmed)\n"
               "  --png FILE   write the final frame as PNG (on --fmtowns the 15-bit frame of the two\n"
               "               display layers)\n"
               "  --fmtowns    an FM Towns machine: PROGRAM starts through the game's RUN386.EXE (beside\n"
               "               it, in its parent folder, or one level above DIR), which gets PROGRAM\n"
               "               and ARGS as its command tail\n"
               "  --log NAME   log type NAME at level 2 (e.g. dos, dos-memory), on standard error;\n"
               "               mouse-trace traces the 64 instructions after each mouse motion read\n"
               "               (INT 33h AX=000Bh) and event-handler call, as the CPU's trace lines\n"
               "  --mount X: PATH\n"
               "               mount PATH at X: as well (repeatable, in order): a host folder\n"
               "               (writable) or a disc image or archive such as an .ISO or a .CUE\n"
               "               sheet (read-only), e.g. the game disc at D:\n"
               "What the program writes to DOS standard output and standard error goes to standard\n"
               "output. Machine messages go to standard error. Exit code: the program's return code\n"
               "(AH=4Ch); 124 when the limit passed first, 125 when the machine stopped on an error\n"
               "(the message on standard error), 126 for usage errors and programs that cannot be\n"
               "loaded.\n",
               stderr);
}

// Filled by parse: each field keeps its default unless its option is given, and dir, program and
// tail come from the arguments that follow the options.
struct options_t {
    uint64_t mips = 10;
    // A game gets 8192 KB when its description names no size; programs run
    // here get the same, so EMS and extended memory are there as in the game.
    uint64_t ramkb = 8192;
    uint64_t limit = 60;
    bool screen = false;
    bool fmtowns = false;
    uint32_t video_flags = video_vga;
    std::string png_file;
    std::vector<std::string> logs;
    // --mount: guest mount point, host location.
    std::vector<std::pair<std::string, std::string>> mounts;
    std::string dir;
    std::string program;
    std::string tail;
};

// Reads options until the first argument not starting with "--", then takes DIR, PROGRAM and the
// command tail from the rest; on false it has already printed the reason, and main then prints the
// usage text.
bool parse(int argc, char** argv, options_t& o) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options end at the first argument without a leading "--", so "dos-run DIR GAME.EXE
        // --screen" hands "--screen" to the program rather than to dos-run.
        if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-') break;
        // Consumes the next argument by advancing i, so the loop's ++i moves past the value; when
        // the option is the last argument it returns nullptr and leaves i unchanged.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--mips" || arg == "--ramkb" || arg == "--limit") {
            uint64_t& target = arg == "--mips" ? o.mips : arg == "--ramkb" ? o.ramkb : o.limit;
            // Ceilings: --mips 999 (below 1000, as the usage text says), --ramkb 4194300 KB (4 GB
            // less 4 KB), --limit 86400 emulated seconds (24 hours).
            const uint64_t max = arg == "--mips" ? 999 : arg == "--ramkb" ? 4 * 1024 * 1024 - 4 : 86400;
            const char* v = value();
            if (!parse_number(v, max, target)) {
                std::fprintf(stderr, "dos-run: bad value for %s\n", arg.c_str());
                return false;
            }
        } else if (arg == "--video") {
            const char* v = value();
            // A missing value becomes the empty kind, which matches no adapter and is reported as
            // unknown video kind "".
            const std::string kind = v ? v : "";
            if (kind == "hercules")
                o.video_flags = video_hercules;
            else if (kind == "cga")
                o.video_flags = video_cga;
            else if (kind == "ega")
                o.video_flags = video_ega;
            else if (kind == "vga")
                o.video_flags = video_vga;
            else if (kind == "svga")
                o.video_flags = video_vga | video_svga;
            else {
                std::fprintf(stderr, "dos-run: unknown video kind \"%s\"\n", kind.c_str());
                return false;
            }
        } else if (arg == "--fmtowns") {
            o.fmtowns = true;
        } else if (arg == "--screen") {
            o.screen = true;
        } else if (arg == "--png") {
            const char* v = value();
            if (!v) {
                std::fputs("dos-run: --png needs a file\n", stderr);
                return false;
            }
            o.png_file = v;
        } else if (arg == "--log") {
            const char* v = value();
            if (!v) {
                std::fputs("dos-run: --log needs a log type\n", stderr);
                return false;
            }
            o.logs.push_back(v);
        } else if (arg == "--mount") {
            // Both values must follow; with argc 5 and --mount at index 3 only one argument
            // remains, and 3 + 2 >= 5 rejects it.
            if (i + 2 >= argc) {
                std::fputs("dos-run: --mount needs a drive and a path\n", stderr);
                return false;
            }
            // Mounts keep their command-line order, and main mounts them in that order after C:.
            o.mounts.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg == "--help") {
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "dos-run: unknown option \"%s\"\n", arg.c_str());
            return false;
        }
    }
    // At least DIR and PROGRAM must remain once the options have been read.
    if (argc - i < 2) {
        std::fputs("dos-run: give a folder and a program\n", stderr);
        return false;
    }
    o.dir = argv[i++];
    o.program = argv[i++];
    // A DOS command tail starts with the blank that separated it from the
    // program's name.
    for (; i < argc; ++i) {
        o.tail += ' ';
        o.tail += argv[i];
    }
    return true;
}

} // namespace

// Parses, mounts C: and then each --mount, configures and builds the machine, loads the program,
// sets the instruction limit, runs, and then prints the screen, the PNG and the exit status in
// that order.
int main(int argc, char** argv) {
    options_t o;
    if (!parse(argc, argv, o)) {
        usage();
        return exit_usage;
    }
    filesystem_collection_t mounts;
    if (!headless_run::mount_folder_as_c("dos-run", o.dir, mounts)) return exit_usage;
    for (const auto& [point, location] : o.mounts)
        if (!headless_run::mount_location("dos-run", point, location, mounts)) return exit_usage;

    headless_host_t host;
    // Machine messages go to standard error, keeping standard output for the program's own output.
    host.echo_to(stderr);
    machine_config_t config =
        headless_run::headless_config(&host, o.fmtowns ? osenv_t::fmtowns : osenv_t::dos, mounts);
    // The parse ceilings keep these values within uint32_t, so the narrowing loses nothing.
    config.ramkb = uint32_t(o.ramkb);
    config.mips = uint32_t(o.mips);
    config.video_flags = o.video_flags;

    try {
        system_t machine(config);
        for (const std::string& name : o.logs)
            machine.get_log_type(name.c_str())->level = 2;
        // The program's standard output and error, as it runs.
        headless_run::echo_t out(machine.get_log_type("stdout"), stdout);
        host.start(&machine);

        // Only the DOS path passes this environment; the FM Towns path starts the program without
        // it.
        dos_environment_t environment;
        environment["COMSPEC"] = "C:\\COMMAND.COM";
        environment["PATH"] = "C:\\";
        try {
            // The FM Towns start takes the tail without the leading blank that parse added; the
            // empty check matters because substr(1) on an empty string throws.
            if (o.fmtowns)
                machine.start_program(o.program, o.tail.empty() ? qel::string_t() : qel::string_t(o.tail.substr(1)));
            else
                machine.dos->load_exe(o.program, o.tail, "C:\\", environment);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dos-run: %s\n", e.what());
            return exit_usage;
        }
        // The limit counts from the current instruction count, so nothing run before this line is
        // charged to it; if cpu_clock() is 10000000, --limit 60 allows 600000000 further
        // instructions.
        machine.instruction_limit = machine.cpu->instruction_count + o.limit * machine.cpu_clock();

        host_run_result_t result;
        host.run(result, "");
        // The echo is finished before the screen text goes to standard output, so the program's
        // output comes first.
        out.finish();
        if (o.screen) {
            // The rows below the last written one are left out.
            qel::string_t screen = screen_text(*machine.cpu);
            // Runs of trailing newlines shrink to one: "AB\n\n\n" becomes "AB\n".
            while (screen.size() >= 2 && screen[screen.size() - 1] == '\n' && screen[screen.size() - 2] == '\n')
                screen.pop_back();
            // A screen with nothing written ends as a single "\n" and prints nothing.
            if (screen == "\n") screen.clear();
            std::fputs(screen.c_str(), stdout);
        }
        if (!o.png_file.empty()) {
            machine.video_output->request_frame(true);
            write_frame_png(machine.video_output->frame, o.png_file.c_str());
        }
        // Standard output is flushed before the status messages on standard error, so the two keep
        // their order when they share a terminal.
        std::fflush(stdout);
        // The checks run in a fixed order: a machine error wins even if the program ended, then a
        // normal end returns the program's code, then the limit, and anything else is a failure.
        if (!result.error.empty()) {
            std::fprintf(stderr, "dos-run: the machine stopped: %s\n", result.error.c_str());
            return exit_failed;
        }
        // return_code is the value the program passed with INT 21h AH=4Ch.
        if (machine.run_state.load() == system_t::state_program_ended) return machine.dos->return_code;
        if (machine.cpu->instruction_count >= machine.instruction_limit) {
            std::fprintf(stderr, "dos-run: the limit of %llu seconds passed\n",
                         static_cast<unsigned long long>(o.limit));
            return exit_limit;
        }
        std::fputs("dos-run: the machine stopped before the program ended\n", stderr);
        return exit_failed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dos-run: %s\n", e.what());
        return exit_failed;
    }
}
