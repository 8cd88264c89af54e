// Re-verification of installed games: the chosen folders of the install
// folder verified one by one; a game found where it belongs passes in
// silence, a misnamed one is moved where it belongs, a second copy or a
// folder without a known game is offered for deletion.
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

namespace {

// The verified folder in the text, shown as a link to it.
qel::string_t folder_link(const qel::string_t& shown, const fs::path& target) {
    // The shown text and the path are joined by "~" inside "*[" and "]*".
    return qel::string_t("*[") + shown + "~" + target.string().c_str() + "]*";
}

} // namespace

// Folder names are taken relative to the install folder. Progress numbers are set only when there
// are two or more folders. An empty list skips straight to finish_adding.
void frontend_t::verify_folders(const std::vector<qel::string_t>& names) {
    verify_list.clear();
    const fs::path root = install_path(game_host);
    for (const qel::string_t& name : names)
        verify_list.push_back(root / fs::path(name.c_str()));
    verify_index = 0;
    verified_count = 0;
    verify_operation_ptr next = make_verify_operation(host, &output);
    next->host = &game_host;
    if (verify_list.size() >= 2) {
        next->folder_number = 1;
        next->folder_count = uint32_t(verify_list.size());
    }
    verify_operation = std::move(next);
    if (verify_list.empty()) {
        verify_operation.reset();
        finish_adding();
        return;
    }
    verify_operation->start(verify_list[0], line->database, false, fs::path());
    show_page(page_verify, true);
}

// Each call either reads the finished operation's outcome for the current folder or, when there is
// no operation, moves on to the next folder. Every page it shows clears the operation first, so
// the call after the player's answer advances.
void frontend_t::verify_step() {
    if (verify_operation) {
        const fs::path folder = verify_list[verify_index];
        const qel::string_t name = folder.filename().string();
        const qel::string_t parent = folder.parent_path().filename().string();
        qel::string_t description =
            qel::string_t("install directory\n\n") + folder_link(parent + "\\" + name, folder) + "\n\n";
        // The description names the game only when the folder's path resolves to an installed
        // variant.
        const game_selection_t named = line->database.find_installed((parent + "/" + name).c_str());
        if (!named.empty() && named.variant != nullptr)
            description = qel::string_t("game directory identified as\n\n") +
                          folder_link(named.display_name(), folder) + "\n\n";
        const bool cancelled = verify_operation->cancel_requested.load(std::memory_order_acquire);
        const size_t messages = verify_operation->message_count();
        // A result counts only when there is no message and no cancel request.
        if (!verify_operation->results.empty() && messages == 0 && !cancelled) {
            const verify_result_t result = verify_operation->results.front();
            result_icon.image = get_icon(result.selection.game->icon, false);
            result_icon.dirty = true;
            result_detail.set_text(result.selection.display_name());
            if (!result.expected_folder.empty()) {
                std::error_code error;
                // The place is checked without following a link, so even a dangling link there
                // makes this folder a duplicate. A status that cannot be read counts as a free
                // place.
                if (fs::exists(fs::symlink_status(result.expected_folder, error))) {
                    result_text.set_text(qel::string_t("The ") + description +
                                         " contains a duplicate copy of another game. Do you want to delete "
                                         "this extra copy?");
                    show_page(page_verify_finding, true);
                } else {
                    // Missing parents are created first; the rename is tried only if that worked.
                    fs::create_directories(result.expected_folder.parent_path(), error);
                    if (!error) fs::rename(folder, result.expected_folder, error);
                    if (!error) {
                        // The list follows the folder to its new place, so later steps refer to
                        // where it now is.
                        verify_list[verify_index] = result.expected_folder;
                        last_added = result.selection;
                        result_text.set_text(qel::string_t("The ") + description +
                                             " has been re-identified as:");
                        show_page(page_verify_report, true);
                    } else {
                        result_text.set_text(qel::string_t("Error renaming path ") + folder.string().c_str() +
                                             " to " + result.expected_folder.string().c_str());
                        show_page(page_reverify_message, true);
                    }
                }
                verify_operation.reset();
                return;
            }
            ++verified_count;
            // Only a single-folder run records the game for what follows.
            if (verify_list.size() == 1) last_added = result.selection;
            verify_operation.reset();
            // With the operation gone, this call takes the lower branch and moves on to the next
            // folder.
            verify_step();
            return;
        }
        if (cancelled) {
            // Cutting the list after the current folder drops every folder not yet started, so the
            // advance that follows ends the run.
            verify_list.resize(size_t(verify_index) + 1);
            result_text.set_text("Verification cancelled.");
            show_page(page_reverify_message, true);
            verify_operation.reset();
            return;
        }
        // A folder without a known game may go; a folder that could not be
        // read says why and is kept: its games may be fine.
        qel::string_t message = messages > 0 ? verify_operation->pop_message() : qel::string_t();
        verify_operation.reset();
        // An empty message or the no-known-games text leads to the deletion offer. Any other
        // message is shown, and the folder is kept.
        if (!message.empty() && message != no_known_games_text) {
            result_text.set_text(message);
            show_page(page_reverify_message, true);
            return;
        }
        result_icon.image = get_icon("BRANOX.png", false);
        result_icon.dirty = true;
        result_detail.set_text("");
        result_text.set_text(qel::string_t("The ") + description +
                             " does not contain any recognized games. Do you want to delete it?");
        show_page(page_verify_finding, true);
        return;
    }
    ++verify_index;
    if (verify_index < verify_list.size()) {
        verify_operation_ptr next = make_verify_operation(host, &output);
        next->host = &game_host;
        if (verify_list.size() >= 2) {
            // Folder numbers shown to the player count from 1.
            next->folder_number = verify_index + 1;
            next->folder_count = uint32_t(verify_list.size());
        }
        verify_operation = std::move(next);
        verify_operation->start(verify_list[verify_index], line->database, false, fs::path());
        show_page(page_verify, true);
        return;
    }
    // A single clean folder gets a report. Clearing the count makes the next call, with the index
    // past the end again, fall through to finish_adding.
    if (verify_list.size() == 1 && verified_count == 1) {
        verified_count = 0;
        result_text.set_text("This game has been verified successfully.");
        show_page(page_verify_report, true);
        return;
    }
    verify_list.clear();
    verified_count = 0;
    finish_adding();
}
