/*
 * Registers TileLayout with QML; the function-local static's initializer makes only the first call
 * register it.
 */
#include "docks/qmltypes.h"

#include <QtQml>

#include "docks/tilelayout.h"

namespace veltrane::docks {

void registerQmlTypes() {
    static const bool registered = [] {
        qmlRegisterType<TileLayout>("Veltrane", 1, 0, "TileLayout");
        return true;
    }();
    (void)registered;
}

}  // namespace veltrane::docks
