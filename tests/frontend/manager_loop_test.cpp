// The game manager in the host's own loop, driven as a player drives it:
// keys, clicks on the buttons' rectangles, dropped folders and the window's
// close button arrive through SDL's queue while the loop runs. A test's
// steps run on the manager's ticks, once the start-up's quarter second, in
// which keys are taken as held over, is past.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "frontend/ui/font.h"
#include "tests/frontend/manager_games.h"

namespace {

using namespace manager_test;

class scripted_frontend_t : public frontend_t {
public:
    using frontend_t::frontend_t;
    void tick() override {
        frontend_t::tick();
        ++ticks;
        if (ticks > 30 && ticks % 6 == 0 && next < steps.size()) steps[next++]();
        // A script that lost its way ends rather than hanging the test.
        if (ticks == 60 * 30) {
            ADD_FAILURE() << "the script did not end the loop";
            request_exit();
        }
    }
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    int ticks = 0;
};

// The window is 640 x 480: the 1280 x 960 canvas at half size.
void click(int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x / 2;
    event.motion.y = y / 2;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = SDL_PRESSED;
    event.button.x = x / 2;
    event.button.y = y / 2;
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEBUTTONUP;
    event.button.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

// The middle of an element's rectangle.
void click_on(const ui_element_t& element) {
    click(element.x + element.width / 2, element.y + element.height / 2);
}

void drop(const std::vector<std::filesystem::path>& paths) {
    SDL_Event event{};
    event.type = SDL_DROPBEGIN;
    SDL_PushEvent(&event);
    for (const auto& path : paths) {
        event = {};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(path.c_str());
        SDL_PushEvent(&event);
    }
    event = {};
    event.type = SDL_DROPCOMPLETE;
    SDL_PushEvent(&event);
}

class ManagerLoopTest : public manager_rig_t {
protected:
    void SetUp() override {
        manager_rig_t::SetUp();
        if (HasFatalFailure()) return;
        manager = std::make_unique<scripted_frontend_t>(*line);
    }
    void TearDown() override {
        manager.reset();
        manager_rig_t::TearDown();
    }
    std::unique_ptr<scripted_frontend_t> manager;
};

// The loop over installed games the test describes.
class ManagerLoopGamesTest : public manager_games_rig_t {
protected:
    scripted_frontend_t& make_scripted() {
        auto made = std::make_unique<scripted_frontend_t>(*line);
        scripted_frontend_t& m = *made;
        manager = std::move(made);
        return m;
    }
};

TEST_F(ManagerLoopTest, ClicksAndKeysThroughTheWelcomeAndOptionsPages) {
    scripted_frontend_t& m = *manager;
    int done = 0;
    m.steps = {
        [&] {
            EXPECT_EQ(m.page, 6);
            ASSERT_FALSE(host->overlay().children.empty());
            EXPECT_EQ(host->overlay().children.front(), &m.ui) << "the page lies under everything";
            click_on(m.welcome_options);
        },
        [&] {
            EXPECT_EQ(m.page, 4);
            click_on(m.about_button);
        },
        [&] {
            ASSERT_EQ(host->message_box_count(), 1u);
            EXPECT_STREQ(host->top_message_box()->title.text.c_str(), "ABOUT BRANOX");
            push_key(SDLK_F12);    // a box is open: the options stay as they are
            push_key(SDLK_RETURN); // OK
        },
        [&] {
            EXPECT_EQ(host->message_box_count(), 0u);
            EXPECT_EQ(m.page, 4);
            push_key(SDLK_ESCAPE);
        },
        [&] {
            EXPECT_EQ(m.page, 6);
            push_key(SDLK_u, KMOD_LALT);
        },
        [&] {
            EXPECT_EQ(m.page, 4);
            push_key(SDLK_TAB);
        },
        [&] {
            EXPECT_EQ(m.ui.selected_id(), 1000);
            push_key(SDLK_RETURN); // Add New Games
        },
        [&] {
            EXPECT_EQ(m.page, 6);
            ++done;
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(m.next, m.steps.size());
    EXPECT_TRUE(host->overlay().children.empty()) << "nothing of the manager stays drawn";
    EXPECT_EQ(host->front_end(), nullptr);
}

// The manager's loop is left with a present still queued (as when a game is
// launched right after the page changed); the next visit, as after the game,
// still draws: the window never keeps an old picture for good.
TEST_F(ManagerLoopTest, DrawsAgainWhenEnteredAfterALoopLeftAPresentQueued) {
    scripted_frontend_t& m = *manager;
    m.steps = {[&] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        host->request_present(); // queued behind the event that ends the loop
    }};
    m.run();
    ASSERT_EQ(m.next, m.steps.size());

    uint32_t before = 0;
    bool drew = false;
    m.steps = {
        [&] {
            before = host->presents();
            host->request_present();
        },
        [&] {
            drew = host->presents() > before;
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.next = 0;
    m.ticks = 0;
    m.run();
    EXPECT_EQ(m.next, m.steps.size());
    EXPECT_TRUE(drew) << "the second visit presented nothing";
}

// The logo of the About box and the volume gauges are pictures of the
// resource drive that the manager's loop loads; without them they show '?'.
TEST_F(ManagerLoopTest, TheOverlayPicturesAreThereWhenTheManagerOpens) {
    // Loaded once per process: another test may have loaded them already,
    // so this one starts without them. The images are the process's, never
    // freed: the earlier ones stay reachable here (a list that is itself
    // never destroyed, so that the leak check at the end still sees them).
    static auto* const earlier = new std::vector<qel::direct_bitmap_t*>;
    earlier->insert(earlier->end(), std::begin(ui_images), std::end(ui_images));
    std::fill(std::begin(ui_images), std::end(ui_images), nullptr);
    scripted_frontend_t& m = *manager;
    std::vector<bool> shown;
    m.steps = {[&] {
        for (uint32_t slot = 0; slot <= 11; ++slot)
            shown.push_back(ui_glyph_source(0xE800 + slot, nullptr).image != nullptr);
        push_key(SDLK_x, KMOD_LALT);
    }};
    m.run();
    // The logo, then volume0.png to volume10.png.
    EXPECT_EQ(shown, std::vector<bool>(12, true));
}

TEST_F(ManagerLoopTest, DroppedFolders) {
    scripted_frontend_t& m = *manager;
    const std::filesystem::path target = folder / "games";
    std::filesystem::create_directories(target);
    m.steps = {
        [&] { drop({folder}); },
        [&] {
            EXPECT_NE(m.identify_operation, nullptr) << "the drop started an identification";
            m.identify_operation->wait();
        },
        [&] {
            // Nothing recognised: said once, and OK ends the flow.
            EXPECT_EQ(m.page, 9);
            push_key(SDLK_RETURN);
        },
        [&] {
            EXPECT_EQ(m.page, 6);
            push_key(SDLK_F12);
        },
        [&] { click_on(m.set_install_button); },
        [&] {
            EXPECT_EQ(m.page, 5);
            drop({target});
        },
        [&] {
            ASSERT_EQ(host->message_box_count(), 1u);
            EXPECT_STREQ(host->top_message_box()->title.text.c_str(), "OPERATION SUCCESSFUL");
            push_key(SDLK_RETURN);
        },
        [&] {
            EXPECT_EQ(m.page, 6);
            push_key(SDLK_F4, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(m.next, m.steps.size());
    const qel::settings_section_t global(line->settings);
    EXPECT_STREQ(global.get_string("installpath", ""), target.c_str());
}

TEST_F(ManagerLoopTest, ClosingTheWindowDuringAJobCancelsIt) {
    scripted_frontend_t& m = *manager;
    controlled_job_t job;
    m.copy_operation.reset(new copy_operation_t(host, &m.output));
    m.copy_operation->async_operation_t::start("Copying", job.body(*m.copy_operation));
    ASSERT_NO_FATAL_FAILURE(job.wait_started());
    m.steps = {[&] {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(host->sdl_window());
        SDL_PushEvent(&event);
    }};
    m.run();
    EXPECT_EQ(m.next, 1u);
    manager.reset();
    EXPECT_FALSE(job.gave_up) << "the job was waited for without being stopped";
    EXPECT_EQ(job.stopped_by, "Operation cancelled.");
}

// On the game page's CONFIGURE tab, Enter on an option button opens the
// group's menu a click opens; the keys reach that menu's Back, which goes
// back to the page and changes nothing.
TEST_F(ManagerLoopGamesTest, EnterOnAnOptionButtonOpensTheMenuAClickOpensAndTheKeysReachItsBack) {
    describe("keys", "Keys", "keys.png", {variant("English", "en")},
             R"("config": [{"title": "Music", "id": "music",
                            "options": [{"name": "Quiet", "id": "quiet"}, {"name": "Loud", "id": "loud"}]}], )");
    install_game("keys/en");
    scripted_frontend_t& m = make_scripted();
    auto chosen = [&] {
        const qel::settings_section_t section(line->settings, "keys");
        return std::string(section.get_string("music", "(none)"));
    };
    int done = 0;
    std::string before;
    m.steps = {
        [&] {
            m.selected_game = 0;
            m.command(1002); // the game page
            m.command(1125); // its CONFIGURE tab
            before = chosen();
            ASSERT_EQ(m.option_buttons[0].id, 4100);
            EXPECT_EQ(m.ui.selected_id(), 4100);
            push_key(SDLK_RETURN);
        },
        [&] {
            ASSERT_EQ(host->menu_count(), 1u) << "Enter on the button opened no menu";
            EXPECT_EQ(host->top_menu(), host->config_sub_menu(0));
            push_key(SDLK_END);
        },
        [&] {
            EXPECT_EQ(host->overlay().selected_id(), 999) << "End stops at the menu's last row, its Back";
            push_key(SDLK_DOWN); // round to the first option
        },
        [&] {
            EXPECT_EQ(host->overlay().selected_id(), 4586);
            push_key(SDLK_UP); // and back round to Back
        },
        [&] {
            EXPECT_EQ(host->overlay().selected_id(), 999);
            push_key(SDLK_RETURN);
        },
        [&] {
            EXPECT_EQ(host->menu_count(), 0u) << "Back went back to the page";
            EXPECT_EQ(chosen(), before) << "Back chose nothing";
            click_on(m.option_buttons[0]);
        },
        [&] {
            ASSERT_EQ(host->menu_count(), 1u) << "the click opened no menu";
            EXPECT_EQ(host->top_menu(), host->config_sub_menu(0)) << "the click opens the menu Enter opens";
            push_key(SDLK_b); // Back's hot key
        },
        [&] {
            EXPECT_EQ(host->menu_count(), 0u);
            ++done;
            push_key(SDLK_x, KMOD_LALT);
        },
    };
    m.run();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(m.next, m.steps.size());
}

} // namespace
