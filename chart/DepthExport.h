#pragma once
// The depth database as the chart window uses it, the 3D point export
// "Clip3D.vtk" and the parameters of the 3D view link's record.
// User-interface thread only.
class TMapWindow;

// Fills the view record from the window and the settings and hands it to
// the viewer: the client size and the export area's size when `size`, the
// viewer's view state cleared when `reset`. Skipped while the link is
// unavailable or the viewer holds the record.
void SendViewLinkParameters(TMapWindow& window, bool size, bool reset);
