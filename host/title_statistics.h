// The live figures the window title can show while a game runs, in place of
// the game's name: three pages (CPU, video, audio), each with levels of
// detail. The host gathers the figures on the UI thread at each tick; the
// text is built here from plain values so that it can be checked alone.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/windows_figures.h"
#include "qel/string.h"

namespace host {

enum statistics_page_t : uint8_t { statistics_off = 0, statistics_cpu = 1, statistics_video = 2, statistics_audio = 3 };

// What the run loop measured over its last second.
struct cpu_figures_t {
    bool flat = false;
    uint32_t cycles_per_second = 0;
    uint32_t idle_us = 0, sleep_us = 0, throttle_us = 0;
};
// "CPU [flat]25 MIPS, 1000us idle, 0us sleep, 400000us throttle" (level 0),
// "... MIPS, 400ms throttle" (1), "... MIPS" (2).
void append_cpu_statistics(qel::string_t& title, const cpu_figures_t& figures, int level);

// The video page's level 0: the adapter, the frame, the conversion and the
// size it is drawn at.
struct video_figures_t {
    const char* adapter = nullptr; // "VGA", "EGA", "CGA", ...; null: none
    int width = 0, height = 0, depth = 0;
    qel::string_t filter;
    int blit_width = 0, blit_height = 0;
};
// "Video: CGA: 320×200×2, expanded 3×A, blit to 960×720".
void append_video_statistics(qel::string_t& title, const video_figures_t& figures);
// The per-second figures of levels 1 and 2, over `interval` ticks at
// `frequency` (an interval of 0 counts as one tick).
// Level 1: "Video: 60fps, expand 3ms, blit 5ms".
void append_present_statistics(qel::string_t& title, uint32_t frames, uint64_t expand_ticks, uint64_t blit_ticks,
                               uint64_t interval);
// Level 2: "Video: snaps 60, failed 0, snaptime 2".
void append_render_statistics(qel::string_t& title, uint32_t rendered, uint32_t failed, uint64_t render_ticks,
                              uint64_t interval);

// Level 3 on a Windows machine: the Direct3D render queues' figures, over
// `interval` ticks (0 counts as one). "Video: (No 3D rendering)" without a
// scene; else "Video: [2 threads] scenes 60, time 250ms, per scene: tris
// 900(1000), lines 4".
void append_render3d_statistics(qel::string_t& title, const render_totals_t& totals, uint32_t workers,
                                uint64_t interval);

// Level 0: the generators that posted within the last five seconds, by
// name, or "None playing".
void append_audio_statistics(qel::string_t& title, const std::vector<qel::string_t>& playing);
// Level 1 replaces the whole title: the mixer's adjustments of its clock.
struct audio_adjustments_t {
    uint32_t ahead_count = 0;
    uint64_t ahead_total = 0;
    uint32_t behind_count = 0;
    uint64_t behind_total = 0;
};
void set_audio_adjustments(qel::string_t& title, const audio_adjustments_t& figures, uint64_t frequency);

} // namespace host
