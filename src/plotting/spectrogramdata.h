#pragma once

#include "plotting/scopedata.h"

namespace veltrane::plotting {

// The spectrogram's view model: a Scope_Data holding one SpectrogramImageData.
class Spectrogram_Data : public Scope_Data {
    Q_OBJECT
public:
    using Scope_Data::Scope_Data;
};

}  // namespace veltrane::plotting
