#pragma once

#include <cstdint>
#include <span>

#include <QString>

namespace veltrane::generators {

class Generator_Settings_View_Model;

// One signal kind of the generator: a name, a settings view model with its
// view file, and the signal itself.
// Thread contract: signal() runs on the audio thread only; everything else on
// the GUI thread. What the two share is read and written whole (atomics or a
// Mailbox), never under a lock.
class Generator {
public:
    virtual ~Generator() = default;

    virtual QString name() const = 0;
    // The kind as exported data names it: lower case, no spaces.
    virtual const char* kind() const = 0;
    virtual Generator_Settings_View_Model* view_model() const = 0;
    virtual QString qml_file_name() const = 0;

    // Fills `out` with the signal at frames first_frame, first_frame + 1, ...
    // of the generator's clock (frame n is at time n / SAMPLING_RATE).
    // Nominally within -1 ... 1; the noises exceed it. Never allocates.
    virtual void signal(std::int64_t first_frame, std::span<double> out) = 0;
};

}  // namespace veltrane::generators
