// Adding games: the candidates an identification found, offered one by one
// (pages 9 and 10); the chosen one copied into its install folder (pages 11
// and 12), verified (pages 13 and 14) and moved to where it belongs; an
// installer or updater run first where the description says so, and its
// result verified and moved the same way afterwards.
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

namespace {

// The error-code overload keeps a failed lookup from throwing, and a status that cannot be read
// counts as absent. Because it uses symlink_status, a symbolic link counts as present even when
// its target is gone.
bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A null game is neither an updater nor an installer, so both tests are false for an empty
// selection.
bool is_updater(const game_selection_t& selection) {
    return selection.game != nullptr && !selection.game->upgradeid.empty();
}

bool is_installer(const game_selection_t& selection) {
    return selection.game != nullptr && !selection.game->installid.empty();
}

// Makes the missing levels above `folder`; false when one cannot be made.
bool create_parents(const fs::path& folder) {
    // The error-code form of create_directories reports a failure instead of throwing, and parents
    // that already exist are not an error. The is_directory check then confirms the parent really
    // is a folder, so a parent path taken by a plain file gives false.
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    return !error && fs::is_directory(folder.parent_path(), error);
}

} // namespace

// Callers must check for null. It is null when no identification is held or when the index has run
// past the last candidate. The pointer points into the operation's candidate vector and is only
// good while that operation lives.
identify_candidate_t* frontend_t::current_candidate() {
    if (!identify_operation || candidate_index >= identify_operation->candidates.size()) return nullptr;
    return &identify_operation->candidates[candidate_index];
}

void frontend_t::show_next_candidate() {
    // With no identification left there is nothing more to offer, so adding ends here.
    if (!identify_operation) {
        finish_adding();
        return;
    }
    // Queued messages come before any candidate, one per call. Each confirmation shows the next
    // message until the queue is empty.
    if (identify_operation->message_count() > 0) {
        result_text.set_text(identify_operation->pop_message());
        show_page(page_identify_message, true);
        // The sources go with the operation once every message is shown.
        if (identify_operation->message_count() == 0) identify_operation.reset();
        return;
    }
    // A call from the search's progress page means the search has just ended, so the first
    // candidate is shown. From any other page the index moves on by one, so after candidate 2
    // comes candidate 3.
    const bool found_now = page == page_identify;
    candidate_index = found_now ? 0 : candidate_index + 1;
    std::vector<identify_candidate_t>& candidates = identify_operation->candidates;
    // Targets are resolved only for the updater about to be shown, and only once, against the
    // folders of the games installed now.
    if (candidate_index < candidates.size() && is_updater(candidates[candidate_index].selection) &&
        candidates[candidate_index].target.empty())
        identify_operation->resolve_upgrade_targets(candidate_index, installed_game_folders(game_host));
    if (candidate_index < candidates.size()) {
        const identify_candidate_t& candidate = candidates[candidate_index];
        const game_description_t& game = *candidate.selection.game;
        qel::string_t icon = game.icon;
        qel::string_t title = candidate.selection.display_name();
        // The lookup key is the game's installid, a slash, then the variant's installid. A game
        // "x" with variant "y" gives "x/y"; with no variant the key ends at the slash.
        if (!game.installid.empty()) {
            // The player sees the game the installer installs.
            qel::string_t key = game.installid;
            key += "/";
            if (candidate.selection.variant != nullptr) key += candidate.selection.variant->installid;
            const game_selection_t installs = line->database.find_installed(key.c_str());
            // When no installed game matches the key, the installer keeps its own icon and name.
            if (!installs.empty()) {
                icon = installs.game->icon;
                title = installs.display_name();
            }
        } else if (!candidate.target.empty()) {
            icon = candidate.target.game->icon;
            title = candidate.target.display_name();
        }
        result_icon.image = get_icon(icon, false);
        result_icon.dirty = true;
        result_detail.set_text(title);
        const candidate_text_t described = describe_candidate();
        result_text.set_text(described.text);
        // The candidate is read again after describe_candidate, because that call can turn an
        // updater with no target into a partial one. The install button must follow the kind as it
        // stands after that change.
        const identify_candidate_t& shown = candidates[candidate_index];
        // Only exact and unfamiliar candidates can be installed. For the other kinds the button is
        // hidden and show_page selects the skip button instead.
        install_button.visible =
            shown.kind == identify_candidate_t::exact || shown.kind == identify_candidate_t::unfamiliar;
        // An updater gets the upgrade label even when it is already installed. The reinstall label
        // is used only for plain games that are already installed.
        if (is_updater(shown.selection)) {
            install_button.hotkey = 'u';
            install_button.set_label("*_U_*pgrade This Game");
        } else if (shown.installed) {
            install_button.hotkey = 'i';
            install_button.set_label("Re*_i_*nstall This Game");
        } else {
            install_button.hotkey = 'i';
            install_button.set_label("*_I_*nstall This Game");
        }
        show_page(page_candidate, true);
        return;
    }
    // The list ran out after at least one candidate was shown, so adding finishes instead of
    // reporting that nothing was found.
    if (!found_now) {
        finish_adding();
        return;
    }
    // Reached only when the search itself ended with no candidates at all.
    result_text.set_text("Sorry, BRANOX was unable to recognize any complete games in the provided folders "
                         "or image files.");
    show_page(page_identify_message, true);
}

frontend_t::candidate_text_t frontend_t::describe_candidate() {
    identify_candidate_t& c = identify_operation->candidates[candidate_index];
    const size_t count = identify_operation->candidates.size();
    candidate_text_t out;
    // The counter appears only when there are two or more candidates. Index 0 of 3 reads "ITEM #1
    // of 3".
    if (count >= 2) out.text.appendf("ITEM #%d of %d\n\n", int(candidate_index + 1), int(count));
    qel::string_t headline, sentence;
    const bool updater = is_updater(c.selection);
    if (updater) {
        headline = "Found a game updater";
        sentence = qel::string_t(":\n") + c.selection.display_name();
    } else if (c.kind == identify_candidate_t::exact) {
        headline = "Found an exact match";
        sentence = ".\nAll necessary files are present.";
    } else if (c.kind == identify_candidate_t::unfamiliar) {
        headline = "Found an unfamiliar set of matching files";
        sentence = ".\nYou may still attempt to install and run this game.";
    } else if (c.kind == identify_candidate_t::partial) {
        headline = "Found a partial set of files";
        // Only the part after the last slash or backslash is kept. "GAME\BIN\RUN.EXE" shows as
        // "RUN.EXE".
        qel::string_t missing = c.missing_executable;
        const char* name = missing.c_str();
        for (const char* p = name; *p != 0; ++p)
            if (*p == '\\' || *p == '/') name = p + 1;
        sentence = qel::string_t(".\n\nHowever, the required executable file \xE2\x80\x9C") + name +
                   "\xE2\x80\x9D is missing. BRANOX cannot run this game without it.";
    } else {
        headline = "Only a partial match was found";
        sentence = " Unable to proceed.";
    }
    // The headline links to the source folder in the "*[text~target]*" form also used by the
    // welcome text.
    if (c.source != nullptr) out.folder = c.source->host_path(c.root, true);
    std::error_code error;
    // When the source path is not a folder (an image file, or a path that cannot be read), its
    // parent folder is shown instead.
    if (!out.folder.empty() && !fs::is_directory(out.folder, error)) out.folder = out.folder.parent_path();
    if (!out.folder.empty())
        out.text += qel::string_t("*[") + headline + "~" + out.folder.string().c_str() + "]*";
    else
        out.text += headline;
    out.text += sentence;
    // Advice is added only for installable kinds. An updater with a target is described first,
    // because an updater may also be marked as installed.
    if (c.kind == identify_candidate_t::exact || c.kind == identify_candidate_t::unfamiliar) {
        if (updater && !c.target.empty()) {
            out.text +=
                "\n\nSelect \xE2\x80\x9CUpgrade This Game\xE2\x80\x9D to run the updater against this "
                "version of the game.";
        } else if (updater) {
            // An updater with nothing to apply to is downgraded to partial in the candidate
            // itself. show_next_candidate then hides the install button, and the change stays if
            // the candidate is described again.
            c.kind = identify_candidate_t::partial;
            out.text += "\n\nBRANOX could not find any installed games to apply to this upgrade to.";
        } else if (is_installer(c.selection)) {
            out.text += "\n\nSelect \xE2\x80\x9CInstall This Game\xE2\x80\x9D to run the game\xE2\x80\x99s "
                        "original installer.";
        } else if (c.installed) {
            out.text += "\n\nThis game is already installed.\nSelect \xE2\x80\x9CReinstall This "
                        "Game\xE2\x80\x9D to re-copy game files.";
        } else {
            out.text += "\n\nSelect \xE2\x80\x9CInstall This Game\xE2\x80\x9D to copy game files.";
        }
    }
    return out;
}

void frontend_t::finish_adding() {
    identify_operation.reset();
    reload_games(false);
    // The new game is only reopened when it has a variant to open. The id is taken before
    // last_added is cleared, so the next adding run starts empty.
    if (!last_added.empty() && last_added.variant != nullptr) {
        const qel::string_t id = last_added.full_id();
        last_added = {};
        // The game list was just reloaded, so the game is looked up by its full id, not by a
        // stored index. If it is not found, the main page is shown instead.
        for (size_t g = 0; g < games.size(); ++g) {
            const std::vector<game_list_variant_t>& variants = games[g].variants;
            for (size_t v = 0; v < variants.size(); ++v) {
                if (variants[v].selection.full_id() != id) continue;
                selected_game = int32_t(g);
                open_game(int32_t(v));
                return;
            }
        }
    }
    show_page(page_main, true);
}

void frontend_t::install_candidate() {
    identify_candidate_t* candidate = current_candidate();
    if (candidate == nullptr) return;
    // The copy operation is made before the overwrite question. Declining therefore leaves it in
    // place, with no job started.
    copy_operation_ptr next(new copy_operation_t(host, &output));
    next->resources = &line->drives;
    copy_operation = std::move(next);
    const fs::path folder = game_install_folder(candidate->selection, game_host);
    const game_selection_t selection = candidate->selection;
    // Only plain game copies ask before overwriting. Installers and updaters go straight on, and
    // copy_candidate removes whatever folder is already there.
    if (!is_installer(selection) && !is_updater(selection) && path_exists(folder)) {
        message_box("OVERWRITE EXISTING INSTALL?",
                    "A copy of this game is already installed. Do you wish to overwrite the existing copy? "
                    "(All previous data will be deleted.)",
                    "*_O_*verwrite", 'o', "*_D_*o Not Copy", 'd', [this, folder, selection](int answer) {
                        if (answer == 0) {
                            mark_new(selection);
                            copy_candidate(folder);
                        } else {
                            show_next_candidate();
                        }
                    });
        return;
    }
    copy_candidate(folder);
}

void frontend_t::copy_candidate(const fs::path& folder) {
    identify_candidate_t* candidate = current_candidate();
    if (candidate == nullptr || !copy_operation) return;
    // The old install is deleted before the copy starts, so nothing of it survives into the new
    // folder.
    if (path_exists(folder)) remove_folder(folder);
    // Files that differ from the catalogue are reported under this game's id. Any exception is
    // swallowed, so a failed report never stops the copy, and the feedback game is cleared
    // afterwards either way.
    if (!candidate->differing_files.empty()) {
        // An unfamiliar release goes to the maker under this game's name.
        host->set_feedback_game(candidate->selection.full_id());
        try {
            host->post_feedback(candidate->differing_files, nullptr);
        } catch (const std::exception&) {
        }
        host->set_feedback_game(qel::string_t());
    }
    copy_operation->start(folder, *candidate);
    show_page(page_copy, true);
}

void frontend_t::after_copy() {
    // No copy is held once its messages have all been shown. The next confirmation then moves on
    // to the next candidate.
    if (!copy_operation) {
        show_next_candidate();
        return;
    }
    // Any message means the copy did not finish. After the last message, its half-written
    // destination is removed along with the operation.
    if (copy_operation->message_count() > 0) {
        result_text.set_text(copy_operation->pop_message());
        show_page(page_copy_message, true);
        if (copy_operation->message_count() == 0) {
            remove_folder(copy_operation->destination);
            copy_operation.reset();
        }
        return;
    }
    // The destination is read before the operation is released, since it lives in the operation.
    const fs::path destination = copy_operation->destination;
    copy_operation.reset();
    verify_operation_ptr next = make_verify_operation(host, &output);
    next->host = &game_host;
    verify_operation = std::move(next);
    // After a copy, installer and updater descriptions also take part. No extra folder is handed
    // over for clean-up.
    verify_operation->start(destination, line->database, true, fs::path());
    // result_index walks the results in after_verify and survives between calls while a question
    // is open.
    result_index = 0;
    show_page(page_install_verify, true);
}

void frontend_t::after_verify() {
    if (!verify_operation) {
        show_next_candidate();
        return;
    }
    if (verify_operation->message_count() > 0) {
        result_text.set_text(verify_operation->pop_message());
        show_page(page_verify_message, true);
        if (verify_operation->message_count() == 0) verify_operation.reset();
        return;
    }
    std::vector<verify_result_t>& results = verify_operation->results;
    // The loop stops whenever a move is waiting for an answer or has failed. The next call starts
    // again at the same result_index. A result with no expected folder is already in place and is
    // just skipped.
    while (result_index < results.size()) {
        if (!results[result_index].expected_folder.empty() && !move_into_place(results[result_index])) return;
        ++result_index;
    }
    finish_install();
}

bool frontend_t::move_into_place(const verify_result_t& result) {
    // The paths are copied because the error branch erases the result that the reference points
    // to.
    const fs::path expected = result.expected_folder;
    const fs::path found = result.found_folder;
    // The answer is handled in overwrite_game_answer. Returning false stops after_verify's loop
    // until the player has answered.
    if (path_exists(expected)) {
        const qel::string_t text = qel::string_t("Another copy of the game:\n\n") +
                                   result.selection.display_name() +
                                   "\n\nis already installed. Do you wish to overwrite it?";
        message_box("OVERWRITE EXISTING GAME?", text.c_str(), "*_O_*verwrite", 'o', "*_D_*o Not Copy", 'd',
                    [this](int answer) { overwrite_game_answer(answer); });
        show_page(page_background, true);
        return false;
    }
    std::error_code error;
    // The rename is tried only once every parent exists. A failure, including one from rename
    // itself, falls through to the error text below.
    if (create_parents(expected)) {
        fs::rename(found, expected, error);
        if (!error) return true;
    }
    result_text.set_text(qel::string_t("Error renaming path ") + found.string().c_str() + " to " +
                         expected.string().c_str());
    show_page(page_verify_message, true);
    std::vector<verify_result_t>& results = verify_operation->results;
    // The failed result is dropped, so it is neither retried nor counted. The same result_index
    // now names the next result.
    results.erase(results.begin() + std::ptrdiff_t(result_index));
    return false;
}

void frontend_t::overwrite_game_answer(int answer) {
    // The verification may be gone, or its results may have shrunk, by the time the answer comes.
    // In that case the walk just carries on.
    if (!verify_operation || result_index >= verify_operation->results.size()) {
        after_verify();
        return;
    }
    std::vector<verify_result_t>& results = verify_operation->results;
    if (answer == 0) {
        // Removing the existing folder lets the retried move_into_place find the target free and
        // rename into it. Declining drops the result instead.
        remove_folder(results[result_index].expected_folder);
        mark_new(results[result_index].selection);
    } else {
        results.erase(results.begin() + std::ptrdiff_t(result_index));
    }
    after_verify();
}

void frontend_t::finish_install() {
    // Clean-up folders are removed before any launch, and the list is cleared so a later finish
    // does not remove them again.
    for (const fs::path& folder : verify_operation->cleanup_folders)
        remove_folder(folder);
    verify_operation->cleanup_folders.clear();
    const std::vector<verify_result_t>& results = verify_operation->results;
    {
        // For each plain game, the settings section records the last icon and, per icon, the last
        // variant's full id. When several games were added, last_added ends on the last of them.
        const qel::settings_section_t section(line->settings, "uionly");
        for (const verify_result_t& result : results) {
            if (is_installer(result.selection) || is_updater(result.selection)) continue;
            const game_description_t& game = *result.selection.game;
            section.set_string("lasticon", game.icon.c_str());
            section.set_string((qel::string_t("lastvariant/") + game.icon).c_str(),
                               result.selection.full_id().c_str());
            last_added = result.selection;
        }
    }
    selected_game = -1;
    // An installer result launches the installer instead of finishing. verify_after_run later
    // reuses this same operation.
    if (!results.empty() && is_installer(results[0].selection)) {
        // The verify operation stays for what follows the installer's run.
        request_launch(results[0].selection, {},
                       "Use the installer to install the game\xE2\x80\x99s files to any location on the C: "
                       "drive, and then exit when finished.");
        return;
    }
    // The updater's target folder comes from the candidate still on offer. That only works while
    // the identification is held.
    if (!results.empty() && is_updater(results[0].selection) && identify_operation) {
        if (const identify_candidate_t* candidate = current_candidate())
            target_folder = game_install_folder(candidate->target, game_host);
        const game_selection_t updater = results[0].selection;
        request_launch(updater, {},
                       "Follow the upgrade instruction, leaving all options at their default values.");
        return;
    }
    // The count is taken before the operation, which owns the results, is released.
    const size_t added = results.size();
    verify_operation.reset();
    // A single addition goes straight on to the next candidate with no summary. Zero or two or
    // more show a summary, for example "Added 3 new games".
    if (added == 1) {
        show_next_candidate();
        return;
    }
    qel::string_t text;
    if (added >= 1)
        text.appendf("Added %d new games", int(added));
    else
        text = "No new games were added.";
    result_text.set_text(text);
    show_page(page_verify_message, true);
}

void frontend_t::verify_after_run(const fs::path& target, const fs::path& install) {
    // Without a verification left from the installer step, the run's output is not checked and the
    // next candidate is offered.
    if (!verify_operation) {
        show_next_candidate();
        return;
    }
    // The installer's own copy goes with the clean-up: its folder's parent.
    verify_operation->start(target, line->database, false, install.parent_path());
    result_index = 0;
    show_page(page_install_verify, true);
}
