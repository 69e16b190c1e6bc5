/*
 * Builds the ownership chain from the inside out, plot window, friend, puppeteer, each moved into
 * the next. Only a failed allocation becomes null; other exceptions reach the caller.
 */
#include "plotting/plot_puppeteer.h"

#include <new>

#include "plot/plot.h"
#include "plotting/impl/plot_puppeteer_impl.h"
#include "plotting/plots_friend.h"

namespace plotting {

std::unique_ptr<PlotPuppeteer> makePlotPuppeteer() {
    try {
        auto plot = std::make_unique<Plot>(nullptr);
        auto friendObject = std::make_unique<PlotsFriend>(std::move(plot));
        return std::make_unique<impl::PlotPuppeteerImpl>(std::move(friendObject));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace plotting
