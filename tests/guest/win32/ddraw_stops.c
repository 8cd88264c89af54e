/* DirectDraw calls the machine stops on rather than answer, one per first
   argument, each between two 16-bit off-screen surfaces of 4 x 2 pixels:
   "bltfast-key" a BltFast with the source colour key, "rop" a Blt with a
   raster operation other than SRCCOPY, "key-range" a keyed Blt whose source
   key is a range, "flags" a Blt with a flag it does not know
   (DDBLT_ALPHADEST), "clipper" IDirectDraw::CreateClipper, which is named
   without an implementation, "bltfast-old" BltFast on an IDirectDrawSurface,
   which has it only from IDirectDrawSurface7 on ("bltfast-key" uses
   IDirectDraw7's surfaces). Each prints "before" first; "after" never
   comes. */
#include "ddraw_game.h"

#define DDBLT_ALPHADEST 0x1
#define DDBLT_ROP 0x20000
#define DDBLTFAST_SRCCOLORKEY 0x1
#define SRCINVERT 0x00660046
enum { dd_create_clipper = 4 };

static blt_fx_t fx;

void start(void) {
    const char* which = arguments_of(GetCommandLineA());
    com_t dd = open_display(640, 480, 16);
    com_t target = 0, source = 0, target7 = 0, source7 = 0, dd7 = 0;
    make_surface(dd, &target, DDSCAPS_OFFSCREENPLAIN, 4, 2, 16);
    make_surface(dd, &source, DDSCAPS_OFFSCREENPLAIN, 4, 2, 16);
    DirectDrawCreateEx(0, &dd7, &iid_direct_draw7, 0);
    make_surface(dd7, &target7, DDSCAPS_OFFSCREENPLAIN, 4, 2, 16);
    make_surface(dd7, &source7, DDSCAPS_OFFSCREENPLAIN, 4, 2, 16);
    zero(&fx, sizeof fx);
    fx.size = sizeof fx;
    put("before\n");
    if (same_word(which, "bltfast-key")) {
        CALL6(target7, dds_blt_fast, 0, 0, source7, 0, DDBLTFAST_SRCCOLORKEY);
    } else if (same_word(which, "bltfast-old")) {
        CALL6(target, dds_blt_fast, 0, 0, source, 0, 0);
    } else if (same_word(which, "rop")) {
        fx.rop = SRCINVERT;
        CALL6(target, dds_blt, 0, source, 0, DDBLT_ROP | DDBLT_WAIT, &fx);
    } else if (same_word(which, "key-range")) {
        u32 key[2] = {1, 5};
        CALL3(source, dds_set_color_key, DDCKEY_SRCBLT, key);
        CALL6(target, dds_blt, 0, source, 0, DDBLT_KEYSRC | DDBLT_WAIT, 0);
    } else if (same_word(which, "flags")) {
        CALL6(target, dds_blt, 0, source, 0, DDBLT_ALPHADEST | DDBLT_WAIT, 0);
    } else if (same_word(which, "clipper")) {
        com_t clipper = 0;
        CALL4(dd, dd_create_clipper, 0, &clipper, 0);
    }
    put("after\n");
    ExitProcess(0);
}
