// DirectPlayLobbyCreateA, the DirectPlay and lobby rows, and DirectXSetup.
#include "windows/directx/dplay.h"
#include "windows/core/win_constants/window_calls.h"

#include <string_view>

#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/directx/guest_com.h"
#include "windows/user/user_dialog_api.h"

namespace windows {

namespace {

// IID_IDirectPlayLobby2 and IID_IDirectPlayLobby2A, as Microsoft publishes them.
constexpr guid_t iid_direct_play_lobby2{
    0x0194C220, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
constexpr guid_t iid_direct_play_lobby2a{
    0x1BB4AF80, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

// The caption and text are copied onto the guest's stack as ANSI strings before either message box
// sees them.
constexpr std::u16string_view setup_caption = u"Already Installed";
constexpr std::u16string_view setup_text =
    u"DirectX is already built into BRANOX. No need to run an installer!";

} // namespace

void dp_lobby_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectPlayLobby]", value);
}

// The provider and outer arguments are ignored; a new lobby object is published through out under
// the name IDirectPlayLobby.
uint32_t DirectPlayLobbyCreateA(windows_process_t& process, uint32_t, uint32_t out, uint32_t) {
    return publish_new_com_object(process, out, std::make_unique<dp_lobby_t>(process.handles),
                                  "IDirectPlayLobby", 1);
}

// The window, root path and flags are never read, and the box's answer is discarded: the call
// always returns 0.
uint32_t DirectXSetup(windows_process_t& process, uint32_t, uint32_t, uint32_t) {
    // Both strings live on the guest's stack for the length of the box.
    guest_stack_temp_t caption(process, uint32_t(setup_caption.size() + 1 + 3) & ~3u);
    // Each stack slot is the string plus its terminator, rounded up to whole dwords: the
    // 17-character caption needs 18 bytes and takes 20, since (17 + 1 + 3) & ~3 = 20.
    write_guest_string_a(process, caption.address, uint32_t(setup_caption.size() + 1), setup_caption);
    guest_stack_temp_t text(process, uint32_t(setup_text.size() + 1 + 3) & ~3u);
    write_guest_string_a(process, text.address, uint32_t(setup_text.size() + 1), setup_text);
    // The guest's own MessageBoxA is called when user32 exports it, with no owner window, then
    // text, caption and style, as the Windows argument order asks.
    if (const uint32_t box = lookup_export(process, "user32.dll", "MessageBoxA")) {
        const uint32_t args[4] = {0, text.address, caption.address, mb_iconinformation};
        call_guest32(process, box, args, 4);
    } else {
        // A program that never loaded user32 gets the same box.
        show_message_box(process, read_guest_string_a(process, caption.address),
                         read_guest_string_a(process, text.address), mb_iconinformation);
    }
    return 0;
}

uint32_t IDP2_Release(windows_process_t& process, uint32_t self) {
    // Each row first checks that self names an object of its own type, answering E_INVALIDARG
    // otherwise.
    if (!resolve_com<directplay_t>(process, self)) return hresult::invalid_arg;
    release_com_object(process, self, {});
    return hresult::ok;
}

uint32_t IDP3_EnumConnections(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t,
                              uint32_t) {
    if (!resolve_com<directplay_t>(process, self)) return hresult::invalid_arg;
    // No service provider: an empty list, the callback never called.
    return hresult::ok;
}

uint32_t IDPL_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out) {
    if (!resolve_com<dp_lobby_t>(process, self)) return hresult::invalid_arg;
    // Both pointers are checked before the GUID is read from the guest.
    if (riid == 0 || out == 0) return hresult::invalid_arg;
    const guid_t iid = read_guid(process, riid);
    // Only the two Lobby2 IIDs are accepted; any other, IUnknown included, answers E_NOINTERFACE
    // and leaves out untouched.
    if (!(iid == iid_direct_play_lobby2) && !(iid == iid_direct_play_lobby2a)) return hresult::no_interface;
    // The new interface refers to the same lobby object; failing to make it is reported as
    // E_OUTOFMEMORY.
    if (!query_com_interface(process, out, "IDirectPlayLobby2", com_object_handle(process, self), 2))
        return hresult::out_of_memory;
    return hresult::ok;
}

uint32_t IDPL_GetConnectionSettings(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t) {
    if (!resolve_com<dp_lobby_t>(process, self)) return hresult::invalid_arg;
    // The game was not started by a lobby; nothing is written.
    return dplay::err_not_lobbied;
}

uint32_t IDPL_Release(windows_process_t& process, uint32_t self) {
    if (!resolve_com<dp_lobby_t>(process, self)) return hresult::invalid_arg;
    release_com_object(process, self, {});
    return hresult::ok;
}

} // namespace windows
