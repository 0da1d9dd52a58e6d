#pragma once
// The record and the three status words this program shares with the 3D
// viewer through the view link library, and the library's entries (looked
// up by the link loader; null while the link is unavailable).
#include <cstddef>
#include <cstdint>

#include "platform/chart/Geo.h"
#include "platform/links/LinkApi.h"

// Export units: engine units from `gExportOrigin` (the export area's
// south-west corner), longitude differences multiplied by `gExportScale`
// (the cosine of its southern latitude).
extern GeoPoint gExportOrigin;
extern double gExportScale;
// Set both from the area.
void SetExportOrigin(const GeoRect& area);
// A longitude's export x: the difference taken in 64 bits and wrapped into
// one turn, so that an area across 180 degrees stays one piece.
int32_t ToExportX(int32_t lon);
int32_t ToExportY(int32_t lat);

// Positions in export units.
#pragma pack(push, 1)
struct ViewLinkRecord {
    int32_t viewWidth;        // chart client size in pixels
    int32_t viewHeight;
    int32_t areaWidth;        // exported area, export units
    int32_t areaHeight;       // engine units
    int32_t ownX;             // own ship; -1 none
    int32_t ownY;
    int32_t vectorX;          // end of the course vector; -1 none
    int32_t vectorY;
    int32_t kept32;           // the viewer's
    int32_t depthFrom;        // setting x -100
    int32_t depthTo;          // setting x -100
    int32_t verticalFactor;   // setting x 150
    int32_t contourInterval;  // setting x 100; 0 without contour lines
    int32_t colours;          // palette scheme x 4 + depth colour scale
    int32_t contourColour;
    int32_t relief2D;         // 0 or 1
    uint32_t flags;
    int32_t kept68;           // the viewer's
    int32_t parametersSent;   // 1 on every parameter send
    int32_t started;          // 1 from start-up
    int32_t windowWidth;      // the viewer's window, for placing dialogs beside it
    int32_t windowHeight;
    int32_t windowLeft;
    int32_t windowTop;
    int32_t resetValues[5];   // the viewer's view state; 0 resets the view
    int32_t viewerCursorX;    // the viewer's cursor
    int32_t viewerCursorY;
};
#pragma pack(pop)
static_assert(sizeof(ViewLinkRecord) == 124);
static_assert(offsetof(ViewLinkRecord, ownX) == 16 && offsetof(ViewLinkRecord, vectorY) == 28 &&
              offsetof(ViewLinkRecord, kept32) == 32 && offsetof(ViewLinkRecord, depthFrom) == 36 &&
              offsetof(ViewLinkRecord, depthTo) == 40 && offsetof(ViewLinkRecord, verticalFactor) == 44 &&
              offsetof(ViewLinkRecord, contourInterval) == 48 && offsetof(ViewLinkRecord, colours) == 52 &&
              offsetof(ViewLinkRecord, contourColour) == 56 && offsetof(ViewLinkRecord, relief2D) == 60 &&
              offsetof(ViewLinkRecord, flags) == 64 && offsetof(ViewLinkRecord, kept68) == 68 &&
              offsetof(ViewLinkRecord, parametersSent) == 72 && offsetof(ViewLinkRecord, started) == 76 &&
              offsetof(ViewLinkRecord, windowWidth) == 80 && offsetof(ViewLinkRecord, windowTop) == 92 &&
              offsetof(ViewLinkRecord, resetValues) == 96 && offsetof(ViewLinkRecord, viewerCursorX) == 116 &&
              offsetof(ViewLinkRecord, viewerCursorY) == 120);
// The leading parts that are read and written.
inline constexpr int kViewRecordVectors = 32;
inline constexpr int kViewRecordColours = 56;
inline constexpr int kViewRecordWindow = 96;
inline constexpr int kViewRecordWhole = 124;

// Flags word.
enum : uint32_t {
    kViewFlagsAlways = 0x40 | 0x80,
    kViewFlagFollowOwnShip = 0x100,
    kViewFlagsFollowing = 0xFFFF0000u,  // cleared with the follow bit
};

// Status words.
enum : uint16_t {
    kViewANewClip = 0x0001,      // a new "Clip3D.vtk" is ready
    kViewAOwnShip = 0x0002,      // own ship or course vector changed
    kViewASettings = 0x0004,     // 3D settings changed
    kViewAScheme = 0x0008,       // colour scheme changed
    kViewAOff = 0x0200,          // 3D view off
    kViewAEnd = 0x0300,          // the program ends
    kViewAOnMask = 0x0DFF,       // 3D view on: A is masked with this
    kViewBBackground = 0x0100,   // a new 2D background is on the clipboard
    kViewCWriting = 0x0001,      // this program is writing the record
    kViewCViewerHolds = 0x0002,  // the viewer is using the record
};

extern ViewLinkRecord gViewLinkRecord;

struct ViewLinkFns {
    TPutRecFn tPutRec;
    TGetRecFn tGetRec;
    TPutStatFn tPutStatA;
    TGetStatFn tGetStatA;
    TPutStatFn tPutStatB;
    TGetStatFn tGetStatB;
    TPutStatFn tPutStatC;
    TGetStatFn tGetStatC;
};
extern ViewLinkFns gViewLinkFns;

// The record exchange's advisory lock (test, then set bit 0x1 of C): false,
// and nothing set, when the viewer holds the record; the caller then skips
// its exchange. Every entry must be there.
bool LockViewLinkRecord();
void UnlockViewLinkRecord();
