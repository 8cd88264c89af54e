// The game list's records: titles and labels made from description names,
// both orders, the sort keeping ties in place, the "new" marks, the icon
// cache and decoding icons.
#include "frontend/game_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/variables.h"
#include "tests/frontend/source_files.h"

namespace {

// A catalogue of made-up descriptions, each with one icon.
struct GameList : ::testing::Test {
    // Owns every description that variant() adds; each record's selection points into a
    // description returned by add, so the records must not outlive this fixture.
    game_database_t database;
    // Gives each description a distinct configid ("game0", "game1", …), so two variants with the
    // same game name still come from separate descriptions.
    int next = 0;

    // A variant of a new description named `game_name`; its variant is named
    // `variant_name`.
    game_list_variant_t variant(const std::string& game_name, const std::string& variant_name = "English",
                                uint32_t install_id = 0, const std::string& extra = "") {
        const std::string configid = "game" + std::to_string(next++);
        // The names are spliced into the JSON unescaped, so they must not contain quotes or
        // backslashes; `extra` lands right after the name's closing quote and so must begin with a
        // comma.
        const game_description_t& game = database.add(
            R"({"osenv": "dos", "rootpath": "C:\\G", "launch": "G.EXE", "icon": "quest.png", "configid": ")" +
            configid + R"(", "name": ")" + game_name + R"(")" + extra + R"(, "variants": [{"name": ")" +
            variant_name + R"(", "id": "v", "anchorfiles": ["G.EXE"]}]})");
        game_list_variant_t out;
        out.selection.game = &game;
        // The description has exactly one variant, so index 0 is the one named `variant_name`.
        out.selection.variant = &game.variants[0];
        out.selection.install_id = install_id;
        return out;
    }

    // set_game_list_keys fills the entry's title and each variant's label from the selections; the
    // tests read only those results.
    game_list_entry_t entry(std::vector<game_list_variant_t> variants) {
        game_list_entry_t out;
        out.icon = "quest.png";
        out.variants = std::move(variants);
        set_game_list_keys(out);
        return out;
    }
};

// Keeps the entry's current variant order, so sort tests can compare whole sequences.
std::vector<std::string> labels_of(const game_list_entry_t& entry) {
    std::vector<std::string> out;
    for (const game_list_variant_t& v : entry.variants)
        out.push_back(v.label);
    return out;
}

TEST_F(GameList, TitlesAndLabels) {
    // One case per set of game names: the expected shared title and each variant's label, which is
    // the rest of its name, then "; ", then the variant name.
    struct keys_case_t {
        std::vector<std::string> names;
        std::string title;
        std::vector<std::string> labels;
    } cases[] = {
        {{"Quest (Floppy)", "Quest (CD)"}, "Quest", {"(Floppy); English", "(CD); English"}},
        {{"Quest: Part 1", "Quest: Part 2"}, "Quest: Part", {"1; English", "2; English"}},
        {{"Alpha", "Beta"}, "Various", {"Alpha; English", "Beta; English"}},
        {{"Quest", "Qu"}, "Qu", {"est; English", "English"}},
        {{"Quest", "Quiet"}, "Qu", {"est; English", "iet; English"}}, // two shared bytes are enough
        {{"Quest (Enhanced) Edition"}, "Quest (Enhanced) Edition", {"English"}},
        {{"Quest ("}, "Quest", {"(; English"}},
        {{"Quest [Disk 1", "Quest [Disk 2"}, "Quest", {"[Disk 1; English", "[Disk 2; English"}},
        {{"Quest {x} - A", "Quest {x} - B"}, "Quest {x} -", {"A; English", "B; English"}},
        {{"Q", "Q"}, "Various", {"Q; English", "Q; English"}}, // one shared byte is too little
        {{"Zebra", "Zebra", "Zebra II"}, "Zebra", {"English", "English", "II; English"}},
    };
    // Each case adds fresh descriptions, and names[0] tags a failure with its case; for "Zebra",
    // "Zebra", "Zebra II" the title is "Zebra" and the first two have nothing left, so their
    // labels are just "English".
    for (const keys_case_t& c : cases) {
        std::vector<game_list_variant_t> variants;
        for (const std::string& name : c.names)
            variants.push_back(variant(name));
        const game_list_entry_t e = entry(variants);
        EXPECT_EQ(e.title, c.title) << c.names[0];
        EXPECT_EQ(labels_of(e), c.labels) << c.names[0];
    }
}

// "$(T) (CD)" with T set to "Quest" expands to "Quest (CD)", so both names match in full: the
// title is the whole name, no remainder comes before the variant name, and only the nonzero
// install id is shown, as eight lowercase hex digits in brackets.
TEST_F(GameList, NamesAreExpandedAndInstallIdsShown) {
    const game_list_entry_t e = entry({variant("$(T) (CD)", "German", 0, R"(, "vars": {"T": "Quest"})"),
                                       variant("Quest (CD)", "German", 0x1a2b3c4d)});
    EXPECT_EQ(e.title, "Quest (CD)");
    EXPECT_EQ(labels_of(e), (std::vector<std::string>{"German", "German [1a2b3c4d]"}));
}

// Each pair is compared both ways, so equal keys must give false both times; "Zebra" before
// "adventure" shows that comparison is by bytes, upper case first.
TEST(GameListOrder, Entries) {
    struct order_case_t {
        const char* a;
        const char* b;
        bool a_first, b_first;
    } cases[] = {
        {"The Quest", "Quest", false, false}, // both compare as "Quest"
        {"Theory Lab", "Quest", false, true}, // not shortened
        {"THE END", "END", false, true},
        {"the end", "end", false, true},
        {"The", "Th", false, true},           // three bytes are compared whole
        {"The The End", "The End", false, true}, // one prefix only: "The End" against "End"
        {"Zebra", "adventure", true, false},
        {"Quest", "Quest 2", true, false},
        {"Quest II", "Quest: Part", true, false},
        {"Zzz", "\xC3\x84pfel", true, false},  // UTF-8 after ASCII
        {"", "A", true, false},
        {"Same", "Same", false, false},
    };
    for (const order_case_t& c : cases) {
        game_list_entry_t a, b;
        a.title = c.a;
        b.title = c.b;
        // a_first is whether a sorts before b; b_first is the reverse.
        EXPECT_EQ(game_list_entry_less(a, b), c.a_first) << c.a << " / " << c.b;
        EXPECT_EQ(game_list_entry_less(b, a), c.b_first) << c.a << " / " << c.b;
    }
}

// Labels starting "Demo" in that exact case sort after the others; "Floppy" before "Demonstration
// disk" shows that the prefix alone makes a demo.
TEST(GameListOrder, Variants) {
    struct order_case_t {
        const char* a;
        const char* b;
        bool a_first, b_first;
    } cases[] = {
        {"CD; English", "Floppy; English", true, false},
        {"Floppy; English", "Demo; English", true, false},
        {"Floppy", "Demonstration disk", true, false},
        {"demo", "Floppy", false, true},  // lower case is no demo
        {"DEMO", "CD", false, true},
        {"Demo A", "Demo B", true, false}, // both demos: plain order
        {"CD", "CD; English", true, false},
        {"\xC3\x84", "Z", false, true},
        {"CD", "CD", false, false},
    };
    for (const order_case_t& c : cases) {
        game_list_variant_t a, b;
        a.label = c.a;
        b.label = c.b;
        EXPECT_EQ(game_list_variant_less(a, b), c.a_first) << c.a << " / " << c.b;
        EXPECT_EQ(game_list_variant_less(b, a), c.b_first) << c.a << " / " << c.b;
    }
}

// Builds an entry without set_game_list_keys, so the title and labels are used exactly as given
// and each selection stays default.
game_list_entry_t titled(const std::string& title, const std::string& icon,
                         std::vector<std::string> labels = {"English"}) {
    game_list_entry_t e;
    e.title = title;
    e.icon = icon;
    for (const std::string& label : labels) {
        game_list_variant_t v;
        v.label = label;
        e.variants.push_back(v);
    }
    return e;
}

TEST(GameListSort, OrdersEntriesAndTheirVariants) {
    std::vector<game_list_entry_t> list = {
        titled("Zebra", "z", {"Floppy; English", "Demo; English", "CD; English"}),
        titled("adventure", "a"),
        titled("The Quest", "q", {"Demonstration disk", "Floppy"}),
        titled("Quest 2", "q2"),
    };
    sort_game_list(list);
    std::vector<std::string> icons;
    for (const auto& e : list)
        icons.push_back(e.icon);
    // "The Quest" compares as "Quest", a prefix of "Quest 2", so it comes first; "Zebra" precedes
    // "adventure" because upper-case bytes sort lower.
    EXPECT_EQ(icons, (std::vector<std::string>{"q", "q2", "z", "a"}));
    // Zebra's variants end as CD and Floppy in byte order, then the demo.
    EXPECT_EQ(labels_of(list[2]), (std::vector<std::string>{"CD; English", "Floppy; English", "Demo; English"}));
    EXPECT_EQ(labels_of(list[0]), (std::vector<std::string>{"Floppy", "Demonstration disk"}));
}

// Entries and variants that compare equal keep their places, sort after
// sort; enough of them that the library's sorts leave their small-range
// insertion pass.
TEST(GameListSort, TiesKeepTheirOrder) {
    // 200 entries with 40 variants each, well past the small-range insertion pass named in the
    // comment above.
    std::vector<game_list_entry_t> list;
    const char* titles[] = {"Quest", "The Quest", "Alpha", "Quest", "Various"};
    for (int n = 0; n < 200; n++) {
        std::vector<std::string> labels;
        for (int v = 0; v < 40; v++)
            labels.push_back(v % 3 ? "Same" : "Demo");
        // (n*7)%5 cycles through Quest, Alpha, Various, The Quest, Quest for n = 0…4, so
        // equal-ranked titles are spread out; the icon records n, the original position.
        game_list_entry_t e = titled(titles[(n * 7) % 5], std::to_string(n), labels);
        // The install id records each variant's original index, so its order within a group shows
        // whether ties moved.
        for (size_t v = 0; v < e.variants.size(); v++)
            e.variants[v].selection.install_id = uint32_t(v);
        list.push_back(e);
    }
    // Three rounds, because sorting an already sorted list must also leave ties where they are.
    for (int round = 0; round < 3; round++) {
        sort_game_list(list);
        int last_rank = -1, last_icon = -1;
        for (const game_list_entry_t& e : list) {
            // "Quest" and "The Quest" compare equal, so they share rank 1 between Alpha and
            // Various.
            const int rank = e.title == "Alpha" ? 0 : e.title == "Various" ? 2 : 1;
            const int icon = std::stoi(e.icon);
            ASSERT_GE(rank, last_rank);
            // Within one rank, icons must rise, meaning entries kept the order they were built in.
            if (rank == last_rank) ASSERT_GT(icon, last_icon) << "equal titles traded places";
            last_rank = rank;
            last_icon = icon;
            // "Same" rows first, then the demos, each in their first order.
            int64_t last = -1;
            bool demos = false;
            for (const game_list_variant_t& v : e.variants) {
                const bool demo = v.label == "Demo";
                ASSERT_TRUE(demo || !demos);
                // The demos' ids (0, 3, …, 39) restart below the last "Same" id, so the check
                // restarts at the first demo.
                if (demo && !demos) last = -1;
                demos = demo;
                // The cast to int64_t lets the starting value −1 compare below an id of 0.
                ASSERT_GT(int64_t(v.selection.install_id), last);
                last = v.selection.install_id;
            }
        }
    }
}

TEST_F(GameList, NewMarks) {
    // Two installations of one variant share an entry.
    std::vector<game_list_entry_t> list = {entry({variant("Quest (CD)"), variant("Quest (CD)", "English", 0x1a2b3c4d)})};
    // Both records now point at the same description and variant and differ only in install id;
    // the keys are then recomputed so the second label shows that id.
    list[0].variants[1].selection = list[0].variants[0].selection;
    list[0].variants[1].selection.install_id = 0x1a2b3c4d;
    set_game_list_keys(list[0]);
    EXPECT_EQ(list[0].variants[1].label, "English [1a2b3c4d]");

    // The first build marks nothing; a rebuild marks what was not listed.
    listed_before_t listed;
    // With nothing remembered, both variants and the entry come out marked new.
    mark_new_variants(list, listed);
    EXPECT_TRUE(list[0].variants[0].is_new);
    EXPECT_TRUE(list[0].variants[1].is_new);
    EXPECT_TRUE(list[0].is_new);

    // Listed before and not new then: stays unmarked; new then: stays new.
    std::vector<game_list_entry_t> old = list;
    // The snapshot records variant 0 as not new and variant 1 as still new.
    old[0].variants[0].is_new = false;
    listed.clear();
    remember_listed(listed, old);
    // Two entries, because each variant's full_id includes its install id.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed.at(list[0].variants[0].selection.full_id()));
    // Marks are cleared first, so anything set afterwards comes from mark_new_variants alone.
    for (auto& v : list[0].variants)
        v.is_new = false;
    list[0].is_new = false;
    mark_new_variants(list, listed);
    EXPECT_FALSE(list[0].variants[0].is_new);
    EXPECT_TRUE(list[0].variants[1].is_new);
    // The entry is marked because one of its variants is.
    EXPECT_TRUE(list[0].is_new);
}

// --- Icons -------------------------------------------------------------------------

TEST(GameListIcons, CacheKeepsTheFirstBitmap) {
    const std::vector<uint8_t> bytes = read_source_file("resources/ui/png/volume3.png");
    // Guards against a missing file before any decoding.
    ASSERT_FALSE(bytes.empty());
    icon_cache_t cache;
    png_bitmap_ptr_t first = make_png_bitmap(bytes);
    qel::png_bitmap_t* first_raw = first.get();
    // On insertion the cache takes ownership, which leaves `first` null, and the returned pointer
    // is the cached bitmap.
    auto [cached, inserted] = icon_cache_insert(cache, "quest.png0", first);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(cached, first_raw);
    EXPECT_EQ(first, nullptr);

    png_bitmap_ptr_t second = make_png_bitmap(qel::safe_buffer_t(bytes));
    // The key is already present, so the first bitmap is returned and the new one is neither
    // stored nor taken from the caller.
    auto [again, inserted_again] = icon_cache_insert(cache, "quest.png0", second);
    EXPECT_FALSE(inserted_again);
    EXPECT_EQ(again, first_raw);
    ASSERT_NE(second, nullptr); // still the caller's
    EXPECT_EQ(cache.size(), 1u);
    // A different key accepts the bitmap the earlier call refused.
    EXPECT_TRUE(icon_cache_insert(cache, "quest.png1", second).second);
}

TEST(GameListIcons, BrokenIconsThrow) {
    std::vector<uint8_t> bytes = read_source_file("resources/ui/png/volume3.png");
    // Halving a file longer than 40 bytes still leaves bytes to decode, so the throw comes from
    // the truncated image, not from empty input.
    ASSERT_GT(bytes.size(), 40u);
    bytes.resize(bytes.size() / 2);
    EXPECT_THROW(make_png_bitmap(bytes), qel::string_exception_t);
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_THROW(make_png_bitmap(text), qel::string_exception_t);
}

} // namespace
