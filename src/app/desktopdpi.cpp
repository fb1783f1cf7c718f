#include "app/desktopdpi.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#ifdef VELTRANE_HAVE_X11
// Last: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xlib.h>
#endif

namespace veltrane::app {

bool x11_without_xft_dpi() {
#ifdef VELTRANE_HAVE_X11
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && !platform.startsWith("xcb")) || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The resources Qt reads, as xrdb sets them: one "name:\tvalue" a line.
    const char* resources = XResourceManagerString(display);
    bool found = false;
    if (resources)
        for (const QByteArray& line : QByteArray(resources).split('\n'))
            found = found || line.trimmed().startsWith("Xft.dpi:");
    XCloseDisplay(display);
    return !found;
#else
    return false;
#endif
}

}  // namespace veltrane::app
