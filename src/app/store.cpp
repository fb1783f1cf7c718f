#include "app/store.h"

namespace veltrane::app {

Store::Store(QObject* parent) : QObject(parent) {}

Store* GetStore() {
    // Never deleted: the engine and the data models it parents live until exit.
    static Store* store = new Store();
    return store;
}

}  // namespace veltrane::app
