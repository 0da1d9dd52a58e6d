#pragma once
// The depth database as the chart window uses it, the 3D point export
// "Clip3D.vtk" and the parameters of the 3D view link's record.
// User-interface thread only.
#include <cstdint>

#include "platform/chart/Geo.h"

class TMapWindow;
class TDC;

// Fills the view record from the window and the settings and hands it to
// the viewer: the client size and the export area's size when `size`, the
// viewer's view state cleared when `reset`. Skipped while the link is
// unavailable or the viewer holds the record.
void SendViewLinkParameters(TMapWindow& window, bool size, bool reset);

// Occupancy of the 10-pixel client cells by depth points already exported.
inline constexpr int kClip3DColumns = 160;
inline constexpr int kClip3DRows = 120;
extern uint8_t gClip3DGrid[kClip3DColumns][kClip3DRows];
extern int32_t gClip3DPointCount;

// What a walk over the depth cells inside an area does with each.
enum : int {
    kDepthCellsExport = 1,  // points of "Clip3D.vtk", marking gClip3DGrid
    kDepthCellsDraw = 2,    // dots on `dc` (view coordinates)
    kDepthCellsEdit = 3,    // the depth edit box on the cell at the cursor
    kDepthCellsDelete = 4,  // emptied
    kDepthCellsFile = 5,    // 10-byte records of the depth export file
};
// The walk over the stored tiles and the tile in memory (its unsaved cells
// included). False when the depth export file cannot be written (a box says
// so; the old file is gone), or in mode 3 when no cell is at the cursor.
bool ProcessDepthCells(TMapWindow& window, TDC* dc, const GeoRect& area, int mode);

// Writes "Clip3D.vtk" in the start folder (depth cells, chart soundings,
// contours, coastlines and hazards, depth notes) and tells the viewer. False
// (nothing written, the viewer not told) without a chart or when the file
// cannot be written.
bool ExportClip3D(TMapWindow& window, const GeoRect& area, int level);
