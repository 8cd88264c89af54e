// Start-up services of the other system DLLs, answered from inside the
// machine: COM classes that games create by class id instead of through a
// DirectX creation function, a socket layer without network, and a printer
// list that is empty.
#include <array>
#include <cstring>
#include <memory>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/results.h"
#include "windows/directx/guest_com.h"
#include "windows/directx/music_play_objects.h"
#include "windows/services/system_api.h"

namespace windows {

namespace {

// The classes CoCreateInstance knows, each with the one interface it is
// created for (ids as Microsoft publishes them).
struct com_class_t {
    guid_t class_id;
    guid_t interface_id;
    const char* interface_name;
    uint32_t version;
    std::unique_ptr<comobj_t> (*make)(handle_table_t* table);
};

const std::array<com_class_t, 3> com_classes{{
    {{0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}},
     {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}},
     "IDirectMusic",
     1,
     [](handle_table_t* table) -> std::unique_ptr<comobj_t> {
         return std::make_unique<directmusic_t>(table);
     }},
    {{0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}},
     {0x2FFAACA2, 0x5DCA, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}},
     "IDirectMusicLoader",
     1,
     [](handle_table_t* table) -> std::unique_ptr<comobj_t> { return std::make_unique<dm_loader_t>(table); }},
    {{0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}},
     {0x133EFE40, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}},
     "IDirectPlay3",
     3,
     [](handle_table_t* table) -> std::unique_ptr<comobj_t> {
         return std::make_unique<directplay_t>(table);
     }},
}};

// WSADATA's 32-bit layout.
namespace wsadata {
constexpr uint32_t size = 400;
constexpr uint32_t version = 0;
constexpr uint32_t high_version = 2;
constexpr uint32_t description = 4;
constexpr uint32_t system_status = 261;
constexpr uint32_t max_sockets = 390;
constexpr uint32_t max_udp_datagram = 392;
} // namespace wsadata

} // namespace

uint32_t CoCreateInstance(windows_process_t& process, uint32_t rclsid, uint32_t, uint32_t, uint32_t riid,
                          uint32_t ppv) {
    const guid_t class_id = read_guid(process, rclsid);
    const guid_t interface_id = read_guid(process, riid);
    for (const com_class_t& entry : com_classes) {
        if (!(entry.class_id == class_id)) continue;
        if (!(entry.interface_id == interface_id)) return hresult::no_interface;
        const uint32_t handle = process.handles->allocate(entry.make(process.handles));
        if (!handle) return hresult::no_interface;
        // The interface keeps the creation pin: the guest's one reference.
        if (!create_com_interface(process, ppv, entry.interface_name, handle, entry.version)) {
            process.handles->close(handle);
            return hresult::no_interface;
        }
        return 0;
    }
    return hresult::no_interface;
}

uint32_t WSAStartup(windows_process_t& process, uint32_t, uint32_t lpWSAData) {
    std::array<uint8_t, wsadata::size> data{};
    qel::le::put16(&data[wsadata::version], 0x0101);
    qel::le::put16(&data[wsadata::high_version], 0x0101);
    std::memcpy(&data[wsadata::description], "Dummy WSA", 9);
    std::memcpy(&data[wsadata::system_status], "Dummy Status", 12);
    qel::le::put16(&data[wsadata::max_sockets], 16);
    qel::le::put16(&data[wsadata::max_udp_datagram], 4096);
    process.cpu->write_linear(lpWSAData, data.data(), wsadata::size);
    return 0;
}

uint32_t EnumPrintersA(windows_process_t& process, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t pcbNeeded, uint32_t pcReturned) {
    process.cpu->write_linear32(pcbNeeded, 0);
    process.cpu->write_linear32(pcReturned, 0);
    return 1;
}

} // namespace windows
