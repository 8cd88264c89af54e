// The console tools: listings, typing and extracting files of host folders,
// images and archives mounted together at "C:\", and the version query.
//
// Names inside images and archives are outside input. Wherever one becomes
// part of a host path it must be a plain name (is_plain_host_name): anything
// else is refused before it is joined, so nothing is written outside the
// folder the user named.
#include <SDL_version.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <system_error>
#include <thread>

#include "catalog/command_line.h"
#include "catalog/walked_folders.h"
#include "qel/crc32.h"
#include "qel/file.h"

namespace fs = std::filesystem;

namespace {

// F\* for folder F ("*" for the empty folder of an empty table).
vpath_t folder_pattern(const qel::string_t& folder) {
    qel::string_t pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
    pattern += "*";
    return vpath_t(pattern);
}

qel::string_t child_path(const qel::string_t& folder, const qel::string_t& name) {
    qel::string_t path = folder;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    return path;
}

std::vector<filesystem_entry_t> list_folder(filesystem_collection_t& table, const qel::string_t& folder) {
    std::vector<filesystem_entry_t> entries;
    table.enumerate(folder_pattern(folder), entries, false);
    return entries;
}

// The breadth-first walk of "-dir", "-dirjson" and "-extractall": from the
// table's current directory, each folder's listing, then the folders found
// in it in listing order, level by level. `visit` (folder, entries, enter)
// calls enter (entry) for each subfolder to walk; a host folder reached
// again through a link is not walked again.
template <typename F>
void walk_folders(filesystem_collection_t& table, F&& visit) {
    walked_host_folders_t host_folders;
    std::deque<qel::string_t> queue{table.current_directory()};
    bool root = true;
    while (!queue.empty()) {
        const qel::string_t folder = queue.front();
        queue.pop_front();
        std::vector<filesystem_entry_t> entries = list_folder(table, folder);
        if (root)
            for (const filesystem_entry_t& entry : entries) host_folders.first_walk(table, entry.filesystem_id, folder);
        root = false;
        visit(folder, entries, [&](const filesystem_entry_t& entry) {
            const qel::string_t path = child_path(folder, entry.name);
            if (host_folders.first_walk(table, entry.filesystem_id, path)) queue.push_back(path);
        });
    }
}

// "%D %T" of the local time.
qel::string_t format_time(uint32_t seconds) {
    const time_t when = time_t(seconds);
    struct tm parts {};
    char text[100] = {};
    if (localtime_r(&when, &parts) != nullptr) std::strftime(text, sizeof text, "%D %T", &parts);
    return text;
}

// The path below the drive root: "C:\A\B" gives "A\B".
qel::string_t below_root(const qel::string_t& path) {
    return path.size() >= 3 ? qel::string_t(path.substr(3)) : qel::string_t();
}

// Creates or truncates the host file and writes every byte; false when the
// file cannot be created or takes fewer bytes.
bool write_whole_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    qel::file_t file(path.string(), qel::file_t::mode_write);
    if (!file.is_open()) return false;
    if (bytes.empty()) return true;
    return file.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

// The message when names had to be refused.
void report_refused(int refused) {
    if (refused != 0)
        throw command_line_t::error_t("%d names in the image were not extracted: a name that is empty, \".\", "
                                      "\"..\" or holds a separator cannot be a host file name",
                                      refused);
}

} // namespace

bool is_plain_host_name(const qel::string_t& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == qel::string_t::npos;
}

qel::string_t json_escape(const qel::string_t& text) {
    qel::string_t out;
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (uint8_t(c) < 0x20)
                out.appendf("\\u%04x", unsigned(uint8_t(c)));
            else
                out += c;
        }
    }
    return out;
}

void command_line_t::mount_path_argument(filesystem_collection_t& table) {
    for (const qel::string_t& text : paths) {
        if (text == ":ifs") {
            mount_internal_archive(table, "C:\\");
            continue;
        }
        const fs::path host(text.c_str());
        std::error_code error;
        const fs::file_status status = fs::status(host, error);
        if (error || !fs::exists(status)) throw error_t("Path '%s' doesn't exist\n", host.string());
        if (table.mount_host(vpath_t("C:\\"), host, qel::string_t(), mount_read_only) == 0xFFFF)
            throw error_t("%s is not a recognized image file or directory\n", host.string());
    }
}

void command_line_t::list_directory() {
    filesystem_collection_t table;
    mount_path_argument(table);
    walk_folders(table, [](const qel::string_t& folder, const std::vector<filesystem_entry_t>& entries, auto enter) {
        std::printf("\nDirectory %s\n", folder.size() >= 3 ? folder.c_str() + 2 : "");
        for (const auto& entry : entries) {
            const qel::string_t when = format_time(entry.time);
            if (entry.attributes & attribute_directory) {
                std::printf("       <DIR> %10s %s\n", when.c_str(), entry.name.c_str());
                // A name that is no plain name ("..") would walk back up
                // or in circles: it is listed, not entered.
                if (is_plain_host_name(entry.name)) enter(entry);
            } else if (entry.attributes & attribute_volume) {
                std::printf("     <LABEL> %10s %s\n", when.c_str(), entry.name.c_str());
            } else {
                std::printf("   %9d %10s %s\n", int32_t(entry.size), when.c_str(), entry.name.c_str());
            }
        }
    });
}

void command_line_t::list_directory_json() {
    filesystem_collection_t table;
    mount_path_argument(table);
    walk_folders(table, [&table](const qel::string_t& folder, std::vector<filesystem_entry_t>& entries, auto enter) {
        std::sort(entries.begin(), entries.end(), [](const filesystem_entry_t& a, const filesystem_entry_t& b) {
            return qel::compare_nocase_n(a.name.c_str(), b.name.c_str(), 10000) < 0;
        });
        for (const auto& entry : entries) {
            if (entry.attributes & attribute_directory) {
                if (is_plain_host_name(entry.name)) enter(entry);
                continue;
            }
            if ((entry.attributes & attribute_volume) || entry.size == 0) continue;
            const qel::string_t path = child_path(folder, entry.name);
            uint32_t crc = 0;
            if (auto file = table.open(path, open_read)) {
                const uint64_t size = std::min<uint64_t>(file->size(), dirjson_crc_limit);
                std::vector<uint8_t> bytes(size);
                if (size != 0) bytes.resize(file->read(bytes.data(), uint32_t(size)));
                crc = qel::crc32(bytes);
            }
            std::printf("    { \"name\": \"%s\", \"size\": %d, \"crc\": \"%08x\" },\n",
                        json_escape(below_root(path)).c_str(), int32_t(entry.size), crc);
        }
    });
}

void command_line_t::type_file() {
    filesystem_collection_t table;
    mount_path_argument(table);
    const std::vector<uint8_t> bytes = table.load_file(vpath_t(tool_argument), type_limit);
    if (bytes.empty()) throw error_t("Unable to open file '%s'", tool_argument);
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    std::fwrite(bytes.data(), 1, size_t(end - bytes.begin()), stdout);
    std::fputs("\n", stdout);
}

void command_line_t::extract_file() {
    filesystem_collection_t table;
    mount_path_argument(table);
    const vpath_t source(tool_argument);
    const std::vector<uint8_t> bytes = table.load_file(source, extract_limit);
    if (bytes.empty()) throw error_t("Unable to open file '%s'", tool_argument);
    const vpath_t name = source.filename();
    if (!is_plain_host_name(name))
        throw error_t("Refusing to write '%s': the output name must be a plain file name", name);
    qel::file_t output(fs::path(name.c_str()).string(), qel::file_t::mode_write);
    if (!output.is_open()) throw error_t("Error opening output file");
    output.write(bytes.data(), uint32_t(bytes.size()));
}

void command_line_t::extract_all() {
    filesystem_collection_t table;
    mount_path_argument(table);
    const fs::path target(tool_argument.c_str());
    std::error_code error;
    fs::create_directories(target, error);
    if (error) throw error_t("%s", error.message());

    int refused = 0;
    const auto refuse = [&refused](const qel::string_t& path) {
        std::fprintf(stderr, "Not extracted: '%s' is no plain file name\n", path.c_str());
        refused++;
    };
    walk_folders(table, [&](const qel::string_t& folder, const std::vector<filesystem_entry_t>& entries, auto enter) {
        // Every component below the root was checked before the folder was
        // entered; the host folder is the target plus those components.
        fs::path host_folder = target;
        const vpath_t relative(below_root(folder));
        size_t start = 0;
        while (start < relative.size()) {
            size_t end = relative.find('\\', start);
            if (end == qel::string_t::npos) end = relative.size();
            host_folder /= std::string(relative.substr(int32_t(start), int32_t(end - start)));
            start = end + 1;
        }
        if (host_folder.empty()) throw error_t("%s", std::make_error_code(std::errc::invalid_argument).message());
        fs::create_directories(host_folder, error);
        if (error) throw error_t("%s", error.message());

        for (const auto& entry : entries) {
            if (entry.attributes & attribute_directory) {
                if (is_plain_host_name(entry.name))
                    enter(entry);
                else
                    refuse(child_path(folder, entry.name));
                continue;
            }
            if ((entry.attributes & attribute_volume) || entry.size == 0) continue;
            if (!is_plain_host_name(entry.name)) {
                refuse(child_path(folder, entry.name));
                continue;
            }
            const std::vector<uint8_t> bytes =
                table.load_file(vpath_t::combine(folder, entry.name), extractall_limit);
            const fs::path host_file = host_folder / std::string(entry.name);
            if (!write_whole_file(host_file, bytes)) throw error_t("Error writing output file %s\n", host_file.string());
        }
    });
    report_refused(refused);
}

void command_line_t::print_version() {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    std::printf("%s\n", program_version_t::title);
    std::printf("%s %s (%s) / SDL %d.%d.%d\n\n", program_version_t::platform, program_version_t::text,
                program_version_t::date, linked.major, linked.minor, linked.patch);
    std::fflush(stdout);

    // The address of the check is a setting.
    load_config_and_database();
    static constexpr char spinner[] = {'-', '\\', '|', '/'};
    unsigned step = 0;
    const update_info_t* info = nullptr;
    while ((info = check_for_update()) == nullptr) {
        std::fprintf(stderr, "Checking for new versions %c...\r", spinner[step++ % 4]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "%-79s\r", "Done");
    std::fputs(version_report(parse_version(program_version_t::text), *info).c_str(), stdout);
}
