#pragma once
// State of the own track's recording, shared by the timer loop, the keys
// and the tracks dialog. User-interface thread.
#include <cstdint>
#include <functional>

extern uint8_t gTrackRecording;     // a recording was started and not stopped
extern int32_t gRecordingTrackId;   // TRACK being recorded; 0 = the timer fills the ring
extern int32_t gTrackPointNumber;   // number of the next point of the recording
extern int32_t gDbTrackPointCount;  // points written to the object being stored
extern uint8_t gForceTrackPoint;    // the next fix is a track point whatever its distance
extern uint8_t gAskObjectInfo;      // open the object information on a new object

// A recording closes its TRACK at this many points and goes on in a new one.
inline constexpr int32_t kMaxTrackPoints = 32767;

// Dialogs the store opens that live in the dialog subsystem; each is
// skipped while empty.
struct StoreDialogs {
    // The object information dialog on gPickedIdRecord, modal, at the pointer.
    std::function<void()> objectInfo;
};
extern StoreDialogs gStoreDialogs;
