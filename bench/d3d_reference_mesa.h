// The reference scene drawn by Mesa's software renderer through OSMesa
// (MIT; linked into benchmarks and tests only): the driver is the one
// GALLIUM_DRIVER names (llvmpipe by default, softpipe), with LP_NUM_THREADS
// threads for llvmpipe. Both are read when the first context is made, so a
// process draws through one driver.
//
// The vertices go in pre-transformed, as Direct3D's: (x, y, z, 1) times w
// in clip space under identity matrices, from vertex arrays, with GL_MODULATE,
// GL_LINEAR filtering and linear fog on a fog coordinate of w. Direct3D puts
// pixel centres at whole coordinates, OpenGL at halves: the vertices are
// moved half a pixel right and down. The texture coordinates stay: our
// bilinear filter samples at u W - 1/2 texels (its -31.5/64 offset), which
// is where OpenGL's GL_LINEAR samples too; moving them half a texel makes
// a few dozen pixels differ by 5 or 6 where none differ without it.
#pragma once

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cstdint>
#include <vector>

#include "d3d_reference_scene.h"

namespace reference_scene {

// An OSMesa context drawing into a 640 x 480 BGRA frame with a 16-bit depth
// buffer, rows top to bottom, every matrix the identity: vertices go in as
// clip-space positions.
class mesa_context_t {
public:
    mesa_context_t() : pixels_(std::size_t(width) * height) {
        context_ = OSMesaCreateContextExt(OSMESA_BGRA, 16, 0, 0, nullptr);
        if (!context_) {
            return;
        }
        if (!OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, width, height)) {
            OSMesaDestroyContext(context_);
            context_ = nullptr;
            return;
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        glViewport(0, 0, width, height);
        glDepthRange(0, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    ~mesa_context_t() {
        if (context_) {
            OSMesaDestroyContext(context_);
        }
    }
    mesa_context_t(const mesa_context_t&) = delete;
    mesa_context_t& operator=(const mesa_context_t&) = delete;

    bool ready() const { return context_ != nullptr; }
    // The frame as words 0xAARRGGBB, rows top to bottom.
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

private:
    std::vector<std::uint32_t> pixels_;
    OSMesaContext context_ = nullptr;
};

// The clip-space position of a pre-transformed vertex at (x, y, z, rhw) on
// the 640 x 480 target: Direct3D puts pixel centres at whole coordinates,
// OpenGL at halves, so the vertex moves half a pixel right and down.
inline void clip_position(float x, float y, float z, float rhw, float (&out)[4]) {
    const float w = 1.0f / rhw;
    out[0] = ((x + 0.5f) / (width / 2.0f) - 1.0f) * w;
    out[1] = (1.0f - (y + 0.5f) / (height / 2.0f)) * w;
    out[2] = (2.0f * z - 1.0f) * w;
    out[3] = w;
}

class mesa_renderer_t {
public:
    explicit mesa_renderer_t(const scene_t& scene) {
        if (!context_.ready()) {
            return;
        }
        fog_coord_pointer_ =
            reinterpret_cast<fog_coord_pointer_fn>(OSMesaGetProcAddress("glFogCoordPointer"));
        if (!fog_coord_pointer_) {
            return;
        }
        ready_ = true;
        glShadeModel(GL_SMOOTH);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DITHER);
        glDepthFunc(GL_LEQUAL);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, fog_start);
        glFogf(GL_FOG_END, fog_end);
        glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
        const float fog[4] = {float(fog_colour >> 16 & 0xFF) / 255, float(fog_colour >> 8 & 0xFF) / 255,
                              float(fog_colour & 0xFF) / 255, 1};
        glFogfv(GL_FOG_COLOR, fog);

        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Words 0xAARRGGBB are the bytes B, G, R, A.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_size, texture_size, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     scene.texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

        quad_ = append(scene.quad);
        textured_ = append(scene.textured);
        flat_ = append(scene.flat);
        blended_ = append(scene.blended);
        lines_ = append(scene.lines);
        fogged_ = blended_.first + GLint(3 * scene.first_fogged);

        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_FOG_COORD_ARRAY);
        glVertexPointer(4, GL_FLOAT, sizeof(gl_vertex_t), &vertices_[0].position);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(gl_vertex_t), &vertices_[0].rgba);
        glTexCoordPointer(2, GL_FLOAT, sizeof(gl_vertex_t), &vertices_[0].st);
        fog_coord_pointer_(GL_FLOAT, sizeof(gl_vertex_t), &vertices_[0].fog);
    }
    ~mesa_renderer_t() {
        if (ready_) {
            glDeleteTextures(1, &texture_);
        }
    }
    mesa_renderer_t(const mesa_renderer_t&) = delete;
    mesa_renderer_t& operator=(const mesa_renderer_t&) = delete;

    bool ready() const { return ready_; }

    void draw_frame() {
        glClearColor(float(background >> 16 & 0xFF) / 255, float(background >> 8 & 0xFF) / 255,
                     float(background & 0xFF) / 255, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glEnable(GL_TEXTURE_2D);
        glDrawArrays(GL_TRIANGLES, quad_.first, quad_.count);
        glDrawArrays(GL_TRIANGLES, textured_.first, textured_.count);
        glDisable(GL_TEXTURE_2D);
        glDrawArrays(GL_TRIANGLES, flat_.first, flat_.count);
        glEnable(GL_TEXTURE_2D);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, blended_.first, fogged_ - blended_.first);
        glEnable(GL_FOG);
        glDrawArrays(GL_TRIANGLES, fogged_, blended_.first + blended_.count - fogged_);
        glDisable(GL_FOG);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDisable(GL_TEXTURE_2D);
        glDrawArrays(GL_LINES, lines_.first, lines_.count);
        glFinish();
    }

    // The frame as words 0xAARRGGBB, rows top to bottom.
    const std::vector<std::uint32_t>& pixels() const { return context_.pixels(); }

private:
    using fog_coord_pointer_fn = void (*)(GLenum, GLsizei, const void*);
    struct gl_vertex_t {
        float position[4];
        std::uint8_t rgba[4];
        float st[2];
        float fog;
    };
    struct range_t {
        GLint first = 0;
        GLsizei count = 0;
    };
    range_t append(const std::vector<vertex_t>& list) {
        const range_t r{GLint(vertices_.size()), GLsizei(list.size())};
        for (const vertex_t& v : list) {
            const float w = 1.0f / v.rhw;
            gl_vertex_t g;
            clip_position(v.x, v.y, v.z, v.rhw, g.position);
            g.rgba[0] = std::uint8_t(v.diffuse >> 16), g.rgba[1] = std::uint8_t(v.diffuse >> 8);
            g.rgba[2] = std::uint8_t(v.diffuse), g.rgba[3] = std::uint8_t(v.diffuse >> 24);
            g.st[0] = v.u, g.st[1] = v.v;
            g.fog = w;
            vertices_.push_back(g);
        }
        return r;
    }

    mesa_context_t context_;
    bool ready_ = false;
    std::vector<gl_vertex_t> vertices_;
    fog_coord_pointer_fn fog_coord_pointer_ = nullptr;
    GLuint texture_ = 0;
    range_t quad_, textured_, flat_, blended_, lines_;
    GLint fogged_ = 0;
};

} // namespace reference_scene
