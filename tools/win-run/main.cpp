// win-run: runs a Windows program headless, a Win32 (PE) or a 16-bit Windows
// (NE) one. A host folder becomes the writable drive C: (more folders and
// disc images may be mounted beside it), the program starts there on a
// "win32" machine with its arguments, and what it writes to its standard
// output and standard error handles (a 16-bit program: DOS3CALL's handles 1
// and 2) is printed as it runs. The exit code is the program's (ExitProcess,
// or DOS3CALL's terminate request), or one of the codes of usage() when the
// machine stopped otherwise.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "machine/system.h"
#include "tools/run-common/headless_run.h"
#include "tools/win-run/input_script.h"
#include "tools/win-run/sound_recorder.h"
#include "video/frame_png.h"
#include "video/output.h"
#include "windows/core/machine.h"
#include "windows/directx/raster/entry_calls.h"
#include "windows/user/message_queue.h"

namespace {

using headless_run::exit_failed;
using headless_run::exit_limit;
using headless_run::exit_usage;

void usage() {
    std::fputs("usage: win-run [OPTIONS] DIR PROGRAM.EXE [ARGS...]\n"
               "Runs a Win32 (PE) or 16-bit Windows (NE) program.\n"
               "  DIR          host folder mounted as drive C: (writable)\n"
               "  PROGRAM.EXE  the program on C:, e.g. GAME.EXE or \"my game\\GAME.EXE\"\n"
               "  ARGS         the program's arguments, joined by spaces\n"
               "  --limit S    stop after S emulated seconds (default 60); the clock is virtual, so\n"
               "               a run never depends on the host's speed\n"
               "  --png FILE   write the final frame of the video output as PNG\n"
               "  --wav FILE   write the machine's sound output as a 44,100 Hz 16-bit stereo WAV\n"
               "  --log NAME   log type NAME at level 2 (e.g. win32, win32-msg), on standard error\n"
               "  --raster-calls FILE\n"
               "               count the calls of each Direct3D rasteriser (generic and specialised\n"
               "               entries, flat-colour twins) and write them to FILE, \"NAME COUNT\" a line\n"
               "  --input FILE host input at set times of the emulated clock, one event a line:\n"
               "               \"MS mouse X Y BUTTONS\" (pointer at screen pixel X, Y; buttons bit 0 left,\n"
               "               1 right, 2 middle), \"MS key VK down|up\" (virtual key: number or letter)\n"
               "               or \"MS joystick BUTTONS HAT X Y\" (hat bits up, right, down, left; axes -1 to 1);\n"
               "               MS is GetTickCount's value; '#' starts a comment line. The pointer is\n"
               "               read once per retrace, so leave 20 ms between a press and its release\n"
               "  --mount X: PATH\n"
               "               mount PATH at X: as well (repeatable, in order): a host folder\n"
               "               (writable) or a disc image or archive such as an .ISO (read-only).\n"
               "               X: may name a folder on a drive, e.g. C:\\DATA; on a drive mounted\n"
               "               twice, the earlier mount answers first\n"
               "What the program writes to its standard output handle goes to standard output, what\n"
               "it writes to its standard error handle to standard error (a 16-bit program: DOS handles 1\n"
               "and 2); machine messages go to standard error. Exit code: the program's (ExitProcess or\n"
               "DOS terminate, low 8 bits); 124 when the limit\n"
               "passed first, 125 when the machine stopped on an error or the program on a fault\n"
               "that nothing handled (the message on standard error), 126 for usage errors and programs that cannot be loaded.\n",
               stderr);
}

struct options_t {
    uint64_t limit = 60;
    std::string png_file;
    std::string wav_file;
    std::string raster_calls_file;
    std::vector<std::string> logs;
    std::string input_file;
    // --mount: guest mount point, host location.
    std::vector<std::pair<std::string, std::string>> mounts;
    std::string dir;
    std::string program;
    std::vector<std::string> arguments;
};

bool parse(int argc, char** argv, options_t& o) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-') break;
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--limit") {
            ++i;
            if (!headless_run::parse_number(value, 86400, o.limit)) {
                std::fputs("win-run: bad value for --limit\n", stderr);
                return false;
            }
        } else if (arg == "--input") {
            ++i;
            if (!value) {
                std::fputs("win-run: --input needs a file\n", stderr);
                return false;
            }
            o.input_file = value;
        } else if (arg == "--png" || arg == "--log" || arg == "--wav" || arg == "--raster-calls") {
            ++i;
            if (!value) {
                std::fprintf(stderr, "win-run: %s needs a value\n", arg.c_str());
                return false;
            }
            if (arg == "--png")
                o.png_file = value;
            else if (arg == "--wav")
                o.wav_file = value;
            else if (arg == "--raster-calls")
                o.raster_calls_file = value;
            else
                o.logs.push_back(value);
        } else if (arg == "--mount") {
            if (i + 2 >= argc) {
                std::fputs("win-run: --mount needs a drive and a path\n", stderr);
                return false;
            }
            o.mounts.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg == "--help") {
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "win-run: unknown option \"%s\"\n", arg.c_str());
            return false;
        }
    }
    if (argc - i < 2) {
        std::fputs("win-run: give a folder and a program\n", stderr);
        return false;
    }
    o.dir = argv[i++];
    o.program = argv[i++];
    for (; i < argc; ++i)
        o.arguments.push_back(argv[i]);
    return true;
}

// The launch text that starts the program: its guest path on C: in quotes
// (a folder may hold blanks), then the arguments.
std::string launch_text(const options_t& o) {
    std::string path = o.program;
    for (char& c : path)
        if (c == '/') c = '\\';
    const bool absolute = path.size() >= 2 && path[1] == ':';
    if (!absolute) path = "C:\\" + path;
    std::string text = "\"" + path + "\"";
    for (const std::string& a : o.arguments)
        text += " " + a;
    return text;
}

// Feeds the scripted events to the machine as the desktop host feeds its
// own: keys through the keyboard controller's host events, the pointer
// through the host mouse state the machine polls at each retrace. Called on
// the emulation thread before the clock moves to `until`; every event due by
// then is applied.
class input_feeder_t {
public:
    input_feeder_t(std::vector<win_run::input_event_t> events, headless_host_t& host, system_t& machine)
        : events(std::move(events)), host(host), machine(machine) {}

    void operator()(uint64_t until) {
        windows::windows_t* desktop = windows::windows_of(machine);
        if (!desktop) return;
        const uint64_t ms = (until - desktop->start_ticks) * 1000 / host.tick_frequency();
        for (; next < events.size() && events[next].ms <= ms; ++next) {
            const win_run::input_event_t& e = events[next];
            if (e.joystick) {
                host.joystick.buttons = e.buttons;
                host.joystick.hats[0] = e.hat;
                host.joystick.axes[0] = e.axis_x;
                host.joystick.axes[1] = e.axis_y;
                continue;
            }
            if (e.key) {
                const uint8_t scan = windows::scan_code_of_virtual_key(e.vk);
                if (scan && machine.keyboard) machine.keyboard->set_key(scan, e.down);
                continue;
            }
            // The pixel as a fraction of the composed picture, which the
            // machine maps back to the same pixel.
            const auto& r = desktop->compose_rect;
            const float width = float(std::max(1, r.right - r.left));
            const float height = float(std::max(1, r.bottom - r.top));
            host.mouse_absolute.x = float(e.x - r.left) / width;
            host.mouse_absolute.y = float(e.y - r.top) / height;
            host.mouse_absolute.buttons = e.buttons;
        }
    }

private:
    std::vector<win_run::input_event_t> events;
    size_t next = 0;
    headless_host_t& host;
    system_t& machine;
};

} // namespace

int main(int argc, char** argv) {
    options_t o;
    if (!parse(argc, argv, o)) {
        usage();
        return exit_usage;
    }
    filesystem_collection_t mounts;
    if (!headless_run::mount_folder_as_c("win-run", o.dir, mounts)) return exit_usage;
    for (const auto& [point, location] : o.mounts)
        if (!headless_run::mount_location("win-run", point, location, mounts)) return exit_usage;

    std::vector<win_run::input_event_t> input_events;
    if (!o.input_file.empty()) {
        std::ifstream in(o.input_file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "win-run: cannot read %s\n", o.input_file.c_str());
            return exit_usage;
        }
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string error;
        if (!win_run::parse_input_script(text, input_events, error)) {
            std::fprintf(stderr, "win-run: %s: %s\n", o.input_file.c_str(), error.c_str());
            return exit_usage;
        }
    }

    if (!o.raster_calls_file.empty()) windows::raster::set_entry_counting(true);
    headless_host_t host;
    host.echo_to(stderr);
    machine_config_t config = headless_run::headless_config(&host, osenv_t::win32, mounts);

    try {
        system_t machine(config);
        for (const std::string& name : o.logs)
            machine.get_log_type(name.c_str())->level = 2;
        // The program's standard output and error, as it runs.
        headless_run::echo_t out(machine.get_log_type("stdout"), stdout);
        headless_run::echo_t err(machine.get_log_type("stderr"), stderr);
        if (!machine.windows) {
            std::fputs("win-run: the machine has no Windows environment\n", stderr);
            return exit_failed;
        }
        host.start(&machine);
        std::function<void(uint64_t)> feed;
        if (!input_events.empty()) feed = input_feeder_t(std::move(input_events), host, machine);
        std::unique_ptr<win_run::sound_recorder_t> recorder;
        if (!o.wav_file.empty() && machine.mixer)
            recorder = std::make_unique<win_run::sound_recorder_t>(*machine.mixer, host.tick_frequency());
        if (feed || recorder)
            host.on_throttle = [&feed, &recorder, &host](uint64_t until) {
                if (recorder) recorder->catch_up(host.now());
                if (feed) feed(until);
            };
        machine.instruction_limit = machine.current_cpu->instruction_count + o.limit * machine.cpu_clock();

        host_run_result_t result;
        host.run(result, launch_text(o).c_str());
        out.finish();
        err.finish();
        if (recorder) {
            recorder->catch_up(host.now());
            if (!recorder->write(o.wav_file))
                std::fprintf(stderr, "win-run: cannot write %s\n", o.wav_file.c_str());
        }
        // Folders the program asked the host to show (View Folder).
        for (const qel::string_t& path : host.shown_paths())
            std::fprintf(stderr, "win-run: show folder %s\n", path.c_str());
        if (!o.png_file.empty() && machine.video_output) {
            machine.video_output->request_frame(true);
            write_frame_png(machine.video_output->frame, o.png_file.c_str());
        }
        if (!o.raster_calls_file.empty()) {
            // Everything the program flipped or locked was drawn before it
            // got there, so the counts cover the frames it showed.
            std::ofstream calls(o.raster_calls_file, std::ios::binary);
            calls << windows::raster::entry_call_report();
            if (!calls) std::fprintf(stderr, "win-run: cannot write %s\n", o.raster_calls_file.c_str());
        }
        if (!machine.windows_program_started) {
            // The program never started: a missing or unloadable file.
            std::fprintf(stderr, "win-run: cannot load %s%s%s\n", o.program.c_str(),
                         result.error.empty() ? "" : ": ", result.error.c_str());
            return exit_usage;
        }
        if (!result.error.empty()) {
            std::fprintf(stderr, "win-run: the machine stopped: %s\n", result.error.c_str());
            return exit_failed;
        }
        if (machine.run_state.load() == system_t::state_program_ended) {
            // A fault that nothing handled is the machine stopping on the
            // program's error, not the program's own end.
            if (!machine.windows_fault.empty()) {
                std::fprintf(stderr, "win-run: the program ended on an %s\n", machine.windows_fault.c_str());
                return exit_failed;
            }
            return int(machine.windows_exit_code & 0xFF);
        }
        // The instruction limit is the one thing that stops a headless run
        // "now" (the Windows machine, and with it its processes' CPU
        // objects, is gone by this time).
        if (machine.run_state.load() == system_t::state_stop_now) {
            std::fprintf(stderr, "win-run: the limit of %llu seconds passed\n",
                         static_cast<unsigned long long>(o.limit));
            return exit_limit;
        }
        std::fputs("win-run: the machine stopped before the program ended\n", stderr);
        return exit_failed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "win-run: %s\n", e.what());
        return exit_failed;
    }
}
