// "-install": the console front end of the installation engine. The
// identify, copy and verify jobs run in the background while the main thread
// asks its questions on standard error, rewrites one progress line there,
// and prints what was found and added on standard output. A game's own
// installer or an official updater runs in the window in between.
//
// Every recursive removal of this mode goes through the guarded removal,
// with the install folder and the player's folder as its roots.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "catalog/game_host.h"
#include "frontend/install/console_answers.h"
#include "frontend/install/copy_operation.h"
#include "frontend/install/guarded_removal.h"
#include "frontend/install/identify_operation.h"
#include "frontend/install/path_within.h"
#include "frontend/install/verify_operation.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

namespace {

constexpr char console_spinner[] = {'-', '\\', '|', '/'};
constexpr auto poll_interval = std::chrono::milliseconds(100);

// The last component of a guest path ("GAME\BIN\RUN.EXE" gives "RUN.EXE").
qel::string_t last_component(const qel::string_t& path) {
    const size_t at = path.find_last_of("\\/");
    return at == qel::string_t::npos ? path : qel::string_t(path.substr(int32_t(at + 1)));
}

// A description with an upgrade id is treated as an updater.
bool is_updater(const game_selection_t& selection) {
    return !selection.game->upgradeid.empty();
}

// An updater has no target until both the game and the variant it applies to are known.
bool lacks_target(const identify_candidate_t& candidate) {
    return candidate.target.game == nullptr || candidate.target.variant == nullptr;
}

} // namespace

// Scans the given paths with an identify job, reports each candidate, and offers to install those
// that are exact or unfamiliar. Returns false when the scan left messages, nothing was recognised,
// or any item's installation failed.
bool command_line_t::install() {
    if (paths.empty()) throw error_t("No directories or image files specified for install");
    std::vector<fs::path> host_paths;
    host_paths.reserve(paths.size());
    for (const qel::string_t& path : paths)
        host_paths.emplace_back(path.c_str());

    start_sdl();
    os_game_host_t game_host(*host, settings, &drives);
    auto operation = std::make_unique<identify_operation_t>(host.get(), nullptr);
    operation->catalogue = &database;
    operation->host = &game_host;
    operation->start(host_paths);
    // Any message the scan leaves has already been printed by wait_for_job; the run then ends as
    // failed before anything is listed.
    if (!wait_for_job(*operation, "Scanning", true)) return false;

    std::vector<identify_candidate_t>& candidates = operation->candidates;
    if (candidates.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: No games recognized in target path\n");
        return false;
    }
    bool clean = true;
    // The count and the [i/n] prefixes appear only when at least two candidates were found.
    if (candidates.size() >= 2) std::printf("Found %d possible items to install\n", int(candidates.size()));

    for (size_t i = 0; i < candidates.size(); ++i) {
        // Resolving an updater's targets may append candidates. The loop reads the size afresh on
        // each pass, so appended ones are reported and offered too.
        if (is_updater(candidates[i].selection) && lacks_target(candidates[i]))
            operation->resolve_upgrade_targets(i, installed_game_folders(game_host));
        // The list may have grown: the reference is taken afresh.
        identify_candidate_t& candidate = candidates[i];
        std::printf("%-79s\n", "-----");
        if (candidates.size() >= 2) std::printf("[%d/%d] ", int(i + 1), int(candidates.size()));
        const qel::string_t name = candidate.selection.display_name();
        std::printf("%s\n", name.c_str());
        if (is_updater(candidate.selection) && lacks_target(candidate)) {
            std::printf(
                "  Found a game updater: %s.\n  However, BRANOX could not find any installed games to "
                "apply it to.\n",
                name.c_str());
            // Marking the updater partial keeps it out of the install step below.
            candidate.kind = identify_candidate_t::partial;
        } else if (is_updater(candidate.selection)) {
            std::printf("  Found a game updater: %s.\n", name.c_str());
        } else {
            switch (candidate.kind) {
            case identify_candidate_t::exact:
                std::printf("  Found an exact match. All necessary files are present.\n");
                break;
            case identify_candidate_t::unfamiliar:
                std::printf(
                    "  Found an unfamiliar set of matching files. You may still attempt to install and "
                    "run this game.\n");
                break;
            case identify_candidate_t::partial:
                std::printf("  Found a partial set of files. However, the required executable file \"%s\" is "
                            "missing.\n",
                            last_component(candidate.missing_executable).c_str());
                break;
            // Any other kind cannot be installed and is only reported.
            default: std::printf("  Only a partial match was found. Unable to proceed.\n"); break;
            }
        }
        // A failed item makes the whole run return false, but the remaining candidates are still
        // offered.
        if (candidate.kind == identify_candidate_t::exact ||
            candidate.kind == identify_candidate_t::unfamiliar) {
            // The question goes to standard error after what stdout holds.
            std::fflush(stdout);
            if (!install_item(candidate)) clean = false;
        }
    }
    std::printf("Operation complete\n");
    std::fflush(stdout);
    return clean;
}

// Asks the fitting question: upgrade, original installer, reinstall (defaulting to no) or plain
// install. It then removes the previous folder, copies, runs the installer or updater when the
// description names one, verifies, and moves each verified copy into place. A declined question
// counts as success; any failed step returns false.
bool command_line_t::install_item(identify_candidate_t& candidate) {
    const game_description_t& game = *candidate.selection.game;
    bool agreed = false;
    if (!game.upgradeid.empty()) {
        qel::string_t question;
        question.appendf("  Do you want to upgrade %s? [Y/n] ", candidate.target.display_name().c_str());
        agreed = ask_yes_no(question.c_str(), true);
    } else if (!game.installid.empty()) {
        agreed = ask_yes_no("  Run the game's original installer? [Y/n] ", true);
    } else if (candidate.installed) {
        agreed = ask_yes_no("  This game is already installed. Reinstall? [y/N] ", false);
    } else {
        agreed = ask_yes_no("  Install? [Y/n] ", true);
    }
    if (!agreed) return true;

    os_game_host_t game_host(*host, settings, &drives);
    // The previous folder goes first so that files of an earlier install cannot mix with the new
    // copy; a failed removal stops before copying.
    const fs::path folder = game_install_folder(candidate.selection, game_host);
    if (!remove_directory_with_progress(folder, "Removing previous directory")) return false;

    auto copy = std::make_unique<copy_operation_t>(host.get(), nullptr);
    copy->resources = &drives;
    copy->start(folder, candidate);
    // Unfamiliar files are reported under this game's name; the report
    // travels on its own while the copy runs.
    if (candidate.kind == identify_candidate_t::unfamiliar && !candidate.differing_files.empty()) {
        // The feedback game is set only around this post and reset to empty afterwards, so later
        // feedback is not filed under this game.
        host->set_feedback_game(candidate.selection.full_id());
        host->post_feedback(candidate.differing_files, nullptr);
        host->set_feedback_game(qel::string_t());
    }
    // A failed copy is removed from the install folder before returning.
    if (!wait_for_job(*copy, "Copying", false)) {
        remove_directory_with_progress(folder, "Cleaning up");
        return false;
    }

    fs::path verified = folder;
    // For installers and updaters, what gets verified is the folder the game's own program wrote
    // to. An empty path means it failed, which was already reported.
    if (!game.installid.empty()) {
        verified = run_game_installer(candidate.selection, candidate);
        if (verified.empty()) return false;
    } else if (!game.upgradeid.empty()) {
        verified = run_game_upgrader(candidate);
        if (verified.empty()) return false;
    }

    auto verify = std::make_unique<verify_operation_t>(host.get(), nullptr);
    verify->host = &game_host;
    verify->start(verified, database, false, fs::path());
    // Verification shows no percentage. Any message it leaves makes this item fail and skips both
    // the moves and the clean-up.
    const bool verified_cleanly = wait_for_job(*verify, "Verifying", true);
    if (verified_cleanly) {
        // A copy left where it was found (the player kept the older one, or
        // the move failed) is the only one there is: the clean-up spares the
        // folders that hold it. The next installer run clears them.
        std::vector<fs::path> kept;
        for (const verify_result_t& result : verify->results)
            if (!add_installed_copy(result)) kept.push_back(result.found_folder);
        // Folders are taken from the front one at a time. For example, with a kept copy at /i/a/b,
        // a clean-up folder /i/a is spared while /i/c is removed.
        while (!verify->cleanup_folders.empty()) {
            const fs::path& folder = verify->cleanup_folders.front();
            const bool holds_kept = std::any_of(
                kept.begin(), kept.end(), [&](const fs::path& copy) { return path_is_within(folder, copy); });
            if (!holds_kept) remove_directory_with_progress(folder, "Cleaning up");
            verify->cleanup_folders.erase(verify->cleanup_folders.begin());
        }
    }
    verify.reset();
    copy.reset();
    return verified_cleanly;
}

// Moves one verified copy from where it was found to its expected folder, asking before replacing
// an existing one. Returns true when the copy was moved or has no destination, and false when it
// stays where it was found.
bool command_line_t::add_installed_copy(const verify_result_t& copy) {
    std::printf("Adding %s\n", copy.selection.display_name().c_str());
    std::fflush(stdout);
    const fs::path& destination = copy.expected_folder;
    if (destination.empty()) return true;
    std::error_code error;
    // symlink_status looks at a link itself, so even a dangling link at the destination counts as
    // present and is asked about.
    const fs::file_status status = fs::symlink_status(destination, error);
    if (!error && fs::exists(status)) {
        // Only a first 'N' or 'n' keeps the old copy; an ended input keeps
        // it too, since nothing agreed to its loss.
        std::fputs("  This game was previously installed; do you wish to overwrite it? [Y/n] ", stderr);
        std::fflush(stderr);
        // Yes, an empty line and any other first character all lead to the overwrite. The question
        // is asked once, unlike ask_yes_no.
        if (read_console_answer(stdin) == console_answer_t::no) return false;
        if (!remove_directory_with_progress(destination, "Removing old paths")) return false;
    }
    error.clear();
    // The parent folders are made first so the rename has a place to land. A failure of either
    // step leaves the copy in its found folder.
    fs::create_directories(destination.parent_path(), error);
    if (!error) {
        fs::rename(copy.found_folder, destination, error);
        if (!error) return true;
    }
    std::fprintf(stderr, "Error renaming path %s to %s", copy.found_folder.string().c_str(),
                 destination.string().c_str());
    return false;
}

// Runs the selected game's own installer with "~installtemp" under the install path as
// start_game's third argument. Returns that folder for verification, or an empty path when
// start_game threw.
fs::path command_line_t::run_game_installer(const game_selection_t& selection, const identify_candidate_t&) {
    os_game_host_t game_host(*host, settings, &drives);
    const fs::path temporary = install_path(game_host) / "~installtemp";
    // A leftover from an earlier installer run is cleared first so that its files cannot be
    // verified as this run's.
    remove_directory_with_progress(temporary, "Cleaning up previous installer");
    std::fprintf(stderr, "%-79s\n", "Launching installer...");
    std::fprintf(stderr,
                 "Use the installer to install the game's files to any location on the C: drive, and then "
                 "exit when finished.");
    std::fflush(stderr);
    fs::path result;
    try {
        start_game(selection, fs::path(), temporary, fs::path());
        result = temporary;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    } catch (...) {
        host->report_unexpected_exception();
        std::fprintf(stderr, "An unexpected exception occurred.\n");
    }
    // The installer's own files go; what it installed stays for the
    // verification, and the next installer run clears what is left.
    remove_directory_with_progress(game_install_folder(selection, game_host), "Cleaning up");
    return result;
}

// Runs an updater against the install folder of the target game and returns that folder, or an
// empty path when start_game threw. The updater's own install and data folders are removed
// afterwards either way.
fs::path command_line_t::run_game_upgrader(const identify_candidate_t& candidate) {
    os_game_host_t game_host(*host, settings, &drives);
    const fs::path target = game_install_folder(candidate.target, game_host);
    std::fprintf(stderr, "%-79s\n", "Launching upgrader...");
    std::fprintf(stderr, "Follow instructions in the upgrader to apply to the game's default location.");
    std::fflush(stderr);
    fs::path result;
    try {
        start_game(candidate.selection, fs::path(), fs::path(), target);
        result = target;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
    } catch (...) {
        host->report_unexpected_exception();
        std::fprintf(stderr, "An unexpected exception occurred.\n");
    }
    remove_directory_with_progress(game_install_folder(candidate.selection, game_host), "Cleaning up");
    remove_directory_with_progress(game_data_folder(game_host, *candidate.selection.game), "Cleaning up");
    return result;
}

// Removes a folder tree on a thread of its own, limited to the install path and the player's
// folder as roots, while rewriting one spinner line on standard error every 100 ms. A folder that
// does not exist, or whose status cannot be read, counts as removed.
bool command_line_t::remove_directory_with_progress(const fs::path& folder, const char* label) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::exists(status)) return true;

    os_game_host_t game_host(*host, settings, &drives);
    const std::vector<fs::path> roots = {install_path(game_host), fs::path(host->user_folder().c_str())};
    std::future<std::error_code> task =
        std::async(std::launch::async, [folder, roots] { return remove_tree_guarded(folder, roots); });

    static constexpr char blanks[] =
        "                                                                                ";
    const int length = int(std::strlen(label));
    // The first line is padded with blanks to cover a longer line left before it. "Cleaning up"
    // (11 bytes) gets 84 - 11 = 73 blanks; the clamp keeps the padding within the 80 blanks
    // available.
    const int padding = std::clamp(84 - length, 0, 80);
    std::fprintf(stderr, "%s %c...%.*s\r", label, console_spinner[0], padding, blanks);
    for (size_t step = 1; task.wait_for(poll_interval) != std::future_status::ready; ++step)
        std::fprintf(stderr, "%s %c...\r", label, console_spinner[step % 4]);
    // "Done", padded to 79 columns, overwrites the spinner line; an error then follows on a line
    // of its own.
    std::fprintf(stderr, "%-79s\r", "Done");
    const std::error_code result = task.get();
    if (result) {
        std::fprintf(stderr, "Error removing directory %s: %s\n", folder.string().c_str(),
                     result.message().c_str());
        return false;
    }
    return true;
}

// Polls a job every 100 ms, rewriting one line with its detail (cut or padded to 60 bytes) and,
// unless without_percentage, its progress. Afterwards it prints and removes every message, and
// returns true only when there was none.
bool command_line_t::wait_for_job(async_operation_t& operation, const char* label, bool without_percentage) {
    // The loop also ends as soon as a message marks the job failed, which can happen while the job
    // is still running.
    for (size_t step = 0; operation.state.load() == async_operation_t::state_running; ++step) {
        qel::string_t detail;
        float progress = 0;
        {
            std::lock_guard hold(operation.lock);
            detail = operation.detail;
            progress = operation.progress.load();
        }
        const char spin = console_spinner[step % 4];
        if (without_percentage) {
            std::fprintf(stderr, "%s: %c %-60.60s\r", label, spin, detail.c_str());
        } else {
            // A busy indicator (a negative value) shows as 0 %.
            const int percent = int(std::clamp(progress, 0.0f, 1.0f) * 100);
            std::fprintf(stderr, "%s: %c %3d%% %-60.60s\r", label, spin, percent, detail.c_str());
        }
        std::this_thread::sleep_for(poll_interval);
    }
    // The job's thread has returned: its results are the owner's now.
    operation.wait();
    std::fprintf(stderr, "%-79s\r", "Done");
    bool clean = true;
    {
        std::lock_guard hold(operation.lock);
        while (!operation.messages.empty()) {
            std::fprintf(stderr, "Error: %s\n", operation.messages.front().c_str());
            operation.messages.pop_front();
            clean = false;
        }
    }
    return clean;
}
