#pragma once

#include <exception>

// A playback refused because its estimated rate, with the running
// simulation's, would pass the shared budget. `rate` is that total in
// messages per second.
class PlaybackRateException : public std::exception {
public:
    explicit PlaybackRateException(double rate) : rate(rate) {}
    const char* what() const noexcept override { return "The playback would exceed the message rate budget"; }

    double rate;
};
