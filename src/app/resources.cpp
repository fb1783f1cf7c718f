#include "app/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_resources_global() {
#ifdef VELTRANE_HAVE_RESOURCES
    Q_INIT_RESOURCE(resources);
#endif
}

namespace veltrane::app {

void init_resources() {
    static const bool done = (init_resources_global(), true);
    (void)done;
}

}  // namespace veltrane::app
