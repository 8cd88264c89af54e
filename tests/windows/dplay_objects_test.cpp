// DirectPlay and its lobby in a headless process: the lobby made by
// DirectPlayLobbyCreateA, its second interface, the "not lobbied" answer
// that writes nothing, and DirectPlay's empty list of connections.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/windows/dispatch_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "windows/directx/dplay.h"
#include "windows/directx/guest_com.h"

namespace {

// The three results these tests expect besides zero, compared as raw 32-bit values returned by the
// handlers.
constexpr uint32_t invalid_arg = 0x80070057;
constexpr uint32_t no_interface = 0x80004002;
constexpr uint32_t not_lobbied = 0x8877042E;

// Guest addresses used as scratch. out_slot receives interface pointers, iid_slot holds the GUID
// handed to QueryInterface, and data holds the settings buffer followed by its size word at data +
// 4.
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t iid_slot = 0x402240;
constexpr uint32_t data = 0x402400;

// The two lobby interface IDs queried in turn; they differ only in their first field.
constexpr windows::guid_t iid_lobby2a{
    0x1BB4AF80, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
constexpr windows::guid_t iid_lobby2{
    0x0194C220, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

class DirectPlayObjects : public dispatch_test::dispatch_rig_t {
protected:
    // The base rig runs first, and a fatal failure there returns at once so the handler binding
    // and the COM stubs are never built on a half-made process.
    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
    }
};

TEST_F(DirectPlayObjects, LobbyAnswersNotLobbiedAndWritesNothing) {
    // The new lobby pointer is written to out_slot and must resolve to a dp_lobby_t before any
    // method is called on it.
    ASSERT_EQ(windows::DirectPlayLobbyCreateA(*process, 0, out_slot, 0), 0u);
    const uint32_t lobby = cpu().read_linear32(out_slot);
    ASSERT_TRUE(windows::resolve_com<windows::dp_lobby_t>(*process, lobby));
    for (const windows::guid_t& iid : {iid_lobby2a, iid_lobby2}) {
        windows::write_guid(*process, iid_slot, iid);
        ASSERT_EQ(windows::IDPL_QueryInterface(*process, lobby, iid_slot, out_slot), 0u);
        const uint32_t lobby2 = cpu().read_linear32(out_slot);
        // The returned object's dword at offset 8 is expected to read 2 right after the query.
        EXPECT_EQ(cpu().read_linear32(lobby2 + 8), 2u);
        // Sentinels are written before the call so the checks after it show that neither the
        // buffer nor its size word was touched.
        cpu().write_linear32(data, 0x11111111);
        cpu().write_linear32(data + 4, 64);
        EXPECT_EQ(windows::IDPL_GetConnectionSettings(*process, lobby2, 0, data, data + 4), not_lobbied);
        EXPECT_EQ(cpu().read_linear32(data), 0x11111111u);
        EXPECT_EQ(cpu().read_linear32(data + 4), 64u);
        EXPECT_EQ(windows::IDPL_Release(*process, lobby2), 0u);
    }
    windows::write_guid(*process, iid_slot, windows::guid_t{});
    EXPECT_EQ(windows::IDPL_QueryInterface(*process, lobby, iid_slot, out_slot), no_interface);
    EXPECT_EQ(windows::IDPL_Release(*process, lobby), 0u);
    // A null interface pointer is refused with invalid_arg.
    EXPECT_EQ(windows::IDPL_GetConnectionSettings(*process, 0, 0, data, data + 4), invalid_arg);
}

TEST_F(DirectPlayObjects, EnumConnectionsCallsNothing) {
    // The DirectPlay object goes into the handle table first, and the COM pointer is made around
    // that handle under the name "IDirectPlay3".
    const uint32_t handle =
        machine->handles.allocate(std::make_unique<windows::directplay_t>(&machine->handles));
    const uint32_t dp = windows::create_com_interface(*process, 0, "IDirectPlay3", handle, 3);
    // A callback address that would fault if it were ever called.
    for (uint32_t flags : {0u, 1u, 2u, 0xFFFFFFFFu})
        EXPECT_EQ(windows::IDP3_EnumConnections(*process, dp, 0, 0xDEAD0000, 0, flags), 0u);
    // out_slot holds no DirectPlay interface, so the call is refused with invalid_arg instead of
    // enumerating.
    EXPECT_EQ(windows::IDP3_EnumConnections(*process, out_slot, 0, 0xDEAD0000, 0, 0), invalid_arg);
    // The IDirectPlay2 Release handler is called on the IDirectPlay3 pointer.
    EXPECT_EQ(windows::IDP2_Release(*process, dp), 0u);
}

} // namespace
