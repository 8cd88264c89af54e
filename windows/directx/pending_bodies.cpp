// Creation bodies that belong to DirectX objects this machine does not have
// yet (DirectSound, DirectInput, the DirectPlay lobby, DirectX set-up and
// Direct3D). Their entry points are bound, so a program that reaches one
// stops with a report that names it. Each body leaves this file when its
// object comes.
#include <string>

#include "windows/core/com_objects.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"

namespace windows {

uint32_t windows_process_t::DirectSoundCreate(uint32_t, uint32_t, uint32_t) {
    fatal_report(machine, "Unimplemented call: DirectSoundCreate");
}

uint32_t windows_process_t::DirectInputCreateA(uint32_t, uint32_t, uint32_t) {
    fatal_report(machine, "Unimplemented call: DirectInputCreateA");
}

uint32_t windows_process_t::DirectPlayLobbyCreateA(uint32_t, uint32_t, uint32_t) {
    fatal_report(machine, "Unimplemented call: DirectPlayLobbyCreateA");
}

uint32_t windows_process_t::DirectXSetup(uint32_t, uint32_t, uint32_t) {
    fatal_report(machine, "Unimplemented call: DirectXSetup");
}

std::unique_ptr<comobj_t> windows_process_t::make_direct3d(uint32_t version) {
    fatal_report(machine, "Unimplemented call: IDirect3D%s", version == 1 ? "" : std::to_string(version).c_str());
}

} // namespace windows
