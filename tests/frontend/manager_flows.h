// The add, re-verify and import flows' tests: descriptions whose files are
// bytes the test makes (sizes and CRCs from zlib), source folders to drop,
// and a way to let the manager's ticks carry a flow through its background
// jobs.
#pragma once


#include "frontend/ui/message_box.h"
#include "tests/frontend/manager_games.h"
#include "tests/wait_until.h"

namespace manager_test {

struct test_file_t {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Bytes that differ from every other seed's.
inline std::vector<uint8_t> seeded_bytes(uint32_t seed, size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

inline uint32_t zlib_crc(const std::vector<uint8_t>& bytes) {
    return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

inline void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class manager_flow_rig_t : public manager_games_rig_t {
protected:
    // A variant listing the files (the first is its anchor); `crc_delta`
    // declares every CRC off by that much (an unfamiliar release).
    static std::string variant_json(const std::string& name, const std::string& id,
                                    const std::vector<test_file_t>& files, const std::string& extra = "",
                                    uint32_t crc_delta = 0) {
        std::string list;
        for (const test_file_t& f : files) {
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08x", zlib_crc(f.bytes) + crc_delta);
            list += (list.empty() ? "" : ", ") + std::string(R"({"name": ")") + f.name + R"(", "size": )" +
                    std::to_string(f.bytes.size()) + R"(, "crc": ")" + crc + R"("})";
        }
        return R"({"name": ")" + name + R"(", "id": ")" + id + R"(", "anchorfiles": [")" + files[0].name +
               R"("], )" + extra + R"("files": [)" + list + "]}";
    }
    const game_description_t& add_game(const std::string& configid, const std::string& name,
                                       const std::vector<std::string>& variants,
                                       const std::string& extra = "") {
        return describe(configid, name, configid + ".png", variants, extra);
    }
    static void write_files(const fs::path& where, const std::vector<test_file_t>& files) {
        for (const test_file_t& f : files)
            write_bytes(where / f.name, f.bytes);
    }
    // Ticks the manager until its page is no longer a progress page (its
    // job has ended).
    void settle() {
        const bool ended = test_wait::wait_until([&] {
            const int32_t page = manager->page;
            if (page != 8 && page != 11 && page != 13 && page != 15 && page != 17) return true;
            manager->tick();
            return false;
        });
        if (!ended) ADD_FAILURE() << "waited 60 s for the job of progress page " << manager->page << " to end";
    }
    std::string box_title() {
        ui_messagebox_t* box = host->top_message_box();
        return box != nullptr ? std::string(box->title.text.c_str()) : std::string();
    }
    std::string box_text() {
        ui_messagebox_t* box = host->top_message_box();
        return box != nullptr ? std::string(box->message.text.c_str()) : std::string();
    }
    std::string text() const { return manager->result_text.text.c_str(); }
    static bool exists(const fs::path& path) {
        std::error_code error;
        return fs::exists(path, error);
    }
};

} // namespace manager_test
