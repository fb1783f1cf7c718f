#pragma once

class QObject;

namespace veltrane::docks {

// The parent of every plot data model a widget creates: the application's
// Store, so a model outlives the view bound to it. Null until the program
// (or a test) sets it; a model created then simply has no parent.
QObject* viewModelOwner();
void setViewModelOwner(QObject* owner);

}  // namespace veltrane::docks
