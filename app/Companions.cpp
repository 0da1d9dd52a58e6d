#include "app/Companions.h"

#include "app/Edition.h"
#include "app/Links.h"
#include "platform/win/PlatformSettings.h"

CompanionProcess gGeneratorProcess;
CompanionProcess gViewerProcess;
CompanionProcess gPlaceProgramProcess;

bool StartCompanion(const std::string& commandLine, CompanionProcess& companion) {
    std::string line = commandLine;
    for (auto& c : line)
        if (c == '\\') c = '/';
    companion.process = Process::StartCommandLine(line);
    return companion.process.has_value();
}

bool StartViewer() { return StartCompanion(Viewer3DCommandLine(), gViewerProcess); }

bool CompanionRunning(CompanionProcess& companion) {
    return companion.process && companion.process->ExitCode() == kStillActive;
}

void EndCompanion(CompanionProcess& companion) {
    if (!CompanionRunning(companion)) return;
    if (!companion.process->Wait(500)) companion.process->Terminate(1);
}

bool StartPlaceProgram(bool autoFollow, bool courseUpOrRadar) {
    if (!gPlaceLinkEnabled) return false;
    if (WindowWithTitleExists(kPlaceProgramTitle)) {
        ActivateWindowWithTitle(kPlaceProgramTitle);
    } else {
        if (gPlaceLinkFns.TPutActive) gPlaceLinkFns.TPutActive(3);
        // The result is not examined: on most systems it is not installed.
        StartCompanion(kPlaceProgramCommand, gPlaceProgramProcess);
    }
    return autoFollow && courseUpOrRadar;
}
