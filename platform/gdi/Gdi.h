#pragma once
// Drawing: device contexts, pens, brushes, fonts, bitmaps and palettes.
#include "platform/gdi/Dc.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Types.h"
