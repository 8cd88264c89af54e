// Direct3D's calls: the methods of IDirect3D (2, 3 and 7), its devices,
// viewports, materials, textures, execute and vertex buffers, and what the
// DirectDraw side asks of Direct3D. Free functions taking the process first,
// then the call's argument words (for a method the interface pointer, self,
// first), returning the guest's EAX; the export rows name them as "::name".
// A pointer that names no object of the row's type answers E_INVALIDARG.
#pragma once

#include <cstdint>
#include <memory>

namespace windows {

class windows_process_t;
class comobj_t;
class dd_surface_t;

// --- The Direct3D object and its devices (direct3d.cpp, d3d_device.cpp,
//     d3d_viewport.cpp, d3d_buffers.cpp) ---

uint32_t ID3_EnumDevices(windows_process_t& process, uint32_t self, uint32_t callback, uint32_t context);
uint32_t ID37_EnumDevices(windows_process_t& process, uint32_t self, uint32_t callback, uint32_t context);
uint32_t ID33_EnumZBufferFormats(windows_process_t& process, uint32_t self, uint32_t device_class,
                                 uint32_t callback, uint32_t context);
uint32_t ID3D_EnumTextureFormats(windows_process_t& process, uint32_t self, uint32_t callback,
                                 uint32_t context);
uint32_t ID3D3_EnumTextureFormats(windows_process_t& process, uint32_t self, uint32_t callback,
                                  uint32_t context);
uint32_t ID32_CreateDevice(windows_process_t& process, uint32_t self, uint32_t class_id, uint32_t surface,
                           uint32_t out);
uint32_t ID33_CreateDevice(windows_process_t& process, uint32_t self, uint32_t class_id, uint32_t surface,
                           uint32_t out, uint32_t outer);
uint32_t ID37_CreateDevice(windows_process_t& process, uint32_t self, uint32_t class_id, uint32_t surface,
                           uint32_t out);
uint32_t ID3D_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out);
uint32_t ID3D_Release(windows_process_t& process, uint32_t self);
// The Release of the Direct3D objects that need no last step
// (com_handlers.cpp).
uint32_t ID3_Release(windows_process_t& process, uint32_t self);
uint32_t ID3D_BeginScene(windows_process_t& process, uint32_t self);
uint32_t ID3D_EndScene(windows_process_t& process, uint32_t self);
uint32_t ID3D7_Clear(windows_process_t& process, uint32_t self, uint32_t count, uint32_t rects,
                     uint32_t flags, uint32_t colour, uint32_t z, uint32_t stencil);
uint32_t ID3D2_GetRenderState(windows_process_t& process, uint32_t self, uint32_t state, uint32_t out);
uint32_t ID3D2_SetRenderState(windows_process_t& process, uint32_t self, uint32_t state, uint32_t value);
uint32_t ID3D2_SetTransform(windows_process_t& process, uint32_t self, uint32_t type, uint32_t matrix);
uint32_t ID3D2_GetTransform(windows_process_t& process, uint32_t self, uint32_t type, uint32_t matrix);
uint32_t ID3D3_SetTexture(windows_process_t& process, uint32_t self, uint32_t stage, uint32_t texture);
uint32_t ID3D3_SetTextureStageState(windows_process_t& process, uint32_t self, uint32_t stage, uint32_t state,
                                    uint32_t value);
uint32_t ID3D7_SetClipPlane(windows_process_t& process, uint32_t self, uint32_t index, uint32_t plane);
uint32_t ID3D7_SetViewport(windows_process_t& process, uint32_t self, uint32_t viewport);
uint32_t ID3D7_GetCaps(windows_process_t& process, uint32_t self, uint32_t description);
uint32_t ID3D7_GetInfo(windows_process_t& process, uint32_t self, uint32_t id, uint32_t info, uint32_t size);
uint32_t ID3_CreateViewport(windows_process_t& process, uint32_t self, uint32_t out, uint32_t outer);
uint32_t ID3_CreateMaterial(windows_process_t& process, uint32_t self, uint32_t out, uint32_t outer);
uint32_t ID3D_AddViewport(windows_process_t& process, uint32_t self, uint32_t viewport);
uint32_t ID3D2_SetCurrentViewport(windows_process_t& process, uint32_t self, uint32_t viewport);
uint32_t ID3V_SetViewport(windows_process_t& process, uint32_t self, uint32_t viewport);
uint32_t ID3V2_SetViewport2(windows_process_t& process, uint32_t self, uint32_t viewport);
uint32_t ID3V_SetBackground(windows_process_t& process, uint32_t self, uint32_t material);
uint32_t ID3V3_Clear2(windows_process_t& process, uint32_t self, uint32_t count, uint32_t rects,
                      uint32_t flags, uint32_t colour, uint32_t z, uint32_t stencil);
uint32_t ID3M_SetMaterial(windows_process_t& process, uint32_t self, uint32_t material);
uint32_t ID3M_GetHandle(windows_process_t& process, uint32_t self, uint32_t device, uint32_t out);
uint32_t ID3D_CreateExecuteBuffer(windows_process_t& process, uint32_t self, uint32_t description,
                                  uint32_t out, uint32_t outer);
uint32_t ID3EB_Lock(windows_process_t& process, uint32_t self, uint32_t description);
uint32_t ID3EB_Unlock(windows_process_t& process, uint32_t self);
uint32_t ID3EB_SetExecuteData(windows_process_t& process, uint32_t self, uint32_t data);
uint32_t ID3EB_Release(windows_process_t& process, uint32_t self);
uint32_t ID37_CreateVertexBuffer(windows_process_t& process, uint32_t self, uint32_t description,
                                 uint32_t out, uint32_t flags);
uint32_t ID3VB_Lock(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t data, uint32_t size);
uint32_t ID3VB_Unlock(windows_process_t& process, uint32_t self);
uint32_t ID3VB_ProcessVertices(windows_process_t& process, uint32_t self, uint32_t operation,
                               uint32_t destination_index, uint32_t count, uint32_t source,
                               uint32_t source_index, uint32_t device, uint32_t flags);
uint32_t ID3VB_Release(windows_process_t& process, uint32_t self);
uint32_t ID3T_GetHandle(windows_process_t& process, uint32_t self, uint32_t device, uint32_t out);
uint32_t ID3T_Load(windows_process_t& process, uint32_t self, uint32_t source);

// --- Geometry (d3d_draw.cpp) and the execute-buffer interpreter (d3d_execute.cpp) ---

uint32_t ID3D2_DrawPrimitive(windows_process_t& process, uint32_t self, uint32_t type, uint32_t vertex_type,
                             uint32_t vertices, uint32_t count, uint32_t flags);
uint32_t ID3D2_DrawIndexedPrimitive(windows_process_t& process, uint32_t self, uint32_t type,
                                    uint32_t vertex_type, uint32_t vertices, uint32_t vertex_count,
                                    uint32_t indices, uint32_t index_count, uint32_t flags);
uint32_t ID3D3_DrawIndexedPrimitiveStrided(windows_process_t& process, uint32_t self, uint32_t type,
                                           uint32_t format, uint32_t strided, uint32_t vertex_count,
                                           uint32_t indices, uint32_t index_count, uint32_t flags);
uint32_t ID3D7_DrawIndexedPrimitiveVB(windows_process_t& process, uint32_t self, uint32_t type,
                                      uint32_t buffer, uint32_t start, uint32_t vertex_count,
                                      uint32_t indices, uint32_t index_count, uint32_t flags);
uint32_t ID3D_Execute(windows_process_t& process, uint32_t self, uint32_t buffer, uint32_t viewport,
                      uint32_t flags);

// --- What DirectDraw and the devices share (direct3d.cpp) ---

// A new Direct3D object of interface version 1, 2, 3 or 7, not yet
// registered.
std::unique_ptr<comobj_t> make_direct3d(windows_process_t& process, uint32_t version);
// The version-1 device made through a surface's QueryInterface.
uint32_t d3d_device_from_surface(windows_process_t& process, uint32_t surface, uint32_t out);
// The driver block, built at the first need; its guest address.
uint32_t build_d3d_driver_block(windows_process_t& process);
// The x87 control word Direct3D runs with (007Fh); with the test, not
// when the program asked DirectDraw to preserve its own.
void d3d_fpu_setup(windows_process_t& process, bool preserve_test);
// The process's render queue and workers, made by its first device.
void create_render_queue(windows_process_t& process, dd_surface_t& target, uint32_t version);

} // namespace windows
