/*
 * Keeps one process-wide owner in a QPointer, so it reads as null once that object is destroyed.
 */
#include "docks/viewmodelowner.h"

#include <QPointer>

namespace veltrane::docks {

namespace {
QPointer<QObject>& owner() {
    static QPointer<QObject> o;
    return o;
}
}  // namespace

QObject* viewModelOwner() { return owner().data(); }
void setViewModelOwner(QObject* o) { owner() = o; }

}  // namespace veltrane::docks
