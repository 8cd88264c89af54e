/*
 * Builds the window title's statistics text by appending figures to the caller's string, one
 * function per page and level. Only set_audio_adjustments replaces the text instead of adding to
 * it. Every per-second time figure goes through per_second_ms.
 */
#include "host/title_statistics.h"

namespace host {

namespace {

// ticks x 1000 / interval: milliseconds per second.
uint64_t per_second_ms(uint64_t ticks, uint64_t interval) {
    // The interval's ticks scaled to thousandths: 250 ticks in an interval of 1000 gives 250 ms
    // per second. An interval of 0 divides by 1.
    return ticks * 1000 / (interval ? interval : 1);
}

} // namespace

void append_cpu_statistics(qel::string_t& title, const cpu_figures_t& f, int level) {
    title += "CPU ";
    title += f.flat ? "[flat]" : "[paged]";
    // Whole millions, truncated: 25,900,000 cycles shows as 25. No space follows the bracket.
    title.appendf("%u MIPS", f.cycles_per_second / 1'000'000);
    // Level 0 shows all three times in microseconds. Level 1 shows only the throttle in truncated
    // milliseconds (400000us gives 400ms, 999us gives 0ms). Any other level adds nothing.
    if (level == 0)
        title.appendf(", %uus idle, %uus sleep, %uus throttle", f.idle_us, f.sleep_us, f.throttle_us);
    else if (level == 1)
        title.appendf(", %ums throttle", f.throttle_us / 1000);
}

void append_video_statistics(qel::string_t& title, const video_figures_t& f) {
    title += "Video: ";
    // A null adapter leaves out both the name and its colon.
    if (f.adapter != nullptr) {
        title += f.adapter;
        title += ": ";
    }
    title.appendf("%d\xC3\x97%d\xC3\x97%d, expanded ", f.width, f.height, f.depth);
    title += f.filter;
    title.appendf(", blit to %d\xC3\x97%d", f.blit_width, f.blit_height);
}

void append_present_statistics(qel::string_t& title, uint32_t frames, uint64_t expand_ticks, uint64_t blit_ticks,
                               uint64_t interval) {
    title.appendf("Video: %ufps, expand %llums, blit %llums", frames,
                  (unsigned long long)per_second_ms(expand_ticks, interval),
                  (unsigned long long)per_second_ms(blit_ticks, interval));
}

void append_render_statistics(qel::string_t& title, uint32_t rendered, uint32_t failed, uint64_t render_ticks,
                              uint64_t interval) {
    title.appendf("Video: snaps %u, failed %u, snaptime %llu", rendered, failed,
                  (unsigned long long)per_second_ms(render_ticks, interval));
}

void append_render3d_statistics(qel::string_t& title, const render_totals_t& t, uint32_t workers,
                                uint64_t interval) {
    title += "Video: ";
    // Without a scene the figures are skipped, which also keeps the per-scene divisions below from
    // dividing by zero.
    if (t.scenes == 0) {
        title += "(No 3D rendering)";
        return;
    }
    // The per-scene averages truncate: third 54000 over 60 scenes shows tris 900. Second's average
    // goes in the parentheses and fourth's is shown as lines.
    title.appendf("[%u threads] scenes %llu, time %llums, per scene: tris %llu(%llu), lines %llu", workers,
                  (unsigned long long)t.scenes, (unsigned long long)per_second_ms(t.ticks, interval),
                  (unsigned long long)(t.third / t.scenes), (unsigned long long)(t.second / t.scenes),
                  (unsigned long long)(t.fourth / t.scenes));
}

void append_audio_statistics(qel::string_t& title, const std::vector<qel::string_t>& playing) {
    title += "Audio: ";
    if (playing.empty()) {
        title += "None playing";
        return;
    }
    for (const qel::string_t& name : playing) {
        title += name;
        title += " ";
    }
    // Removes the separator left after the last name.
    title.trim_right(" \r\n\t");
}

void set_audio_adjustments(qel::string_t& title, const audio_adjustments_t& f, uint64_t frequency) {
    if (f.ahead_count == 0 && f.behind_count == 0) {
        title = "No audio adjustments needed.";
        return;
    }
    title.clear();
    // A frequency of 0 is taken as 1 so that the averages never divide by zero. Each count is
    // nonzero where it divides.
    const uint64_t hz = frequency ? frequency : 1;
    // Average microseconds = total x 1,000,000 / (count x hz): a total of 3000 over 3 adjustments
    // at 1,000,000 Hz gives 1000us.
    if (f.ahead_count != 0)
        title.appendf("Audio ahead %u times, %lluus avg", f.ahead_count,
                      (unsigned long long)(f.ahead_total * 1'000'000 / (uint64_t(f.ahead_count) * hz)));
    if (f.ahead_count != 0 && f.behind_count != 0) title += " / ";
    if (f.behind_count != 0)
        title.appendf("Audio behind %u times, %lluus avg", f.behind_count,
                      (unsigned long long)(f.behind_total * 1'000'000 / (uint64_t(f.behind_count) * hz)));
}

} // namespace host
