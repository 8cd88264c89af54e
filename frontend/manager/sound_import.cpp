// Sound data the player drops on the game manager: SoundFont 2 files and
// MT-32 ROM images (whole, or put together from two chip dumps) copied into
// the sound-data folder, where the synthesisers look for them.
//
// The copy writes into a work folder inside the sound-data folder and the
// files take their names only when every one was copied: a failed import
// removes what it wrote and nothing that earlier imports stored.
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "filesystem/collection.h"
#include "filesystem/ramfiles.h"
#include "frontend/manager/frontend.h"
#include "frontend/manager/sound_roms.h"
#include "host/sdl_host.h"
#include "qel/crc32.h"

namespace fs = std::filesystem;

namespace {

// Where an import's files wait until all of them are there.
constexpr const char* import_work_folder = "~import";

// Only the ASCII capitals of the tail of `text` are lowered; `end` is compared as given, so it
// must already be lower case. For example, "PIANO.SF2" ends with ".sf2". An empty `end` always
// matches.
bool lower_ends_with(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

} // namespace

// SoundFonts are copied from where they lie, each through a read-only drive of its own. Other
// files of ROM size are read and matched, first against the control table and then against the PCM
// table. Only whole images are imported, from a RAM drive A:. Returns false when there is nothing
// to import. Otherwise it returns true once the copy into the work folder has started and the
// import page is shown.
bool frontend_t::import_sound_files(const std::vector<fs::path>& paths) {
    auto collection = std::make_unique<filesystem_collection_t>();
    import_entries.clear();
    char drive = 'C';
    // Parts build up in these across files, because match_rom_image keeps what the image already
    // held. Two chip dumps can therefore come in either order.
    std::vector<uint8_t> control, pcm;
    int control_status = rom_none, pcm_status = rom_none;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) continue;
        const std::string name = path.filename().string();
        if (lower_ends_with(name, ".sf2")) {
            if (drive > 'Z') continue;
            const qel::string_t root = qel::string_t(1, drive) + ":\\";
            // A mount that fails leaves `drive` unchanged, so the next SoundFont tries the same
            // letter.
            if (collection->mount_host(root, path.parent_path(), qel::string_t(), mount_read_only) == 0xFFFF)
                continue;
            import_entries.push_back({root + name.c_str(), name.c_str()});
            ++drive;
            continue;
        }
        const uintmax_t size = fs::file_size(path, error);
        // A size check comes before the read, so files that cannot be ROM images are never loaded.
        if (error || !rom_sized(size)) continue;
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A short read makes the file's CRC meaningless, so the file is dropped.
        if (bytes.size() != size) continue;
        const uint32_t crc = qel::crc32(bytes);
        // A file that matches the control table is not tried as PCM. Once an image is whole, that
        // table is no longer consulted.
        if (control_status != rom_whole) {
            const int found = match_rom_image(control, bytes, crc, control_rom_table);
            if (found != rom_none) {
                control_status = found;
                continue;
            }
        }
        if (pcm_status != rom_whole) {
            const int found = match_rom_image(pcm, bytes, crc, pcm_rom_table);
            if (found != rom_none) pcm_status = found;
        }
    }
    // Parts that never made a whole image are dropped without a word.
    if (control_status == rom_whole || pcm_status == rom_whole) {
        auto drop = std::make_unique<filesystem_ramfiles_t>("drop");
        const uint32_t now = uint32_t(std::time(nullptr));
        if (control_status == rom_whole) {
            drop->add_file("mt32_control.rom", 0, now, control.data(), control.size());
            import_entries.push_back({"A:\\mt32_control.rom", "mt32_control.rom"});
        }
        if (pcm_status == rom_whole) {
            drop->add_file("mt32_pcm.rom", 0, now, pcm.data(), pcm.size());
            import_entries.push_back({"A:\\mt32_pcm.rom", "mt32_pcm.rom"});
        }
        collection->mount("A:\\", std::move(drop), mount_read_only);
        if (collection->current_directory().empty()) collection->change_directory("A:\\");
        collection->update_mount_parents();
    }
    if (import_entries.empty()) return false;

    // The work folder is emptied first, so leftovers from an earlier run are not renamed into
    // place with this import's files.
    const fs::path work = sound_data_folder(game_host) / import_work_folder;
    remove_folder(work);
    copy_operation_ptr next(new copy_operation_t(host, &output));
    next->create_output = import_output;
    copy_operation = std::move(next);
    // The collection is kept in a member so that it outlives the copy reading from it;
    // finish_sound_import drops both together.
    import_collection = std::move(collection);
    copy_operation->start_list(work, import_collection.get(), import_entries);
    result_icon.image = get_icon("BRANOX.png", false);
    result_icon.dirty = true;
    result_detail.set_text("Copying sound data");
    show_page(page_import, true);
    return true;
}

// Without a copy, it goes back to the main page. If the copy has messages, one is shown per call,
// and the work folder goes after the last one. Otherwise each file is renamed from the work folder
// into the sound-data folder.
void frontend_t::finish_sound_import() {
    if (!copy_operation) {
        show_page(page_main, true);
        return;
    }
    const fs::path work = copy_operation->destination;
    if (copy_operation->message_count() > 0) {
        result_text.set_text(copy_operation->pop_message());
        show_page(page_import_message, true);
        if (copy_operation->message_count() == 0) {
            // Only this import's own files go: the sound-data folder keeps
            // every earlier SoundFont and ROM.
            copy_operation.reset();
            import_collection.reset();
            remove_folder(work);
        }
        return;
    }
    copy_operation.reset();
    import_collection.reset();
    const fs::path folder = work.parent_path();
    qel::string_t failure;
    for (const copy_entry_t& entry : import_entries) {
        std::error_code error;
        // Every entry is tried even after a failure; only the first failure is reported.
        fs::rename(work / entry.destination.c_str(), folder / entry.destination.c_str(), error);
        if (error && failure.empty())
            failure = qel::string_t("Error renaming path ") +
                      (work / entry.destination.c_str()).string().c_str() + " to " +
                      (folder / entry.destination.c_str()).string().c_str();
    }
    // The work folder goes in either case, taking any file that could not be renamed with it.
    remove_folder(work);
    if (!failure.empty()) {
        result_text.set_text(failure);
        show_page(page_import_message, true);
        return;
    }
    // The text says "font" only when every source is a .sf2. For example, one SoundFont plus one
    // ROM reads "2 sound ROMs".
    bool fonts = true;
    for (const copy_entry_t& entry : import_entries)
        fonts = fonts && lower_ends_with(entry.source.c_str(), ".sf2");
    qel::string_t text;
    text.appendf("Successfully imported %d sound %s%s.\n\n", int(import_entries.size()),
                 fonts ? "font" : "ROM", import_entries.size() >= 2 ? "s" : "");
    text += host->midi_setup_text();
    message_box("OPERATION SUCCESSFUL", text.c_str(), "*_O_*K", 'o', nullptr, 0, {});
    show_page(page_main, true);
}
