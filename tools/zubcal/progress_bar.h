// A one-line progress bar on standard error, drawn only on a terminal.
#pragma once

#include <zub_cal_host/run/lot_run.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace zubcal::tool {

class ProgressBar {
  public:
    explicit ProgressBar(size_t total);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // `done` items finished; `note` follows the count ("3 failed").
    void update(size_t done, const std::string &note);
    // Takes the bar off the terminal line; call before printing anything
    // else. The next update() draws it again.
    void clear();

  private:
    void draw(size_t done, const std::string &note);
    size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// A lot run's progress on `bar`: inputs finished, and how many not OK.
LotProgress lot_progress(ProgressBar &bar);

}  // namespace zubcal::tool
