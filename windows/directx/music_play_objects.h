// The DirectMusic, DirectMusic loader and DirectPlay objects that programs
// create by class id through CoCreateInstance. Their methods are the rows of
// dmusic.h and dplay.h.
#pragma once

#include <array>
#include <cstdint>

#include "windows/core/com_objects.h"

namespace windows {

class directmusic_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::directmusic;
    static constexpr uint8_t category_id = handle_category::com;

    explicit directmusic_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override {
        out.appendf("%Xh[IDirectMusic]", value);
    }

    // The emulated DirectMusic device's 16-byte identifier, in the pattern of
    // the other emulated DirectX devices' identifiers (only the last dword
    // differs between them).
    std::array<uint32_t, 4> device_id{0x12345678, 0xDEF09ABC, 0x78563412, 0x04DEBC9A};
};

class dm_loader_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dm_loader;
    static constexpr uint8_t category_id = handle_category::com;

    explicit dm_loader_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override {
        out.appendf("%Xh[IDirectMusicLoader]", value);
    }
};

class directplay_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::directplay;
    static constexpr uint8_t category_id = handle_category::com;

    explicit directplay_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override {
        out.appendf("%Xh[IDirectPlay]", value);
    }
};

} // namespace windows
