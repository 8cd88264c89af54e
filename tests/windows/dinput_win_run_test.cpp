// win-run on tests/guest/win32/dinput_devices.c with scripted keys, mouse
// and joystick: the enumeration and its stop, the devices' records (key
// codes with 80h for the extended right Ctrl, the mouse's buttons and its
// motion of 64 pixels, the joystick's changes) with sequence numbers and
// time stamps on the emulated clock, the joystick's state; GUID_Joystick
// stopping the machine with its message. And dmusic_play.c: DirectMusic's
// answers, DirectPlay's empty ones and DirectXSetup's box. The joystick
// line of the input script is checked here too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/win-run/input_script.h"
#include "win_run_rig.h"

namespace {

class DirectInputWinRun : public win_run_test::WinRun {};

struct record_t {
    unsigned offset, data, sequence, time;
};

// The "name=offset data sequence time" lines of one device, in order.
std::vector<record_t> records(const std::string& out, const std::string& name) {
    std::vector<record_t> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + "=", 0) != 0) continue;
        record_t r{};
        if (std::sscanf(line.c_str() + name.size() + 1, "%x %x %x %u", &r.offset, &r.data, &r.sequence,
                        &r.time) == 4)
            list.push_back(r);
    }
    return list;
}

TEST_F(DirectInputWinRun, ReadsInjectedKeysMouseAndJoystick) {
    put("dinput_devices", "dinput_devices.exe");
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << "# a click activates the window\n"
                             "100 mouse 10 10 1\n"
                             "150 mouse 10 10 0\n"
                             "400 key A down\n"
                             "440 key A up\n"
                             "480 key 0xA3 down\n"
                             "520 key 0xA3 up\n"
                             "600 mouse 74 10 0\n"
                             "700 mouse 74 10 1\n"
                             "760 mouse 74 10 0\n"
                             "800 joystick 2 3 -1 1\n";
    const win_run_test::outcome_t outcome =
        run("--limit 10 --input " + win_run_test::shell_quoted(script) + " " +
            win_run_test::shell_quoted(dir) + " dinput_devices.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    win_run_test::expect_labelled_values(
        outcome, {{"create", "00000000"},       {"enum", "00000000"},         {"offered", "00000003"},
                  {"enum_stop", "00000000"},    {"offered_stop", "00000001"}, {"kb_device", "00000000"},
                  {"mouse_device", "00000000"}, {"joy_device", "00000000"},   {"query", "00000000"},
                  {"caps", "00000000"},         {"caps_type", "00000202"},    {"caps_buttons", "00000004"},
                  {"buffer_size", "00000020"},  {"kb_format", "00000000"},    {"mouse_format", "00000000"},
                  {"joy_format", "00000000"},   {"kb_level", "00000000"},     {"kb_acquire", "00000000"},
                  {"mouse_state", "00000000"},  {"poll", "00000000"},         {"joy_x", "00000000"},
                  {"joy_y", "0000FFFF"},        {"joy_pov", "00001194"},      {"joy_button1", "00000080"},
                  {"key_a", "00000000"},        {"kb_unacquire", "00000000"}, {"release", "00000000"}});
    // The whole enumeration first, in order, then the stopped one.
    const std::string devices = "device=00000244 00000403 BRANOX Keyboard\n"
                                "device=00000244 00000202 BRANOX Mouse\n"
                                "device=00000244 00000204 BRANOX Joystick\n"
                                "enum=00000000\n"
                                "offered=00000003\n"
                                "device=00000244 00000403 BRANOX Keyboard\n"
                                "enum_stop=00000000\n";
    EXPECT_NE(outcome.out.find(devices), std::string::npos) << outcome.out;

    // A down, A up, right Ctrl (E0h 1Dh: 9Dh) down and up, at their times.
    const std::vector<record_t> kb = records(outcome.out, "kb");
    ASSERT_EQ(kb.size(), 4u) << outcome.out;
    const unsigned offsets[4] = {0x1E, 0x1E, 0x9D, 0x9D};
    const unsigned data[4] = {0x80, 0, 0x80, 0};
    const unsigned times[4] = {400, 440, 480, 520};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kb[i].offset, offsets[i]) << i;
        EXPECT_EQ(kb[i].data, data[i]) << i;
        EXPECT_EQ(kb[i].sequence, i) << i;
        EXPECT_GE(kb[i].time, times[i]) << i;
        EXPECT_LT(kb[i].time, times[i] + 40) << i;
    }
    // The left button down and up, then the motion since the read at 500 ms:
    // a tenth of the 640-pixel screen.
    const std::vector<record_t> mouse = records(outcome.out, "mouse");
    ASSERT_EQ(mouse.size(), 3u) << outcome.out;
    EXPECT_EQ(mouse[0].offset, 12u);
    EXPECT_EQ(mouse[0].data, 0x80u);
    EXPECT_GE(mouse[0].time, 700u);
    EXPECT_EQ(mouse[1].offset, 12u);
    EXPECT_EQ(mouse[1].data, 0u);
    EXPECT_EQ(mouse[2].offset, 0u);
    EXPECT_EQ(mouse[2].data, 64u);
    EXPECT_GE(mouse[2].time, 1000u);
    EXPECT_LT(mouse[0].sequence, mouse[1].sequence);
    EXPECT_LT(mouse[1].sequence, mouse[2].sequence);
    // Button 1, the X and Y axes, the hat up-right.
    const std::vector<record_t> joy = records(outcome.out, "joy");
    ASSERT_EQ(joy.size(), 4u) << outcome.out;
    EXPECT_EQ(joy[0].offset, 49u);
    EXPECT_EQ(joy[1].offset, 0u);
    EXPECT_EQ(joy[1].data, 0u);
    EXPECT_EQ(joy[2].offset, 4u);
    EXPECT_EQ(joy[2].data, 65535u);
    EXPECT_EQ(joy[3].offset, 32u);
    EXPECT_EQ(joy[3].data, 4500u);
}

TEST_F(DirectInputWinRun, JoystickClassGuidStopsTheMachine) {
    put("dinput_devices", "dinput_devices.exe");
    const win_run_test::outcome_t outcome =
        run("--limit 10 " + win_run_test::shell_quoted(dir) + " dinput_devices.exe guid-joystick");
    EXPECT_EQ(outcome.exit_code, 125) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find("IDirectInput::CreateDevice, unknown GUID: "
                               "{0x6f1d2b70,0xd5a0,0x11cf,0xbf,0xc7,0x44,0x45,0x53,0x54,0x00,0x00}"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out.find("not stopped"), std::string::npos);
}

TEST_F(DirectInputWinRun, MusicPlayAndSetupAnswers) {
    put("dmusic_play", "dmusic_play.exe");
    // DirectXSetup's box waits for its user: Enter, pressed now and then,
    // answers it.
    std::string keys;
    for (int ms = 1000; ms < 9000; ms += 500)
        keys += std::to_string(ms) + " key 0x0D down\n" + std::to_string(ms + 20) + " key 0x0D up\n";
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << keys;
    const win_run_test::outcome_t outcome = run("--limit 10 --input " + win_run_test::shell_quoted(input) +
                                                " " + win_run_test::shell_quoted(dir) + " dmusic_play.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    win_run_test::expect_labelled_values(
        outcome,
        {{"create_music", "00000000"},   {"create_loader", "00000000"},  {"default_port", "00000000"},
         {"port_guid", "12345678"},      {"set_sound", "00000000"},      {"port", "00000000"},
         {"activate", "00000000"},       {"buffer", "00000000"},         {"note_on", "00000000"},
         {"note_off", "00000000"},       {"play", "00000000"},           {"flush", "00000000"},
         {"latency", "00000000"},        {"same_clock", "00000001"},     {"time", "00000000"},
         {"collection", "00000000"},     {"piano", "00000000"},          {"same_piano", "00000001"},
         {"piano_release", "00000000"},  {"piano_release2", "00000000"}, {"collection_release", "00000000"},
         {"buffer_release", "00000000"}, {"port_release", "00000000"},   {"loader_release", "00000000"},
         {"music_release", "00000000"},  {"create_play", "00000000"},    {"connections", "00000000"},
         {"called", "00000000"},         {"play_release", "00000000"},   {"lobby", "00000000"},
         {"lobby2", "00000000"},         {"settings", "8877042E"},       {"settings_size", "00000055"},
         {"setup", "00000000"}});
    // The box, as the headless machine shows it: caption, then text.
    EXPECT_NE(outcome.err.find("Already Installed\nDirectX is already built into BRANOX. No need to run an "
                               "installer!\n"),
              std::string::npos)
        << outcome.err;
    // The box comes before the program's last answer.
    EXPECT_EQ(outcome.out.find("setup="), outcome.out.rfind("setup="));
}

TEST(WinRunJoystickLine, ParsesAndRefuses) {
    std::vector<win_run::input_event_t> events;
    std::string error;
    ASSERT_TRUE(win_run::parse_input_script("800 joystick 0x12 3 -1 0.5\n", events, error)) << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].joystick);
    EXPECT_EQ(events[0].buttons, 0x12u);
    EXPECT_EQ(events[0].hat, 3);
    EXPECT_EQ(events[0].axis_x, -1.0f);
    EXPECT_EQ(events[0].axis_y, 0.5f);
    struct bad_t {
        const char* text;
        const char* error;
    };
    for (const bad_t& b : {bad_t{"1 joystick 1 2 0\n", "line 1: joystick needs BUTTONS HAT X Y"},
                           bad_t{"1 joystick 1 16 0 0\n", "line 1: a hat is 0 to 15"},
                           bad_t{"1 joystick 1 0 1.5 0\n", "line 1: axes are -1 to 1"},
                           bad_t{"1 joystick 1 0 0 nan\n", "line 1: axes are -1 to 1"},
                           bad_t{"1 joystick -1 0 0 0\n", "line 1: bad joystick buttons"}}) {
        EXPECT_FALSE(win_run::parse_input_script(b.text, events, error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

} // namespace
