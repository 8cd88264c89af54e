// A test catalogue written as description files into an "ifs/json" folder,
// with file entries whose sizes and CRCs zlib computes over the very bytes
// the test writes; a host whose install folder and program drive ("I:\" over
// the "ifs" folder) lie in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "catalog/game_database.h"
#include "catalog/game_host.h"
#include "filesystem/collection.h"
#include "filesystem/temp_folder.h"

inline uint32_t zlib_crc(const std::string& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// The CRC the catalogue records: of the first 2 MiB.
inline uint32_t catalogue_crc(const std::string& bytes) {
    return zlib_crc(bytes.substr(0, 0x200000));
}

inline std::string json_name(const std::string& name) {
    std::string out;
    for (const char c : name) {
        out += c;
        if (c == '\\') out += '\\';
    }
    return out;
}

inline std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

// A "files" entry for these bytes under that name.
inline std::string file_entry(const std::string& name, const std::string& bytes,
                              const std::string& more = "") {
    return "{ \"name\": \"" + json_name(name) + "\", \"size\": " + std::to_string(bytes.size()) +
           ", \"crc\": \"" + hex8(catalogue_crc(bytes)) + "\"" + more + " }";
}

// A SOU file's start whose track table gives tracks of these lengths in
// seconds (whole seconds of 75 frames each).
inline std::string sou_file(const std::vector<int>& seconds) {
    std::string bytes(1024, '\0');
    const auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(value >> (8 * i));
    };
    uint32_t frame = 150;
    put(20, frame);
    size_t at = 28;
    for (const int s : seconds) {
        frame += uint32_t(s) * 75;
        put(at, frame);
        at += 8;
    }
    return bytes;
}

class CatalogueFixture : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        fs::create_directories(dir / "ifs" / "json");
        host.program = dir;
        host.user = dir / "user";
        drives = filesystem_collection_t::create();
        ASSERT_NE(drives->mount_host("I:\\", dir / "ifs", "", mount_read_only), 0xFFFF);
        host.startup = drives.get();
    }

    // A description: the game's top-level members (without braces) and its
    // variants' JSON text.
    void describe(const std::string& file, const std::string& members, const std::string& variants) {
        write(dir / "ifs" / "json" / (file + ".json"),
              "{ \"osenv\": \"dos\", \"rootpath\": \"C:\\\\GAME\", \"launch\": \"GAME.EXE\", " + members +
                  ", \"variants\": [ " + variants + " ] }");
    }
    // A variant with anchors and files (JSON arrays' contents).
    static std::string variant(const std::string& id, const std::string& anchors,
                               const std::vector<std::string>& files, const std::string& more = "") {
        std::string text = "{ \"name\": \"" + id + "\", \"id\": \"" + id + "\", \"anchorfiles\": [ " +
                           anchors + " ], \"files\": [ ";
        for (size_t i = 0; i < files.size(); ++i)
            text += (i ? ", " : "") + files[i];
        return text + " ]" + more + " }";
    }
    void load() {
        host_folder_source_t source(dir / "ifs");
        catalogue.load(source, vpath_t("json\\*.json"));
    }
    const game_description_t& game(const std::string& configid) {
        const auto found = catalogue.index.find(configid);
        EXPECT_NE(found, catalogue.index.end()) << configid;
        return *catalogue.games[size_t(found->second.game)];
    }

    folder_game_host_t host;
    std::unique_ptr<filesystem_collection_t> drives;
    game_database_t catalogue;
};
