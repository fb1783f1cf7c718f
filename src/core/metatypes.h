#pragma once

#include <QMetaType>

#include "core/array2d.h"

// Blocks travel through signals; queued connections need the type registered.
Q_DECLARE_METATYPE(veltrane::Array2D)
