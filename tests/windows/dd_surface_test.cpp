// DirectDraw surfaces and palettes in a headless process with a hand-made
// desktop, through their implementations: what a guest program cannot see
// of the mends (links between palettes and surfaces, pins of chain
// members, the bounded palette update, the texture cache of an 8-bit
// surface) and the composition's view of a fullscreen primary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/windows/desktop_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/handler_registry.h"
#include "windows/directx/dd_palette.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_links.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows/gdi/dc.h"

namespace {

using windows::dd_palette_t;
using windows::dd_surface_t;
using windows::live_handle_t;
using windows::wnd_t;

constexpr uint32_t dd_ok = 0;
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t desc_at = 0x402400;
constexpr uint32_t colours_at = 0x402800;

class DirectDrawSurface : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        const live_handle_t<windows::directdraw_t> made = windows::make_directdraw(machine->handles);
        dd = windows::create_com_interface(*process, 0, "IDirectDraw", made.handle, 1);
        ASSERT_NE(dd, 0u);
        machine->display_mode = {640, 480, 8, 60};
    }

    // CreateSurface with the given caps, size (0: the display's) and no
    // pixel format.
    uint32_t surface(uint32_t caps, uint32_t width = 0, uint32_t height = 0) {
        uint8_t d[124] = {};
        auto put = [&d](uint32_t offset, uint32_t v) { std::memcpy(d + offset, &v, 4); };
        put(0, 108);
        put(4, 1 | (width ? 6 : 0));
        put(8, height);
        put(12, width);
        put(104, caps);
        cpu().write_linear(desc_at, d, sizeof d);
        EXPECT_EQ(windows::IDD_CreateSurface(*process, dd, desc_at, out_slot, 0), dd_ok);
        return cpu().read_linear32(out_slot);
    }
    uint32_t palette() {
        for (uint32_t i = 0; i < 256; ++i)
            cpu().write_linear32(colours_at + 4 * i, 0);
        EXPECT_EQ(windows::IDD_CreatePalette(*process, dd, 0x44, colours_at, out_slot, 0), dd_ok);
        return cpu().read_linear32(out_slot);
    }
    template <class T>
    live_handle_t<T> object(uint32_t p) {
        return windows::resolve_com<T>(*process, p);
    }

    uint32_t dd = 0;
};

// A palette released after another one took its place on the surface
// leaves the surface with the new one.
TEST_F(DirectDrawSurface, AReplacedPaletteLeavesTheNewLinkAlone) {
    const uint32_t s = surface(0x40, 16, 16);
    const uint32_t first = palette(), second = palette();
    ASSERT_EQ(windows::IDDS_SetPalette(*process, s, first), dd_ok);
    ASSERT_EQ(windows::IDDS_SetPalette(*process, s, second), dd_ok);
    const live_handle_t<dd_palette_t> kept = object<dd_palette_t>(second);
    ASSERT_EQ(windows::IDDP_Release(*process, first), dd_ok);
    EXPECT_EQ(object<dd_surface_t>(s)->palette.get(), kept.get());
    // The surface's last Release clears the palette's link to it.
    ASSERT_EQ(windows::IDDS_Release(*process, s), dd_ok);
    EXPECT_FALSE(kept->surface);
}

// SetEntries stores and reads no more than the table holds past its start:
// a count of 4G from entry 250 changes entries 250 to 255.
TEST_F(DirectDrawSurface, SetEntriesStopsAtTheTablesEnd) {
    const uint32_t p = palette();
    for (uint32_t i = 0; i < 6; ++i)
        cpu().write_linear32(colours_at + 4 * i, 0x00302010 + i); // red 10h + i, green 20h, blue 30h
    ASSERT_EQ(windows::IDDP_SetEntries(*process, p, 0, 250, 0xFFFFFFFF, colours_at), dd_ok);
    const live_handle_t<dd_palette_t> object_ = object<dd_palette_t>(p);
    EXPECT_EQ(object_->entries[249], 0u);
    EXPECT_EQ(object_->entries[250], 0x00102030u);
    EXPECT_EQ(object_->entries[255], 0x00152030u);
    EXPECT_EQ(windows::IDDP_SetEntries(*process, p, 0, 256, 0xFFFFFFFF, colours_at), dd_ok);
    EXPECT_EQ(windows::IDDP_SetEntries(*process, p, 0, 0xFFFFFFFF, 2, colours_at), dd_ok);
}

// The primary's last Release releases its back buffer once: a back buffer
// that another holder pinned (a Direct3D device) stays.
TEST_F(DirectDrawSurface, TheChainDropsOnePinPerReference) {
    const uint32_t primary = surface(0x200 | 0x18);
    live_handle_t<dd_surface_t> back = object<dd_surface_t>(primary)->back_buffer.surface;
    ASSERT_TRUE(back);
    const uint32_t back_pointer = object<dd_surface_t>(primary)->back_buffer.address;
    back->pin();
    ASSERT_EQ(windows::IDDS_Release(*process, primary), dd_ok);
    EXPECT_EQ(back->pins, 1);
    EXPECT_TRUE(object<dd_surface_t>(back_pointer));
    EXPECT_FALSE(back->parent);
    back->unpin();
}

// GetAttachedSurface hands out a pin with the interface; released as a
// program does, the chain still flips.
TEST_F(DirectDrawSurface, AnAttachedSurfaceComesWithItsOwnPin) {
    const uint32_t primary = surface(0x200 | 0x18);
    cpu().write_linear32(desc_at, 4); // DDSCAPS_BACKBUFFER
    ASSERT_EQ(windows::IDDS_GetAttachedSurface(*process, primary, desc_at, out_slot), dd_ok);
    const uint32_t back = cpu().read_linear32(out_slot);
    EXPECT_EQ(object<dd_surface_t>(back)->pins, 2);
    ASSERT_EQ(windows::IDDS_Release(*process, back), dd_ok);
    EXPECT_EQ(object<dd_surface_t>(back)->pins, 1);
    process->directx_state->vertical_blank_event = 0;
    EXPECT_EQ(windows::IDDS_Flip(*process, primary, 0, 1), dd_ok);
}

// An 8-bit surface made without a format carries no masks: the conversion
// reports it once and reads nothing; after Unlock it is tried again.
TEST_F(DirectDrawSurface, APaletteIndexedTextureIsNoConversionSource) {
    const uint32_t s = surface(0x1000, 64, 64);
    live_handle_t<dd_surface_t> texture = object<dd_surface_t>(s);
    EXPECT_EQ(texture->bits(), 8u);
    EXPECT_EQ(texture->get(windows::ddsd::pf_red), 0u);
    testing::internal::CaptureStderr();
    texture->to_argb_texture();
    texture->to_argb_texture();
    ASSERT_EQ(windows::IDDS_Unlock(*process, s, 0), dd_ok);
    texture->to_argb_texture();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unknown texture format 0h 0h 0h 0h\nUnknown texture format 0h 0h 0h 0h\n");
    for (const uint32_t t : texture->texels)
        EXPECT_EQ(t, 0u);
}

// The composition sees the fullscreen primary of the window's object, as
// large as its block and no larger, with its palette; a mode change takes
// it away until Restore.
TEST_F(DirectDrawSurface, TheCompositionSeesTheFullscreenPrimary) {
    machine->directx = windows::make_directx_links();
    live_handle_t<windows::directdraw_t> object_ = object<windows::directdraw_t>(dd);
    wnd_t* window = machine->handles.find<wnd_t>(game);
    window->directdraw = object_;
    object_->cooperative_flags = 0x11;
    const uint32_t primary = surface(0x200);
    const uint32_t p = palette();
    ASSERT_EQ(windows::IDDS_SetPalette(*process, primary, p), dd_ok);
    windows::primary_view_t view;
    ASSERT_TRUE(machine->directx->fullscreen_primary(*window, view));
    EXPECT_EQ(view.size, 640u * 480);
    EXPECT_EQ(view.pitch, 640u);
    EXPECT_EQ(view.pixels, object<dd_surface_t>(primary)->pixels.host);
    EXPECT_EQ(view.palette, object<dd_palette_t>(p)->entries.data());
    object_->gdi_shown = 1;
    EXPECT_FALSE(machine->directx->fullscreen_primary(*window, view));
    object_->gdi_shown = 0;
    machine->directx->lose_surfaces(*window);
    EXPECT_FALSE(machine->directx->fullscreen_primary(*window, view));
    EXPECT_EQ(windows::IDDS_IsLost(*process, primary), 0x887601C2u);
    EXPECT_EQ(windows::IDDS_Restore(*process, primary), dd_ok);
    EXPECT_TRUE(machine->directx->fullscreen_primary(*window, view));
    window->directdraw.reset();
}

// GetDC gives a memory DC whose bitmap has the surface's size and depth,
// not a window DC; while it is out a second GetDC is refused, and ReleaseDC
// of another DC too; ReleaseDC ends the DC.
TEST_F(DirectDrawSurface, GetDcIsAMemoryDcOverTheSurface) {
    const uint32_t s = surface(0x40, 16, 12);
    window(game).x = 50;
    window(game).y = 40;
    object<windows::directdraw_t>(dd)->window = live_handle_t<wnd_t>(&machine->handles, game);
    ASSERT_EQ(windows::IDDS_GetDC(*process, s, out_slot), dd_ok);
    const uint32_t handle = cpu().read_linear32(out_slot);
    const windows::dc_t* dc = machine->handles.find<windows::dc_t>(handle);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(dc->is_memory_dc);
    EXPECT_EQ(dc->origin.x, 0);
    EXPECT_EQ(dc->origin.y, 0);
    ASSERT_TRUE(dc->bitmap);
    EXPECT_EQ(dc->bitmap->width(), 16u);
    EXPECT_EQ(dc->bitmap->rows(), 12u);
    EXPECT_EQ(windows::IDDS_GetDC(*process, s, out_slot + 4), 0x8876026Cu);
    EXPECT_EQ(windows::IDDS_ReleaseDC(*process, s, handle + 1), 0x80070057u);
    EXPECT_EQ(windows::IDDS_ReleaseDC(*process, s, handle), dd_ok);
    EXPECT_EQ(machine->handles.find<windows::dc_t>(handle), nullptr);
    EXPECT_EQ(windows::IDDS_ReleaseDC(*process, s, handle), 0x80070057u);
    EXPECT_EQ(windows::IDDS_GetDC(*process, s, 0), 0x80070057u);
    object<windows::directdraw_t>(dd)->window.reset();
}

} // namespace
