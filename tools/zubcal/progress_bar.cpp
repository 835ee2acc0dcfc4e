/*
 * Keeps a single status line on standard error up to date. update() drops a redraw that comes too
 * soon after the last one, draw() rewrites the line and sets drawn_, and clear() acts only while
 * drawn_ is set, so repeated calls and the destructor do no extra work.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

#include "interrupt_cleanup.h"

namespace zubcal::tool {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

ProgressBar::ProgressBar(size_t total) : total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::clear() {
    if (drawn_) {
        // What follows starts on a clean line, on standard output as well
        // as on standard error: both show on the same terminal.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
        note_progress_bar_shown(false);
    }
}

void ProgressBar::update(size_t done, const std::string &note) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first draw after clear() and the final count skip the 100 ms limit.
    if (done < total_ && drawn_ && now - last_ < kRedrawEvery) {
        return;
    }
    last_ = now;
    draw(done, note);
}

void ProgressBar::draw(size_t done, const std::string &note) {
    // An empty run shows a full bar instead of dividing by zero; 10 of 40 gives 10 * 30 / 40 = 7
    // marks and 23 dots.
    const int filled = total_ == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r\033[K[%s] %zu/%zu %s", bar.c_str(), done, total_, note.c_str());
    std::fflush(stderr);
    drawn_ = true;
    note_progress_bar_shown(true);
}

LotProgress lot_progress(ProgressBar &bar) {
    // Holds `bar` by reference, so the bar must outlive the returned callback.
    return [&bar](size_t finished, size_t notOk) {
        bar.update(finished, std::to_string(notOk) + " not OK");
    };
}

}  // namespace zubcal::tool
