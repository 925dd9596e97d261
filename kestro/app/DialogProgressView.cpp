/*
 * A function-local static, so tests can overwrite it through the returned reference; it holds one
 * second divided by 30.
 */
#include "kestro/app/DialogProgressView.h"

namespace kestro {

std::chrono::steady_clock::duration& ProgressPace() {
    static std::chrono::steady_clock::duration pace =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
        30;
    return pace;
}

}  // namespace kestro
