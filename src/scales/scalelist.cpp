/*
 * Converts between a chooser index that was persisted in settings and the scale singletons held in
 * ALL.
 */
#include "scales/scalelist.h"

namespace veltrane::scales {

const FrequencyScale& scaleAt(int index) {
    if (index < 0 || index >= static_cast<int>(ALL.size()))
        return Linear;
    return *ALL[static_cast<std::size_t>(index)];
}

int indexOf(const FrequencyScale& scale) {
    for (std::size_t i = 0; i < ALL.size(); ++i) {
        // The match is by address, so a scale object that is not one of the singletons gives -1.
        if (ALL[i] == &scale)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace veltrane::scales
