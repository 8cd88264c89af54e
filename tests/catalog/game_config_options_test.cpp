// Player choices: which options are offered, the default by priority, the
// stored answer, the write-back to the game's settings section, and the MIDI
// setting.
#include "tests/catalog/game_config_fixture.h"

namespace catalog_test {
namespace {

// A config "snd" with options a (5), b (9), c (9) where b sets videohw ega
// and c audiohw adlib; extra option members may follow.
std::string priorities(const std::string& condition_c = "") {
    return game(R"~("config": [{"title": "Sound $(T)", "id": "snd", "options": [
        {"name": "A", "id": "a", "priority": 5, "vars": {"PICK": "a"}},
        {"name": "B $(T)", "id": "b", "priority": 9, "videohw": "ega", "vars": {"PICK": "b"}},
        {"name": "C", "id": "c", "priority": 9, "audiohw": "adlib", "vars": {"PICK": "c"})~" +
                condition_c + R"~(}]}], "vars": {"T": "t"})~");
}

// Options a (5), b (9) and c (9) give a top priority of 9; of b and c the first listed, b, is the
// default. With no stored answer, b is written back under snd, which marks the store as changed.
TEST_F(GameConfigTest, DefaultIsTheFirstOfTheHighestPriority) {
    configure(priorities());
    ASSERT_EQ(finalize_outcome(), "ok");
    ASSERT_EQ(config->choices.size(), 1u);
    const chosen_config_t& choice = config->choices[0];
    EXPECT_EQ(choice.title, "Sound t");
    EXPECT_EQ(choice.id, "snd");
    ASSERT_EQ(choice.options.size(), 3u);
    EXPECT_EQ(choice.options[1].name, "B t");
    EXPECT_EQ(choice.options[1].videohw, videohw::ega);
    EXPECT_EQ(choice.options[2].audiohw, audiohw::adlib);
    EXPECT_EQ(config->vars["PICK"], "b");
    EXPECT_EQ(config->videohw, videohw::ega);
    EXPECT_EQ(config->audiohw, audiohw::sb16); // b sets no audio
    EXPECT_EQ(stored("snd"), "b");
    EXPECT_TRUE(host.store.is_changed());
}

// Each case stores an answer for snd in section config/g before configuring. An answer must equal
// an option id exactly, so "C" and "c " miss and fall back to b. The stored text is then
// overwritten with the chosen id, and PICK follows it.
TEST_F(GameConfigTest, StoredAnswer) {
    const struct {
        const char* stored;
        const char* chosen;
    } cases[] = {
        {"c", "c"},       // a stored answer that is offered wins
        {"a", "a"},       // even below the default's priority
        {"C", "b"},       // compared exactly
        {"c ", "b"},      // same length too
        {"gone", "b"},    // an unknown answer is replaced by the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        host.store.set_string("config/g", "snd", c.stored);
        configure(priorities());
        ASSERT_EQ(finalize_outcome(), "ok");
        EXPECT_EQ(stored("snd"), c.chosen);
        EXPECT_EQ(config->vars["PICK"], c.chosen);
    }
}

// With c stored, audiohw takes c's adlib. videohw stays vga because c names no video hardware;
// compare ega when b is chosen.
TEST_F(GameConfigTest, ChosenOptionSetsAudioHardware) {
    host.store.set_string("config/g", "snd", "c");
    configure(priorities());
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config->videohw, videohw::vga);
    EXPECT_EQ(config->audiohw, audiohw::adlib);
}

// The condition is attached to option c and tests a path that does not exist, so c is dropped from
// the offer and two options remain. The default is still b.
TEST_F(GameConfigTest, OptionConditionsFilterTheOffer) {
    configure(priorities(R"~(, "condition": "exists(C:\\NOPE)")~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    ASSERT_EQ(config->choices.size(), 1u);
    EXPECT_EQ(config->choices[0].options.size(), 2u);
    EXPECT_EQ(stored("snd"), "b");
}

// In config dup, option id x appears twice; the stored x resolves to the second entry, so D is 2.
// In config low, both options sit at -20000, yet the first offered one is still chosen and stored.
TEST_F(GameConfigTest, DuplicateIdsTakeTheLastAndNegativePrioritiesStillDefault) {
    host.store.set_string("config/g", "dup", "x");
    configure(game(R"~("config": [
        {"title": "T", "id": "dup", "options": [
            {"name": "1", "id": "x", "vars": {"D": "1"}}, {"name": "2", "id": "x", "vars": {"D": "2"}}]},
        {"title": "T", "id": "low", "options": [
            {"name": "1", "id": "p", "priority": -20000, "vars": {"L": "p"}},
            {"name": "2", "id": "q", "priority": -20000, "vars": {"L": "q"}}]}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config->vars["D"], "2");
    EXPECT_EQ(config->vars["L"], "p"); // nothing beat -10000: the first offered
    EXPECT_EQ(stored("low"), "p");
}

// A config whose only option is filtered out, and one whose own condition is false, both stay out
// of choices and store nothing. The cga of the second never reaches videohw, which stays vga.
TEST_F(GameConfigTest, ConfigsNotOfferedWriteNothing) {
    configure(game(R"~("config": [
        {"title": "None offered", "id": "empty", "options": [
            {"name": "1", "id": "x", "condition": "exists(C:\\NOPE)"}]},
        {"title": "Condition false", "id": "off", "condition": "exists(C:\\NOPE)", "options": [
            {"name": "1", "id": "y", "videohw": "cga"}]},
        {"title": "Shown", "id": "on", "options": [{"name": "1", "id": "z"}]}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    ASSERT_EQ(config->choices.size(), 1u);
    EXPECT_EQ(config->choices[0].id, "on");
    EXPECT_EQ(stored("empty"), "<none>");
    EXPECT_EQ(stored("off"), "<none>");
    EXPECT_EQ(stored("on"), "z");
    EXPECT_EQ(config->videohw, videohw::vga);
}

// EXE is set only by the chosen option, yet launch and the dynamic file CFG.TXT both come out as
// RUN.EXE. So option variables are in place before those texts are expanded. The host folder c is
// mounted as C:\.
TEST_F(GameConfigTest, OptionVariablesReachLaterTexts) {
    fs::create_directories(dir / "c");
    configure(R"~({"configid": "g", "osenv": "dos", "rootpath": "C:\\", "launch": "$(EXE)",
        "mount": [{"vpath": "C:\\", "hostpath": ")~" + (dir / "c").string() + R"~("}],
        "config": [{"title": "T", "id": "k", "options": [{"name": "N", "id": "o", "vars": {"EXE": "RUN.EXE"}}]}],
        "dynamicfiles": [{"path": "C:\\CFG.TXT", "contents": ["$(EXE)"]}],
        "variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"], "files": [{"name": "G.EXE", "size": 1, "crc": "1"}]}]})~");
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config->launch, "RUN.EXE");
    EXPECT_EQ(guest_file("C:\\CFG.TXT"), "RUN.EXE");
}

// The option selects gmidi, and both MIDI settings are stored beforehand. mt32, alone or together
// with gmidi, gives mt; 0 gives gm; sb16 gives an empty answer.
TEST_F(GameConfigTest, MidiSetting) {
    host.store.set_string("config/g", "mt32config", "mt");
    host.store.set_string("config/g", "gmidiconfig", "gm");
    configure(game(R"~("config": [{"title": "T", "id": "k", "options": [
        {"name": "N", "id": "o", "audiohw": "gmidi"}]}])~"));
    ASSERT_EQ(finalize_outcome(), "ok");
    EXPECT_EQ(config->midi_setting(0), "gm");
    EXPECT_EQ(config->midi_setting(audiohw::mt32 | audiohw::gmidi), "mt");
    EXPECT_EQ(config->midi_setting(audiohw::mt32), "mt");
    EXPECT_EQ(config->midi_setting(audiohw::sb16), "");
    // This change comes after finalize, and the next call sees it, so midi_setting reads the store
    // at call time.
    host.store.set_string("config/g", "gmidiconfig", "");
    EXPECT_EQ(config->midi_setting(audiohw::gmidi), "");
}

} // namespace
} // namespace catalog_test
