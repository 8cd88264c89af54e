// DirectPlay and its lobby, which answer in the published ways that no
// network play is available, and DirectX set-up, which tells the player that
// nothing needs installing.
#pragma once

#include <cstdint>

#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/directx.h"
#include "windows/directx/music_play_objects.h"

namespace windows {

class windows_process_t;

class dp_lobby_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dp_lobby;
    static constexpr uint8_t category_id = handle_category::com;

    explicit dp_lobby_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;
};

// dplayx.dll's entry points and dsetup.dll's DirectXSetup (dplay.cpp,
// dx_entry_points.cpp). No service provider is listed: the enumeration's
// callback is never called.
uint32_t DirectPlayEnumerateA(windows_process_t& process, uint32_t callback, uint32_t context);
uint32_t DirectPlayLobbyCreateA(windows_process_t& process, uint32_t provider, uint32_t out, uint32_t outer);
uint32_t DirectXSetup(windows_process_t& process, uint32_t window, uint32_t root_path, uint32_t flags);

// --- COM rows (their arguments after `this`) ---
uint32_t IDP2_Release(windows_process_t& process, uint32_t self);
// DPERR_UNAVAILABLE for every connection (the flags are read, not used;
// com_handlers.cpp).
uint32_t IDP3_InitializeConnection(windows_process_t& process, uint32_t self, uint32_t connection);
uint32_t IDP3_EnumConnections(windows_process_t& process, uint32_t self, uint32_t application,
                              uint32_t callback, uint32_t context, uint32_t flags);
uint32_t IDPL_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out);
uint32_t IDPL_GetConnectionSettings(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t data,
                                    uint32_t size);
uint32_t IDPL_Release(windows_process_t& process, uint32_t self);

} // namespace windows
