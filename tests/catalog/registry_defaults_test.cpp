// The game description's "registry" list reaches the machine's settings in
// its order, with the game's variables expanded in both texts, for the
// Windows machine to add to the registry it loads.
#include <gtest/gtest.h>

#include "machine/machine_config.h"
#include "tests/catalog/game_config_fixture.h"

namespace catalog_test {
namespace {

TEST_F(GameConfigTest, RegistryEntriesReachTheMachine) {
    game_config_t& config =
        configure(R"~({"configid": "g", "osenv": "win32", "rootpath": "C:\\", "launch": "G.EXE",
        "vars": {"KEY": "Maker\\Game", "DIR": "C:\\GAME"},
        "registry": [
            {"key": "HKEY_CURRENT_USER\\Software\\$(KEY)"},
            {"name": "Path", "string": "$(DIR)\\DATA", "overwrite": false},
            {"name": "Volume", "value": "dword:00000064", "comment": "full"}
        ],
        "variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"], "files": [{"name": "G.EXE", "size": 1, "crc": "1"}]}]})~");
    ASSERT_EQ(finalize_outcome(), "ok");
    const machine_config_t values = config.machine_config();
    ASSERT_EQ(values.registry.size(), 3u);
    EXPECT_EQ(values.registry[0].kind, registry_default_t::key);
    EXPECT_EQ(values.registry[0].name, "HKEY_CURRENT_USER\\Software\\Maker\\Game");
    EXPECT_TRUE(values.registry[0].overwrite);
    EXPECT_EQ(values.registry[1].kind, registry_default_t::string);
    EXPECT_EQ(values.registry[1].name, "Path");
    EXPECT_EQ(values.registry[1].data, "C:\\GAME\\DATA");
    EXPECT_FALSE(values.registry[1].overwrite);
    EXPECT_EQ(values.registry[2].kind, registry_default_t::typed);
    EXPECT_EQ(values.registry[2].name, "Volume");
    EXPECT_EQ(values.registry[2].data, "dword:00000064");
    EXPECT_TRUE(values.registry[2].overwrite);
}

} // namespace
} // namespace catalog_test
