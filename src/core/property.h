#pragma once

#include <utility>

namespace veltrane {

// The compare-store-emit step of every notifying setter: assigns and calls
// `notify` only when the value really changes. Returns whether it did.
template <class T, class U, class Notify>
bool set_if_changed(T& member, U&& value, Notify&& notify) {
    if (member == value)
        return false;
    member = std::forward<U>(value);
    notify();
    return true;
}

}  // namespace veltrane
