#pragma once

class QCoreApplication;

namespace veltrane::profiler {

enum class ProfileFormat { Cprof, Callgrind };

// File names the profiles are written to, in the working directory.
inline constexpr const char* kCprofFileName = "veltrane.cprof";
inline constexpr const char* kCallgrindFileName = "cachegrind.out.00000";

// Runs app.exec() under the sampling profiler and writes the profile
// (veltrane.cprof, or cachegrind.out.00000) into the working directory.
// Returns exec()'s status.
//
// Samples the call stack of the calling (GUI) thread every millisecond of its
// CPU time; other threads and time spent waiting for events are not counted.
// The Cprof format also prints the 20 costliest functions by own and by
// cumulative time to standard output. Call from the GUI thread only, and not
// re-entrantly (a nested call runs exec() unprofiled).
int run_profiled(QCoreApplication& app, ProfileFormat format);

}  // namespace veltrane::profiler
