/* A stand-in for the Bink video DLL: its image (preferred base 10000000h)
   holds, at the RVAs of the two known routines, the first 16 bytes those
   routines start with, and the variables and tables the colour converter
   works on. The image starts with this block (section .text$a sorts first),
   so an RVA is the block's offset + 1000h. The colour routine's two absolute
   addresses are real pointers: a copy loaded elsewhere is relocated and no
   longer matches. Only patched routines can be called: the rest is zeros. */
typedef unsigned int u32;
typedef unsigned char u8;

#define IMAGE_START 0x1000
#define COLOUR_RVA 0x1BC10
#define COEFFICIENTS_RVA 0x29640
#define IMAGE_END 0x48000

struct __attribute__((packed)) bink_image {
    u8 before_colour[COLOUR_RVA - IMAGE_START];
    u8 colour_push[6];     /* push ebx/ebp/esi/edi; mov edi, [...] */
    u32 out1_variable;     /* 100457F8h at the preferred base */
    u8 colour_mov[2];      /* mov edx, [...] */
    u32 out2_variable;     /* 10045800h */
    u8 before_coefficients[COEFFICIENTS_RVA - COLOUR_RVA - 16];
    u8 coefficients[16];
    u8 rest[IMAGE_END - COEFFICIENTS_RVA - 16];
};

__attribute__((section(".text$a"), used)) struct bink_image bink_image = {
    {0},
    {0x53, 0x55, 0x56, 0x57, 0x8B, 0x3D},
    (u32)((u8*)&bink_image + (0x457F8 - IMAGE_START)),
    {0x8B, 0x15},
    (u32)((u8*)&bink_image + (0x45800 - IMAGE_START)),
    {0},
    {0x81, 0xEC, 0x34, 0x01, 0x00, 0x00, 0x8B, 0x84, 0x24, 0x3C, 0x01, 0x00, 0x00, 0x53, 0x55, 0x8B},
    {0},
};

__attribute__((section(".text$z"))) int __stdcall DllMain(void* module, u32 reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
