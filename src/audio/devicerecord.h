#pragma once

#include <QString>

namespace veltrane::audio {

// PortAudio's description of one device, plus its position in PortAudio's
// device list. Records compare by that index.
struct DeviceRecord {
    QString name;
    int hostapi = -1;
    QString hostapi_name;
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_high_input_latency = 0.0;
    double default_high_output_latency = 0.0;
    // The device's own rate; for a JACK device, the server's.
    double default_sample_rate = 0.0;
    bool jack = false;
    int index = -1;

    bool operator==(const DeviceRecord& other) const { return index == other.index; }
};

}  // namespace veltrane::audio
