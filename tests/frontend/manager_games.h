// The game manager's tests with installed games: descriptions the test
// writes (their icons drawn by the test into a folder mounted at "I:\"),
// install folders holding the test's DOS program (assembled with nasm, its
// size and CRC from zlib), and the manager built over them.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/frontend/manager_rig.h"

namespace manager_test {

namespace fs = std::filesystem;

// A PNG of 8-bit RGBA pixels (given as ARGB words), written by hand with
// zlib: the manager's reader is not the writer of its own fixtures.
inline void write_argb_png(const fs::path& path, uint32_t width, uint32_t height,
                           const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * width + x];
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), uLong(raw.size()));
    packed.resize(packed_size);
    std::string file = "\x89PNG\r\n\x1a\n";
    auto be32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char(v >> shift);
    };
    auto chunk = [&](const char* type, const std::string& data) {
        be32(file, uint32_t(data.size()));
        const std::string body = std::string(type, 4) + data;
        file += body;
        be32(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    chunk("IHDR", header);
    chunk("IDAT", std::string(packed.begin(), packed.end()));
    chunk("IEND", "");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << file;
}

inline std::vector<uint8_t> read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class manager_games_rig_t : public manager_rig_t {
protected:
    void SetUp() override {
        manager_rig_t::SetUp();
        if (HasFatalFailure()) return;
        resources = folder / "resources";
        fs::create_directories(resources / "json");
        line->drives.mount_host("I:\\", resources, qel::string_t(), mount_read_only);
        install = folder / "user" / "install";
        for (const char* name : {"MARK.COM", "WAIT.COM"}) {
            const fs::path out = folder / name;
            const std::string command = std::string("nasm -f bin ") + (name[0] == 'W' ? "-DWAIT " : "") +
                                        "-o '" + out.string() + "' '" + BRANOX_SOURCE_DIR +
                                        "/tests/frontend/guest/mark.asm'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        program = read_file_bytes(folder / "MARK.COM");
        waiting_program = read_file_bytes(folder / "WAIT.COM");
    }
    void TearDown() override {
        manager.reset();
        manager_rig_t::TearDown();
    }

    // One variant of a description: its name, id and optional "message",
    // with MARK.COM (size and CRC from zlib) as its file.
    std::string variant(const std::string& name, const std::string& id, const std::string& extra = "") const {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08lx", crc32(0, program.data(), uInt(program.size())));
        return R"({"name": ")" + name + R"(", "id": ")" + id + R"(", "anchorfiles": ["MARK.COM"], )" + extra +
               R"("files": [{"name": "MARK.COM", "size": )" + std::to_string(program.size()) +
               R"(, "crc": ")" + crc + R"("}]})";
    }
    // A DOS game whose D:\ is its install folder and whose C:\ (written by
    // MARK.COM) is its data folder.
    const game_description_t& describe(const std::string& configid, const std::string& name,
                                       const std::string& icon, const std::vector<std::string>& variants,
                                       const std::string& extra = "") {
        std::string list;
        for (const std::string& v : variants)
            list += (list.empty() ? "" : ", ") + v;
        return line->database.add(
            R"({"name": ")" + name + R"(", "configid": ")" + configid + R"(", "icon": ")" + icon +
            R"(", "osenv": "dos", "mips": 10, "ramkb": 640, "rootpath": "D:\\", "launch": "MARK.COM", )" +
            extra +
            R"j("mount": [{"vpath": "C:\\", "hostpath": "$(DATAPATH)", "writable": true},
                         {"vpath": "D:\\", "hostpath": "$(INSTALLPATH)"}],
               "variants": [)j" +
            list + "]}");
    }
    // An install folder ("configid/variant id[(install id)]") holding the
    // program.
    fs::path install_game(const std::string& folder_name, bool waiting = false) {
        const fs::path where = install / folder_name;
        fs::create_directories(where);
        const std::vector<uint8_t>& bytes = waiting ? waiting_program : program;
        std::ofstream(where / "MARK.COM", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return where;
    }
    // A square icon of one colour in "json\" of the resources.
    void draw_icon(const std::string& name, uint32_t size, uint32_t argb) {
        write_argb_png(resources / "json" / name, size, size,
                       std::vector<uint32_t>(size_t(size) * size, argb));
    }
    void make_manager() { manager = std::make_unique<frontend_t>(*line); }

    fs::path resources, install;
    std::vector<uint8_t> program, waiting_program;
    std::unique_ptr<frontend_t> manager;
};

} // namespace manager_test
